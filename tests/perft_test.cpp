/*
 * Checks move counting, its per-move listing, the board diagram and the consistency check of
 * Position. Counts are compared with reference numbers and across thread counts, while listings
 * and diagrams are compared as exact text, so a change in move order or layout fails here too.
 * Positions come from fromFen, which prepares the shared tables first. The consistency test
 * damages copies of a sound position and reads which message comes back, which also fixes the
 * order of some checks.
 */
#include "core/perft.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/board.h"
#include "selftest/perftsuite.h"
#include "test_init.h"

namespace {

// From depth 4 on the counts are shared out among this many threads.
constexpr int kThreads = 4;

// The tables are set up before the text is parsed. A failed parse is reported without ending the
// test, as GoogleTest's fatal assertions cannot be used in a function that returns a value.
Position fromFen(const std::string& fen) {
  ensureTablesInitialised();
  Position pos;
  std::string error;
  EXPECT_TRUE(pos.setFromFen(fen, &error)) << error;
  return pos;
}

}  // namespace

// The self-test counts the same reference positions. Beside PerftCase, where
// GoogleTest looks for it; inline, as it is this file's own.
inline void PrintTo(const PerftCase& c, std::ostream* out) { *out << c.name; }

namespace {

class PerftTable : public testing::TestWithParam<PerftCase> {};

TEST_P(PerftTable, CountsMatchReference) {
  const PerftCase& c = GetParam();
  const Position pos = fromFen(c.fen);
  // expected[0] holds the count for depth 1, hence d + 1.
  for (std::size_t d = 0; d < c.expected.size(); ++d)
    EXPECT_EQ(pos.perft(static_cast<int>(d + 1), kThreads), c.expected[d]) << c.name << " depth " << d + 1;
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Perft, PerftTable, testing::ValuesIn(perftSuite()),
                         [](const testing::TestParamInfo<PerftCase>& param) { return param.param.name; });

TEST(Perft, ShallowAndNonPositiveDepths) {
  const Position pos = fromFen(kStartFen);
  // At depth 0 or below the position itself is the one leaf, so the count is 1. A mated side has
  // no move to count, so from depth 1 on the result is 0.
  EXPECT_EQ(pos.perft(0, kThreads), 1u);
  EXPECT_EQ(pos.perft(-3, kThreads), 1u);
  const Position mated = fromFen("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1");
  EXPECT_EQ(mated.perft(1, kThreads), 0u);
  EXPECT_EQ(mated.perft(3, kThreads), 0u);
  EXPECT_EQ(fromFen("8/8/8/8/8/8/8/8 w - - 0 1").perft(2, kThreads), 0u);
}

TEST(Perft, DivideText) {
  const Position pos = fromFen(kStartFen);
  std::ostringstream out;
  EXPECT_EQ(pos.perftDivide(1, out, kThreads), 20u);
  // The order is that of move generation, not the alphabet: single pawn steps, double steps, then
  // knight moves. Reordering the generator changes this text.
  EXPECT_EQ(out.str(),
            "a2a3: 1\nb2b3: 1\nc2c3: 1\nd2d3: 1\ne2e3: 1\nf2f3: 1\ng2g3: 1\nh2h3: 1\n"
            "a2a4: 1\nb2b4: 1\nc2c4: 1\nd2d4: 1\ne2e4: 1\nf2f4: 1\ng2g4: 1\nh2h4: 1\n"
            "b1a3: 1\nb1c3: 1\ng1f3: 1\ng1h3: 1\n\nTotal: 20\n");

  std::ostringstream none;
  // Without a depth to divide, the count is 1 and nothing is written, not even the total. A mate
  // at depth 2 still gets its total line.
  EXPECT_EQ(pos.perftDivide(0, none, kThreads), 1u);
  EXPECT_EQ(pos.perftDivide(-1, none, kThreads), 1u);
  EXPECT_EQ(none.str(), "");

  std::ostringstream mate;
  EXPECT_EQ(fromFen("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1").perftDivide(2, mate, kThreads), 0u);
  EXPECT_EQ(mate.str(), "\nTotal: 0\n");

  // Only legal root moves are listed: the pinned knight stays silent.
  std::ostringstream pinned;
  fromFen("4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1").perftDivide(1, pinned, kThreads);
  EXPECT_EQ(pinned.str(), "e1d1: 1\ne1f1: 1\ne1d2: 1\ne1f2: 1\n\nTotal: 4\n");
}

TEST(Perft, DivideSumsToPerft) {
  const Position pos = fromFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  std::ostringstream out;
  // Castling is listed as the king's own two-square move, e1g1.
  EXPECT_EQ(pos.perftDivide(3, out, kThreads), 97862u);
  EXPECT_NE(out.str().find("e1g1: 2059\n"), std::string::npos);
  EXPECT_NE(out.str().find("\n\nTotal: 97862\n"), std::string::npos);
}

// The count a stop can end: the same text when it runs to its end, nothing
// at all once stopped. The thread count changes neither the counts nor their
// order.
TEST(Perft, DivideUnlessStopped) {
  const Position pos = fromFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  std::atomic<bool> stop{false};
  std::ostringstream whole, counted, alone;
  // Depth 4 is where the counting is shared among threads, so both functions are compared on that
  // path.
  EXPECT_EQ(perftDivideUnlessStopped(pos, 4, counted, stop, kThreads), pos.perftDivide(4, whole, kThreads));
  EXPECT_EQ(counted.str(), whole.str());
  EXPECT_EQ(pos.perftDivide(4, alone, 1), pos.perft(4, kThreads));
  EXPECT_EQ(alone.str(), whole.str());
  stop.store(true);
  // One depth below the threaded range and one inside it, so that both ways of counting must heed
  // a stop set beforehand.
  for (const int depth : {2, 6}) {
    std::ostringstream none;
    // An empty result tells a stopped count from a finished one that found 0 moves.
    EXPECT_FALSE(perftDivideUnlessStopped(pos, depth, none, stop, kThreads).has_value());
    EXPECT_EQ(none.str(), "");
  }
}

TEST(Perft, DiagramOfStartPosition) {
  const Position pos = fromFen(kStartFen);
  std::ostringstream out;
  pos.print(out);
  std::ostringstream key;
  key << std::hex << pos.key;
  const std::string frame = " +---+---+---+---+---+---+---+---+\n";
  const std::string expected =
      "\n" + frame + " 8 | r | n | b | q | k | b | n | r |\n" + frame + " 7 | p | p | p | p | p | p | p | p |\n" +
      frame + " 6 |   |   |   |   |   |   |   |   |\n" + frame + " 5 |   |   |   |   |   |   |   |   |\n" + frame +
      " 4 |   |   |   |   |   |   |   |   |\n" + frame + " 3 |   |   |   |   |   |   |   |   |\n" + frame +
      " 2 | P | P | P | P | P | P | P | P |\n" + frame + " 1 | R | N | B | Q | K | B | N | R |\n" + frame +
      "    a   b   c   d   e   f   g   h\n\n"
      "Fen: " +
      std::string(kStartFen) + "\nKey: " + key.str() + "\nCheckers: -\n";
  EXPECT_EQ(out.str(), expected);
  // The diagram is compared with a key taken from the position itself, so only this fixed value
  // notices a change in how keys are made.
  EXPECT_EQ(key.str(), "dbf3800d118bbef3");
  // The stream's number format is left as it was.
  out << 255;
  // Had print left the stream in hexadecimal, 255 would come out as "ff".
  EXPECT_EQ(out.str().substr(out.str().size() - 3), "255");
}

TEST(Perft, DiagramCheckers) {
  struct Case {
    const char* fen;
    const char* line;
  };
  // Only checks against the side to move count. In the fourth case the rook stands beside its own
  // king and does not attack Black's; in the fifth it attacks White's king, but Black is to move.
  const Case cases[] = {
      {"4k3/8/3N4/8/B7/8/8/4K3 b - - 0 1", "Checkers: a4 d6\n"}, {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", "Checkers: d2\n"},
      {"4k3/8/8/8/8/8/8/r3K2q w - - 0 1", "Checkers: a1 h1\n"},  {"4k3/8/8/8/8/8/8/R3K3 b - - 0 1", "Checkers: -\n"},
      {"8/8/8/8/8/8/8/r3K3 b - - 0 1", "Checkers: -\n"},  // Black has no king
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    fromFen(c.fen).print(out);
    const std::string text = out.str();
    // Taking the text from the last "Checkers:" to its end also proves that nothing follows that
    // line.
    EXPECT_EQ(text.substr(text.rfind("Checkers:")), c.line) << c.fen;
  }
}

TEST(Perft, ConsistencyMessages) {
  const auto messageOf = [](const Position& pos) {
    // A failed check that leaves the text alone would show up as "previous".
    std::string error = "previous";
    const bool ok = pos.isConsistent(&error);
    return ok ? std::string("ok") : error;
  };
  const Position start = fromFen(kStartFen);
  EXPECT_EQ(messageOf(start), "ok");
  EXPECT_TRUE(start.isConsistent(nullptr));

  EXPECT_EQ(messageOf(fromFen("8/8/8/8/8/8/8/8 w - - 0 1")), "exactly one king per side required");
  EXPECT_EQ(messageOf(fromFen("P3k3/8/8/8/8/8/8/4K3 w - - 0 1")), "pawn on first or last rank");
  EXPECT_EQ(messageOf(fromFen("4k3/8/8/8/8/8/8/4K2p w - - 0 1")), "pawn on first or last rank");
  // Two faults at once, a pawn on a8 and a second White king: the king count is reported first.
  EXPECT_EQ(messageOf(fromFen("P3k3/8/8/8/8/8/8/3KK3 w - - 0 1")), "exactly one king per side required");

  // Squares count from a1 = 0 along the ranks, so a3 is 2 * 8 + 0 = 16; likewise 4 is e1 and 1 is
  // b1.
  const int a3 = 16;
  Position typeOutside = start;
  // The type and colour sets agree with each other, but occupied lacks a3.
  typeOutside.byType[Knight] |= squareBB(a3);
  typeOutside.byColour[White] |= squareBB(a3);
  EXPECT_EQ(messageOf(typeOutside), "bitboard/occupancy mismatch");

  Position overlap = start;
  // The White king's square is now in both colour sets, while occupied stays right.
  overlap.byColour[Black] |= squareBB(4);
  EXPECT_EQ(messageOf(overlap), "overlapping colours");

  Position uncovered = start;
  uncovered.occupied |= squareBB(a3);
  EXPECT_EQ(messageOf(uncovered), "colour bitboards do not cover occupancy");

  Position mailbox = start;
  mailbox.board[a3] = makePiece(White, Knight);
  EXPECT_EQ(messageOf(mailbox), "board[] disagrees with bitboards");
  Position wrongType = start;
  wrongType.board[1] = makePiece(White, Bishop);
  EXPECT_EQ(messageOf(wrongType), "board[] disagrees with bitboards");
  Position emptied = start;  // empty squares are not compared with the bitboards
  emptied.board[1] = NoPiece;
  EXPECT_EQ(messageOf(emptied), "incremental Zobrist key out of sync");

  Position ep = start;
  ep.epSquare = 44;  // e6: no White pawn on d5 or f5
  EXPECT_EQ(messageOf(ep), "en passant square without capturer");

  Position key = start;
  // Flipping one bit leaves the board intact, so only comparison with a freshly computed key can
  // find it.
  key.key ^= 1;
  EXPECT_EQ(messageOf(key), "incremental Zobrist key out of sync");
}

}  // namespace

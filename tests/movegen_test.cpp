/*
 * Pins down what the position code generates, applies and accepts as legal. Positions enter
 * through fromFen, and small helpers turn the generated list into texts or search it for a move.
 * Generated lists are pseudo-legal, whereas parseMove, hasLegalMove and perft also demand that the
 * mover's king is not left in check. The first tests compare fixed positions with written-out
 * answers. The last two set two routes to one answer against each other, such as the incremental
 * key against a reread FEN, or the shared legality test against the full attack test.
 */
#include "core/movegen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/board.h"
#include "test_init.h"

namespace {

// Fills the tables first, since parsing a position depends on them. A FEN that fails is reported
// with its error text but does not stop the test, so the caller still gets a position back.
Position fromFen(const std::string& fen) {
  ensureTablesInitialised();
  Position pos;
  std::string error;
  EXPECT_TRUE(pos.setFromFen(fen, &error)) << fen << ": " << error;
  return pos;
}

// Keeps the generator's order, so comparing two of these vectors checks the order as well as the
// set of moves.
std::vector<std::string> moveTexts(const Position& pos, unsigned flags = 0) {
  MoveList list;
  pos.generateMoves(list, flags);
  std::vector<std::string> out;
  for (int i = 0; i < list.count; ++i) out.push_back(moveToUci(list.moves[i]));
  return out;
}

// Looks in the pseudo-legal list. That is enough for castling, because the generator itself
// refuses to castle out of, through or into attack.
bool generates(const Position& pos, const std::string& text, unsigned flags = 0) {
  for (const auto& t : moveTexts(pos, flags))
    if (t == text) return true;
  return false;
}

// Needed because a text like d5e6 reads the same for a plain capture and for en passant; the type
// bits tell them apart.
bool hasMoveOfType(const Position& pos, int type) {
  MoveList list;
  pos.generateMoves(list);
  for (int i = 0; i < list.count; ++i)
    if (moveType(list.moves[i]) == type) return true;
  return false;
}

TEST(Movegen, StartPositionOrder) {
  // Single pushes come first, then double pushes, then knights, each from the a-file to the h-file
  // for both colours.
  const std::vector<std::string> expected = {"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3",
                                             "h2h3", "a2a4", "b2b4", "c2c4", "d2d4", "e2e4", "f2f4",
                                             "g2g4", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};
  EXPECT_EQ(moveTexts(fromFen(kStartFen)), expected);
  const std::vector<std::string> black = {"a7a6", "b7b6", "c7c6", "d7d6", "e7e6", "f7f6", "g7g6",
                                          "h7h6", "a7a5", "b7b5", "c7c5", "d7d5", "e7e5", "f7f5",
                                          "g7g5", "h7h5", "b8a6", "b8c6", "g8f6", "g8h6"};
  EXPECT_EQ(moveTexts(fromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1")), black);
}

// Every group in its place: pushes, doubles, both capture diagonals, en
// passant, then knight, king, bishop, rook, queen, castling.
TEST(Movegen, GroupOrder) {
  const Position white = fromFen("r3k2r/1P6/8/3pP3/8/p1N5/1P4B1/R2QK2R w KQkq d6 0 1");
  // Promotions sit inside their pawn group in the order queen, rook, bishop, knight. White
  // captures towards the a-file before the h-file, the reverse of Black below. Castling to c1 is
  // missing because the queen stands on d1.
  const std::vector<std::string> expected = {
      "b2b3", "e5e6", "b7b8q", "b7b8r", "b7b8b", "b7b8n", "b2b4", "b2a3", "b7a8q", "b7a8r", "b7a8b", "b7a8n",
      "e5d6", "c3b1", "c3a2",  "c3e2",  "c3a4",  "c3e4",  "c3b5", "c3d5", "e1f1",  "e1d2",  "e1e2",  "e1f2",
      "g2f1", "g2f3", "g2h3",  "g2e4",  "g2d5",  "a1b1",  "a1c1", "a1a2", "a1a3",  "h1f1",  "h1g1",  "h1h2",
      "h1h3", "h1h4", "h1h5",  "h1h6",  "h1h7",  "h1h8",  "d1b1", "d1c1", "d1c2",  "d1d2",  "d1e2",  "d1b3",
      "d1d3", "d1f3", "d1a4",  "d1d4",  "d1g4",  "d1d5",  "d1h5", "e1g1"};
  EXPECT_EQ(moveTexts(white), expected);

  const Position black = fromFen("4k3/8/8/8/2pP4/1P1P4/8/4K3 b - d3 0 1");
  // Black captures towards the h-file first; d3 holds a pawn, so the
  // en-passant square gives no capture of its own.
  const std::vector<std::string> blackExpected = {"c4c3", "c4d3", "c4b3", "e8d7", "e8e7", "e8f7", "e8d8", "e8f8"};
  EXPECT_EQ(moveTexts(black), blackExpected);
}

TEST(Movegen, NoisyOnly) {
  const Position promo = fromFen("4k3/P7/8/8/8/8/4P3/R3K2R w KQ - 0 1");
  // A promotion by a plain push counts as noisy although nothing is captured, while the pushes of
  // e2 and both castlings are left out.
  EXPECT_EQ(moveTexts(promo, kGenNoisyOnly), (std::vector<std::string>{"a7a8q", "a7a8r", "a7a8b", "a7a8n"}));

  const Position ep = fromFen("4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1");
  EXPECT_EQ(moveTexts(ep, kGenNoisyOnly), (std::vector<std::string>{"d5e6"}));

  const Position kiwipete = fromFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  MoveList all, noisy;
  kiwipete.generateMoves(all);
  kiwipete.generateMoves(noisy, kGenNoisyOnly);
  int captures = 0;
  for (int i = 0; i < all.count; ++i) {
    const Move m = all.moves[i];
    // The board still shows the position before the move, so an occupied target means a capture.
    // En passant lands on an empty square and has to be recognised by its type.
    if (kiwipete.board[moveTo(m)] != NoPiece || moveType(m) == EnPassant || moveType(m) == Promotion) ++captures;
  }
  EXPECT_EQ(noisy.count, captures);
  // The fixed number guards against both generator modes losing the same capture, which the
  // comparison above would not notice.
  EXPECT_EQ(noisy.count, 8);
}

TEST(Movegen, GenerationAppends) {
  const Position pos = fromFen(kStartFen);
  MoveList list;
  // Generation writes from list.count onwards and never resets it: one entry plus the 20 opening
  // moves make 21. Whoever reuses a list has to clear the count first.
  list.moves[0] = 0x1234;
  list.count = 1;
  pos.generateMoves(list);
  EXPECT_EQ(list.count, 21);
  EXPECT_EQ(list.moves[0], 0x1234);
  EXPECT_EQ(moveToUci(list.moves[1]), "a2a3");
}

TEST(Movegen, CastlingThroughAttack) {
  struct Case {
    const char* fen;
    bool kingSide;
    bool queenSide;
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", true, true},
      {"1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", true, true},    // b1 attacked but only passed by the rook
      {"5r2/4k3/8/8/8/8/8/R3K2R w KQ - 0 1", false, true},   // f1 attacked
      {"6r1/4k3/8/8/8/8/8/R3K2R w KQ - 0 1", false, true},   // g1 attacked
      {"3r4/4k3/8/8/8/8/8/R3K2R w KQ - 0 1", true, false},   // d1 attacked
      {"2r5/4k3/8/8/8/8/8/R3K2R w KQ - 0 1", true, false},   // c1 attacked
      {"4r2k/8/8/8/8/8/8/R3K2R w KQ - 0 1", false, false},   // in check
      {"4k3/8/8/8/8/8/8/RN2K1NR w KQ - 0 1", false, false},  // blocked
      {"4k3/8/8/8/8/8/8/R2NKN1R w KQ - 0 1", false, false},
      {"4k3/8/8/8/8/8/8/R3K2R w - - 0 1", false, false},
  };
  for (const Case& c : cases) {
    // Only the squares the king stands on, crosses or lands on matter, and all squares between
    // king and rook must be empty.
    const Position pos = fromFen(c.fen);
    EXPECT_EQ(generates(pos, "e1g1"), c.kingSide) << c.fen;
    EXPECT_EQ(generates(pos, "e1c1"), c.queenSide) << c.fen;
  }
  // The bishop on h1 attacks the rook on a8, and an attacked rook does not forbid castling.
  const Position black = fromFen("r3k2r/8/8/8/8/8/8/4K2B b kq - 0 1");
  EXPECT_TRUE(generates(black, "e8g8"));
  EXPECT_TRUE(generates(black, "e8c8"));
  // The rooks on c1 and g1 cover c8 and g8, the squares where the king would land.
  const Position blackAttacked = fromFen("r3k2r/8/8/8/8/8/8/2R1K1R1 b kq - 0 1");
  EXPECT_FALSE(generates(blackAttacked, "e8g8"));
  EXPECT_FALSE(generates(blackAttacked, "e8c8"));
}

TEST(Movegen, ApplyMoveEffects) {
  Position pos = fromFen(kStartFen);
  pos.applyMove(pos.parseMove("e2e4"));
  // No Black pawn stands beside e4, so the double push leaves no en-passant square. After d7d5
  // below, the pawn on e5 can capture and d6 is set.
  EXPECT_EQ(pos.epSquare, kNoSquare);
  EXPECT_EQ(pos.fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  pos.applyMove(pos.parseMove("g8f6"));
  EXPECT_EQ(pos.fen(), "rnbqkb1r/pppppppp/5n2/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 1 2");
  pos.applyMove(pos.parseMove("e4e5"));
  pos.applyMove(pos.parseMove("d7d5"));
  EXPECT_EQ(pos.fen(), "rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3");
  pos.applyMove(pos.parseMove("e5d6"));
  EXPECT_EQ(pos.fen(), "rnbqkb1r/ppp1pppp/3P1n2/8/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 3");
  EXPECT_EQ(pos.key, pos.computeKey());

  Position castle = fromFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 5 9");
  castle.applyMove(castle.parseMove("e1g1"));
  EXPECT_EQ(castle.board[5], makePiece(White, Rook));
  EXPECT_EQ(castle.board[7], NoPiece);
  // White's own castling clears both White rights and leaves Black's alone.
  EXPECT_EQ(castle.castlingRights, unsigned{BlackKingSide | BlackQueenSide});
  EXPECT_EQ(castle.halfmoveClock, 6);
  castle.applyMove(castle.parseMove("e8c8"));
  // The clock ran from 5 to 7 over two castlings, since neither is a capture or a pawn move, and
  // the move number rose once, after Black's turn.
  EXPECT_EQ(castle.fen(), "2kr3r/8/8/8/8/8/8/R4RK1 w - - 7 10");

  Position rookCapture = fromFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  rookCapture.applyMove(rookCapture.parseMove("a1a8"));
  // One move takes away two rights: White's queen side because the rook left a1, Black's because
  // its rook on a8 was captured.
  EXPECT_EQ(rookCapture.fen(), "R3k2r/8/8/8/8/8/8/4K2R b Kk - 0 1");

  Position promo = fromFen("1n2k3/P7/8/8/8/8/8/4K3 w - - 3 40");
  promo.applyMove(promo.parseMove("a7b8n"));
  EXPECT_EQ(promo.fen(), "1N2k3/8/8/8/8/8/8/4K3 b - - 0 40");
  EXPECT_EQ(promo.key, promo.computeKey());
}

TEST(Movegen, ParseMove) {
  const Position pos = fromFen("r6k/4P3/8/8/8/8/8/R3K2R w KQ - 0 1");
  // 0 means no such move. A promotion must name its piece, as there are four moves with these
  // squares.
  EXPECT_EQ(pos.parseMove("e7e8"), 0);
  // Squares count from a1 = 0 along the ranks, so e7 is 6 * 8 + 4 = 52 and e8 is 60. The last
  // argument is the promotion piece, 3 for a queen and 0 for a knight; letters may be upper case.
  EXPECT_EQ(pos.parseMove("e7e8q"), makeMove(52, 60, Promotion, 3));
  EXPECT_EQ(pos.parseMove("E7E8N"), makeMove(52, 60, Promotion, 0));
  EXPECT_EQ(pos.parseMove("e1g1"), makeMove(4, 6, Castling));
  EXPECT_EQ(pos.parseMove("e1c1"), makeMove(4, 2, Castling));
  EXPECT_EQ(pos.parseMove("a1a8"), makeMove(0, 56));
  EXPECT_EQ(pos.parseMove("a1a8q"), 0);  // a promotion letter on a rook move
  EXPECT_EQ(pos.parseMove("a1b2"), 0);   // not a rook move
  EXPECT_EQ(pos.parseMove("xyz"), 0);

  const Position pinned = fromFen("4k3/8/8/8/8/8/4r3/4K3 w - - 0 1");
  // The king could step there pseudo-legally, so a 0 here shows that parseMove checks legality
  // too. Taking the undefended rook on e2 is allowed.
  EXPECT_EQ(pinned.parseMove("e1f2"), 0);  // into the rook's reach on the second rank
  EXPECT_NE(pinned.parseMove("e1e2"), 0);
  EXPECT_NE(pinned.parseMove("e1f1"), 0);

  const Position ep = fromFen("4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1");
  EXPECT_EQ(ep.parseMove("d5e6"), makeMove(35, 44, EnPassant));
}

TEST(Movegen, GivesCheckAndLegalMoves) {
  const Position pos = fromFen("3k4/8/8/8/8/8/8/R3K2R w KQ - 0 1");
  EXPECT_TRUE(pos.givesCheck(pos.parseMove("a1a8")));
  EXPECT_TRUE(pos.givesCheck(pos.parseMove("e1c1")));  // by the rook landing on d1
  EXPECT_FALSE(pos.givesCheck(pos.parseMove("e1g1")));
  EXPECT_TRUE(pos.givesCheck(pos.parseMove("h1h8")));
  const Position discovered = fromFen("4k3/8/8/8/8/8/4N3/4R1K1 w - - 0 1");
  // The knight itself attacks nothing near e8; its departure opens the e-file for the rook.
  EXPECT_TRUE(discovered.givesCheck(discovered.parseMove("e2c3")));
  EXPECT_FALSE(fromFen("8/8/8/8/8/8/8/R3K3 w - - 0 1").givesCheck(makeMove(0, 56)));  // no Black king

  struct Case {
    const char* fen;
    bool any;
  };
  const Case cases[] = {
      {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", false},                                 // mate
      {"7k/8/6QK/8/8/8/8/8 b - - 0 1", false},                                   // stalemate
      {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", false},  // fool's mate
      {"k7/P7/K7/8/8/8/8/8 b - - 0 1", false},                                   // stalemate with pawn
      {"4k3/8/8/8/8/8/8/8 w - - 0 1", false},                                    // no White pieces
      {"7k/8/8/8/8/8/8/5q1K w - - 0 1", true},                                   // only Kh2
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", true},
  };
  for (const Case& c : cases) {
    const Position p = fromFen(c.fen);
    EXPECT_EQ(p.hasLegalMove(), c.any) << c.fen;
    // perft at depth 1 counts the legal moves, so it has to agree with hasLegalMove, which answers
    // yes or no.
    EXPECT_EQ(p.perft(1, 1) > 0, c.any) << c.fen;
  }
}

// A double push lets Black answer en passant only when a Black pawn can.
TEST(Movegen, EnPassantSquareAfterDoublePush) {
  Position pos = fromFen("4k3/8/8/8/3p4/8/4P1P1/4K3 w - - 0 1");
  // Copied before the first push, so that both pushes start from the same position.
  Position other = pos;
  pos.applyMove(pos.parseMove("e2e4"));
  // 20 is e3, 2 * 8 + 4, the square the pawn skipped and the one d4 can capture on.
  EXPECT_EQ(pos.epSquare, 20);
  EXPECT_TRUE(pos.isConsistent());
  EXPECT_NE(pos.parseMove("d4e3"), 0);
  other.applyMove(other.parseMove("g2g4"));
  EXPECT_EQ(other.epSquare, kNoSquare);
}

// A FEN may name an en-passant square that a capturer attacks but that no
// double push produced; no capture may come of it.
TEST(Movegen, UnbackedEnPassantSquareGivesNoCapture) {
  const char* fens[] = {
      "4k3/8/8/3P4/8/8/8/4K3 w - e6 0 1",     // nothing behind e6
      "4k3/8/4n3/3Pp3/8/8/8/4K3 w - e6 0 1",  // e6 occupied
      "4k3/8/8/3PP3/8/8/8/4K3 w - e6 0 1",    // own pawn behind
      "4k3/8/8/8/8/8/3Pp3/4K3 w - e3 0 1",    // wrong rank for White
      "4k3/8/8/8/8/8/3pP3/K7 b - e1 0 1",     // wrong rank for Black
  };
  for (const char* fen : fens) {
    const Position pos = fromFen(fen);
    EXPECT_FALSE(hasMoveOfType(pos, EnPassant)) << fen;
    const std::uint64_t nodes = pos.perft(3, 1);
    Position plain = pos;
    plain.epSquare = kNoSquare;
    // epSquare was written directly, past the code that keeps the key up to date, so the key is
    // computed anew before the position is used.
    plain.key = plain.computeKey();
    // Equal node counts three plies deep show that the square has no effect on the moves that
    // follow either.
    EXPECT_EQ(nodes, plain.perft(3, 1)) << fen;
  }
}

// A FEN that fails after its castling field keeps the rights as read, with
// no king or rook behind them; generation must not castle from that.
TEST(Movegen, HalfReadCastlingRightsDoNotCastle) {
  // Called directly because fromFen expects the FEN to parse, and these are meant to fail.
  ensureTablesInitialised();
  for (const char* fen : {"4k3/8/8/8/8/8/8/4K3 w KQkq e9", "4k3/8/8/8/8/8/8/4K3 b KQkq e9",
                          "r3k2r/8/8/8/8/8/8/1R2K1R1 w KQkq z", "1r2k1r1/8/8/8/8/8/8/R3K2R b KQkq z"}) {
    Position pos;
    EXPECT_FALSE(pos.setFromFen(fen));
    // 15 is all four rights set. This proves that the parser left them behind, without which the
    // next check would say nothing.
    EXPECT_EQ(pos.castlingRights, 15u);
    EXPECT_FALSE(hasMoveOfType(pos, Castling)) << fen;
  }
}

TEST(Movegen, ClocksSaturate) {
  Position pos = fromFen("4k3/8/8/8/8/8/8/4K2R b - - 2147483647 2147483647");
  // A quiet king move by Black would raise both counters by one. Past INT_MAX that is signed
  // overflow, so they have to stay where they are.
  pos.applyMove(pos.parseMove("e8d8"));
  EXPECT_EQ(pos.halfmoveClock, INT_MAX);
  EXPECT_EQ(pos.fullmoveNumber, INT_MAX);
  pos.applyMove(pos.parseMove("h1h2"));
  EXPECT_EQ(pos.halfmoveClock, INT_MAX);
  EXPECT_EQ(pos.fen(), "3k4/8/8/8/8/8/7R/4K3 b - - 2147483647 2147483647");
}

TEST(Movegen, ListNeverOverflows) {
  // More than 256 pseudo-legal moves.
  const Position pos = fromFen("QQ3Q1k/Q2Q3Q/Q3Q2n/Q5QQ/1Q5Q/2Q4Q/Q6Q/KQQQQQQQ w - - 0 1");
  // The canary lies directly behind the list, so a write past its last slot shows up as a changed
  // value.
  struct Guarded {
    MoveList list;
    Move canary[8];
  } g;
  for (auto& c : g.canary) c = 0xBEEF;
  pos.generateMoves(g.list);
  EXPECT_EQ(g.list.count, kMaxMoves);
  for (const auto c : g.canary) EXPECT_EQ(c, 0xBEEF);
  // Starting at 250 checks that the limit applies to the total count and not to the number of
  // moves added by one call.
  g.list.count = 250;
  pos.generateMoves(g.list);
  EXPECT_EQ(g.list.count, kMaxMoves);
  for (const auto c : g.canary) EXPECT_EQ(c, 0xBEEF);
  // A list cut off at the limit must still yield legal moves, or the position would pass for mate
  // or stalemate.
  EXPECT_GT(pos.perft(1, 1), 0u);
  EXPECT_TRUE(pos.hasLegalMove());
}

// Random games: the incremental key must always equal the one from scratch,
// the position must stay consistent, and its FEN must read back to itself.
TEST(Movegen, RandomWalkKeepsKeyAndConsistency) {
  const char* starts[] = {kStartFen, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                          "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1"};
  // The fixed seed makes the games identical on each run, so a failure can be repeated.
  std::mt19937 rng(20260101);
  for (const char* start : starts) {
    Position pos = fromFen(start);
    for (int ply = 0; ply < 300; ++ply) {
      MoveList list;
      pos.generateMoves(list);
      std::vector<Move> legal;
      for (int i = 0; i < list.count; ++i)
        if (pos.isLegal(list.moves[i])) legal.push_back(list.moves[i]);
      ASSERT_EQ(pos.hasLegalMove(), !legal.empty()) << pos.fen();
      // Finished games and those past the 50 move limit start over, which keeps the 300 rounds on
      // positions with moves to test.
      if (legal.empty() || pos.halfmoveClock > 100) {
        pos = fromFen(start);
        continue;
      }
      const Move m = legal[rng() % legal.size()];
      // Text and back must give the same move bits, including castling, en passant and promotion
      // types.
      ASSERT_EQ(pos.parseMove(moveToUci(m)), m) << pos.fen() << " " << moveToUci(m);
      // Asked before the move is made and compared below with inCheck afterwards, when the
      // opponent is the side to move.
      const bool check = pos.givesCheck(m);
      Position copied;
      copyAndApply(copied, pos, m);
      pos.applyMove(m);
      // Compares all bytes, so a field that only one of the two ways of making a move updates
      // fails here, even if the FEN does not show it.
      ASSERT_EQ(std::memcmp(&copied, &pos, sizeof pos), 0) << moveToUci(m);
      ASSERT_EQ(pos.inCheck(), check) << pos.fen();
      std::string error;
      ASSERT_TRUE(pos.isConsistent(&error)) << error << " after " << moveToUci(m) << ": " << pos.fen();
      Position reread;
      ASSERT_TRUE(reread.setFromFen(pos.fen()));
      // The reread key is built from the FEN alone, so a drift in the incremental key, or an
      // en-passant square that the parser would drop, shows up as a difference.
      ASSERT_EQ(reread.key, pos.key) << pos.fen();
      ASSERT_EQ(reread.fen(), pos.fen());
    }
  }
}

// The node's shared legality test must agree with the full attack test on
// every pseudo-legal move: pins on files, ranks and diagonals, a pinned piece
// moving along its pin, checks and double checks, and en passant that
// uncovers the king along the rank.
TEST(Movegen, SharedLegalityTestMatchesTheAttackTest) {
  // Two rows as examples: with the king on a5 and a rook on h5, b5c6 en passant lifts both pawns
  // off the fifth rank and exposes the king. With the bishop on d2 pinned from b4 while a rook
  // checks from e7, blocking on e3 looks possible but is not.
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "8/8/8/KPp4r/8/8/8/4k3 w - c6 0 2",
      "4k3/8/8/2b5/8/4R3/3N4/r3K2q w - - 0 1",
      "4k3/4r3/8/8/1b6/8/3B4/4K3 w - - 0 1",
      "4k3/8/5n2/8/1b6/8/8/4K3 w - - 0 1",
  };
  for (const char* fen : fens) {
    const Position root = fromFen(fen);
    std::vector<Position> nodes{root};
    MoveList rootMoves;
    root.generateMoves(rootMoves);
    for (int i = 0; i < rootMoves.count; ++i) {
      Position child;
      copyAndApply(child, root, rootMoves.moves[i]);
      // Children that leave the mover's king attacked are dropped, as they cannot arise in play.
      // Those kept add many more positions with the other side to move.
      if (moverKingSafe(child, root.sideToMove)) nodes.push_back(child);
    }
    for (const Position& pos : nodes) {
      // Built once per position and then asked about all its moves, so it must not depend on any
      // single move.
      const KingSafetyTest legal(pos);
      MoveList list;
      pos.generateMoves(list);
      for (int i = 0; i < list.count; ++i) {
        Position after;
        copyAndApply(after, pos, list.moves[i]);
        // The side is taken from pos, because in the position after the move it is already the
        // opponent's turn.
        ASSERT_EQ(legal.safeAfter(after, list.moves[i]), moverKingSafe(after, pos.sideToMove))
            << pos.fen() << " " << moveToUci(list.moves[i]);
      }
    }
  }
}

}  // namespace

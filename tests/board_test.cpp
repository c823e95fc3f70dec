/*
 * Checks the global attack and key tables, FEN reading and writing, and the text form of moves.
 * Expected values come from pinned constants, hand-worked squares, or slower code here that
 * reaches the same answer another way, such as a ray walk for the sliders. The fixture has the
 * tables initialised before a test body runs, and the tests then share those globals, so a test
 * that alters one must put it back. Position objects are local to their tests. FEN tests go from
 * text to Position and back through fen(), with the key checked beside it.
 */
#include "core/board.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "core/attacks.h"
#include "test_init.h"

namespace {

// Turns a name into a square index at compile time: "e4" gives file 4 and rank 3. There is no
// range check, so pass a lower-case file and a digit from 1 to 8.
constexpr int sq(const char* name) { return makeSquare(name[0] - 'a', name[1] - '1'); }

// XORs only the piece-on-square keys, leaving out side to move, castling and en passant. The FEN
// error test needs this to tell a half-built key from a finished one.
std::uint64_t pieceKeys(const Position& pos) {
  std::uint64_t k = 0;
  for (int s = 0; s < 64; ++s)
    if (pos.board[s] != NoPiece) k ^= gZobristPsq[pos.board[s]][s];
  return k;
}

class Board : public testing::Test {
 protected:
  // GoogleTest calls this before each test, so a single test run through a filter also finds its
  // tables filled.
  void SetUp() override { ensureTablesInitialised(); }
};

// --- attack tables and keys ---

TEST_F(Board, ZobristKeysFollowSeedAndDrawOrder) {
  std::uint64_t s = 0xD1B54A32D192ED03ULL;
  // Captures s by reference so that each call advances the one state; the returned product is not
  // fed back into it.
  const auto draw = [&s] {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1DULL;
  };
  EXPECT_EQ(gZobristPsq[0][0], draw());
  // The first draw went to [0][0], so 767 more use up the piece keys. The full order is 768 piece
  // keys, 1 side key, 16 castling keys and 8 en passant keys, 793 draws in all.
  for (int i = 1; i < 12 * 64; ++i) draw();
  EXPECT_EQ(gZobristSide, draw());
  EXPECT_EQ(gZobristCastling[0], draw());
  for (int i = 1; i < 16; ++i) draw();
  for (int i = 0; i < 7; ++i) draw();
  EXPECT_EQ(gZobristEpFile[7], draw());
  // Equal states show that initialisation made no draw after the last en passant key.
  EXPECT_EQ(gZobristRngState, s);
}

// Pinned numbers: any platform or search-order difference shows here.
TEST_F(Board, MagicsAndStartKeyAreTheSameEverywhere) {
  std::uint64_t digest = 0;
  // Multiplying by 31 before each addition makes the digest depend on order as well as values, so
  // two swapped magics also change it. Unsigned overflow wraps, which is well defined.
  for (const Magic& m : gRookMagics) digest = digest * 31 + m.magic;
  for (const Magic& m : gBishopMagics) digest = digest * 31 + m.magic;
  EXPECT_EQ(digest, 0x5c2dc5953d353968ULL);
  EXPECT_EQ(gMagicRngState, 0x7db1a3ec31697511ULL);
  Position pos;
  ASSERT_TRUE(pos.setFromFen(kStartFen));
  EXPECT_EQ(pos.key, 0xdbf3800d118bbef3ULL);
}

// The compiled-in magics against the seeded search that found them; an
// altered attack set shows that the check looks at the tables too.
TEST_F(Board, CompiledMagicsAreWhatTheSearchFinds) {
  EXPECT_EQ(magicTablesMismatch(), "");
  Bitboard& entry = gBishopMagics[sq("c1")].attacks[3];
  const Bitboard held = entry;
  // XOR with a single square always changes the entry, whatever it held.
  entry ^= squareBB(sq("h8"));
  // This must stay an EXPECT: a failing ASSERT would return here and leave the shared table
  // altered for the tests that follow.
  EXPECT_EQ(magicTablesMismatch(), "bishop attack table differs from the search");
  entry = held;
}

TEST_F(Board, MagicSlicesFillTablesExactly) {
  EXPECT_EQ(gRookMagics[0].attacks, gRookAttackTable);
  // The end of a slice is its start plus 2 to the power of its mask bits. For the last square that
  // must be the end of the whole table, so the slices neither stop short nor run past it.
  EXPECT_EQ(gRookMagics[63].attacks + (std::size_t{1} << popcount(gRookMagics[63].mask)), gRookAttackTable + 102400);
  EXPECT_EQ(gBishopMagics[63].attacks + (std::size_t{1} << popcount(gBishopMagics[63].mask)),
            gBishopAttackTable + 5248);
  // Edge squares that end a ray are not in the mask: a1 has 6 squares up the file and 6 along the
  // rank. The shift is then 64 - 12 = 52, which leaves a 12-bit index.
  EXPECT_EQ(popcount(gRookMagics[sq("a1")].mask), 12);
  EXPECT_EQ(popcount(gBishopMagics[sq("d4")].mask), 9);
  EXPECT_EQ(gRookMagics[sq("a1")].shift, 52u);
}

Bitboard slowAttacks(int s, Bitboard occ, bool rook) {
  static const int kDirs[2][4][2] = {{{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}, {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
  Bitboard out = 0;
  // The bool picks the row: false is 0, the diagonals, and true is 1, the straight lines.
  for (const auto& d : kDirs[rook]) {
    for (int f = squareFile(s) + d[0], r = squareRank(s) + d[1]; f >= 0 && f < 8 && r >= 0 && r < 8;
         f += d[0], r += d[1]) {
      // The square is added before the blocker test, so the first occupied square counts as
      // attacked whatever its colour. A rook on a1 with a piece on a3 gets a2 and a3, but not a4.
      out |= squareBB(makeSquare(f, r));
      if (occ & squareBB(makeSquare(f, r))) break;
    }
  }
  return out;
}

TEST_F(Board, SliderLookupsMatchRayWalk) {
  std::mt19937_64 rng(7);
  for (int s = 0; s < 64; ++s) {
    for (int i = 0; i < 200; ++i) {
      // ANDing two draws leaves about a quarter of the squares occupied, so rays often run some
      // way before they are blocked. The slider's own square may be set too, and must not affect
      // the result.
      const Bitboard occ = rng() & rng();
      ASSERT_EQ(rookAttacks(s, occ), slowAttacks(s, occ, true)) << s;
      ASSERT_EQ(bishopAttacks(s, occ), slowAttacks(s, occ, false)) << s;
    }
  }
}

TEST_F(Board, LeaperTables) {
  // Pawns on the last rank have no attacks, and those on the a or h file have one; a second would
  // mean a shift wrapped round the board edge.
  EXPECT_EQ(gPawnAttacks[White][sq("h8")], 0u);
  EXPECT_EQ(gPawnAttacks[Black][sq("a1")], 0u);
  EXPECT_EQ(gPawnAttacks[White][sq("a1")], squareBB(sq("b2")));
  EXPECT_EQ(gPawnAttacks[Black][sq("h8")], squareBB(sq("g7")));
  EXPECT_EQ(gPawnAttacks[White][sq("e4")], squareBB(sq("d5")) | squareBB(sq("f5")));
  EXPECT_EQ(gPawnAttacks[Black][sq("e4")], squareBB(sq("d3")) | squareBB(sq("f3")));
  EXPECT_EQ(popcount(gKnightAttacks[sq("a1")]), 2);
  EXPECT_EQ(popcount(gKnightAttacks[sq("d4")]), 8);
  EXPECT_EQ(popcount(gKingAttacks[sq("h8")]), 3);
  EXPECT_EQ(popcount(gKingAttacks[sq("e4")]), 8);
}

TEST_F(Board, BetweenAndLineTables) {
  Bitboard diagonal = 0;
  for (const char* s : {"b2", "c3", "d4", "e5", "f6", "g7"}) diagonal |= squareBB(sq(s));
  // Between excludes both end squares and is the same in either direction. Neighbours, unaligned
  // pairs and a square with itself give an empty set.
  EXPECT_EQ(gBetweenBB[sq("a1")][sq("h8")], diagonal);
  EXPECT_EQ(gBetweenBB[sq("h8")][sq("a1")], diagonal);
  EXPECT_EQ(gBetweenBB[sq("a1")][sq("b2")], 0u);
  EXPECT_EQ(gBetweenBB[sq("a1")][sq("b3")], 0u);
  EXPECT_EQ(gBetweenBB[sq("a1")][sq("a1")], 0u);
  EXPECT_EQ(gBetweenBB[sq("a1")][sq("a4")], squareBB(sq("a2")) | squareBB(sq("a3")));
  // Line runs from edge to edge through both squares, so c1 and c5 give the whole c file.
  // Unaligned pairs and equal squares give 0.
  EXPECT_EQ(gLineBB[sq("c1")][sq("c5")], 0x0404040404040404ULL);
  EXPECT_EQ(gLineBB[sq("d4")][sq("f6")], diagonal | squareBB(sq("a1")) | squareBB(sq("h8")));
  EXPECT_EQ(gLineBB[sq("a1")][sq("b3")], 0u);
  EXPECT_EQ(gLineBB[sq("e4")][sq("e4")], 0u);
}

TEST_F(Board, CastlingRightsMask) {
  for (int s = 0; s < 64; ++s) {
    // A mask holds the rights that survive a move touching the square. The bits are 1 for K, 2 for
    // Q, 4 for k and 8 for q, so a1 clears 2 (15 - 2 = 13) and e1 clears 1 and 2, leaving 12.
    int expected = 15;
    if (s == sq("a1")) expected = 13;
    if (s == sq("e1")) expected = 12;
    if (s == sq("h1")) expected = 14;
    if (s == sq("a8")) expected = 7;
    if (s == sq("e8")) expected = 3;
    if (s == sq("h8")) expected = 11;
    EXPECT_EQ(gCastlingRightsMask[s], expected) << s;
  }
}

// --- FEN ---

TEST_F(Board, StartFenRoundTrips) {
  Position pos;
  ASSERT_TRUE(pos.setFromFen(kStartFen));
  EXPECT_EQ(pos.fen(), kStartFen);
  EXPECT_EQ(pos.key, pos.computeKey());
  EXPECT_EQ(pos.castlingRights, 15u);
  EXPECT_EQ(pos.board[sq("e1")], makePiece(White, King));
  EXPECT_EQ(pos.board[sq("d8")], makePiece(Black, Queen));
  EXPECT_EQ(pos.occupied, 0xFFFF00000000FFFFULL);
}

TEST_F(Board, ClearResetsEverything) {
  Position pos;
  // This FEN sets the fields to values other than the cleared ones, so a field that clear() forgot
  // would show. The black pawn on f4 can take on e3, which keeps the en passant square.
  ASSERT_TRUE(pos.setFromFen("r3k2r/8/8/8/4Pp2/8/8/R3K2R b KQkq e3 7 30"));
  pos.clear();
  EXPECT_EQ(pos.occupied | pos.byColour[0] | pos.byColour[1] | pos.byType[0] | pos.byType[5], 0u);
  for (const auto p : pos.board) EXPECT_EQ(p, NoPiece);
  EXPECT_EQ(pos.sideToMove, White);
  EXPECT_EQ(pos.castlingRights, 0u);
  EXPECT_EQ(pos.epSquare, kNoSquare);
  EXPECT_EQ(pos.halfmoveClock, 0);
  EXPECT_EQ(pos.fullmoveNumber, 1);
  EXPECT_EQ(pos.key, 0u);
}

struct FenCase {
  const char* input;
  const char* written;  // expected fen() after a successful read
};

// Digits may add up within a rank (71 fills 8 files), and an empty ninth rank is accepted.
// Castling letters come in any order, may repeat, and are dropped when the king or that rook is
// not at home. An en passant square is kept only if a pawn of the side to move attacks it; the
// pawn that passed it need not be there.
TEST_F(Board, FenReadingQuirks) {
  // The two counters are optional and never make a read fail. Negative halfmove counts become 0
  // and move numbers below 1 become 1. A counter that is no number or overflows takes its default,
  // and a bad halfmove field also discards the move number: "x 7" gives 0 1. Trailing letters end
  // the reading, so "12abc 34" gives 12 1.
  const FenCase cases[] = {
      {"8/8/8/8/8/8/8/8 w - -", "8/8/8/8/8/8/8/8 w - - 0 1"},
      {"8/8/8/8/8/8/8/8/8 w - -", "8/8/8/8/8/8/8/8 w - - 0 1"},
      {"71/8/8/8/8/8/8/8 w - -", "8/8/8/8/8/8/8/8 w - - 0 1"},
      {"  4k3/8/8/8/8/8/8/4K3\tb\n-   -  3 9  extra words", "4k3/8/8/8/8/8/8/4K3 b - - 3 9"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KKQ -", "r3k2r/8/8/8/8/8/8/R3K2R w KQ - 0 1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w qkQK -", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"},
      {"r3k2r/8/8/8/8/8/8/R3K3 w KQkq -", "r3k2r/8/8/8/8/8/8/R3K3 w Qkq - 0 1"},
      {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq -", "r3k2r/8/8/8/8/8/8/R4K1R w kq - 0 1"},
      {"1r2k2r/8/8/8/8/8/8/R3K2R w KQkq -", "1r2k2r/8/8/8/8/8/8/R3K2R w KQk - 0 1"},
      {"4k3/8/8/8/3p4/8/8/4K3 b - E3", "4k3/8/8/8/3p4/8/8/4K3 b - e3 0 1"},
      {"4k3/8/8/8/5p2/8/8/4K3 b - e3xyz", "4k3/8/8/8/5p2/8/8/4K3 b - e3 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 b - e3", "4k3/8/8/8/8/8/8/4K3 b - - 0 1"},
      {"4k3/8/8/8/3P4/8/8/4K3 b - e3", "4k3/8/8/8/3P4/8/8/4K3 b - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - - -5 0", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - - +4 +9", "4k3/8/8/8/8/8/8/4K3 w - - 4 9"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 12abc 34", "4k3/8/8/8/8/8/8/4K3 w - - 12 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 12 34xyz", "4k3/8/8/8/8/8/8/4K3 w - - 12 34"},
      {"4k3/8/8/8/8/8/8/4K3 w - - x 7", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 2147483648 7", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 99999999999999999999 7", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 3 2147483648", "4k3/8/8/8/8/8/8/4K3 w - - 3 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 2147483647 2147483647", "4k3/8/8/8/8/8/8/4K3 w - - 2147483647 2147483647"},
      {"4k3/8/8/8/8/8/8/4K3 w - - -2147483648 -2147483648", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 w - - 5", "4k3/8/8/8/8/8/8/4K3 w - - 5 1"},
  };
  for (const FenCase& c : cases) {
    Position pos;
    std::string error = "untouched";
    ASSERT_TRUE(pos.setFromFen(c.input, &error)) << c.input << ": " << error;
    // A successful read must leave the caller's error text alone.
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(pos.fen(), c.written) << c.input;
    EXPECT_EQ(pos.key, pos.computeKey()) << c.input;
  }
}

TEST_F(Board, UnusableEnPassantSquareLeavesNoTrace) {
  Position with, without;
  ASSERT_TRUE(with.setFromFen("4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1"));
  ASSERT_TRUE(without.setFromFen("4k3/8/8/8/4P3/8/8/4K3 b - - 0 1"));
  EXPECT_EQ(with.epSquare, kNoSquare);
  // If the useless square stayed in the key, one and the same position would have two keys.
  EXPECT_EQ(with.key, without.key);

  Position usable;
  ASSERT_TRUE(usable.setFromFen("4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1"));
  EXPECT_EQ(usable.epSquare, sq("e3"));
  ASSERT_TRUE(without.setFromFen("4k3/8/8/8/3pP3/8/8/4K3 b - - 0 1"));
  // Here the black pawn on d4 can take on e3, so the keys differ by exactly the e-file entry,
  // index 4.
  EXPECT_EQ(usable.key, without.key ^ gZobristEpFile[4]);
}

struct FenErrorCase {
  const char* input;
  const char* message;
  const char* placement;  // fen() of what was read before the fault
  // White, the cleared value, unless the side field was read before the fault.
  int side;
  // The letters accepted before the fault: "Kx" leaves 1 and "Qk" leaves 2 + 4 = 6.
  std::uint32_t rights;
};

TEST_F(Board, FenErrorsKeepPartialState) {
  const char* kFields = "FEN must contain at least 4 fields";
  const char* kPlacement = "invalid piece placement in FEN";
  const char* kSide = "invalid side to move in FEN";
  const char* kCastling = "invalid castling field in FEN";
  const char* kEp = "invalid en passant square in FEN";
  // The field count is checked before anything is placed, so those cases leave an empty board.
  // Later faults keep what came before them. Rights can be 15 here with no rook on the board,
  // because unsupported rights are removed only after the en passant field has been accepted.
  const FenErrorCase cases[] = {
      {"", kFields, "8/8/8/8/8/8/8/8", White, 0},
      {"4k3/8/8/8/8/8/8/4K3 w -", kFields, "8/8/8/8/8/8/8/8", White, 0},
      {"4k3/8/8/8/8/8/8/4K3x w - -", kPlacement, "4k3/8/8/8/8/8/8/4K3", White, 0},
      {"rnbqk9/8/8/8/8/8/8/8 w - -", kPlacement, "rnbqk3/8/8/8/8/8/8/8", White, 0},
      {"8/8/8/8/8/8/8/8k w - -", kPlacement, "8/8/8/8/8/8/8/8", White, 0},
      {"4k3/8/8/8/8/8/8/4K3/k w - -", kPlacement, "4k3/8/8/8/8/8/8/4K3", White, 0},
      {"4k3/8/0/8/8/8/8/4K3 w - -", kPlacement, "4k3/8/8/8/8/8/8/8", White, 0},
      {"4k3/8/8/8/8/8/8/4K3 W - -", kSide, "4k3/8/8/8/8/8/8/4K3", White, 0},
      {"4k3/8/8/8/8/8/8/4K3 wb - -", kSide, "4k3/8/8/8/8/8/8/4K3", White, 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq- -", kCastling, "r3k2r/8/8/8/8/8/8/R3K2R", Black, 15},
      {"r3k2r/8/8/8/8/8/8/R3K2R b Kx -", kCastling, "r3k2r/8/8/8/8/8/8/R3K2R", Black, 1},
      {"r3k2r/8/8/8/8/8/8/R3K2R w -- -", kCastling, "r3k2r/8/8/8/8/8/8/R3K2R", White, 0},
      {"4k3/8/8/8/8/8/8/4K3 b KQkq e9", kEp, "4k3/8/8/8/8/8/8/4K3", Black, 15},
      {"4k3/8/8/8/8/8/8/4K3 w Qk i3", kEp, "4k3/8/8/8/8/8/8/4K3", White, 6},
      {"4k3/8/8/8/8/8/8/4K3 w - e", kEp, "4k3/8/8/8/8/8/8/4K3", White, 0},
      {"4k3/8/8/8/8/8/8/4K3 w - 3e", kEp, "4k3/8/8/8/8/8/8/4K3", White, 0},
  };
  for (const FenErrorCase& c : cases) {
    Position pos;
    // Starts from a full position, so that anything surviving from the previous read would show in
    // the checks below.
    ASSERT_TRUE(pos.setFromFen("r3k2r/8/8/8/4Pp2/8/8/R3K2R b KQkq e3 7 30"));
    std::string error = "previous content";
    EXPECT_FALSE(pos.setFromFen(c.input, &error)) << c.input;
    EXPECT_EQ(error, c.message) << c.input;
    const std::string written = pos.fen();
    EXPECT_EQ(written.substr(0, written.find(' ')), c.placement) << c.input;
    EXPECT_EQ(pos.sideToMove, c.side) << c.input;
    EXPECT_EQ(pos.castlingRights, c.rights) << c.input;
    EXPECT_EQ(pos.epSquare, kNoSquare) << c.input;
    EXPECT_EQ(pos.halfmoveClock, 0) << c.input;
    EXPECT_EQ(pos.fullmoveNumber, 1) << c.input;
    // Side, castling and en passant keys are not yet mixed in after a failure, even where the side
    // is Black or rights are set.
    EXPECT_EQ(pos.key, pieceKeys(pos)) << c.input;
    EXPECT_FALSE(pos.setFromFen(c.input)) << "null error pointer: " << c.input;
  }
}

// --- move text ---

TEST_F(Board, MoveToUci) {
  EXPECT_EQ(moveToUci(0), "0000");
  // The promotion piece is stored as its distance from Knight: 0 is n, 1 is b, 2 is r and 3 is q.
  EXPECT_EQ(moveToUci(makeMove(sq("e7"), sq("e8"), Promotion, Queen - Knight)), "e7e8q");
  EXPECT_EQ(moveToUci(makeMove(sq("a2"), sq("b1"), Promotion, 0)), "a2b1n");
  EXPECT_EQ(moveToUci(makeMove(sq("e1"), sq("g1"), Castling)), "e1g1");
  EXPECT_EQ(moveToUci(makeMove(sq("d5"), sq("e6"), EnPassant)), "d5e6");
  EXPECT_EQ(moveToUci(makeMove(sq("h8"), sq("a1"))), "h8a1");
}

// Every from/to pair, plain and with each promotion piece, reads back to
// the same 16-bit word.
TEST_F(Board, MoveTextRoundTripsForEverySquare) {
  for (int from = 0; from < 64; ++from) {
    for (int to = 0; to < 64; ++to) {
      // A move from a1 to a1 would be the word 0, which is written as "0000" and not as two
      // squares.
      if (from == to) continue;
      const Move plain = static_cast<Move>(from + 64 * to);
      // The low 12 bits hold from and to. 0x1000 marks a promotion, and steps of 0x4000 choose the
      // piece. Castling and en passant words are left out because their text reads back as a plain
      // move.
      for (const unsigned extra : {0x0000u, 0x1000u, 0x5000u, 0x9000u, 0xD000u}) {
        const Move m = static_cast<Move>(plain + extra);
        bool ok = false;
        ASSERT_EQ(parseUciMoveText(moveToUci(m), &ok), m) << moveToUci(m);
        ASSERT_TRUE(ok) << moveToUci(m);
      }
    }
  }
}

TEST_F(Board, ParseUciMoveText) {
  struct Case {
    const char* text;
    bool ok;
    Move move;
  };
  // Case is ignored and text after the fifth character is skipped, but a fifth character must be
  // n, b, r or q, so even a trailing space fails. The parser sees no board: e1g1 comes back as a
  // plain move, not as castling. A failure returns 0.
  const Case cases[] = {
      {"e2e4", true, makeMove(sq("e2"), sq("e4"))},
      {"E2E4", true, makeMove(sq("e2"), sq("e4"))},
      {"e7e8Q", true, makeMove(sq("e7"), sq("e8"), Promotion, 3)},
      {"e7e8qx", true, makeMove(sq("e7"), sq("e8"), Promotion, 3)},
      {"a2a1n", true, makeMove(sq("a2"), sq("a1"), Promotion, 0)},
      {"a2a1b", true, makeMove(sq("a2"), sq("a1"), Promotion, 1)},
      {"a2a1r", true, makeMove(sq("a2"), sq("a1"), Promotion, 2)},
      {"e1g1", true, makeMove(sq("e1"), sq("g1"))},
      {"e2e", false, 0},
      {"", false, 0},
      {"e7e8 ", false, 0},
      {"e7e8x", false, 0},
      {"e7e8k", false, 0},
      {"i2i4", false, 0},
      {"e0e4", false, 0},
      {"e2e9", false, 0},
      {"2e4e", false, 0},
  };
  for (const Case& c : cases) {
    // Starts at the opposite of the expected value, so a call that never writes the flag fails the
    // test.
    bool ok = !c.ok;
    EXPECT_EQ(parseUciMoveText(c.text, &ok), c.move) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
}

}  // namespace

/*
 * Checks the piece-square tables and the square masks the evaluation looks things up in. The live
 * tables gPstMg and gPstEg hold the base value times 100 / 88 plus shares of the Pst weights, and
 * setting a weight updates them at once. Base tables start at rank 8 while live ones start at a1,
 * so the tests flip the rank with ^ 56. Weights are global, so the fixture resets them before and
 * after each test.
 */
#include "core/evaltables.h"

#include <gtest/gtest.h>

#include <string>

#include "core/weights.h"
#include "test_init.h"

namespace {

class EvaltablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureTablesInitialised();
    resetWeights();
  }
  void TearDown() override { resetWeights(); }
};

// Takes a lower-case file letter and a rank digit: "e4" gives file 4 and rank 3, square 28.
// Nothing checks the name, so a typo yields a wrong square.
int sq(const char* name) { return makeSquare(name[0] - 'a', name[1] - '1'); }

// An empty list gives 0, and a name listed twice counts once.
Bitboard squares(std::initializer_list<const char*> names) {
  Bitboard b = 0;
  for (const char* n : names) b |= squareBB(sq(n));
  return b;
}

// Finds the weights by name prefix, so a newly added Pst weight is covered too. Tests set them all
// to 0 and then raise one, which isolates its share.
void setAllPst(int value) {
  for (int i = 0; i < kWeightCount; ++i)
    if (std::string(kWeightDefs[i].name).rfind("Pst.", 0) == 0) setWeightValue(i, value);
}

}  // namespace

TEST_F(EvaltablesTest, BaseTablesLayout) {
  // Rank 8 first: a1 is entry 56, h8 entry 7.
  EXPECT_EQ(kPstBaseMg[Knight][56], -105);
  EXPECT_EQ(kPstBaseMg[Knight][0], -167);
  EXPECT_EQ(kPstBaseMg[Pawn][8], 98);
  // The flip keeps the file and mirrors the rank: e7 is square 52, and 52 ^ 56 is 12, the fifth
  // entry of the second row.
  EXPECT_EQ(kPstBaseEg[Pawn][sq("e7") ^ 56], 147);
  EXPECT_EQ(kPstBaseEg[King][sq("e4") ^ 56], 27);
}

TEST_F(EvaltablesTest, DefaultTableValues) {
  const struct {
    int piece;
    const char* square;
    int baseMg, baseEg, mg, eg;
  } rows[] = {
      {Pawn, "e4", 17, -7, 28, 11},   {Pawn, "e7", 68, 147, 95, 203},     {Knight, "a1", -105, -29, -131, -44},
      {Knight, "e4", 28, 16, 61, 33}, {Bishop, "c1", -14, -23, -15, -26}, {Bishop, "d4", 26, 19, 49, 32},
      {Rook, "a7", 27, 11, 26, 8},    {Rook, "a1", -19, -9, -25, -14},    {Queen, "d4", -10, 47, -2, 53},
      {King, "g1", 24, -24, 49, -27}, {King, "e1", 8, -28, 31, -31},      {King, "e4", -46, 27, -88, 66},
  };
  // With base and final value side by side, the weights' share can be worked out. The e4 pawn's 17
  // scales to 19 and ends at 28, so the default weights add 9; in the endgame -7 stays -7 and ends
  // at 11, so they add 18.
  for (const auto& r : rows) {
    const int s = sq(r.square);
    EXPECT_EQ(kPstBaseMg[r.piece][s ^ 56], r.baseMg) << r.piece << r.square;
    EXPECT_EQ(kPstBaseEg[r.piece][s ^ 56], r.baseEg) << r.piece << r.square;
    EXPECT_EQ(gPstMg[r.piece][s], r.mg) << r.piece << r.square;
    EXPECT_EQ(gPstEg[r.piece][s], r.eg) << r.piece << r.square;
  }
}

TEST_F(EvaltablesTest, ZeroWeightsLeaveScaledBase) {
  setAllPst(0);
  for (int p = 0; p < 6; ++p)
    for (int s = 0; s < 64; ++s) {
      // Multiplying before dividing matters: 100 / 88 on its own would be 1 in integers and lose
      // the scaling.
      EXPECT_EQ(gPstMg[p][s], kPstBaseMg[p][s ^ 56] * 100 / 88);
      EXPECT_EQ(gPstEg[p][s], kPstBaseEg[p][s ^ 56] * 100 / 88);
    }
  // Truncation toward zero: the e4 pawn's -7 scales to -7, not -8.
  EXPECT_EQ(gPstEg[Pawn][sq("e4")], -7);
  for (int f = 0; f < 8; ++f) {
    EXPECT_EQ(gPstMg[Pawn][makeSquare(f, 0)], 0);
    EXPECT_EQ(gPstEg[Pawn][makeSquare(f, 7)], 0);
  }
}

TEST_F(EvaltablesTest, WeightTermsLandOnTheirSquares) {
  int mg[64], eg[64];
  // The other rook weights keep their defaults in this part, so the tables are saved first and
  // only the change is compared.
  for (int s = 0; s < 64; ++s) mg[s] = gPstMg[Rook][s], eg[s] = gPstEg[Rook][s];
  setWeightValue(WeightId("Pst.RookRank7").index, 60);
  for (int s = 0; s < 64; ++s) {
    // Ranks count from 0, so 6 is the seventh. The change equals the full 60 only because this
    // weight's default is 0.
    const int delta = squareRank(s) == 6 ? 60 : 0;
    EXPECT_EQ(gPstMg[Rook][s], mg[s] + delta) << s;
    EXPECT_EQ(gPstEg[Rook][s], eg[s] + delta) << s;
  }

  // An odd shelter weight halves toward zero on the rim.
  setAllPst(0);
  setWeightValue(WeightId("Pst.KingMgShelter").index, 21);
  const int a1 = sq("a1"), b1 = sq("b1"), a4 = sq("a4"), a8 = sq("a8"), h6 = sq("h6");
  // The scaled base without weights; subtracting it leaves just the shelter's share, which relies
  // on the other Pst weights being 0.
  const auto base = [](int s) { return kPstBaseMg[King][s ^ 56] * 100 / 88; };
  // The weight counts in full on the first rank, not at all on a4 and negatively on h6 and a8. The
  // a and h files lose half of it as well, and 21 / 2 is 10.
  EXPECT_EQ(gPstMg[King][a1] - base(a1), 21 - 10);
  EXPECT_EQ(gPstMg[King][b1] - base(b1), 21);
  EXPECT_EQ(gPstMg[King][a4] - base(a4), -10);
  EXPECT_EQ(gPstMg[King][a8] - base(a8), -21 - 10);
  EXPECT_EQ(gPstMg[King][h6] - base(h6), -21 - 10);
  setWeightValue(WeightId("Pst.KingMgShelter").index, -21);
  // The half of -21 is -10, so taking it away adds 10; rounding down would make it 11.
  EXPECT_EQ(gPstMg[King][a1] - base(a1), -21 + 10);

  // Endgame halves of the centre terms truncate toward zero too.
  setAllPst(0);
  // Knight and bishop weights touch different tables, so both can be set at once without
  // disturbing each other's result.
  setWeightValue(WeightId("Pst.KnightCenter").index, -5);
  setWeightValue(WeightId("Pst.BishopDiagonal").index, 7);
  const int e4 = sq("e4"), c3 = sq("c3"), b2 = sq("b2"), a2 = sq("a2"), g8 = sq("g8");
  const auto baseEg = [](int p, int s) { return kPstBaseEg[p][s ^ 56] * 100 / 88; };
  // The weight is multiplied by the step toward the centre, 3 on e4 and 2 on c3, before it is
  // halved. Halving first would give -6 and -4.
  EXPECT_EQ(gPstEg[Knight][e4] - baseEg(Knight, e4), -7);  // 3 * -5 / 2
  EXPECT_EQ(gPstEg[Knight][c3] - baseEg(Knight, c3), -5);  // 2 * -5 / 2
  EXPECT_EQ(gPstEg[Bishop][b2] - baseEg(Bishop, b2), 7);
  EXPECT_EQ(gPstEg[Bishop][a2] - baseEg(Bishop, a2), 0);
  EXPECT_EQ(gPstEg[Bishop][g8] - baseEg(Bishop, g8), 0);
}

TEST_F(EvaltablesTest, Bitboards) {
  // The zone includes the king's own square, hence nine squares in mid-board and four in a corner.
  EXPECT_EQ(gKingZone[sq("a1")], squares({"a1", "a2", "b1", "b2"}));
  EXPECT_EQ(popcount(gKingZone[sq("e4")]), 9);
  EXPECT_EQ(gForwardFile[White][sq("e2")], squares({"e3", "e4", "e5", "e6", "e7", "e8"}));
  EXPECT_EQ(gForwardFile[Black][sq("e2")], squares({"e1"}));
  EXPECT_EQ(gForwardFile[Black][sq("c6")], squares({"c5", "c4", "c3", "c2", "c1"}));
  // One byte stands for a rank, starting with rank 1, and the lowest bit is the a file. The span
  // covers the pawn's own and neighbouring files strictly ahead of it. At the board's edge it has
  // two files and must not wrap round to the other side.
  EXPECT_EQ(gPassedSpan[White][sq("a2")], 0x0303030303030000ULL);  // a, b files, ranks 3-8
  EXPECT_EQ(gPassedSpan[Black][sq("h7")], 0x0000C0C0C0C0C0C0ULL);  // g, h files, ranks 1-6
  EXPECT_EQ(gPassedSpan[Black][sq("d7")], 0x00001C1C1C1C1C1CULL);  // c-e files, ranks 1-6
  EXPECT_EQ(gPassedSpan[White][sq("e6")], 0x3838000000000000ULL);  // d-f files, ranks 7-8
  // From the last rank there is nothing ahead, so a pawn that stands there gets an empty mask.
  EXPECT_EQ(gPassedSpan[White][sq("h8")], 0u);
  EXPECT_EQ(gPassedSpan[Black][sq("h1")], 0u);
  EXPECT_EQ(gForwardFile[White][sq("a8")], 0u);
  EXPECT_EQ(gForwardFile[Black][sq("a1")], 0u);
}

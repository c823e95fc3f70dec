/*
 * Checks the evaluation against exact numbers on positions read from FEN. Some tests call
 * evaluate() and read the finished breakdown, blended and seen from the side to move; others call
 * computeEvalInfo() and pass its result to evaluateSide() or computeKingDanger() to see one side's
 * raw middlegame and endgame values. The weights are global state that several tests change, so
 * the fixture puts the defaults back around each test. Expected values therefore hold only for the
 * default weights plus whatever the test sets itself.
 */
#include "core/eval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "core/board.h"
#include "core/weights.h"
#include "eval_testutil.h"
#include "selftest/evalchecks.h"
#include "selftest/evalregression.h"
#include "selftest/rulechecks.h"
#include "test_init.h"

namespace {

// A rejected FEN is recorded as a non-fatal failure with the reader's own message, and the
// position is returned all the same, so the calling test carries on with it.
Position fromFen(const std::string& fen) {
  Position pos;
  pos.clear();
  std::string error;
  EXPECT_TRUE(pos.setFromFen(fen, &error)) << fen << ": " << error;
  return pos;
}

// mirrorFen swaps the side to move along with the colours, and scores are seen from the side to
// move, so the two breakdowns must agree without any change of sign.
void expectMirrorEqual(const std::string& fen) {
  expectSameBreakdown(evaluate(fromFen(fen)), evaluate(fromFen(mirrorFen(fen))), fen);
}

// Gives one side's terms before the other side is subtracted and before phase blending and
// percentages. King danger is not computed here: the caller hands it in, zero by default, so a row
// can test the penalty for a chosen danger without building the attack on the board.
EvalTerms sideTerms(const char* fen, Color side, std::int32_t dangerAgainstSide = 0) {
  const Position pos = fromFen(fen);
  EvalInfo info;
  computeEvalInfo(info, pos);
  std::int32_t danger[2] = {0, 0};
  // The array is indexed by the attacking colour, so danger to this side's king belongs in the
  // opponent's slot; this side's own slot stays 0.
  danger[side ^ 1] = dangerAgainstSide;
  EvalTerms out{};
  evaluateSide(pos, info, side, danger, out);
  return out;
}

// The WeightId parameter lets callers pass the weight's name as a string literal.
void setWeight(WeightId id, int value) { setWeightValue(id.index, value); }

// Resets on both sides of a test, because a failed ASSERT leaves the test early and skips any
// restoring line further down. The lookup tables are set up once, before the first test of the
// suite.
class Eval : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureTablesInitialised(); }
  static void restoreDefaults() {
    // The knowledge percentages are restored separately because a test writes them straight into
    // gEvalWeights instead of going through setWeightValue.
    std::fill(std::begin(gEvalWeights.knowledgePct), std::end(gEvalWeights.knowledgePct), 100);
    resetWeights();
  }
  void SetUp() override { restoreDefaults(); }
  void TearDown() override { restoreDefaults(); }
};

// Both sides have the same setup, so their terms cancel and only the 10 points for having the move
// remain. The total is +10 with Black to move as well, since the score counts for the side to
// move. Phase 24 is also the divisor of the blend, so here the middlegame values count in full.
TEST_F(Eval, StartPositionLeavesOnlyTheTempo) {
  for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                          "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"}) {
    const EvalBreakdown e = evaluate(fromFen(fen));
    EXPECT_EQ(e.total, 10) << fen;
    EXPECT_EQ(e.tempo, 10);
    EXPECT_EQ(e.phase, 24);
    EXPECT_EQ(e.material, 0);
    for (int t = 0; t < kEvalTermCount; ++t) EXPECT_EQ(e.terms[t], 0) << kEvalTermNames[t];
  }
}

TEST_F(Eval, TermNamesAndGroups) {
  EXPECT_STREQ(kEvalTermNames[termIndex(EvalTerm::KingSafety)], "kingSafety");
  EXPECT_STREQ(kEvalTermNames[termIndex(EvalTerm::Complexity)], "complexity");
  EXPECT_EQ(termGroup(EvalTerm::Initiative), WeightGroup::Initiative);
  EXPECT_EQ(termGroup(EvalTerm::Endgame), WeightGroup::Endgame);
  EXPECT_EQ(termGroup(EvalTerm::Aggression), WeightGroup::Aggression);
  EXPECT_EQ(termGroup(EvalTerm::Complexity), WeightGroup::Complexity);
  // Draw scaling acts on the total and not on a single term, so no term may be filed under the
  // Drawish group.
  for (WeightGroup g : kEvalTermGroup) EXPECT_NE(g, WeightGroup::Drawish);
}

// Takes three random walks of up to 40 plies from each reference position and compares before each
// move, which reaches structures nobody would list by hand.
TEST_F(Eval, ColourMirrorGivesTheSameBreakdown) {
  // The fixed seed makes a failure repeatable. Moves are picked with a plain modulo because the
  // output of mt19937 is fixed by the standard, while that of the library distributions is not.
  std::mt19937 rng(20260101);
  for (const char* start : kEvalReferenceFens) {
    for (int walk = 0; walk < 3; ++walk) {
      Position pos = fromFen(start);
      for (int ply = 0; ply < 40; ++ply) {
        expectMirrorEqual(pos.fen());
        MoveList list;
        pos.generateMoves(list);
        // generateMoves may also list moves that leave the king in check, so they are filtered
        // with isLegal before one is played.
        std::vector<Move> legal;
        for (int i = 0; i < list.count; ++i)
          if (pos.isLegal(list.moves[i])) legal.push_back(list.moves[i]);
        // Mate or stalemate ends the walk; without this the modulo below would divide by zero.
        if (legal.empty()) break;
        pos.applyMove(legal[rng() % legal.size()]);
      }
    }
  }
}

// Raw terms of one side with the default weights.
TEST_F(Eval, SideTermWorkedExamples) {
  struct Case {
    const char* what;
    const char* fen;
    Color side;
    EvalTerm term;
    int mg;
    int eg;
    int dangerAgainstSide;
  };
  // Rows differing in one detail show what that detail is worth. Knight mobility is -48, -28 and
  // -8 for no, one and two safe squares, so 20 a square. The enemy pawn on g4 costs 10 against the
  // full shield (24 to 14) but 5 once our own pawn stands on g3 (4 to -1). Danger 600 takes 1406
  // off the shield's 24 in the middlegame and leaves the endgame value at 0. Losing the castling
  // right changes the uncastled king from -180 to -150.
  const Case cases[] = {
      {"knight with two safe squares", "4k3/8/8/8/8/8/8/N3K3 w - - 0 1", White, EvalTerm::Mobility, -8, -8, 0},
      {"knight without a safe square", "4k3/8/8/8/8/1P6/2P5/N3K3 w - - 0 1", White, EvalTerm::Mobility, -48, -48, 0},
      {"pawn-attacked knight, exit covered by a knight", "4k3/8/8/n7/8/8/1pP5/N3K3 w - - 0 1", White,
       EvalTerm::Mobility, -44, -44, 0},
      {"pawn-attacked knight, exit free", "4k2n/8/8/8/8/8/1pP5/N3K3 w - - 0 1", White, EvalTerm::Mobility, -28, -28, 0},
      {"bishop pair", "4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", White, EvalTerm::Pieces, 30, 15, 0},
      {"doubled isolated pawns", "4k3/1p6/8/8/8/P7/P7/7K w - - 0 1", White, EvalTerm::Pawns, -42, -21, 0},
      // 41 / 68 for the free passer, 16 / 27 when blocked; -15 / -7 isolated.
      {"free passed pawn on the sixth", "k7/8/4P3/8/8/8/8/K7 w - - 0 1", White, EvalTerm::Pawns, 26, 61, 0},
      {"passed pawn blocked by an enemy", "k7/4n3/4P3/8/8/8/8/K7 w - - 0 1", White, EvalTerm::Pawns, 1, 20, 0},
      {"full shield", "4k3/8/8/8/8/8/5PPP/6K1 w - - 0 1", White, EvalTerm::KingSafety, 24, 0, 0},
      {"shield with g3", "4k3/8/8/8/8/6P1/5P1P/6K1 w - - 0 1", White, EvalTerm::KingSafety, 4, 0, 0},
      {"maximum danger", "4k3/8/8/8/8/8/5PPP/6K1 w - - 0 1", White, EvalTerm::KingSafety, 24 - 1406, 0, 600},
      {"uncastled king", "4k3/8/8/8/8/8/8/4K2R w K - 0 1", White, EvalTerm::KingSafety, -180, 0, 0},
      {"castling right lost", "4k3/8/8/8/8/8/8/4K2R w - - 0 1", White, EvalTerm::KingSafety, -150, 0, 0},
      {"discovered attack", "8/8/5k2/8/3N4/8/1B6/4K3 w - - 0 1", White, EvalTerm::Threats, 18, 0, 0},
      {"discovered attack counted once", "8/8/5k2/8/3N4/5P2/1B6/4KR2 w - - 0 1", White, EvalTerm::Threats, 18, 0, 0},
      // d4 is a candidate (c4 covers d5), c4 is backward (d6 hits c5), both connected.
      {"candidate and backward pawns", "7k/8/3p4/8/2PP4/8/8/7K w - - 0 1", White, EvalTerm::Pawns, 8, 8, 0},
      {"open files, a1 rook trapped by the b1 king", "4k3/8/8/8/8/8/8/RK5R w - - 0 1", White, EvalTerm::Rooks, 10, 0,
       0},
      // Outpost 25, fianchetto 12, one pawn on the bishop's colour -3 / -1.
      {"outpost, fianchetto, bad bishop", "4k3/8/8/3N4/2P5/8/6B1/4K3 w - - 0 1", White, EvalTerm::Pieces, 34, -1, 0},
      {"space behind a d4 pawn", "4k3/8/8/8/3P4/8/8/4K3 w - - 0 1", White, EvalTerm::Space, 120, 0, 0},
      {"knight three squares from the king", "4k3/8/8/6N1/8/8/8/K7 w - - 0 1", White, EvalTerm::Initiative, 9, 4, 0},
      {"passer nearer their king", "k7/8/4P3/8/8/8/8/4K3 w - - 0 1", White, EvalTerm::Endgame, 0, -1, 0},
      {"pawn storm, kings far apart", "6k1/8/8/8/6PP/8/8/2K5 w - - 0 1", White, EvalTerm::Aggression, 50, 0, 0},
      {"pawn storm on our own king's wing", "6k1/8/8/8/6PP/8/8/5K2 w - - 0 1", White, EvalTerm::Aggression, 9, 0, 0},
      {"undefended knight attacked by a pawn", "4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", White, EvalTerm::Threats, 65, 0, 0},
      {"enemy pawn storming the shield", "4k3/8/8/8/6p1/8/5PPP/6K1 w - - 0 1", White, EvalTerm::KingSafety, 14, 0, 0},
      {"storm halved by our pawn in front", "4k3/8/8/8/6p1/6P1/5P1P/6K1 w - - 0 1", White, EvalTerm::KingSafety, -1, 0,
       0},
      // The queen reaches f1 of the zone (-11); with the rook the endgame keeps a third.
      {"queen in the king zone", "r3k3/8/8/8/8/3q4/5PPP/6K1 w - - 0 1", White, EvalTerm::KingSafety, 13, 4, 0},
  };
  for (const Case& c : cases) {
    // Only the named term is compared, so a row stays valid when another term of the same position
    // changes.
    const EvalTerms t = sideTerms(c.fen, c.side, c.dangerAgainstSide);
    EXPECT_EQ(t.mg[termIndex(c.term)], c.mg) << c.what;
    EXPECT_EQ(t.eg[termIndex(c.term)], c.eg) << c.what;
  }
}

// Other threats may score in the same positions, so the pin is measured as a difference: the
// Threats term with the pin weight at 15 minus the term with it at 0.
TEST_F(Eval, PinNeedsASingleBlockerOnTheSlidersOwnLine) {
  struct Case {
    const char* fen;
    int pinBonus;
  };
  const Case cases[] = {
      {"8/8/5k2/8/3n4/8/1B6/4K3 w - - 0 1", 15},   // bishop pins the knight
      {"8/8/5k2/4p3/3n4/8/1B6/4K3 w - - 0 1", 0},  // two pieces in between
      {"8/8/5k2/8/3n4/8/1R6/4K3 w - - 0 1", 0},    // a rook does not pin on a diagonal
      {"k7/8/8/8/b7/8/8/R6K w - - 0 1", 15},       // rook pins along the file
      {"k7/8/8/8/r7/8/8/B6K w - - 0 1", 0},        // a bishop does not pin on a file
  };
  const int threats = termIndex(EvalTerm::Threats);
  for (const Case& c : cases) {
    const int with = sideTerms(c.fen, White).mg[threats];
    setWeight("Threats.Pinned", 0);
    const int without = sideTerms(c.fen, White).mg[threats];
    // 15 is the default; it must be back before the next row takes its first reading.
    setWeight("Threats.Pinned", 15);
    EXPECT_EQ(with - without, c.pinBonus) << c.fen;
  }
}

// The attacker argument names the side whose pieces are counted, and the danger is to the other
// side's king. The second row exceeds the first by 36, for the two checks that become safe on b8
// and b6; the knight still hits two zone squares and the rook three.
TEST_F(Eval, KingDangerCountsZoneAttacksRingAndSafeChecks) {
  struct Case {
    const char* fen;
    int attacker;
    int danger;
  };
  const Case cases[] = {
      // Knight hits a6 and b7 of the widened zone (2 x 12), the rook b6..b8
      // (3 x 8); the only safe rook check is a1 (18): b8 is guarded by the king.
      {"k7/8/8/2N5/8/8/8/1R5K w - - 0 1", White, 66},
      // A second attacker on b8 makes it a safe check; b6 is a safe knight check.
      {"k7/3N4/8/8/8/8/8/1R5K w - - 0 1", White, 102},
      {"k7/3N4/8/8/8/8/8/1R5K w - - 0 1", Black, 0},
      {"k7/8/8/2N5/8/8/8/1R6 w - - 0 1", Black, 0},  // no king to attack
  };
  for (const Case& c : cases) {
    const Position pos = fromFen(c.fen);
    EvalInfo info;
    // computeKingDanger takes the prepared info as input, so it has to be filled for the same
    // position first.
    computeEvalInfo(info, pos);
    EXPECT_EQ(computeKingDanger(pos, info, c.attacker), c.danger) << c.fen;
  }
  // Capped at 600: eight queens around the king with heavy weights.
  setWeight("KingSafety.TropismQ", 60);
  setWeight("KingSafety.KingRingAttack", 40);
  const Position swarm = fromFen("8/8/3QQQ2/3QkQ2/3QQQ2/8/8/K7 w - - 0 1");
  EvalInfo info;
  computeEvalInfo(info, swarm);
  EXPECT_EQ(computeKingDanger(swarm, info, White), 600);
}

// Checks which material leaves a draw likely and how far the score is cut: 0 wipes it out, 100
// leaves it whole. Each row is also tried with colours swapped, so the rules must not depend on
// which side is stronger.
TEST_F(Eval, DrawScalingPercentages) {
  struct Case {
    const char* what;
    const char* fen;
    int percent;
  };
  // The rook pawn rows show all the conditions for a zero. The a8 corner is light and the c1
  // bishop dark, so it cannot drive the king out; the light b1 bishop keeps 100. A defender on b8
  // or an extra pawn on b2 also brings 100 back, while a second pawn on the a file does not.
  const Case cases[] = {
      {"bare kings", "8/8/8/4k3/8/8/8/4K3 w - - 0 1", 0},
      {"lone bishop", "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", 0},
      {"bishops on one colour", "4kb2/8/8/8/8/8/8/2B1K3 w - - 0 1", 0},
      {"two same-coloured bishops", "4k3/8/8/8/8/4B3/8/2B1K3 w - - 0 1", 0},
      {"bishop and knight", "2n1k3/8/8/8/8/8/8/2B1K3 w - - 0 1", 100},
      {"bishop and knight mate", "7k/8/5K2/8/8/8/8/1NB5 w - - 0 1", 100},
      {"rook", "7k/8/5K2/8/8/8/8/1R6 w - - 0 1", 100},
      {"opposite bishops", "2b1k3/7p/8/8/8/8/P7/2B1K3 w - - 0 1", 60},
      {"opposite bishops and a knight", "2b1k3/7p/8/8/8/8/P7/2B1K1N1 w - - 0 1", 100},
      {"rook and bishop against rook", "8/8/2k5/2b5/K7/3r4/R7/8 b - - 57 87", 12},
      {"rook against knight", "4k3/8/8/8/8/8/8/R3K1n1 w - - 0 1", 20},
      {"two knights", "4k3/8/8/8/8/8/8/1N2K1N1 w - - 0 1", 8},
      {"wrong bishop for the rook pawn", "k7/P7/2K5/8/8/8/8/2B5 w - - 0 1", 0},
      {"wrong bishop, several rook pawns", "k7/P7/P1K5/8/8/8/8/2B5 w - - 0 1", 0},
      {"right bishop for the rook pawn", "k7/P7/2K5/8/8/8/8/1B6 w - - 0 1", 100},
      {"defender off the corner", "1k6/P7/2K5/8/8/8/8/2B5 w - - 0 1", 100},
      {"a pawn off the rook file", "k7/P7/2K5/8/8/8/1P6/2B5 w - - 0 1", 100},
  };
  for (const Case& c : cases) {
    const EvalBreakdown e = evaluate(fromFen(c.fen));
    // Rebuilds the score before scaling from the tempo and all terms. The percentage is applied to
    // that whole sum, tempo included, and truncated: a sum of 255 at 12 percent would give 30.
    std::int32_t unscaled = e.tempo;
    for (int t = 0; t < kEvalTermCount; ++t) unscaled += e.terms[t];
    EXPECT_EQ(e.total, c.percent * unscaled / 100) << c.what;
    // Without this a position whose terms add up to nothing would satisfy the equation at any
    // percentage.
    if (c.percent > 0) {
      EXPECT_NE(e.total, 0) << c.what;
    }
    expectMirrorEqual(c.fen);
  }
}

// The side behind in material has its aggression multiplied by a factor taken from the tolerance
// weight. For this deficit the factor equals the tolerance up to 150, so 125 gives 125 but 400
// gives only 150, and 0 switches White's share off.
TEST_F(Eval, AggressionFollowsTheMaterialDeficit) {
  // White is a rook and more behind and storms the g8 king with g5 and h5.
  const char* fen = "r2q1rk1/5ppp/8/6PP/8/8/8/2KQ4 w - - 0 1";
  const Position pos = fromFen(fen);
  EvalInfo info;
  computeEvalInfo(info, pos);
  // Indexed by attacker, White's attack first, as evaluateSide expects it.
  const std::int32_t danger[2] = {computeKingDanger(pos, info, White), computeKingDanger(pos, info, Black)};
  const int agg = termIndex(EvalTerm::Aggression);
  struct Case {
    int tolerance;
    int factor;
  };
  for (const Case c : {Case{100, 100}, Case{400, 150}, Case{0, 0}, Case{125, 125}, Case{50, 50}}) {
    setWeight("Aggression.SacrificeTolerance", c.tolerance);
    EvalTerms w{}, b{};
    evaluateSide(pos, info, White, danger, w);
    evaluateSide(pos, info, Black, danger, b);
    // Makes sure the factors can be told apart after integer division: above 50, a step of 25
    // percent moves White's value by at least 12.
    ASSERT_GT(w.mg[agg], 50);
    // White's value is scaled and truncated before Black's is subtracted; scaling the difference
    // could round differently.
    const int dm = c.factor * w.mg[agg] / 100 - b.mg[agg];  // Black is ahead: factor 100
    // Repeats the order of the evaluation: blend by phase and truncate, then apply two
    // percentages, both 100 here, whose product is divided out by 10000. White is to move, so
    // White minus Black is the right sign.
    EXPECT_EQ(evaluate(pos).terms[agg], 100 * (info.phase * dm / 24) * 100 / 10000) << c.tolerance;
  }
}

// Integer division cuts toward zero, so a small negative blend vanishes; rounding down would give
// -1 in the first row. In the second, 9 * -8 / 24 is exactly -3.
TEST_F(Eval, BlendIsTruncatedBeforeThePercentages) {
  // The g6 pawn takes f5 from White's space: 8 cp less, middlegame only.
  struct Case {
    const char* fen;
    int phase;
    int space;
  };
  const int space = termIndex(EvalTerm::Space);
  for (const Case c : {Case{"4k3/8/6p1/8/8/8/8/4KN2 w - - 0 1", 1, 0},  // 1 * -8 / 24 gives 0
                       Case{"4k2q/8/6p1/8/8/8/8/Q3KN2 w - - 0 1", 9, -3}}) {
    // The second row adds a queen to each side, which lifts the phase from 1 to 9 but leaves the
    // raw space difference at -8, so the phase alone explains the different results.
    const EvalTerms w = sideTerms(c.fen, White), b = sideTerms(c.fen, Black);
    EXPECT_EQ(w.mg[space] - b.mg[space], -8) << c.fen;
    const EvalBreakdown e = evaluate(fromFen(c.fen));
    EXPECT_EQ(e.phase, c.phase) << c.fen;
    EXPECT_EQ(e.terms[space], c.space) << c.fen;
  }
}

TEST_F(Eval, KnowledgePercentScalesOnlyItsGroup) {
  const Position pos = fromFen(kEvalReferenceFens[1]);
  const EvalBreakdown full = evaluate(pos);
  const int mob = termIndex(EvalTerm::Mobility);
  // Halving an odd value has a remainder, so the comparison below also checks truncation: 7 would
  // have to become 3. With an even term that would go untested.
  ASSERT_NE(full.terms[mob] % 2, 0) << "pick a position with an odd mobility term";
  gEvalWeights.knowledgePct[groupIndex(WeightGroup::Mobility)] = 50;
  const EvalBreakdown half = evaluate(pos);
  for (int t = 0; t < kEvalTermCount; ++t)
    EXPECT_EQ(half.terms[t], t == mob ? full.terms[t] / 2 : full.terms[t]) << kEvalTermNames[t];
  // The total moves by exactly the change in the one term, which holds because no draw scaling
  // applies to this position.
  EXPECT_EQ(half.total, full.total - full.terms[mob] + full.terms[mob] / 2);
}

// Runs the built-in checks as part of the test suite. The sizes are pinned so that a check dropped
// from a list is noticed and not just passed over.
TEST_F(Eval, FixedChecksPassWithTheDefaultWeights) {
  const std::vector<EvalCheckResult> regression = evalRegressionChecks();
  EXPECT_EQ(regression.size(), 17u);
  std::vector<EvalCheckResult> all = regression;
  for (const auto& group : {pinTermChecks(), deadPositionChecks(), evalTermChecks()})
    all.insert(all.end(), group.begin(), group.end());
  EXPECT_EQ(all.size(), 17u + 3u + 3u + 7u);
  for (const EvalCheckResult& c : all) EXPECT_TRUE(c.passed) << c.text;

  // The checks put back every weight they change.
  EXPECT_EQ(weight_value(WeightId("Threats.Pinned")), 15);
  // These defaults are read back because a check that left its own setting behind would make later
  // evaluations in the same process differ.
  EXPECT_EQ(weight_value(WeightId("Drawish.Insufficient")), 0);
  EXPECT_EQ(weight_value(WeightId("Drawish.OppositeBishops")), 60);

  // The printed report covers the 17 regression checks alone, one line apiece. Searching with
  // rfind at position 0 tests that the report starts with this text.
  std::ostringstream out;
  EXPECT_TRUE(runEvalSelfTests(out));
  const std::string report = out.str();
  EXPECT_EQ(report.rfind("ok    a pinned g2 pawn does not provide usable defence of h3\n", 0), 0u);
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 17);
}

// The counterpart of the passing run: it shows that the self-test can fail and that it evaluates
// with the weights currently set, since resetting them first would hide the change from 12 to 100
// percent.
TEST_F(Eval, FixedChecksNoticeABrokenWeight) {
  // A rook-and-bishop ending no longer scaled down fails its check.
  setWeight("Drawish.RookMinorVsRook", 100);
  std::ostringstream out;
  EXPECT_FALSE(runEvalSelfTests(out));
  EXPECT_NE(out.str().find("FAIL  RB versus R from calibration"), std::string::npos);
}

// Positions the FEN reader accepts although play never reaches them.
TEST_F(Eval, PositionsOutsidePlayStayWithinTheTables) {
  // An empty board, missing kings, several kings and pawns on the first and last ranks test code
  // that looks up a king square or the square in front of a pawn.
  const char* const fens[] = {
      "8/8/8/8/8/8/8/8 w - - 0 1",
      "8/8/8/3q4/8/8/PPP5/8 w - - 0 1",
      "4k3/8/8/8/8/8/8/R3n3 w - - 0 1",
      "k6k/8/8/8/8/8/8/K6K w - - 0 1",
      "P3k3/8/8/8/8/8/8/4K2p b - - 0 1",
      "PPPPPPPP/8/8/8/8/8/8/pppppppp w - - 0 1",
      "KKKKKKKK/8/8/3qq3/8/8/8/kkkkkkkk w - - 0 1",
  };
  for (const char* fen : fens) {
    const EvalBreakdown e = evaluate(fromFen(fen));
    EXPECT_LE(std::abs(e.total), kEvalScoreLimit) << fen;
    expectMirrorEqual(fen);
  }

  // A side without a king scores no king terms, and nobody plays toward it.
  const EvalTerms kingless = sideTerms("4k3/8/8/8/8/8/8/R3n3 w - - 0 1", White);
  EXPECT_EQ(kingless.mg[termIndex(EvalTerm::KingSafety)], 0);
  EXPECT_EQ(kingless.eg[termIndex(EvalTerm::KingSafety)], 0);
  const EvalTerms attacker = sideTerms("4k3/8/8/8/8/8/8/R3n3 w - - 0 1", Black);
  EXPECT_EQ(attacker.mg[termIndex(EvalTerm::Initiative)], 0);

  // Several kings: the lowest one counts.
  const Position many = fromFen("k6k/8/8/8/8/8/8/K6K w - - 0 1");
  EvalInfo info;
  computeEvalInfo(info, many);
  // Squares count from a1 as 0, rank by rank, so 56 is a8. The kings on h1 and h8 must add nothing
  // to the attack sets.
  EXPECT_EQ(info.attacksBy[White][King], gKingAttacks[0]);
  EXPECT_EQ(info.attacksBy[Black][King], gKingAttacks[56]);

  // A pawn on its last rank has no stop square but is still a passer.
  computeEvalInfo(info, fromFen("P3k3/8/8/8/8/8/8/4K2p w - - 0 1"));
  // Squares 56 and 7 are a8 and h1, where the white and the black pawn stand.
  EXPECT_EQ(info.passedPawns[White], squareBB(56));
  EXPECT_EQ(info.passedPawns[Black], squareBB(7));
}

TEST_F(Eval, AbsurdMaterialIsClampedNotWrapped) {
  // 32 queens at 2000 make 64000, and 400 percent of that is 256000. Multiplying by 400 and then
  // by the knowledge percentage of 100 before dividing by 10000 passes through 2,560,000,000, more
  // than a signed 32-bit integer holds. The term is reported in full; only the total is cut to the
  // limit.
  setWeight("Material.Queen.Mg", 2000);
  setWeight("Material.Queen.Eg", 2000);
  setWeight("Group.Material", 400);
  const char* fen = "QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/8/8/8/k6K w - - 0 1";
  const EvalBreakdown white = evaluate(fromFen(fen));
  // 32 queens of 2000 at 400 % would overflow 32 bits on the way.
  EXPECT_EQ(white.terms[termIndex(EvalTerm::Material)], 256000);
  EXPECT_EQ(white.total, kEvalScoreLimit);
  const EvalBreakdown black = evaluate(fromFen(mirrorFen(fen)));
  EXPECT_EQ(black.total, kEvalScoreLimit);
  // The same board with Black to move: the limit applies equally to negative scores.
  const EvalBreakdown loser = evaluate(fromFen("QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/8/8/8/k6K b - - 0 1"));
  EXPECT_EQ(loser.total, -kEvalScoreLimit);
}

}  // namespace

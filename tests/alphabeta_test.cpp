#include "core/alphabeta.h"

#include <cmath>
#include <random>

#include "core/eval.h"
#include "core/searchnode.h"
#include "search_test_support.h"

namespace {

int searchAt(const Position& pos, int depth, int alpha, int beta, int ply) {
  tSearch.keyHistory() = {pos.key};
  tSearch.rootIndex = 0;
  tSearch.nullBarrier = 0;
  return alphaBeta(pos, depth, alpha, beta, ply, false, true);
}

}  // namespace

TEST(Alphabeta, ReductionTableValues) {
  ensureSearchReady();
  struct Case {
    int depth, column, expected;
  };
  const Case cases[] = {{3, 4, 1},  {5, 4, 2},  {8, 10, 3}, {10, 20, 4}, {20, 40, 7}, {127, 63, 12},
                        {0, 30, 0}, {1, 63, 0}, {64, 0, 0}, {64, 1, 0},  {2, 2, 1}};
  for (const Case& c : cases) EXPECT_EQ(gReductionTable[c.depth][c.column], c.expected) << c.depth << "," << c.column;
}

TEST(Alphabeta, ReductionTableIndependentOfTheMathLibrary) {
  ensureSearchReady();
  // Our own logarithm agrees with the C library's to well below the smallest
  // distance of any entry from an integer step, so every libm gives the same
  // table.
  for (int x = 1; x < kReductionRows; ++x) EXPECT_NEAR(integerLog(x), std::log(static_cast<double>(x)), 1e-13) << x;
  double closest = 1.0;
  for (int d = 2; d < kReductionRows; ++d) {
    for (int c = 2; c < kReductionColumns; ++c) {
      const double exact = std::log(static_cast<double>(d)) * std::log(static_cast<double>(c)) / 1.75 + 0.77;
      closest = std::min(closest, std::fabs(exact - std::round(exact)));
      EXPECT_EQ(gReductionTable[d][c], static_cast<int>(exact)) << d << "," << c;
    }
  }
  EXPECT_GT(closest, 1e-6);
}

TEST(Alphabeta, PositionFlags) {
  struct Case {
    const char* fen;
    bool zugzwangRisk;
  };
  // Pairs of positions that differ only in the side to move.
  const Case cases[] = {
      {"8/8/2k5/2b5/K7/3r4/R7/8 b - - 57 87", false},  // two pieces: normal pruning
      {"8/8/2k5/2b5/K7/3r4/R7/8 w - - 57 87", true},   // a lone rook
      {"8/8/4k3/4p3/4K3/8/8/8 w - - 0 1", true},
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", false},        // a queen on the board
      {"4k3/pppppppp/8/8/8/8/8/4K3 w - - 0 1", false},  // seven pawns
  };
  for (const Case& c : cases) EXPECT_EQ(hasZugzwangRisk(positionFromFen(c.fen)), c.zugzwangRisk) << c.fen;

  EXPECT_TRUE(isPawnEnding(positionFromFen("8/8/4k3/4p3/4K3/8/8/8 w - - 0 1")));
  EXPECT_FALSE(isPawnEnding(positionFromFen("8/8/4k3/4p3/4K3/8/8/7N w - - 0 1")));
  // A white knight on d4 attacked by the pawn on e5; the same knight on d3 is not.
  EXPECT_TRUE(hasPawnThreat(positionFromFen("4k3/8/8/4p3/3N4/8/8/4K3 w - - 0 1")));
  EXPECT_FALSE(hasPawnThreat(positionFromFen("4k3/8/8/4p3/8/3N4/8/4K3 w - - 0 1")));
  EXPECT_FALSE(hasPawnThreat(positionFromFen("4k3/8/8/4p3/3N4/8/8/4K3 b - - 0 1")));
}

TEST(Alphabeta, DrawAndMateRulesAtInteriorNodes) {
  resetSearchState();
  // Mated with the halfmove clock at 100: the mate counts.
  EXPECT_EQ(searchAt(positionFromFen("7k/6Q1/5K2/8/8/8/8/8 b - - 100 1"), 3, -32000, 32000, 1), 1 - 31000);
  // In check with a way out at clock 100: a draw.
  EXPECT_EQ(searchAt(positionFromFen("7k/8/5K2/8/8/8/8/7Q b - - 100 1"), 3, -32000, 32000, 1), 0);
  // Stalemate and checkmate at an interior node with depth left.
  EXPECT_EQ(searchAt(positionFromFen("7k/5K2/6Q1/8/8/8/8/8 b - - 0 1"), 3, -32000, 32000, 2), 0);
  EXPECT_EQ(searchAt(positionFromFen("7k/6Q1/5K2/8/8/8/8/8 b - - 0 1"), 3, -32000, 32000, 2), 2 - 31000);
  // The stack guard returns the static evaluation even with depth left.
  const Position promo = positionFromFen("7k/4P3/8/8/8/8/8/K7 w - - 0 1");
  EXPECT_EQ(searchAt(promo, 8, -32000, 32000, 127), evaluate(promo).total);
  // Mate distance: at ply 5 nothing better than mating at ply 6 exists.
  EXPECT_EQ(searchAt(promo, 3, 31000 - 6, 32000, 5), 31000 - 6);
}

TEST(Alphabeta, MateScoresCountPliesFromTheRoot) {
  resetSearchState();
  // Mate in two: Black is mated at ply 3 (1. Kb6 Kb8 2. Rh8# or 1. Kc7 Ka7 2. Ra1#).
  const CapturedSearch mateInTwo = runTestSearch(positionFromFen("k7/8/2K5/8/8/8/8/7R w - - 0 1"), depthLimits(6));
  EXPECT_EQ(mateInTwo.result.score, 30997);
  EXPECT_EQ(mateInTwo.result.pv.size(), 3u);
}

TEST(Alphabeta, TableCutOffOnlyOutsidePvAndWithPruning) {
  resetSearchState();
  const Position pos = positionFromFen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  gTranspositionTable.store(pos.key, 0, 777, 0, 30, TTBound::Exact, 1);
  EXPECT_EQ(searchAt(pos, 3, 0, 1, 1), 777);
  EXPECT_NE(searchAt(pos, 3, -500, 500, 1), 777);  // a PV node searches
  tSearch.hooks.noPruning = true;
  gTranspositionTable.store(pos.key, 0, 777, 0, 30, TTBound::Exact, 1);
  EXPECT_NE(searchAt(pos, 3, 0, 1, 1), 777);
  // Without pruning the node still stores its result.
  gTranspositionTable.clear();
  searchAt(pos, 3, 0, 1, 1);
  TTEntry entry{};
  ASSERT_TRUE(gTranspositionTable.probe(pos.key, entry));
  EXPECT_EQ(entry.depth(), 3);
  tSearch.hooks.noPruning = false;
}

TEST(Alphabeta, RepetitionAgainstGameHistoryAndSearchRoot) {
  resetSearchState();
  Position pos = positionFromFen(kStartFen);
  tSearch.keyHistory() = {pos.key};
  auto play = [&](const char* uci) {
    pos.applyMove(legalMove(pos, uci));
    tSearch.keyHistory().push_back(pos.key);
  };
  for (const char* uci : {"g1f3", "g8f6", "f3g1", "f6g8"}) play(uci);
  tSearch.rootIndex = tSearch.keyHistory().size() - 1;
  EXPECT_FALSE(isRepetition(pos)) << "one earlier occurrence before the root";
  for (const char* uci : {"g1f3", "g8f6", "f3g1", "f6g8"}) play(uci);
  EXPECT_TRUE(isRepetition(pos)) << "back at the search root";
  tSearch.rootIndex = tSearch.keyHistory().size() - 1;
  EXPECT_TRUE(isRepetition(pos)) << "three occurrences in the game";
  tSearch.nullBarrier = tSearch.keyHistory().size() - 1;
  EXPECT_FALSE(isRepetition(pos)) << "nothing before a null move counts";
  // A barrier at the very end of the history leaves nothing to compare.
  tSearch.rootIndex = 0;
  tSearch.nullBarrier = tSearch.keyHistory().size();
  EXPECT_FALSE(isRepetition(pos));
  tSearch.nullBarrier = 0;
  // The halfmove clock bounds the look-back: an irreversible move in between.
  pos.halfmoveClock = 3;
  EXPECT_FALSE(isRepetition(pos));
  tSearch.keyHistory().clear();
  EXPECT_FALSE(isRepetition(pos));
  tSearch.rootIndex = 0;
}

TEST(Alphabeta, RepetitionInsideTheSearchIsADraw) {
  resetSearchState();
  // A queen up, but the position already stood on this path two plies ago.
  Position pos = positionFromFen("4k3/8/8/8/8/8/8/3QK3 w - - 4 10");
  tSearch.keyHistory() = {pos.key, pos.key ^ 1, pos.key};
  tSearch.rootIndex = 0;
  tSearch.nullBarrier = 0;
  EXPECT_EQ(alphaBeta(pos, 4, -32000, 32000, 2, false, true), 0);
  // Behind a null move the same history is no repetition.
  tSearch.nullBarrier = 1;
  EXPECT_GT(alphaBeta(pos, 2, -32000, 32000, 2, false, true), 500);
  tSearch.nullBarrier = 0;
}

TEST(Alphabeta, EvalNoiseStaysWithinItsRange) {
  resetSearchState();
  EXPECT_EQ(evalNoise(), 0);
  std::mt19937 untouched(kThreadSeedBase);
  EXPECT_EQ(tSearch.rng()(), untouched()) << "no draw without noise";
  gStrengthLimits.evalNoise = 3;
  bool seen[7] = {};
  for (int i = 0; i < 500; ++i) {
    const int n = evalNoise();
    ASSERT_GE(n, -3);
    ASSERT_LE(n, 3);
    seen[n + 3] = true;
  }
  for (bool s : seen) EXPECT_TRUE(s);
  gStrengthLimits = StrengthLimits{};
}

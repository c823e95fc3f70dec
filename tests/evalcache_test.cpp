// The evaluation's caches must give exactly what a from-scratch evaluation
// gives: every field of the breakdown, over many positions of random games
// (pins, passed pawns, promotions and odd pawn structures included).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/board.h"
#include "core/eval.h"
#include "core/movegen.h"
#include "core/weights.h"
#include "eval_testutil.h"
#include "test_init.h"

namespace {

EvalBreakdown evaluateFromScratch(const Position& pos) {
  tPawnCacheDisabled = true;
  const EvalBreakdown e = evaluate(pos);
  tPawnCacheDisabled = false;
  return e;
}

// Plays random legal games from each start and compares both evaluations at
// every position; returns the number of positions compared.
int compareOverRandomGames(std::mt19937& rng, int games, int plies) {
  const char* const starts[] = {
      kStartFen,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
      "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1",
  };
  int compared = 0;
  for (int g = 0; g < games; ++g) {
    Position pos;
    pos.clear();
    EXPECT_TRUE(pos.setFromFen(starts[g % 5]));
    for (int ply = 0; ply < plies; ++ply) {
      const std::string where = pos.fen();
      expectSameBreakdown(evaluate(pos), evaluateFromScratch(pos), where);
      // A second look hits the cache entry the first one filled.
      expectSameBreakdown(evaluate(pos), evaluateFromScratch(pos), where);
      ++compared;
      MoveList list;
      pos.generateMoves(list);
      Move legal[kMaxMoves];
      int n = 0;
      for (int i = 0; i < list.count; ++i)
        if (pos.isLegal(list.moves[i])) legal[n++] = list.moves[i];
      if (n == 0) break;
      pos.applyMove(legal[std::uniform_int_distribution<int>(0, n - 1)(rng)]);
    }
  }
  return compared;
}

class EvalCache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureTablesInitialised(); }
  void SetUp() override { resetWeights(); }
  void TearDown() override { resetWeights(); }
};

TEST_F(EvalCache, PawnCacheEqualsFromScratchOverRandomGames) {
  std::mt19937 rng(20260101);
  EXPECT_GT(compareOverRandomGames(rng, 60, 120), 3000);
}

// Structures a game rarely reaches: pawns on the first and last ranks (the
// FEN reader takes them), pinned pawns, crowded files.
TEST_F(EvalCache, PawnCacheEqualsFromScratchOnOddStructures) {
  const char* const fens[] = {
      "P3k2p/8/8/8/8/8/8/p3K2P w - - 0 1",
      "4k3/P6p/8/8/8/8/p6P/4K3 b - - 0 1",
      "4k3/8/8/8/1b6/8/3P4/4K3 w - - 0 1",
      "4k3/4r3/8/4P3/3p4/8/4P3/4K3 b - - 0 1",
      "k7/pppppppp/pppppppp/8/8/PPPPPPPP/PPPPPPPP/K7 w - - 0 1",
      "4k3/p1p1p1p1/1P1P1P1P/8/8/p1p1p1p1/1P1P1P1P/4K3 w - - 0 1",
      "2k5/1ppp4/8/2P1P3/3P4/8/8/6K1 w - - 0 1",
  };
  for (const char* fen : fens) {
    Position pos;
    pos.clear();
    ASSERT_TRUE(pos.setFromFen(fen)) << fen;
    expectSameBreakdown(evaluate(pos), evaluateFromScratch(pos), fen);
    expectSameBreakdown(evaluate(pos), evaluateFromScratch(pos), fen);
  }
}

// The cache keeps counts, not weighted values: a weight change between two
// evaluations of the same structure must show at once.
TEST_F(EvalCache, PawnCacheFollowsWeightChanges) {
  std::mt19937 rng(7);
  compareOverRandomGames(rng, 5, 60);
  static constexpr WeightId kPawnWeights[] = {"Pawns.Isolated",  "Pawns.Doubled",   "Pawns.Backward",
                                              "Pawns.Connected", "Pawns.Candidate", "Pawns.DoubledVsKing",
                                              "Pawns.PassedMg",  "Pawns.PassedEg"};
  for (const WeightId id : kPawnWeights) {
    const int index = id.index;
    setWeightValue(index, kWeightDefs[index].maxValue);
    std::mt19937 again(7);
    compareOverRandomGames(again, 5, 60);
    setWeightValue(index, kWeightDefs[index].defaultValue);
  }
}

}  // namespace

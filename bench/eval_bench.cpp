// Evaluations per second over a fixed mix of opening, middlegame and
// endgame positions.
#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include "core/attacks.h"
#include "core/board.h"
#include "core/eval.h"
#include "core/weights.h"
#include "selftest/evalchecks.h"

namespace {

// Beyond the reference positions: a castled middlegame, king attacks and
// drawish endings.
const char* const kEvalBenchFens[] = {
    "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2N2N2/PPPP1PPP/R1BQ1RK1 b kq - 0 1",
    "3q2k1/5p2/8/8/6p1/8/5PPP/3Q2K1 w - - 0 1",
    "8/8/2k5/2b5/K7/3r4/R7/8 b - - 57 87",
    "2b1k3/7p/8/8/8/8/P7/2B1K3 w - - 0 1",
    "8/6k1/4P3/8/8/8/5PK1/8 w - - 0 1",
    "r2q1rk1/5ppp/8/6PP/8/8/8/2KQ4 w - - 0 1",
};

// Both benchmarks share one list, built on the first call and left unchanged after it. call_once
// also keeps initZobrist from running here twice: it draws on from the generator state it left, so
// a second run would give new keys that no longer match positions already built. The tables and
// weights are set before the first position is parsed.
const std::vector<Position>& benchPositions() {
  static std::once_flag once;
  static std::vector<Position> positions;
  std::call_once(once, [] {
    initAttackTables();
    initZobrist();
    resetWeights();
    const auto add = [](const char* fen) {
      Position pos;
      pos.clear();
      pos.setFromFen(fen);
      positions.push_back(pos);
    };
    for (const char* fen : kEvalReferenceFens) add(fen);
    for (const char* fen : kEvalBenchFens) add(fen);
  });
  return positions;
}

void BM_Evaluate(benchmark::State& state) {
  const std::vector<Position>& positions = benchPositions();
  for (auto _ : state) {
    for (const Position& pos : positions) benchmark::DoNotOptimize(evaluate(pos).total);
  }
  // An item is one position, not one pass over the list, so the reported rate is evaluations per
  // second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(positions.size()));
}
BENCHMARK(BM_Evaluate);

void BM_ComputeEvalInfo(benchmark::State& state) {
  const std::vector<Position>& positions = benchPositions();
  // One EvalInfo serves every call, so the timed loop holds no construction of it.
  EvalInfo info;
  for (auto _ : state) {
    for (const Position& pos : positions) {
      computeEvalInfo(info, pos);
      // Marking one field as used gives the filled info a reader.
      benchmark::DoNotOptimize(info.attacks[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(positions.size()));
}
BENCHMARK(BM_ComputeEvalInfo);

}  // namespace

// Samples evaluated per second by the tuner's error sum, on one thread and
// on every online processor: the cost of one weight trial.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

#include "core/attacks.h"
#include "core/board.h"
#include "core/weights.h"
#include "tools/texel.h"

namespace {

// 48000 positions (four fifths of the default sample cap) from seeded random
// games, every third ply, as the tuner's training list would hold.
const std::vector<TrainingSample>& benchSamples() {
  static std::once_flag once;
  static std::vector<TrainingSample> samples;
  std::call_once(once, [] {
    initAttackTables();
    initZobrist();
    resetWeights();
    std::mt19937 rng(20261030u);
    while (samples.size() < 48000) {
      Position pos;
      pos.clear();
      pos.setFromFen(kStartFen);
      for (int ply = 0; ply < 120 && pos.hasLegalMove(); ++ply) {
        MoveList list;
        pos.generateMoves(list);
        Move move = 0;
        while (move == 0) {
          const Move m = list.moves[rng() % static_cast<unsigned>(list.count)];
          if (pos.isLegal(m)) move = m;
        }
        pos.applyMove(move);
        if (ply % 3 == 0) samples.push_back({pos, static_cast<double>(rng() % 3) / 2.0});
      }
    }
  });
  return samples;
}

void BM_TexelError(benchmark::State& state) {
  const std::vector<TrainingSample>& samples = benchSamples();
  const int threads = state.range(0) == 0 ? texelErrorThreads(samples.size()) : static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(texelError(samples, 150.0, threads));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
  state.counters["threads"] = threads;
}
// 1: one thread; 0: every online processor.
BENCHMARK(BM_TexelError)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Search speed: the bench signature and nodes per second on one thread at
// depth 10 and at a deeper depth, and the time four threads take to reach a
// fixed depth on the bench positions against one thread, and the bench on
// one thread at table sizes from 16 MiB to 4 GiB.
#include <benchmark/benchmark.h>

#include <mutex>
#include <sstream>
#include <vector>

#include "core/alphabeta.h"
#include "core/attacks.h"
#include "core/bench.h"
#include "core/board.h"
#include "core/search.h"
#include "core/threadstate.h"
#include "core/tt.h"
#include "core/weights.h"

namespace {

void initEngineOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    initAttackTables();
    initZobrist();
    resetWeights();
    initReductionTable();
    initTranspositionTable();
  });
}

// The state of a fresh process: an empty default-size table, clean tables.
void freshSearchState(int threads) {
  initEngineOnce();
  gTranspositionTable.clear();
  tSearch.resetAsNewThread();
  gThreadsSetting = threads;
}

void benchAtDepth(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  std::uint64_t nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    freshSearchState(1);
    state.ResumeTiming();
    nodes = runBench(depth);
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["bench_nodes"] = static_cast<double>(nodes);
  state.counters["nps"] = benchmark::Counter(static_cast<double>(nodes) * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}

// The depth-10 bench on one thread with a table of the given size: a large
// table must cost little more than a small one (the nodes are the same
// whatever the size until the table fills). The default size is restored.
void benchAtHashMb(benchmark::State& state) {
  initEngineOnce();
  gTranspositionTable.resizeMb(static_cast<std::uint64_t>(state.range(0)));
  std::uint64_t nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    freshSearchState(1);
    state.ResumeTiming();
    nodes = runBench(10);
    benchmark::DoNotOptimize(nodes);
  }
  initTranspositionTable();
  state.counters["bench_nodes"] = static_cast<double>(nodes);
  state.counters["nps"] = benchmark::Counter(static_cast<double>(nodes) * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}

// Wall time to complete the depth on every bench position.
void threadsToDepth(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int depth = static_cast<int>(state.range(1));
  std::uint64_t nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    freshSearchState(threads);
    state.ResumeTiming();
    nodes = runBench(depth);
    benchmark::DoNotOptimize(nodes);
  }
  gThreadsSetting = 1;
  state.counters["nodes"] = static_cast<double>(nodes);
}

}  // namespace

BENCHMARK(benchAtDepth)->Arg(10)->Arg(13)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(benchAtHashMb)
    ->Arg(16)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(threadsToDepth)->Args({1, 12})->Args({4, 12})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

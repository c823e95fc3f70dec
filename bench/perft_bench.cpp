// Perft speed: leaves per second of copy-make generation, on the automatic
// thread count as the perft command counts (the root moves shared out).
#include <benchmark/benchmark.h>

#include "core/attacks.h"
#include "core/board.h"
#include "core/search.h"

namespace {

void runPerft(benchmark::State& state, const char* fen, int depth) {
  initRulesTables();
  Position pos;
  pos.setFromFen(fen);
  std::uint64_t nodes = 0;
  for (auto _ : state) {
    const std::uint64_t n = pos.perft(depth, effectiveThreadCount());
    benchmark::DoNotOptimize(n);
    nodes += n;
  }
  state.counters["nodes"] = static_cast<double>(nodes / state.iterations());
  state.counters["nps"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

void BM_PerftStartDepth6(benchmark::State& state) { runPerft(state, kStartFen, 6); }
void BM_PerftKiwipeteDepth5(benchmark::State& state) {
  runPerft(state, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5);
}

BENCHMARK(BM_PerftStartDepth6)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PerftKiwipeteDepth5)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Transposition table upkeep: the time a clear and a resize take (each maps
// and zeroes every page before it returns, on several threads), and the rate
// of stores right after a clear, which must find every page present.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "core/tt.h"

namespace {

constexpr std::uint64_t kMb = std::uint64_t{1} << 20;

void setBytes(benchmark::State& state, std::uint64_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * static_cast<std::int64_t>(state.iterations()));
}

void clearTable(benchmark::State& state) {
  auto tt = std::make_unique<TranspositionTable>();
  tt->resizeMb(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) {
    tt->clear();
    benchmark::ClobberMemory();
  }
  setBytes(state, tt->sizeBytes());
}

// A resize releases the old storage and maps the new one.
void resizeTable(benchmark::State& state) {
  auto tt = std::make_unique<TranspositionTable>();
  const std::uint64_t mb = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    tt->resizeMb(mb);
    benchmark::ClobberMemory();
  }
  setBytes(state, mb * kMb);
}

// Stores spread over the whole table, as a search's are, right after a clear.
void storesAfterClear(benchmark::State& state) {
  constexpr int kStores = 100000;
  auto tt = std::make_unique<TranspositionTable>();
  tt->resizeMb(static_cast<std::uint64_t>(state.range(0)));
  std::uint64_t key = 0x9E3779B97F4A7C15ULL;
  for (auto _ : state) {
    state.PauseTiming();
    tt->clear();
    state.ResumeTiming();
    for (int i = 0; i < kStores; ++i) {
      key = key * 6364136223846793005ULL + 1442695040888963407ULL;
      tt->store(key, 1, 0, 0, 5, TTBound::Exact, 0);
    }
  }
  state.counters["stores_per_second"] = benchmark::Counter(
      static_cast<double>(kStores) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(clearTable)->Arg(32)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(resizeTable)->Arg(32)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(storesAfterClear)->Arg(16)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

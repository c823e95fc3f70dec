// The search benchmark: four fixed positions searched to one depth at full
// strength, silently; the node total is the engine's signature.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "core/thread.h"

constexpr int kBenchDefaultDepth = 10;

extern const std::array<const char*, 4> kBenchPositions;

// Sum of the nodes of the four searches. Strength limits and knowledge
// percentages are at full strength for the searches and restored afterwards.
// The table and the calling thread's search tables are cleared first, so the
// count does not depend on what ran before; the thread count is left as it is.
std::uint64_t runBench(std::int32_t depth);
// runBench with `stop` as the searches' stop request: once it is set (and
// the search's stop request with it, requestSearchStop) the bench ends soon
// and returns nothing. `watch` is told of the searches' threads.
std::optional<std::uint64_t> runBenchUnlessStopped(std::int32_t depth, std::atomic<bool>& stop,
                                                   const ThreadsWatch& watch = {});

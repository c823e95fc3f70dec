/*
 * Answers two questions from the calling thread's state: a backward walk over its key history
 * finds repetitions, and its generator supplies noise bounded by the global strength limits.
 */
#include "core/searchnode.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/board.h"
#include "core/search.h"
#include "core/threadstate.h"

bool isRepetition(const Position& pos) {
  const std::vector<std::uint64_t>& keys = tSearch.keyHistory();
  const std::int64_t n = static_cast<std::int64_t>(keys.size());
  // Signed on purpose: a barrier at the end of the history leaves nothing to look at.
  const std::int64_t count =
      std::min<std::int64_t>(pos.halfmoveClock, n - 1 - static_cast<std::int64_t>(tSearch.nullBarrier));
  // An empty history makes count negative and so returns here, before keys[n - 1] is read.
  if (count <= 1) return false;
  const std::uint64_t key = keys[static_cast<std::size_t>(n - 1)];
  const std::int64_t rootIndex = static_cast<std::int64_t>(tSearch.rootIndex);
  bool earlierMatch = false;
  // Equal positions have the same side to move, so every second key suffices: a count of 5 checks
  // n - 3 and n - 5.
  for (std::int64_t j = 2; j <= count; j += 2) {
    const std::int64_t index = n - 1 - j;
    if (keys[static_cast<std::size_t>(index)] != key) continue;
    if (index >= rootIndex || earlierMatch) return true;
    earlierMatch = true;
  }
  return false;
}

int evalNoise() {
  const int n = gStrengthLimits.evalNoise;
  if (n <= 0) return 0;
  std::uniform_int_distribution<int> draw(-n, n);
  return draw(tSearch.rng());
}

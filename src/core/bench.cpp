/*
 * Searches four fixed positions to one depth and adds up the node counts. Both entry points go
 * through bench(), which raises the settings to full strength, clears the search tables once and
 * then runs the positions in order. Without a stop flag a total comes back; with the flag set, the
 * result is empty.
 */
#include "core/bench.h"

#include <optional>
#include <sstream>
#include <vector>

#include "core/board.h"
#include "core/search.h"
#include "core/settingsscope.h"
#include "core/threadstate.h"
#include "core/tt.h"

const std::array<const char*, 4> kBenchPositions = {
    kStartFen,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
};

namespace {

std::optional<std::uint64_t> bench(std::int32_t depth, std::atomic<bool>* stop, const ThreadsWatch& watch) {
  SettingsScope settings;
  settings.fullStrength();

  // The count is the search's signature: it starts from cleared tables,
  // whatever ran before.
  gTranspositionTable.clear();
  tSearch.clearForNewGame();

  SearchLimits limits;
  limits.stopFlag = stop;
  limits.multiPv = 1;
  limits.depth = depth;
  limits.moveOverheadMs = 50;
  limits.threadsWatch = watch;
  const std::vector<std::uint64_t> noKeys;
  std::uint64_t total = 0;
  for (const char* fen : kBenchPositions) {
    if (stop != nullptr && stop->load()) break;
    Position pos;
    pos.clear();
    if (!pos.setFromFen(fen)) continue;
    std::ostringstream discard;
    total += searchPosition(pos, limits, noKeys, discard).nodes;
  }

  // Asked again after the loop: a stop during the last search ends the loop normally, with only
  // part of that search counted in total.
  if (stop != nullptr && stop->load()) return std::nullopt;
  return total;
}

}  // namespace

// With a null stop neither early exit can be taken, so the optional holds a value.
std::uint64_t runBench(std::int32_t depth) { return *bench(depth, nullptr, {}); }

std::optional<std::uint64_t> runBenchUnlessStopped(std::int32_t depth, std::atomic<bool>& stop,
                                                   const ThreadsWatch& watch) {
  return bench(depth, &stop, watch);
}

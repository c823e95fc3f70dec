// The search driver and its process-wide globals: the stop flags, limits and
// node counter every search thread reads, the node tick, the thread count,
// and searchPosition, which sets up one search, runs the root search on the
// calling thread next to the helper threads of a lazy parallel search, and
// joins them. The shared records are in core/searchtypes.h, a thread's own
// state in core/threadstate.h.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "core/searchtypes.h"
#include "core/threadstate.h"
#include "core/timeman.h"
#include "core/types.h"

struct Position;

// The state of the running search, set up by searchPosition before any helper
// starts and put back whole by gSearchControl.reset(). The stop flags are the
// only ones written while threads search. A stop request from another thread
// sets the caller's flag first, then gSearchStopRequest, both sequentially
// consistent (requestSearchStop), so a search that is starting cannot miss
// it.
extern SearchControl gSearchControl;

// The usual names, as references into gSearchControl; the limits only to
// read.
inline constexpr std::atomic<bool>& gSearchStopFlag = gSearchControl.stopFlag;
// A stop from outside (stop, ponderhit, quit, a new command). Like the hard
// time limit it waits for a search thread to complete its first depth
// (gFirstDepthDone; which threads count: reportCompletedDepth), so a
// search ends with a searched move, but only for kFirstDepthGraceMs from the
// start of the search: a first depth that takes longer (weights that blow
// the tree up) is cut short by either. The search itself turns the request
// into gSearchStopFlag.
inline constexpr std::atomic<bool>& gSearchStopRequest = gSearchControl.stopRequest;
inline constexpr std::atomic<bool>& gFirstDepthDone = gSearchControl.firstDepthDone;
// How long the hard limit waits for the first depth: the grace, or less on a
// short clock, where the flag would fall during it (TimeBudget).
inline constexpr const std::int64_t& gFirstDepthGraceMs = gSearchControl.clock.firstDepthGraceMs;
inline constexpr const bool& gInfiniteMode = gSearchControl.shape.infinite;
inline constexpr const std::uint64_t& gNodeLimit = gSearchControl.clock.nodeLimit;  // 0 = none
inline constexpr const std::int64_t& gSearchStartNs = gSearchControl.clock.startNs;
inline constexpr const std::int64_t& gHardLimitMs = gSearchControl.clock.hardLimitMs;  // <= 0 = none
inline constexpr const std::int64_t& gOptimumMs = gSearchControl.clock.optimumMs;
inline constexpr std::atomic<std::uint64_t>& gNodeCount = gSearchControl.nodeCount;

extern std::int32_t gThreadsSetting;  // <= 0 = automatic

// A mode or a silent search that changes the thread setting saves the
// setting, never the count it gives, and gives back exactly what it saved:
// an automatic 0 goes on following the processors, a user's count stays.
// Sets gThreadsSetting to `setting` and returns the setting it replaces.
std::int32_t replaceThreadsSetting(std::int32_t setting);
// Gives back a setting replaceThreadsSetting returned.
void restoreThreadsSetting(std::int32_t saved);

// The same for a scope: `setting` while it lives, then the saved one.
class ThreadsSettingScope {
 public:
  explicit ThreadsSettingScope(std::int32_t setting) : saved_(replaceThreadsSetting(setting)) {}
  ~ThreadsSettingScope() { restoreThreadsSetting(saved_); }
  ThreadsSettingScope(const ThreadsSettingScope&) = delete;
  ThreadsSettingScope& operator=(const ThreadsSettingScope&) = delete;

 private:
  std::int32_t saved_;
};

// New game: the calling thread's clearForNewGame plus one step of the table
// generation.
void resetSearchTables();

// Milliseconds since gSearchStartNs, truncated.
inline std::int64_t elapsedMs() { return gSearchControl.elapsedMs(); }

// The stop rules after a completed depth, for the running search now.
inline bool stopAfterDepth(DepthStopRules& rules, const CompletedDepth& done, std::ostream& out) {
  return stopAfterDepth(gSearchControl, rules, done, out, elapsedMs());
}

// Adds the thread's pending node batch to gNodeCount.
inline void flushNodeBatch() {
  if (tSearch.nodeBatch != 0) {
    gNodeCount.fetch_add(static_cast<std::uint64_t>(tSearch.nodeBatch), std::memory_order_relaxed);
    tSearch.nodeBatch = 0;
  }
}

// Once per 256 nodes: count the batch and check the node and hard time limits.
void nodeBatchFull();

// The first thing every node does. True means: return 0 from the node.
inline bool nodeTick(int ply) {
  assert(ply >= 0 && ply < kSearchStackSize);
  tSearch.stack[ply].pvLength = 0;
  if (gSearchStopFlag.load(std::memory_order_relaxed)) return true;
  if (++tSearch.nodeBatch >= kNodeBatch) nodeBatchFull();
  return gSearchStopFlag.load(std::memory_order_relaxed);
}

// Sets the caller's stop flag (when given), then gSearchStopRequest, and
// wakes every thread blocked on either (waitForSearchStop, a wait on the
// caller's flag).
void requestSearchStop(std::atomic<bool>* callerFlag);
// Sets gSearchStopFlag and wakes waitForSearchStop. Every store of true to
// the flag goes through here, so no waiter sleeps through a stop.
void setSearchStopFlag();
// Blocks until gSearchStopFlag or gSearchStopRequest is set.
void waitForSearchStop();
// A search thread completed a depth that ends the grace (which ones do:
// reportCompletedDepth): from now on the hard time limit and a stop from
// outside end the search at once, not only after it.
void noteCompletedDepth();

// threadCountFor(gThreadsSetting, usableProcessorCount()).
std::int32_t effectiveThreadCount();

// The root search every search thread runs (iterative deepening), on a
// thread whose per-search state the driver has just cleared.
using RootSearchFn = void (*)(SearchResult& result, const Position& pos, const std::vector<std::uint64_t>& gameKeys,
                              std::int32_t maxDepth, std::ostream& out, std::int32_t multiPv,
                              const std::vector<Move>* searchMoves);

void iterativeDeepening(SearchResult& result, const Position& pos, const std::vector<std::uint64_t>& gameKeys,
                        std::int32_t maxDepth, std::ostream& out, std::int32_t multiPv,
                        const std::vector<Move>* searchMoves);

// What each helper thread receives; the pointed-to objects belong to the
// caller of searchPosition and outlive the helpers.
struct HelperTask {
  const Position* pos = nullptr;
  const std::vector<std::uint64_t>* gameKeys = nullptr;
  std::int32_t maxDepth = 0;
  std::ostream* out = nullptr;
  const SearchLimits* limits = nullptr;
  std::int32_t threadIndex = 0;  // 1 for the first helper
  RootSearchFn rootSearch = nullptr;
};

void helperThreadMain(HelperTask task);

// The driver with the root search passed in; searchPosition runs it with
// iterativeDeepening.
SearchResult runSearch(const Position& pos, const SearchLimits& limits, const std::vector<std::uint64_t>& gameKeys,
                       std::ostream& out, std::atomic<bool>* started, RootSearchFn rootSearch);

// The one entry point of the search. `out` receives the info lines; all
// helpers are joined before it returns.
inline SearchResult searchPosition(const Position& pos, const SearchLimits& limits,
                                   const std::vector<std::uint64_t>& gameKeys, std::ostream& out,
                                   std::atomic<bool>* started = nullptr) {
  return runSearch(pos, limits, gameKeys, out, started, &iterativeDeepening);
}

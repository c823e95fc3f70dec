#include "core/search.h"

#include <algorithm>
#include <ostream>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

#include "core/board.h"
#include "core/thread.h"
#include "core/timeman.h"
#include "core/tt.h"

StrengthLimits gStrengthLimits;

// Constant-initialised: the node tick reads it without a guard.
constinit SearchControl gSearchControl;
std::int32_t gThreadsSetting = 0;

namespace {

// Counts the stops: a waiter reads it, looks at the flags, and sleeps only
// while it is unchanged, so a stop between the look and the sleep wakes it.
std::atomic<std::uint32_t> gStopSignal{0};

void signalStop() {
  gStopSignal.fetch_add(1);
  gStopSignal.notify_all();
}

}  // namespace

void resetSearchTables() {
  tSearch.clearForNewGame();
  ++gTranspositionTable.generation;
}

void nodeBatchFull() {
  gNodeCount.fetch_add(static_cast<std::uint64_t>(tSearch.nodeBatch), std::memory_order_relaxed);
  tSearch.nodeBatch = 0;
  if (gSearchStopFlag.load(std::memory_order_relaxed)) return;
  const bool nodesDone = gNodeLimit != 0 && gNodeCount.load(std::memory_order_relaxed) >= gNodeLimit;
  const bool stopAsked = gSearchStopRequest.load(std::memory_order_relaxed);
  bool stop = nodesDone;
  if (!stop && (stopAsked || gHardLimitMs >= 1)) {
    const std::int64_t ms = elapsedMs();
    const bool depthDone = gFirstDepthDone.load(std::memory_order_relaxed);
    const bool hardDue = gHardLimitMs >= 1 && ms >= gHardLimitMs;
    stop =
        (stopAsked && (depthDone || ms >= kFirstDepthGraceMs)) || (hardDue && (depthDone || ms >= gFirstDepthGraceMs));
  }
  if (stop) setSearchStopFlag();
}

void requestSearchStop(std::atomic<bool>* callerFlag) {
  if (callerFlag != nullptr) {
    callerFlag->store(true);
    callerFlag->notify_all();
  }
  gSearchStopRequest.store(true);
  signalStop();
}

void setSearchStopFlag() {
  gSearchStopFlag.store(true);
  signalStop();
}

void waitForSearchStop() {
  for (;;) {
    const std::uint32_t seen = gStopSignal.load();
    if (gSearchStopFlag.load() || gSearchStopRequest.load()) return;
    gStopSignal.wait(seen);
  }
}

void noteCompletedDepth() {
  gFirstDepthDone.store(true, std::memory_order_relaxed);
  if (gSearchStopRequest.load(std::memory_order_relaxed)) setSearchStopFlag();
}

std::int32_t effectiveThreadCount() { return threadCountFor(gThreadsSetting, usableProcessorCount()); }

std::int32_t replaceThreadsSetting(std::int32_t setting) { return std::exchange(gThreadsSetting, setting); }

// Not clamped: what was saved was a valid setting.
void restoreThreadsSetting(std::int32_t saved) { gThreadsSetting = saved; }

namespace {

const std::vector<Move>* searchMovesOf(const SearchLimits& limits) {
  return limits.hasSearchMoves ? &limits.searchMoves : nullptr;
}

// Sets the stop flag and joins every helper, also when the root search
// throws, so no joinable thread is ever left behind.
class HelperPool {
 public:
  ~HelperPool() { stopAndJoin(); }
  // False when the helper cannot be started: the search goes on with the
  // helpers started so far.
  bool start(const HelperTask& task) {
    try {
      threads_.emplace_back(helperThreadMain, task);
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  void stopAndJoin() {
    setSearchStopFlag();
    for (EngineThread& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
  }

 private:
  std::vector<EngineThread> threads_;
};

}  // namespace

void helperThreadMain(HelperTask task) {
  tSearch.clearForNewSearch(true);
  tSearch.rng().seed(kThreadSeedBase + kThreadSeedStride * static_cast<std::uint32_t>(task.threadIndex));
  // Helpers never print; a stream without a buffer discards what reaches it.
  std::ostream silent(nullptr);
  SearchResult dropped;
  task.rootSearch(dropped, *task.pos, *task.gameKeys, task.maxDepth, silent, 1, searchMovesOf(*task.limits));
  flushNodeBatch();
  // A helper may finish its depths before the search ends.
  if (task.limits->threadsWatch) task.limits->threadsWatch(false);
}

SearchResult runSearch(const Position& pos, const SearchLimits& limits, const std::vector<std::uint64_t>& gameKeys,
                       std::ostream& out, std::atomic<bool>* started, RootSearchFn rootSearch) {
  SearchResult result;

  // Clear, then look at the caller's flag: a stop that sets the caller's
  // flag before gSearchStopRequest (requestSearchStop) is seen by one of the
  // two. Even then the first depth is searched.
  gSearchControl.reset();
  if (limits.stopFlag != nullptr && limits.stopFlag->load()) gSearchStopRequest.store(true);
  if (started != nullptr) started->store(true, std::memory_order_release);

  const std::uint64_t nodeLimit = limits.nodes != 0 ? limits.nodes
                                  : gStrengthLimits.nodeLimit > 0
                                      ? static_cast<std::uint64_t>(gStrengthLimits.nodeLimit)
                                      : 0;
  const std::int32_t lines = std::clamp(limits.multiPv, 1, kMaxMultiPv);
  gSearchControl.start(computeTimeBudget(pos.sideToMove, pos.fullmoveNumber, limits), nodeLimit, monotonicNs(),
                       {limits.infinite, lines >= 2});

  const std::int32_t strengthDepth = gStrengthLimits.maxDepth > 0 ? gStrengthLimits.maxDepth : kMaxDepth;
  const std::int32_t depth = limits.infinite ? kMaxDepth : std::min({strengthDepth, limits.depth, kMaxDepth});

  ++gTranspositionTable.generation;

  const std::int32_t threads = effectiveThreadCount();
  {
    HelperPool helpers;
    // A refused helper means the limit is met: each later one would be
    // refused too, only after the retries of a refusal.
    bool allStarted = true;
    for (std::int32_t i = 1; i < threads && allStarted; ++i)
      allStarted = helpers.start(HelperTask{&pos, &gameKeys, depth, &out, &limits, i, rootSearch});
    if (limits.threadsWatch) limits.threadsWatch(allStarted);

    tSearch.clearForNewSearch(false);
    rootSearch(result, pos, gameKeys, depth, out, lines, searchMovesOf(limits));
    flushNodeBatch();
    if (limits.threadsWatch) limits.threadsWatch(false);
    helpers.stopAndJoin();
  }

  result.nodes = gNodeCount.load();
  result.timeMs = elapsedMs();
  result.openingChoice = limits.openingChoice;
  return result;
}

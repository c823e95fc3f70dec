#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "core/board.h"
#include "core/search.h"
#include "core/thread.h"
#include "core/threadstate.h"
#include "core/tt.h"
#include "search_test_support.h"

namespace {

// Saves and restores the process-wide search settings a test touches.
class SearchDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedStrength_ = gStrengthLimits;
    savedThreads_ = gThreadsSetting;
    gStrengthLimits = StrengthLimits{};
    gThreadsSetting = 1;
    gSearchControl.reset();
    tSearch.resetAsNewThread();
  }
  void TearDown() override {
    gStrengthLimits = savedStrength_;
    gThreadsSetting = savedThreads_;
    gSearchControl.reset();
    tSearch.resetAsNewThread();
  }

  static Position position(int side = White, int fullmove = 1) {
    Position pos{};
    pos.sideToMove = side;
    pos.fullmoveNumber = fullmove;
    return pos;
  }

 private:
  StrengthLimits savedStrength_;
  std::int32_t savedThreads_ = 0;
};

TEST(SearchDriverThreadCount, Rule) {
  struct Case {
    std::int32_t setting, processors, threads;
  };
  const Case cases[] = {
      {1, 8, 1},  {0, 8, 4}, {0, 3, 3},
      {-2, 2, 2}, {0, 1, 1}, {0, 0, 1},  // processor count unknown: no helpers, never zero threads
      {-1, 0, 1}, {6, 1, 6}, {64, 0, 64},
  };
  for (const Case& c : cases)
    EXPECT_EQ(threadCountFor(c.setting, c.processors), c.threads) << c.setting << " on " << c.processors;

  const std::int32_t saved = gThreadsSetting;
  gThreadsSetting = 3;
  EXPECT_EQ(effectiveThreadCount(), 3);
  gThreadsSetting = 0;
  const std::int32_t automatic = effectiveThreadCount();
  EXPECT_GE(automatic, 1);
  EXPECT_LE(automatic, kAutoThreadLimit);
  gThreadsSetting = saved;
}

// The automatic count follows the processors this thread may run on, as a
// thread pinned by taskset or a cpuset sees them; a set count is obeyed.
TEST(SearchDriverThreadCount, AutomaticCountIsTheProcessorsAllowed) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) GTEST_SKIP() << "no affinity mask here";
  EXPECT_EQ(usableProcessorCount(), CPU_COUNT(&allowed));
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  const std::int32_t saved = gThreadsSetting;
  std::int32_t pinned = -1, automatic = -1, set = -1;
  // On a thread of its own, so this one keeps its mask.
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return;
    pinned = usableProcessorCount();
    gThreadsSetting = 0;
    automatic = effectiveThreadCount();
    gThreadsSetting = 6;
    set = effectiveThreadCount();
  }).join();
  gThreadsSetting = saved;
  EXPECT_EQ(pinned, 1);
  EXPECT_EQ(automatic, 1);
  EXPECT_EQ(set, 6);
}

TEST(SearchDriverThreadTables, NewThreadStartsFresh) {
  std::thread([] {
    EXPECT_FALSE(tSearch.ready());
    EXPECT_FALSE(tSearch.isHelperThread);
    EXPECT_EQ(tSearch.hooks.aspirationDelta, 30);
    for (const SearchStackEntry& e : tSearch.stack) {
      EXPECT_EQ(e.staticEval, -kScoreInfinite);
      EXPECT_EQ(e.killer1 | e.killer2 | e.currentMove, 0);
    }
    EXPECT_EQ(tSearch.quietHistory[1][63][62], 0);
    EXPECT_EQ(tSearch.counterMoves[0][12][28], 0);
    EXPECT_TRUE(tSearch.keyHistory().empty());
    EXPECT_TRUE(tSearch.ready());
    std::mt19937 expected(kThreadSeedBase);
    EXPECT_EQ(tSearch.rng()(), expected());
  }).join();
}

// What one search and its test hooks leave behind, put back by the resets:
// the per-search part by clearForNewSearch, the rest by resetAsNewThread,
// which also restarts the generator. On a thread of its own, so no other
// test sees the mess.
TEST(SearchDriverThreadTables, ResetsPutBackAFreshThreadsState) {
  std::thread([] {
    const auto dirty = [] {
      tSearch.keyHistory() = {1, 2, 3};
      tSearch.nullBarrier = 2;
      tSearch.rootIndex = 1;
      tSearch.selDepth = 17;
      tSearch.nodeBatch = 99;
      tSearch.aspirationResearches = 3;
      tSearch.quiescenceNodesLeft = -1;
      tSearch.isHelperThread = true;
      tSearch.hooks = {true, 1, true};
      tSearch.quietHistory[1][2][3] = 7;
      tSearch.stack[5].killer2 = 9;
      tSearch.rng().discard(5);
    };
    const auto perSearchIsClear = [] {
      EXPECT_TRUE(tSearch.keyHistory().empty());
      EXPECT_EQ(tSearch.nullBarrier | tSearch.rootIndex, 0u);
      EXPECT_EQ(tSearch.selDepth | tSearch.nodeBatch | tSearch.aspirationResearches | tSearch.quiescenceNodesLeft, 0);
      EXPECT_FALSE(tSearch.isHelperThread);
    };
    dirty();
    tSearch.clearForNewSearch();
    perSearchIsClear();
    EXPECT_EQ(tSearch.quietHistory[1][2][3], 7);  // the learnt tables survive a search
    EXPECT_TRUE(tSearch.hooks.noPruning);

    dirty();
    tSearch.clearForNewSearch(true);
    EXPECT_TRUE(tSearch.isHelperThread);

    dirty();
    tSearch.resetAsNewThread();
    perSearchIsClear();
    EXPECT_FALSE(tSearch.hooks.noPruning || tSearch.hooks.fullWindowRoot);
    EXPECT_EQ(tSearch.hooks.aspirationDelta, 30);
    EXPECT_EQ(tSearch.quietHistory[1][2][3], 0);
    EXPECT_EQ(tSearch.stack[5].killer2, 0);
    std::mt19937 expected(kThreadSeedBase);
    EXPECT_EQ(tSearch.rng()(), expected());
  }).join();
}

TEST_F(SearchDriverTest, ResetSearchTablesClearsThreadTablesAndAgesTable) {
  tSearch.quietHistory[0][1][2] = 55;
  tSearch.continuationHistory[2047] = -9;
  tSearch.captureHistory[1][5][63][5] = 7;
  tSearch.counterMoves[1][3][4] = 99;
  tSearch.stack[7].killer1 = 1;
  tSearch.stack[7].killer2 = 2;
  tSearch.stack[7].currentMove = 3;
  tSearch.stack[7].staticEval = 120;
  tSearch.stack[7].pv[0] = 42;
  tSearch.stack[7].pvLength = 1;
  gTranspositionTable.generation = 255;

  resetSearchTables();

  EXPECT_EQ(tSearch.quietHistory[0][1][2], 0);
  EXPECT_EQ(tSearch.continuationHistory[2047], 0);
  EXPECT_EQ(tSearch.captureHistory[1][5][63][5], 0);
  EXPECT_EQ(tSearch.counterMoves[1][3][4], 0);
  EXPECT_EQ(tSearch.stack[7].killer1 | tSearch.stack[7].killer2 | tSearch.stack[7].currentMove, 0);
  EXPECT_EQ(tSearch.stack[7].staticEval, -kScoreInfinite);
  EXPECT_EQ(tSearch.stack[7].pv[0], 42);         // stored lines stay
  EXPECT_EQ(gTranspositionTable.generation, 0);  // wraps
}

TEST_F(SearchDriverTest, NodeTickCountsInBatchesAndStopsAtNodeLimit) {
  gSearchControl.start({}, 1000);
  tSearch.stack[3].pvLength = 5;
  int ticks = 0;
  while (!nodeTick(3)) ++ticks;
  ++ticks;  // the tick that set the flag
  EXPECT_EQ(tSearch.stack[3].pvLength, 0);
  // Limits are only checked per batch: the fourth batch crosses 1000.
  EXPECT_EQ(ticks, 4 * kNodeBatch);
  EXPECT_EQ(gNodeCount.load(), 4u * kNodeBatch);
  EXPECT_TRUE(gSearchStopFlag.load());

  // A stopped search counts nothing more.
  tSearch.stack[2].pvLength = 4;
  EXPECT_TRUE(nodeTick(2));
  EXPECT_EQ(tSearch.stack[2].pvLength, 0);
  EXPECT_EQ(tSearch.nodeBatch, 0);
  EXPECT_EQ(gNodeCount.load(), 4u * kNodeBatch);
}

TEST_F(SearchDriverTest, NodeTickWithoutLimitsKeepsCountingAndFlushes) {
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(nodeTick(0));
  EXPECT_EQ(gNodeCount.load(), 3u * kNodeBatch);
  EXPECT_EQ(tSearch.nodeBatch, 1000 - 3 * kNodeBatch);
  flushNodeBatch();
  EXPECT_EQ(gNodeCount.load(), 1000u);
  EXPECT_EQ(tSearch.nodeBatch, 0);
}

TEST_F(SearchDriverTest, HardTimeLimitAndOutsideStopWaitForTheFirstDepth) {
  const std::int64_t fiveMsAgo = monotonicNs() - 5'000'000;
  gSearchControl.start({0, 1}, 0, fiveMsAgo);
  for (int i = 0; i < 4 * kNodeBatch; ++i) ASSERT_FALSE(nodeTick(0));
  gFirstDepthDone.store(true);
  int ticks = 1;
  while (!nodeTick(0)) ++ticks;
  EXPECT_EQ(ticks, kNodeBatch);

  // A stop from outside: held back during the first depth, then obeyed at
  // once when it completes, or at the next batch after that.
  gSearchControl.start({}, 0, fiveMsAgo);
  for (const bool atCompletion : {true, false}) {
    gSearchStopFlag.store(false);
    gFirstDepthDone.store(false);
    std::atomic<bool> caller{false};
    requestSearchStop(&caller);
    EXPECT_TRUE(caller.load());
    for (int i = 0; i < 2 * kNodeBatch; ++i) ASSERT_FALSE(nodeTick(0));
    if (atCompletion) {
      noteCompletedDepth();
      EXPECT_TRUE(nodeTick(0));
    } else {
      gFirstDepthDone.store(true);
      ticks = 1;
      while (!nodeTick(0)) ++ticks;
      EXPECT_LE(ticks, kNodeBatch);
    }
  }
}

// A first depth that runs past its grace is cut short by the hard limit and
// by a stop from outside alike, at the next batch; a hard limit still ahead
// is not obeyed.
TEST_F(SearchDriverTest, AFirstDepthPastItsGraceIsCutShort) {
  const std::int64_t pastGrace = monotonicNs() - (kFirstDepthGraceMs + 5) * 1'000'000;
  gSearchControl.start({0, kFirstDepthGraceMs + 60'000}, 0, pastGrace);
  for (int i = 0; i < 2 * kNodeBatch; ++i) ASSERT_FALSE(nodeTick(0));
  for (const bool hardLimit : {true, false}) {
    gSearchStopFlag.store(false);
    gSearchControl.start({0, hardLimit ? 1 : 0}, 0, pastGrace);
    std::atomic<bool> caller{false};
    if (!hardLimit) requestSearchStop(&caller);
    int ticks = 1;
    while (!nodeTick(0) && ticks <= kNodeBatch) ++ticks;
    EXPECT_EQ(ticks, kNodeBatch) << (hardLimit ? "hard limit" : "stop request");
  }
  EXPECT_FALSE(gFirstDepthDone.load());
}

// A root search stand-in that records what the driver handed it.
struct Seen {
  std::mutex mutex;
  int calls = 0;
  int helperCalls = 0;
  std::int32_t mainDepth = -1, mainMultiPv = -1, helperMultiPv = -1;
  std::ostream* mainOut = nullptr;
  bool stopAtEntry = false;
  bool stopRequestAtEntry = false;
  bool infinite = false;
  std::uint64_t nodeLimit = 0;
  std::int64_t optimumMs = -1, hardMs = -1;
  std::int64_t firstDepthGraceMs = -1;
  std::uint8_t generation = 0;
  const std::vector<Move>* searchMoves = nullptr;
  std::vector<std::uint32_t> helperDraws;
  int staleStarts = 0;  // threads that began with another search's state
  std::atomic<int> helpersFinished{0};
  bool waitForStop = false;
};
Seen* gSeen = nullptr;

void recordingRootSearch(SearchResult& result, const Position&, const std::vector<std::uint64_t>&,
                         std::int32_t maxDepth, std::ostream& out, std::int32_t multiPv,
                         const std::vector<Move>* searchMoves) {
  Seen& s = *gSeen;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.calls;
    if (tSearch.selDepth != 0 || tSearch.nodeBatch != 0 || tSearch.quiescenceNodesLeft != 0 ||
        !tSearch.keyHistory().empty())
      ++s.staleStarts;
    if (tSearch.isHelperThread) {
      ++s.helperCalls;
      s.helperMultiPv = multiPv;
      s.helperDraws.push_back(static_cast<std::uint32_t>(tSearch.rng()()));
    } else {
      s.mainDepth = maxDepth;
      s.mainMultiPv = multiPv;
      s.mainOut = &out;
      s.stopAtEntry = gSearchStopFlag.load();
      s.stopRequestAtEntry = gSearchStopRequest.load();
      s.infinite = gInfiniteMode;
      s.nodeLimit = gNodeLimit;
      s.optimumMs = gOptimumMs;
      s.hardMs = gHardLimitMs;
      s.firstDepthGraceMs = gFirstDepthGraceMs;
      s.generation = gTranspositionTable.generation;
      s.searchMoves = searchMoves;
    }
  }
  tSearch.nodeBatch += 10;
  if (tSearch.isHelperThread) {
    out << "helper output\n";
    // Helpers run until the main thread's search ends.
    while (!gSearchStopFlag.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.helpersFinished.fetch_add(1);
    return;
  }
  // Stands for the first depth: from now on a stop from outside counts.
  noteCompletedDepth();
  if (s.waitForStop) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gSearchStopFlag.load() && std::chrono::steady_clock::now() < deadline) {
      if (gSearchStopRequest.load()) noteCompletedDepth();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  result.bestMove = 77;
  result.stopped = gSearchStopFlag.load();
}

TEST_F(SearchDriverTest, SetUpFollowsLimitsAndStrength) {
  struct Case {
    const char* what;
    SearchLimits limits;
    StrengthLimits strength;
    std::int32_t depth, multiPv;
    std::uint64_t nodeLimit;
  };
  SearchLimits infiniteDepth3;
  infiniteDepth3.infinite = true;
  infiniteDepth3.depth = 3;
  SearchLimits multi0, multi9, nodes100k;
  multi0.multiPv = 0;
  multi9.multiPv = 9;
  nodes100k.nodes = 100000;
  SearchLimits depth10;
  depth10.depth = 10;
  const Case cases[] = {
      {"defaults", SearchLimits{}, StrengthLimits{}, 64, 1, 0},
      {"infinite ignores depth", infiniteDepth3, StrengthLimits{6, 0, 0, 0, 0}, 64, 1, 0},
      {"multipv 0", multi0, StrengthLimits{}, 64, 1, 0},
      {"multipv 9", multi9, StrengthLimits{}, 64, 5, 0},
      {"strength depth cap", SearchLimits{}, StrengthLimits{6, 0, 0, 0, 0}, 6, 1, 0},
      {"strength depth 0", depth10, StrengthLimits{0, 0, 0, 0, 0}, 10, 1, 0},
      {"strength nodes", SearchLimits{}, StrengthLimits{64, 5000, 0, 0, 0}, 64, 1, 5000},
      {"limit nodes win", nodes100k, StrengthLimits{64, 5000, 0, 0, 0}, 64, 1, 100000},
  };
  for (const Case& c : cases) {
    Seen seen;
    gSeen = &seen;
    gStrengthLimits = c.strength;
    gTranspositionTable.generation = 41;
    std::ostringstream out;
    const SearchResult r = runSearch(position(), c.limits, {}, out, nullptr, &recordingRootSearch);
    EXPECT_EQ(seen.calls, 1) << c.what;
    EXPECT_EQ(seen.mainDepth, c.depth) << c.what;
    EXPECT_EQ(seen.mainMultiPv, c.multiPv) << c.what;
    EXPECT_EQ(seen.nodeLimit, c.nodeLimit) << c.what;
    EXPECT_EQ(seen.infinite, c.limits.infinite) << c.what;
    EXPECT_EQ(seen.mainOut, &out) << c.what;
    EXPECT_FALSE(seen.stopAtEntry) << c.what;
    EXPECT_FALSE(seen.stopRequestAtEntry) << c.what;
    EXPECT_EQ(seen.generation, 42) << c.what;
    EXPECT_EQ(seen.searchMoves, nullptr) << c.what;
    EXPECT_EQ(r.bestMove, 77) << c.what;
    EXPECT_EQ(r.nodes, 10u) << c.what;
    EXPECT_TRUE(gSearchStopFlag.load()) << c.what;  // stays set after the search
  }
}

TEST_F(SearchDriverTest, SetUpPassesBudgetSearchMovesAndStopRequest) {
  Seen seen;
  gSeen = &seen;
  SearchLimits limits;
  limits.moveTimeMs = 1000;
  limits.moveOverheadMs = 50;
  limits.hasSearchMoves = true;  // even an empty list restricts the root
  limits.openingChoice = true;
  std::atomic<bool> callerStop{true};
  limits.stopFlag = &callerStop;
  std::atomic<bool> started{false};
  std::ostringstream out;
  const SearchResult r = runSearch(position(Black, 30), limits, {}, out, &started, &recordingRootSearch);
  EXPECT_TRUE(started.load());
  // The request is passed on, but the first depth is still searched.
  EXPECT_FALSE(seen.stopAtEntry);
  EXPECT_TRUE(seen.stopRequestAtEntry);
  EXPECT_EQ(seen.optimumMs, 570);
  EXPECT_EQ(seen.hardMs, 950);
  EXPECT_EQ(seen.searchMoves, &limits.searchMoves);
  EXPECT_TRUE(r.openingChoice);
  EXPECT_TRUE(r.stopped);
  EXPECT_GE(r.timeMs, 0);
}

// On the side to move's clock the flag falls some time past the hard limit,
// so the first depth may outlast that limit by at most a quarter of the clock
// after the overhead, and never by more than the grace; a move time, a
// default time and a stop from outside get the whole grace.
TEST_F(SearchDriverTest, OnAClockTheFirstDepthWaitsAsLongAsTheClockAllows) {
  struct Case {
    const char* what;
    std::function<void(SearchLimits&)> edit;
    std::int64_t graceMs;
  };
  const Case cases[] = {
      {"long clock", [](SearchLimits& l) { l.wtime = 60000; }, kFirstDepthGraceMs},
      {"1.4 s clock", [](SearchLimits& l) { l.wtime = 1400; }, kFirstDepthGraceMs},
      {"450 ms clock", [](SearchLimits& l) { l.wtime = 450; }, kFirstDepthGraceMs},
      {"250 ms clock", [](SearchLimits& l) { l.wtime = 250; }, 50},
      {"clock at the overhead", [](SearchLimits& l) { l.wtime = 50; }, 0},
      {"clock run out", [](SearchLimits& l) { l.wtime = 0; }, 0},
      {"only the other side's clock", [](SearchLimits& l) { l.btime = 50; }, kFirstDepthGraceMs},
      {"move time before the clock",
       [](SearchLimits& l) {
         l.wtime = 50;
         l.moveTimeMs = 60000;
       },
       kFirstDepthGraceMs},
      {"default time", [](SearchLimits& l) { l.defaultTimeMs = 5000; }, kFirstDepthGraceMs},
      {"infinite on a clock",
       [](SearchLimits& l) {
         l.wtime = 50;
         l.infinite = true;
       },
       kFirstDepthGraceMs},
  };
  for (const Case& c : cases) {
    Seen seen;
    gSeen = &seen;
    SearchLimits limits;
    c.edit(limits);
    std::ostringstream out;
    runSearch(position(), limits, {}, out, nullptr, &recordingRootSearch);
    EXPECT_EQ(seen.firstDepthGraceMs, c.graceMs) << c.what;
  }

  // A hard limit of 1 ms that passed 20 ms ago: a first depth with a grace
  // of 60 s goes on, one with a grace of 10 ms ends at the next batch.
  for (const std::int64_t graceMs : {60'000, 10}) {
    gSearchControl.reset();
    gSearchControl.start(TimeBudget{0, 1, graceMs}, 0, monotonicNs() - 20'000'000);
    tSearch.nodeBatch = 0;
    int ticks = 1;
    while (!nodeTick(0) && ticks <= 2 * kNodeBatch) ++ticks;
    EXPECT_EQ(ticks, graceMs == 10 ? kNodeBatch : 2 * kNodeBatch + 1) << graceMs;
    EXPECT_FALSE(gFirstDepthDone.load());
  }

  // A stop from outside still waits for the first depth, even when the
  // clock's hard limit would not.
  gSearchControl.reset();
  gSearchControl.start(TimeBudget{0, 60'000, 0}, 0);
  std::atomic<bool> caller{false};
  requestSearchStop(&caller);
  for (int i = 0; i < 2 * kNodeBatch; ++i) ASSERT_FALSE(nodeTick(0));
  noteCompletedDepth();
  EXPECT_TRUE(nodeTick(0));
}

// What searches and the test hooks leave in the shared record, every field
// of it, and the one reset that puts all of it back.
TEST_F(SearchDriverTest, ResetPutsBackWhatSearchesAndHooksLeave) {
  const SearchControl::Values fresh = SearchControl{}.values();
  std::atomic<bool> callerStop{true};
  SearchLimits timed;
  timed.moveTimeMs = 1000;
  timed.moveOverheadMs = 50;
  timed.nodes = 5000;
  timed.stopFlag = &callerStop;
  SearchLimits infinite;
  infinite.infinite = true;
  const auto search = [](const SearchLimits& limits) {
    return [&limits] {
      Seen seen;
      gSeen = &seen;
      std::ostringstream out;
      runSearch(position(), limits, {}, out, nullptr, &recordingRootSearch);
    };
  };
  struct Case {
    const char* what;
    std::function<void()> dirty;
    SearchControl::Values left;  // startNs 0 stands for "set"
  };
  const Case cases[] = {
      // The stand-in completes a depth and counts 10 nodes.
      {"timed search, stopped from outside", search(timed), {true, true, true, {5000, 0, 570, 950}, {}, 10, {}}},
      {"infinite search", search(infinite), {true, false, true, {0, 0, 0, 0}, {true, false}, 10, {}}},
      {"hooks",
       [] {
         gSearchControl.start({1, 2}, 3, 4, {true, true});
         requestSearchStop(nullptr);
         noteCompletedDepth();
         gNodeCount.fetch_add(5);
         gSearchControl.offerHelperDepth({3, 5, {7, 20, {7, 8}}});
       },
       {true, true, true, {3, 4, 1, 2}, {true, true}, 5, {3, 5, {7, 20, {7, 8}}}}},
  };
  for (const Case& c : cases) {
    c.dirty();
    SearchControl::Values left = gSearchControl.values();
    EXPECT_NE(left.clock.startNs, 0) << c.what;
    if (c.left.clock.startNs == 0) left.clock.startNs = 0;
    EXPECT_EQ(left, c.left) << c.what;
    gSearchControl.reset();
    EXPECT_EQ(gSearchControl.values(), fresh) << c.what;
  }
}

// Thread suites go by a name with "Thread" so the sanitizer run picks them.
using SearchDriverThreads = SearchDriverTest;

TEST_F(SearchDriverThreads, HelpersAreSeededSilentAndJoined) {
  Seen seen;
  gSeen = &seen;
  gThreadsSetting = 3;
  SearchLimits limits;
  limits.multiPv = 3;
  std::ostringstream out;
  // What an earlier search left on this thread.
  tSearch.selDepth = 9;
  tSearch.nodeBatch = 5;
  tSearch.isHelperThread = true;
  const SearchResult r = runSearch(position(), limits, {1, 2, 3}, out, nullptr, &recordingRootSearch);
  EXPECT_EQ(seen.calls, 3);
  EXPECT_EQ(seen.staleStarts, 0);
  EXPECT_EQ(seen.helperCalls, 2);
  EXPECT_EQ(seen.mainMultiPv, 3);
  EXPECT_EQ(seen.helperMultiPv, 1);
  EXPECT_EQ(seen.helpersFinished.load(), 2);  // all joined before the return
  EXPECT_EQ(r.nodes, 30u);                    // the helpers' nodes count too
  EXPECT_EQ(out.str(), "");

  std::vector<std::uint32_t> expected;
  for (std::uint32_t i = 1; i <= 2; ++i)
    expected.push_back(static_cast<std::uint32_t>(std::mt19937(kThreadSeedBase + kThreadSeedStride * i)()));
  std::sort(seen.helperDraws.begin(), seen.helperDraws.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen.helperDraws, expected);
}

TEST_F(SearchDriverThreads, StopArrivingAsSearchStartsIsNeverLost) {
  // "go infinite" then "stop" at once: whichever way the two threads
  // interleave, the search must end.
  for (int round = 0; round < 200; ++round) {
    Seen seen;
    seen.waitForStop = true;
    gSeen = &seen;
    std::atomic<bool> callerStop{false};
    SearchLimits limits;
    limits.infinite = true;
    limits.stopFlag = &callerStop;
    std::atomic<bool> started{false};
    std::thread stopper([&] {
      if (round % 2 == 0)
        while (!started.load(std::memory_order_acquire)) std::this_thread::yield();
      requestSearchStop(&callerStop);
    });
    std::ostringstream out;
    const auto begin = std::chrono::steady_clock::now();
    const SearchResult r = runSearch(position(), limits, {}, out, &started, &recordingRootSearch);
    stopper.join();
    ASSERT_TRUE(r.stopped) << "round " << round;
    ASSERT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5)) << "round " << round;
  }
}

}  // namespace

namespace {

// The driver with the real root search.
TEST(SearchDriverEndToEnd, StrengthLimitsGenerationAndOnlyMove) {
  const Position start = positionFromFen(kStartFen);

  resetSearchState();
  gStrengthLimits.nodeLimit = 5000;
  gTranspositionTable.generation = 7;
  const SearchResult capped = runTestSearch(start, depthLimits(64)).result;
  EXPECT_EQ(gTranspositionTable.generation, 8);  // one step per search
  EXPECT_GE(capped.nodes, 5000u);
  EXPECT_LT(capped.nodes, 5000u + kNodeBatch);  // one thread overruns by less than a batch
  EXPECT_LT(capped.depth, 64);

  resetSearchState();
  gStrengthLimits.maxDepth = 3;
  const CapturedSearch shallow = runTestSearch(start, depthLimits(64));
  EXPECT_EQ(shallow.result.depth, 3);
  EXPECT_EQ(linesStartingWith(shallow.output, "info depth ").size(), 3u);
  EXPECT_FALSE(shallow.result.stopped);

  // One legal move on a clock: played after the first depth, with its reason.
  resetSearchState();
  const Position forced = positionFromFen("k7/8/8/8/8/8/1q6/K7 w - - 0 1");
  SearchLimits clock = depthLimits(64);
  clock.wtime = 60000;
  const CapturedSearch only = runTestSearch(forced, clock);
  EXPECT_EQ(only.result.bestMove, legalMove(forced, "a1b2"));
  EXPECT_EQ(only.result.depth, 1);
  EXPECT_EQ(linesStartingWith(only.output, "info string early move: only legal move").size(), 1u);
  gStrengthLimits = StrengthLimits{};
}

}  // namespace

#include "core/timeman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/search.h"
#include "core/threadstate.h"

namespace {

constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();

SearchLimits limitsWith(const std::function<void(SearchLimits&)>& edit) {
  SearchLimits l;
  l.moveOverheadMs = 50;
  edit(l);
  return l;
}

TEST(TimeBudget, Table) {
  struct Case {
    const char* what;
    std::int32_t side, fullmove;
    SearchLimits limits;
    std::int64_t optimum, maximum;
  };
  const Case cases[] = {
      {"no limit at all", White, 20, limitsWith([](SearchLimits&) {}), 0, 0},
      {"infinite beats move time", White, 20, limitsWith([](SearchLimits& l) {
         l.infinite = true;
         l.moveTimeMs = 1000;
       }),
       0, 0},
      {"move time", White, 20, limitsWith([](SearchLimits& l) { l.moveTimeMs = 1000; }), 570, 950},
      {"move time below overhead", White, 20, limitsWith([](SearchLimits& l) { l.moveTimeMs = 30; }), 1, 1},
      {"move time ignores clock", White, 20, limitsWith([](SearchLimits& l) {
         l.moveTimeMs = 3000;
         l.wtime = 100;
         l.defaultTimeMs = 10000;
       }),
       1770, 2950},
      {"clock below overhead", White, 20, limitsWith([](SearchLimits& l) { l.wtime = 40; }), 1, 1},
      {"exhausted clock", Black, 1, limitsWith([](SearchLimits& l) {
         l.wtime = 7380000;
         l.btime = 0;
       }),
       1, 1},
      {"one minute, move 20", White, 20, limitsWith([](SearchLimits& l) { l.wtime = 60000; }), 1950, 7800},
      {"one minute, move 1", White, 1, limitsWith([](SearchLimits& l) { l.wtime = 60000; }), 1500, 3000},
      {"two hours, first reply", Black, 1, limitsWith([](SearchLimits& l) {
         l.wtime = 7380000;
         l.btime = 7200000;
       }),
       1500, 3000},
      {"increment", White, 20, limitsWith([](SearchLimits& l) {
         l.wtime = 60000;
         l.winc = 2000;
       }),
       3448, 13792},
      {"other side's increment", White, 20, limitsWith([](SearchLimits& l) {
         l.wtime = 60000;
         l.binc = 2000;
       }),
       1950, 7800},
      {"one move to go", White, 20, limitsWith([](SearchLimits& l) {
         l.wtime = 10000;
         l.movesToGo = 1;
         l.moveOverheadMs = 0;
       }),
       7500, 9000},
      {"60 moves to go", White, 20, limitsWith([](SearchLimits& l) {
         l.wtime = 60000;
         l.movesToGo = 60;
       }),
       950, 3800},
      {"100 moves to go counts as 60", White, 20, limitsWith([](SearchLimits& l) {
         l.wtime = 60000;
         l.movesToGo = 100;
       }),
       950, 3800},
      {"-5 moves to go counts as 30", White, 20, limitsWith([](SearchLimits& l) {
         l.wtime = 60000;
         l.movesToGo = -5;
       }),
       1950, 7800},
      {"overhead times moves above clock", White, 20, limitsWith([](SearchLimits& l) { l.wtime = 1000; }), 1, 4},
      {"clock wins over default", White, 20, limitsWith([](SearchLimits& l) {
         l.wtime = 60000;
         l.defaultTimeMs = 5000;
       }),
       1950, 7800},
      {"negative clock falls to default", White, 20, limitsWith([](SearchLimits& l) {
         l.wtime = -1;
         l.defaultTimeMs = 5000;
       }),
       1980, 4950},
      {"default ten seconds", Black, 1, limitsWith([](SearchLimits& l) { l.defaultTimeMs = 10000; }), 3980, 9950},
      {"only the other clock", Black, 20, limitsWith([](SearchLimits& l) { l.wtime = 60000; }), 0, 0},
      {"negative overhead is 0", White, 20, limitsWith([](SearchLimits& l) {
         l.moveTimeMs = 1000;
         l.moveOverheadMs = -7;
       }),
       600, 1000},
      {"overhead capped at 5000", White, 20, limitsWith([](SearchLimits& l) {
         l.moveTimeMs = 10000;
         l.moveOverheadMs = 9000;
       }),
       3000, 5000},
      {"huge clock", White, 20, limitsWith([](SearchLimits& l) { l.wtime = kHuge; }), 18764998447327, 75059993789308},
      {"huge clock and increment", White, 20, limitsWith([](SearchLimits& l) {
         l.wtime = kHuge;
         l.winc = kHuge;
       }),
       32838747282858, 131354989131432},
      {"huge move time", White, 20, limitsWith([](SearchLimits& l) { l.moveTimeMs = kHuge; }), 337769972052756,
       562949953421261},
  };
  for (const Case& c : cases) {
    const TimeBudget b = computeTimeBudget(c.side, c.fullmove, c.limits);
    EXPECT_EQ(b.optimumMs, c.optimum) << c.what;
    EXPECT_EQ(b.maximumMs, c.maximum) << c.what;
  }
}

SearchLimits clockLimits(std::int64_t clock, std::int64_t inc, std::int32_t movesToGo = 0) {
  SearchLimits l;
  l.wtime = clock;
  l.winc = inc;
  l.movesToGo = movesToGo;
  l.moveOverheadMs = 50;
  return l;
}

// A clock (after the overhead) shorter than the increments of the moves to
// go, 30 here: the increment's share is capped by the clock's share a move.
TEST(TimeBudget, ShortClockAgainstIncrement) {
  struct Case {
    const char* what;
    std::int64_t clock, inc;
    std::int32_t movesToGo;
    std::int64_t optimum, maximum;
  };
  const Case cases[] = {
      {"1+0.01 at the start: 95 increments", 1000, 10, 0, 7, 28},
      {"30 increments: the whole share", 350, 10, 0, 7, 28},
      {"one millisecond short of them", 349, 10, 0, 6, 24},
      {"1+0.01 at 200 ms", 200, 10, 0, 3, 12},
      {"near the flag: as without increment", 73, 10, 0, 1, 4},
      {"5+0.05 at one second", 1000, 50, 0, 23, 92},
      {"5+0.05 at the start", 5000, 50, 0, 153, 612},
      {"3+2 at ten seconds", 10000, 2000, 0, 531, 2124},
      {"ten moves to go: ten increments", 400, 100, 10, 26, 104},
      {"one move to go keeps its budget", 1000, 10, 1, 712, 855},
  };
  for (const Case& c : cases) {
    const TimeBudget b = computeTimeBudget(White, 20, clockLimits(c.clock, c.inc, c.movesToGo));
    EXPECT_EQ(b.optimumMs, c.optimum) << c.what;
    EXPECT_EQ(b.maximumMs, c.maximum) << c.what;
  }
}

// The capped share keeps the budget monotone: more clock or more
// increment never buys less time.
TEST(TimeBudget, MoreClockOrIncrementNeverBuysLess) {
  for (const std::int32_t movesToGo : {0, 10}) {
    for (std::int64_t inc = 0; inc <= 200; inc += 5) {
      TimeBudget previous{0, 0};
      for (std::int64_t clock = 0; clock <= 2500; ++clock) {
        const TimeBudget b = computeTimeBudget(White, 20, clockLimits(clock, inc, movesToGo));
        const TimeBudget more = computeTimeBudget(White, 20, clockLimits(clock, inc + 5, movesToGo));
        ASSERT_GE(b.optimumMs, previous.optimumMs) << clock << "+" << inc;
        ASSERT_GE(b.maximumMs, previous.maximumMs) << clock << "+" << inc;
        ASSERT_GE(more.optimumMs, b.optimumMs) << clock << "+" << inc;
        ASSERT_GE(more.maximumMs, b.maximumMs) << clock << "+" << inc;
        previous = b;
      }
    }
  }
}

// The worst case of a game: every move runs to the hard limit and loses a
// further 5 ms on the way. With an increment the clock still settles well
// clear of the overhead (two overheads and two increments); without one a
// 200-ply game ends with time left.
TEST(TimeBudget, HardLimitEveryMoveKeepsTheClock) {
  struct Case {
    const char* what;
    std::int64_t start, inc, floor;
  };
  const Case cases[] = {
      {"1+0.01", 1000, 10, 2 * 50 + 2 * 10},
      {"3+0.02", 3000, 20, 2 * 50 + 2 * 20},
      {"5+0.05", 5000, 50, 2 * 50 + 2 * 50},
      {"1+0", 1000, 0, 50},
      {"10+0", 10000, 0, 50},
  };
  for (const Case& c : cases) {
    std::int64_t clock = c.start;
    std::int64_t lowest = clock;
    for (int move = 1; move <= 100; ++move) {
      clock -= computeTimeBudget(White, move, clockLimits(clock, c.inc)).maximumMs + 5;
      lowest = std::min(lowest, clock);
      clock += c.inc;
    }
    EXPECT_GE(lowest, c.floor) << c.what;
  }
}

// The shape goes after the start time; a bool in the start time's place
// (the infinite flag, where it used to go) does not compile, so it cannot
// start a search at time 0 or 1.
template <typename... Args>
constexpr bool startAccepts = requires(SearchControl& c, Args... args) {
  c.start(TimeBudget{}, 0, args...);
};
static_assert(!startAccepts<bool>);
static_assert(!startAccepts<bool, std::int64_t>);
static_assert(startAccepts<std::int64_t>);
static_assert(startAccepts<std::int64_t, SearchShape>);

// The stop rules ask control_, a search of 1000 ms optimum and 4000 ms hard
// limit unless a test sets it up otherwise; the strength limits and the
// thread's state are put back.
class StopRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = gStrengthLimits;
    fresh();
  }
  void TearDown() override {
    gStrengthLimits = saved_;
    tSearch.resetAsNewThread();
  }

  void fresh() {
    gStrengthLimits = StrengthLimits{};
    limit(1000, 4000);
    tSearch.resetAsNewThread();
  }
  void limit(std::int64_t optimum, std::int64_t hard, std::uint64_t nodes = 0, bool infinite = false) {
    control_.reset();
    control_.start({optimum, hard}, nodes, monotonicNs(), {infinite});
  }
  bool early(const CompletedDepth& done, std::ostream& out, std::int64_t elapsed) {
    return checkEarlyMove(control_, tracker_, done, out, elapsed);
  }

  static CompletedDepth depth(std::int32_t d, Move move, std::int32_t score, std::int32_t margin,
                              std::size_t rootMoves = 20) {
    CompletedDepth c;
    c.depth = d;
    c.bestMove = move;
    c.bestScore = score;
    c.margin = margin;
    c.rootMoveCount = rootMoves;
    return c;
  }

  // Depths 1..n with one best move, score 50, margin 200, at 300 ms: the
  // early move's answer for each depth.
  std::vector<bool> stableRun(int n, std::ostream& out) {
    std::vector<bool> answers;
    for (int d = 1; d <= n; ++d) answers.push_back(early(depth(d, 12, 50, 200), out, 300));
    return answers;
  }

  SearchControl control_;
  EarlyMoveTracker tracker_;
  StrengthLimits saved_;
};

TEST_F(StopRulesTest, OnlyLegalMoveStopsUnlessInfiniteOrRestricted) {
  std::ostringstream out;
  EXPECT_TRUE(early(depth(1, 12, 10, -32000, 1), out, 0));
  EXPECT_EQ(out.str(), "info string early move: only legal move\n");

  std::ostringstream quiet;
  CompletedDepth restricted = depth(1, 12, 10, -32000, 1);
  restricted.hasSearchMoves = true;
  EXPECT_FALSE(early(restricted, quiet, 0));
  limit(1000, 4000, 0, true);
  EXPECT_FALSE(early(depth(1, 12, 10, -32000, 1), quiet, 0));
  limit(1000, 4000);
  tSearch.isHelperThread = true;
  DepthStopRules helper;
  EXPECT_FALSE(stopAfterDepth(control_, helper, depth(1, 12, 10, -32000, 1), quiet, 0));
  EXPECT_EQ(quiet.str(), "");
}

TEST_F(StopRulesTest, StableClearMoveNeedsDepthEight) {
  std::ostringstream out;
  const std::vector<bool> answers = stableRun(9, out);
  for (int d = 1; d <= 7; ++d) EXPECT_FALSE(answers[d - 1]) << "depth " << d;
  EXPECT_TRUE(answers[7]);
  EXPECT_TRUE(answers[8]);
  const std::string line = "info string early move: stable clear candidate\n";
  EXPECT_EQ(out.str(), line + line);
}

TEST_F(StopRulesTest, StableClearMoveRefusals) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    CompletedDepth last;
    std::int64_t elapsed;
  };
  const Case cases[] = {
      {"under 250 ms", [] {}, depth(8, 12, 50, 200), 249},
      {"no time limit", [this] { limit(0, 0); }, depth(8, 12, 50, 200), 300},
      {"eval noise", [] { gStrengthLimits.evalNoise = 1; }, depth(8, 12, 50, 200), 300},
      {"move noise", [] { gStrengthLimits.moveNoise = 1; }, depth(8, 12, 50, 200), 300},
      {"blunders", [] { gStrengthLimits.blunderPct = 1; }, depth(8, 12, 50, 200), 300},
      {"score spread 21", [] {}, depth(8, 12, 71, 200), 300},
      {"close alternative", [] {}, depth(8, 12, 50, 149), 300},
      {"new best move", [] {}, depth(8, 13, 50, 200), 300},
  };
  for (const Case& c : cases) {
    tracker_ = EarlyMoveTracker{};
    std::ostringstream out;
    stableRun(7, out);
    c.setUp();
    EXPECT_FALSE(early(c.last, out, c.elapsed)) << c.what;
    EXPECT_EQ(out.str(), "") << c.what;
    fresh();
  }
  // The only time limit may be the optimum or the hard limit.
  tracker_ = EarlyMoveTracker{};
  std::ostringstream out;
  limit(1000, 0);
  EXPECT_TRUE(stableRun(8, out).back());
}

TEST_F(StopRulesTest, ChangedMoveRestartsTheStableCount) {
  std::ostringstream out;
  stableRun(5, out);
  // Depth 6 switches move; depths 7..9 return to it: four in a row only at 9.
  EXPECT_FALSE(early(depth(6, 13, 50, 200), out, 300));
  EXPECT_FALSE(early(depth(7, 12, 50, 200), out, 300));
  EXPECT_FALSE(early(depth(8, 12, 50, 200), out, 300));
  EXPECT_FALSE(early(depth(9, 12, 50, 200), out, 300));
  EXPECT_TRUE(early(depth(10, 12, 50, 200), out, 300));
}

// The soft target after some earlier depths, found as the first elapsed time
// at which the rule stops (earlier depths ended just before it, so the
// iteration-time clause stays quiet).
std::int64_t softTarget(const SearchControl& control, const std::vector<CompletedDepth>& before,
                        const CompletedDepth& now) {
  for (std::int64_t t = 1; t <= control.clock.hardLimitMs + 1; ++t) {
    SoftTimeState state;
    for (const CompletedDepth& d : before) softTimeStop(control, state, d, t - 1);
    if (softTimeStop(control, state, now, t)) return t;
  }
  return -1;
}

TEST_F(StopRulesTest, SoftTargetGrowsWithTroubleAndShrinksWhenStable) {
  auto same = [](int n, std::int32_t score, std::int32_t margin) {
    std::vector<CompletedDepth> v;
    for (int d = 1; d <= n; ++d) v.push_back(depth(d, 12, score, margin));
    return v;
  };
  struct Case {
    const char* what;
    std::vector<CompletedDepth> before;
    CompletedDepth now;
    std::int64_t soft;
  };
  const Case cases[] = {
      {"steady", same(1, 0, 50), depth(2, 12, 0, 50), 1000},
      {"best move changed", same(1, 0, 50), depth(2, 13, 0, 50), 1700},
      {"score fell 30", same(1, 0, 50), depth(2, 12, -30, 50), 1360},
      {"score fell 50", same(1, 0, 50), depth(2, 12, -50, 50), 1900},
      {"score fell a lot", same(1, 0, 50), depth(2, 12, -500, 50), 2300},
      {"score rose 50", same(1, 0, 50), depth(2, 12, 50, 50), 1300},
      {"stable three", same(3, 0, 50), depth(4, 12, 0, 50), 750},
      {"stable six", same(6, 0, 50), depth(7, 12, 0, 50), 500},
      {"stable six, clear", same(6, 0, 100), depth(7, 12, 0, 100), 333},
      {"stable two, clear", same(2, 0, 100), depth(3, 12, 0, 100), 666},
  };
  for (const Case& c : cases) EXPECT_EQ(softTarget(control_, c.before, c.now), c.soft) << c.what;

  limit(10, 4000);  // never below 100 ms
  EXPECT_EQ(softTarget(control_, same(1, 0, 50), depth(2, 12, 0, 50)), 100);
  // Clamped to a shorter hard limit, and never above the hard limit. Its
  // last millisecond is taken by the iteration clause: less time is left
  // than the last depth took.
  limit(10, 60);
  EXPECT_EQ(softTarget(control_, same(1, 0, 50), depth(2, 12, 0, 50)), 59);
  limit(3000, 2000);
  EXPECT_EQ(softTarget(control_, same(1, 0, 50), depth(2, 13, -500, 50)), 1999);
}

TEST_F(StopRulesTest, SoftRuleNeedsHardLimitAndSecondDepthAndWatchesIterationTime) {
  SoftTimeState state;
  EXPECT_FALSE(softTimeStop(control_, state, depth(1, 12, 0, 50), 3999));  // depth 1 never
  EXPECT_EQ(state.previousBestMove, 12);
  EXPECT_EQ(state.previousDepthEndMs, 3999);

  limit(1000, 0);
  SoftTimeState unlimited;
  softTimeStop(control_, unlimited, depth(1, 12, 0, 50), 10);
  EXPECT_FALSE(softTimeStop(control_, unlimited, depth(2, 12, 0, 50), 1000000));

  // Past half the target, a depth that took longer than half the time left
  // would not finish the next one in time.
  limit(1000, 2000);
  SoftTimeState slow;
  softTimeStop(control_, slow, depth(1, 12, 0, 50), 10);
  EXPECT_TRUE(softTimeStop(control_, slow, depth(2, 12, 0, 50), 800));  // 790 > (2000 - 800) / 2
  SoftTimeState quick;
  softTimeStop(control_, quick, depth(1, 12, 0, 50), 700);
  EXPECT_FALSE(softTimeStop(control_, quick, depth(2, 12, 0, 50), 800));
}

TEST_F(StopRulesTest, StopOrderAfterADepth) {
  DepthStopRules rules;
  std::ostringstream out;
  // A mate ends the deepening before the only-move message.
  EXPECT_TRUE(stopAfterDepth(control_, rules, depth(1, 12, 30995, -32000, 1), out, 0));
  EXPECT_EQ(out.str(), "");
  limit(1000, 4000, 0, true);
  EXPECT_FALSE(stopAfterDepth(control_, rules, depth(1, 12, -30995, 50), out, 0));
  // The early move comes before the node limit.
  limit(1000, 4000, 100);
  control_.nodeCount.store(100);
  EXPECT_TRUE(stopAfterDepth(control_, rules, depth(1, 12, 10, -32000, 1), out, 0));
  EXPECT_EQ(out.str(), "info string early move: only legal move\n");
  EXPECT_TRUE(stopAfterDepth(control_, rules, depth(1, 12, 10, 50), out, 0));
  control_.nodeCount.store(99);
  EXPECT_FALSE(stopAfterDepth(control_, rules, depth(1, 12, 10, 50), out, 0));
  limit(1000, 4000);

  // Helpers skip the soft rule but keep the hard limit.
  DepthStopRules mainRules, helperRules;
  stopAfterDepth(control_, mainRules, depth(1, 12, 0, 50), out, 10);
  EXPECT_TRUE(stopAfterDepth(control_, mainRules, depth(2, 12, 0, 50), out, 1500));
  tSearch.isHelperThread = true;
  stopAfterDepth(control_, helperRules, depth(1, 12, 0, 50), out, 10);
  EXPECT_FALSE(stopAfterDepth(control_, helperRules, depth(2, 12, 0, 50), out, 1500));
  EXPECT_TRUE(stopAfterDepth(control_, helperRules, depth(3, 12, 0, 50), out, 4000));
}

}  // namespace

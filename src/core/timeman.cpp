#include "core/timeman.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ostream>

#include "core/output.h"
#include "core/searchtypes.h"
#include "core/threadstate.h"

namespace {

constexpr std::int32_t kEarlyMoveMinDepth = 8;
constexpr std::int64_t kEarlyMoveMinMs = 250;
constexpr std::int32_t kEarlyMoveStableDepths = 4;
constexpr std::int32_t kEarlyMoveScoreSpread = 20;
constexpr std::int32_t kEarlyMoveMinMargin = 150;

constexpr std::int64_t kSoftStableDiff = 20;
constexpr std::int64_t kSoftSwingDiff = 34;
constexpr std::int64_t kSoftMinMs = 100;

// Moves to go assumed without a count, and the most a count is taken as.
constexpr std::int64_t kDefaultMovesToGo = 30;
constexpr std::int64_t kMaxMovesToGo = 60;
// Before move 5 of the game the clock is spent sparingly.
constexpr std::int32_t kOpeningMoves = 5;
constexpr std::int64_t kOpeningOptimumMs = 1500;
constexpr std::int64_t kOpeningMaximumMs = 3000;

// The part of the optimum the increment pays: three quarters of it, but of
// no more than the clock's own share a move. A clock shorter than the
// increments of the moves to go cannot carry the stretch the soft floor and
// the hard limit (four optima) give that share, about three increments a
// move, and would drain to the flag; capped, the share falls with the clock,
// so the clock settles well clear of the overhead. A larger increment still
// never buys less.
std::int64_t incrementShare(std::int64_t clockAfterOverhead, std::int64_t inc, std::int64_t movesToGo) {
  return 3 * std::min(inc, clockAfterOverhead / movesToGo) / 4;
}

}  // namespace

TimeBudget computeTimeBudget(std::int32_t sideToMove, std::int32_t fullmoveNumber, const SearchLimits& limits) {
  if (limits.infinite) return {0, 0};
  const std::int64_t ovh = std::clamp<std::int64_t>(limits.moveOverheadMs, 0, kMaxMoveOverheadMs);

  if (limits.moveTimeMs >= 1) {
    const std::int64_t maximum = std::max<std::int64_t>(std::min(limits.moveTimeMs, kClockCapMs) - ovh, 1);
    return {std::max<std::int64_t>(3 * maximum / 5, 1), maximum};
  }

  const std::int64_t clock = sideToMove == White ? limits.wtime : limits.btime;
  if (clock >= 0) {
    const std::int64_t t = std::min(clock, kClockCapMs);
    if (t <= ovh) return {1, 1, 0};
    const std::int64_t u = t - ovh;
    const std::int64_t inc = std::clamp<std::int64_t>(sideToMove == White ? limits.winc : limits.binc, 0, kClockCapMs);
    const std::int64_t mtg =
        limits.movesToGo <= 0 ? kDefaultMovesToGo : std::min<std::int64_t>(limits.movesToGo, kMaxMovesToGo);
    const std::int64_t base =
        std::max<std::int64_t>(std::max<std::int64_t>(t - ovh * mtg, 1) / mtg + incrementShare(u, inc, mtg), 1);
    std::int64_t optimum = std::min(std::max<std::int64_t>(mtg == 1 ? 3 * u / 4 : u / 3, 1), base);
    if (fullmoveNumber < kOpeningMoves) optimum = std::min(optimum, kOpeningOptimumMs);
    std::int64_t maximum = std::min(mtg == 1 ? 9 * u / 10 : u / 2, 4 * optimum);
    if (fullmoveNumber < kOpeningMoves) maximum = std::min(maximum, kOpeningMaximumMs);
    maximum = std::max<std::int64_t>(maximum, 1);
    return {std::min(optimum, maximum), maximum, std::min(kFirstDepthGraceMs, u / 4)};
  }

  if (limits.defaultTimeMs >= 1) {
    const std::int64_t maximum = std::max<std::int64_t>(limits.defaultTimeMs - ovh, 1);
    return {std::max<std::int64_t>(2 * maximum / 5, 1), maximum};
  }
  return {0, 0};
}

std::int64_t monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SearchControl::reset() {
  stopFlag.store(false);
  firstDepthDone.store(false);
  stopRequest.store(false);
  clock = SearchClock{};
  shape = SearchShape{};
  nodeCount.store(0);
  std::lock_guard<std::mutex> lock(helperMutex_);
  helperDepth_ = HelperDepth{};
}

void SearchControl::start(const TimeBudget& budget, std::uint64_t nodeLimit, std::int64_t startNs,
                          SearchShape searchShape) {
  clock = SearchClock{nodeLimit, startNs, budget.optimumMs, budget.maximumMs, budget.firstDepthGraceMs};
  shape = searchShape;
}

std::int64_t SearchControl::elapsedMs() const { return (monotonicNs() - clock.startNs) / 1000000; }

void SearchControl::offerHelperDepth(const HelperDepth& done) {
  std::lock_guard<std::mutex> lock(helperMutex_);
  if (done.depth > helperDepth_.depth) helperDepth_ = done;
}

HelperDepth SearchControl::helperDepth() const {
  std::lock_guard<std::mutex> lock(helperMutex_);
  return helperDepth_;
}

SearchControl::Values SearchControl::values() const {
  return {stopFlag.load(), stopRequest.load(), firstDepthDone.load(), clock, shape, nodeCount.load(), helperDepth()};
}

bool checkEarlyMove(const SearchControl& control, EarlyMoveTracker& tracker, const CompletedDepth& done,
                    std::ostream& out, std::int64_t elapsed) {
  if (control.shape.infinite) return false;
  if (done.rootMoveCount == 1 && !done.hasSearchMoves) {
    writeSearchLines(out, "info string early move: only legal move\n");
    return true;
  }

  // Updated before the tests below, so a changed best move restarts the count.
  std::int32_t k = 0;
  if (done.bestMove == tracker.bestMove) {
    k = tracker.stableCount;
  } else {
    tracker.bestMove = done.bestMove;
  }
  tracker.stableCount = k + 1;
  tracker.score[k % 4] = done.bestScore;
  tracker.margin[k % 4] = done.margin;

  const SearchClock& clock = control.clock;
  if (clock.optimumMs <= 0 && clock.hardLimitMs <= 0) return false;
  if (gStrengthLimits.evalNoise != 0 || gStrengthLimits.moveNoise != 0 || gStrengthLimits.blunderPct != 0) return false;
  if (done.depth < kEarlyMoveMinDepth || elapsed < kEarlyMoveMinMs) return false;
  if (tracker.stableCount < kEarlyMoveStableDepths) return false;
  const auto [lowScore, highScore] = std::minmax_element(tracker.score, tracker.score + 4);
  if (*highScore - *lowScore > kEarlyMoveScoreSpread) return false;
  if (*std::min_element(tracker.margin, tracker.margin + 4) < kEarlyMoveMinMargin) return false;

  writeSearchLines(out, "info string early move: stable clear candidate\n");
  return true;
}

bool softTimeStop(const SearchControl& control, SoftTimeState& state, const CompletedDepth& done,
                  std::int64_t elapsed) {
  const std::int64_t optimumMs = control.clock.optimumMs;
  const std::int64_t hardLimitMs = control.clock.hardLimitMs;
  const std::int64_t iterationMs = std::max<std::int64_t>(elapsed - state.previousDepthEndMs, 1);
  const Move previous = state.previousBestMove;
  const std::int64_t diff = previous != 0 ? static_cast<std::int64_t>(state.previousScore) - done.bestScore : 0;
  const bool changed = previous != 0 && previous != done.bestMove;
  const bool same = previous != 0 && previous == done.bestMove;
  state.stableCount = std::llabs(diff) <= kSoftStableDiff && same ? state.stableCount + 1 : 0;

  bool stop = false;
  if (done.depth >= 2 && hardLimitMs >= 1) {
    // Per mille of the optimum: a falling score and a new best move earn
    // time, a stable one gives it back.
    std::int64_t f = std::min<std::int64_t>(12 * std::max<std::int64_t>(diff, 0), 1000) + (changed ? 1700 : 1000);
    if (std::llabs(diff) > kSoftSwingDiff) f += 300;
    if (!changed && state.stableCount >= 3) f = f * 3 / 4;
    if (state.stableCount >= 6) f = f * 2 / 3;
    if (done.margin >= 100 && state.stableCount >= 2) f = f * 2 / 3;
    const std::int64_t soft = std::clamp(optimumMs * f / 1000, std::min(hardLimitMs, kSoftMinMs), hardLimitMs);
    stop = elapsed >= soft || (elapsed >= soft / 2 && iterationMs > (hardLimitMs - elapsed) / 2);
  }

  state.previousDepthEndMs = elapsed;
  state.previousScore = done.bestScore;
  state.previousBestMove = done.bestMove;
  return stop;
}

bool stopAfterDepth(const SearchControl& control, DepthStopRules& rules, const CompletedDepth& done, std::ostream& out,
                    std::int64_t elapsed) {
  const SearchClock& clock = control.clock;
  const auto nodesDone = [&] {
    return clock.nodeLimit != 0 && control.nodeCount.load(std::memory_order_relaxed) >= clock.nodeLimit;
  };
  const bool hardDue = clock.hardLimitMs >= 1 && elapsed >= clock.hardLimitMs;
  if (std::abs(done.bestScore) >= kMateBound && !control.shape.infinite) return true;
  // A helper keeps to the limits; when to play early and the soft time are
  // the main thread's to judge.
  if (tSearch.isHelperThread) return nodesDone() || hardDue;
  return checkEarlyMove(control, rules.tracker, done, out, elapsed) || nodesDone() ||
         softTimeStop(control, rules.soft, done, elapsed) || hardDue;
}

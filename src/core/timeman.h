// How long a search may think: the time budget set at the start, the record
// of one search's clock, limits, shape, stop flags and node count, and the
// rules the root search applies after every completed depth (mate, early
// move, node limit, soft time, hard time). The hard limit inside a depth is
// the node tick's (search.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <mutex>

#include "core/searchtypes.h"
#include "core/types.h"

// {0, 0} means no time limit.
struct TimeBudget {
  std::int64_t optimumMs = 0;  // soft target
  std::int64_t maximumMs = 0;  // hard limit
  // How long the hard limit waits for a first completed depth, so that the
  // move played is a searched one. On the side to move's clock the flag may
  // fall, so there it is at most a quarter of the clock after the overhead:
  // a clock down to its last milliseconds ends the first depth at the hard
  // limit, a longer one still answers well within it.
  std::int64_t firstDepthGraceMs = kFirstDepthGraceMs;
};

// Clocks and move times are capped here before any arithmetic.
constexpr std::int64_t kClockCapMs = (std::int64_t{1} << 49) - 1;
constexpr std::int64_t kMaxMoveOverheadMs = 5000;

// The think time of a go that ends by nothing else (no depth, node count,
// mate, move time or clock): the default time, longer with Adaptive on.
constexpr std::int32_t kDefaultThinkMs = 5000;
constexpr std::int32_t kAdaptiveDefaultThinkMs = 10000;

// Pure function of its arguments; 64-bit throughout.
TimeBudget computeTimeBudget(std::int32_t sideToMove, std::int32_t fullmoveNumber, const SearchLimits& limits);

std::int64_t monotonicNs();

// The clock and limits of one search, plain values set as a whole.
struct SearchClock {
  std::uint64_t nodeLimit = 0;  // 0 = none
  std::int64_t startNs = 0;     // monotonic clock at the start
  std::int64_t optimumMs = 0;
  std::int64_t hardLimitMs = 0;                         // <= 0 = none
  std::int64_t firstDepthGraceMs = kFirstDepthGraceMs;  // TimeBudget::firstDepthGraceMs

  bool operator==(const SearchClock&) const = default;
};

// What kind of search runs, beside its clock.
struct SearchShape {
  bool infinite = false;   // ends only on a stop from outside
  bool multiLine = false;  // the main thread searches several lines (MultiPV)

  bool operator==(const SearchShape&) const = default;
};

// The deepest depth a helper thread completed, with its line.
struct HelperDepth {
  std::int32_t depth = 0;  // 0 = none yet
  std::int32_t selDepth = 0;
  PvLine line;

  bool operator==(const HelperDepth&) const = default;
};

// Everything one search sets up and its threads share: the stop flags, the
// clock and limits, the shape, the node count, and the deepest line of the
// helpers. Set up by start() once per search, put back whole by reset(); the
// search only asks it. The stop flag is read at every node by every thread
// and the node counter written by all of them: each gets a cache line of its
// own.
struct SearchControl {
  alignas(64) std::atomic<bool> stopFlag{false};
  // A stop from outside; the search itself turns it into stopFlag.
  std::atomic<bool> stopRequest{false};
  // A depth that ends the first depth's grace is done: there is a searched
  // line to play (which depths count: reportCompletedDepth).
  std::atomic<bool> firstDepthDone{false};
  SearchClock clock;
  SearchShape shape;
  alignas(64) std::atomic<std::uint64_t> nodeCount{0};

  SearchControl() = default;
  // Already started, for asking the stop rules without a search.
  explicit SearchControl(const TimeBudget& budget, std::uint64_t nodeLimit = 0, SearchShape searchShape = {}) {
    start(budget, nodeLimit, monotonicNs(), searchShape);
  }

  // Every field as in a new record.
  void reset();
  // The clock and limits of a search that began at startNs, and its shape.
  void start(const TimeBudget& budget, std::uint64_t nodeLimit, std::int64_t startNs = monotonicNs(),
             SearchShape searchShape = {});
  // A bool where the start time goes would pass for a start time of 0 or 1:
  // the shape is a SearchShape after the start time.
  template <typename... Rest>
  void start(const TimeBudget&, std::uint64_t, bool, Rest...) = delete;
  // Milliseconds since the start, truncated.
  std::int64_t elapsedMs() const;

  // A helper completed a depth; kept when it is deeper than the one held.
  void offerHelperDepth(const HelperDepth& done);
  // The deepest depth a helper completed so far (depth 0 when none did).
  HelperDepth helperDepth() const;

  // A copy of every field, to compare records.
  struct Values {
    bool stopFlag, stopRequest, firstDepthDone;
    SearchClock clock;
    SearchShape shape;
    std::uint64_t nodeCount;
    HelperDepth helperDepth;
    bool operator==(const Values&) const = default;
  };
  Values values() const;

 private:
  mutable std::mutex helperMutex_;
  HelperDepth helperDepth_;
};

// Kept by the main search thread for one search, all zero at its start.
struct EarlyMoveTracker {
  Move bestMove = 0;
  std::int32_t stableCount = 0;  // completed depths in a row with bestMove
  std::int32_t score[4] = {};    // ring of the last four best scores
  std::int32_t margin[4] = {};   // ring of their margins
};

// State of the soft time rule for one search, all zero at its start.
struct SoftTimeState {
  Move previousBestMove = 0;
  std::int32_t previousScore = 0;
  std::int32_t stableCount = 0;  // same move, score change at most 20
  std::int64_t previousDepthEndMs = 0;
};

// What the stop rules see of the root after a completed depth. The margin is
// the best score minus the best other root move's score (-32000 without
// one), or in MultiPV the first line's score minus the second's (32000 with
// one line).
struct CompletedDepth {
  std::int32_t depth = 0;
  Move bestMove = 0;
  std::int32_t bestScore = 0;
  std::int32_t margin = 0;
  std::size_t rootMoveCount = 0;
  bool hasSearchMoves = false;
};

// Early move, the main thread's: true means stop deepening and play the
// current best move. Writes its reason as an "info string" line on `out`
// under gOutputMutex.
bool checkEarlyMove(const SearchControl& control, EarlyMoveTracker& tracker, const CompletedDepth& done,
                    std::ostream& out, std::int64_t elapsed);

// Soft time rule of the main thread; always records this depth in `state`.
bool softTimeStop(const SearchControl& control, SoftTimeState& state, const CompletedDepth& done, std::int64_t elapsed);

struct DepthStopRules {
  EarlyMoveTracker tracker;
  SoftTimeState soft;
};

// The whole decision after a completed depth, in order: mate score (unless
// infinite), early move (main thread only), node limit, soft time (main
// thread only), hard time.
bool stopAfterDepth(const SearchControl& control, DepthStopRules& rules, const CompletedDepth& done, std::ostream& out,
                    std::int64_t elapsed);

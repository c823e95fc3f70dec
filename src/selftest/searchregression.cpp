// The search regression sub-suite: pruning guards, time budget and stop
// rules, opening variety, quiescence, ordering and history, root
// restrictions, aspiration windows, principal variations and repetitions.
#include "selftest/searchregression.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/alphabeta.h"
#include "core/board.h"
#include "core/eval.h"
#include "core/movepick.h"
#include "core/quiescence.h"
#include "core/search.h"
#include "core/searchnode.h"
#include "core/see.h"
#include "core/settingsscope.h"
#include "core/thread.h"
#include "core/threadstate.h"
#include "core/timeman.h"
#include "core/tt.h"
#include "play/openingvar.h"
#include "selftest/report.h"
#include "selftest/searchchecks.h"

namespace {

// Throws instead of returning a half-set position, so a mistyped FEN in a check shows up with the
// parser's message rather than as a wrong engine result.
Position fenPosition(const char* fen) {
  Position pos;
  pos.clear();
  std::string error;
  if (!pos.setFromFen(fen, &error)) throw std::runtime_error("bad fen " + std::string(fen) + ": " + error);
  return pos;
}

Position startPosition() { return fenPosition(kStartFen); }

// parseMove gives 0 for a text that matches no legal move; turning that into an exception keeps
// the null move out of searchmoves lists, scoring calls and applyMove.
Move legalMove(const Position& pos, const char* uci) {
  const Move move = pos.parseMove(uci);
  if (move == 0) throw std::runtime_error(std::string("illegal move ") + uci);
  return move;
}

// The absolute value accepts mates for either side, so a caller that cares who mates has to test
// the sign itself.
bool isMateScore(int score) { return std::abs(score) >= kMateBound; }

// Searches that share positions would otherwise read scores and ordering data left by an earlier
// check, and their results would depend on the order of the suite.
void resetTables() {
  gTranspositionTable.clear();
  resetSearchTables();
}

// Replaces the whole history with this one key. The checks that call quiescence or alphaBeta
// directly bypass searchPosition, so they must set the history themselves or repetition tests
// would see keys of an earlier position.
void setKeyHistory(const Position& pos) { tSearch.keyHistory().assign(1, pos.key); }

SearchLimits standardLimits(int depth) {
  SearchLimits limits;
  limits.depth = depth;
  return limits;
}

// The text the search prints goes to a local stream that is thrown away, which keeps it out of the
// report.
SearchResult search(const Position& pos, const SearchLimits& limits) {
  std::ostringstream dropped;
  return searchPosition(pos, limits, {}, dropped);
}

// Each move names a legal move of the position reached so far, through its
// text, and is played.
bool pvReplays(Position pos, Move first, const std::vector<Move>& pv) {
  // An empty variation counts as a failure, so a search that returns a best move without a line
  // does not pass.
  if (pv.empty() || pv.front() != first) return false;
  for (const Move move : pv) {
    const std::string text = moveToUci(move);
    bool ok = false;
    const Move read = parseUciMoveText(text, &ok);
    // The text must read back both on its own and against the current position, and the latter
    // must give the identical move value, including whatever the encoding holds beyond the two
    // squares. The position is a by-value copy, so the caller's board stays as it was.
    if (!ok || read == 0 || pos.parseMove(text) != move) return false;
    pos.applyMove(move);
  }
  return true;
}

// --- Time budget -----------------------------------------------------------

constexpr std::int64_t kBudgetOverheadMs = 50;
constexpr std::int32_t kMidgameMove = 20;

// Black's first reply, with the clocks set to 0 as every unnamed field.
SearchLimits firstReplyLimits() {
  // A zero clock means no time left, not no clock; checks that want the clock to be absent set it
  // to -1 afterwards.
  SearchLimits limits;
  limits.moveOverheadMs = static_cast<std::int32_t>(kBudgetOverheadMs);
  limits.wtime = 0;
  limits.btime = 0;
  return limits;
}

TimeBudget firstReplyBudget(const SearchLimits& limits) {
  const Position pos = fenPosition("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  return computeTimeBudget(pos.sideToMove, pos.fullmoveNumber, limits);
}

// Fills in the clock and increment of the given side and leaves the other side's at their
// defaults, so a budget computed from the wrong side's fields does not pass unnoticed.
TimeBudget sideBudget(int side, std::int64_t clock, std::int64_t increment, std::int32_t movesToGo) {
  SearchLimits limits;
  limits.moveOverheadMs = static_cast<std::int32_t>(kBudgetOverheadMs);
  (side == White ? limits.wtime : limits.btime) = clock;
  (side == White ? limits.winc : limits.binc) = increment;
  limits.movesToGo = movesToGo;
  return computeTimeBudget(side, kMidgameMove, limits);
}

// Walks the increments in ascending order and compares each budget with the one before, so both
// optimum and maximum must be non-decreasing. Equal neighbours are accepted, since the clock may
// already limit the budget.
bool incrementNeverLowersBudget() {
  const std::int64_t increments[] = {0, 100, 500, 1000, 2000, 5000, 60000, 3600000};
  for (const int side : {White, Black}) {
    for (const std::int32_t movesToGo : {0, 1, 10}) {
      TimeBudget previous{0, 0};
      for (const std::int64_t inc : increments) {
        const TimeBudget b = sideBudget(side, 60000, inc, movesToGo);
        if (b.optimumMs < previous.optimumMs || b.maximumMs < previous.maximumMs) return false;
        previous = b;
      }
    }
    // The loop above would also pass if the increment were ignored, so this demands a strict gain:
    // with 60 s left and no move count, 2 s of increment must raise the optimum.
    if (sideBudget(side, 60000, 2000, 0).optimumMs <= sideBudget(side, 60000, 0, 0).optimumMs) return false;
  }
  return true;
}

// Compares one move to go with two moves to go and with no move count (0); the last move must get
// a strictly larger optimum than both.
bool lastMoveSpendsMoreWithinClock() {
  const std::int64_t clocks[] = {500, 10000, 60000, 600000};
  for (const std::int64_t clock : clocks) {
    const TimeBudget last = sideBudget(White, clock, 0, 1);
    if (last.optimumMs <= sideBudget(White, clock, 0, 2).optimumMs) return false;
    if (last.optimumMs <= sideBudget(White, clock, 0, 0).optimumMs) return false;
    for (const std::int64_t inc : {std::int64_t{0}, std::int64_t{2000}, kClockCapMs}) {
      // The bound is strict: with a 500 ms clock and 50 ms overhead the maximum may be at most 449
      // ms, even when the increment is as large as the cap.
      if (sideBudget(White, clock, inc, 1).maximumMs >= clock - kBudgetOverheadMs) return false;
    }
  }
  return true;
}

// The hard limit is bounded by the clock alone. With 1000 ms on the clock 950 remain after
// overhead, so the maximum may be 475 ms in general and 855 ms on the last move before the
// control, whatever the increment.
bool hardLimitIgnoresIncrement() {
  const std::int64_t clocks[] = {100, 1000, 10000, 60000};
  const std::int64_t increments[] = {0, 1000, 30000, 1000000, kClockCapMs};
  for (const std::int64_t clock : clocks) {
    const std::int64_t left = clock - kBudgetOverheadMs;
    for (const std::int64_t inc : increments) {
      for (const std::int32_t movesToGo : {0, 2, 30, 60}) {
        if (sideBudget(White, clock, inc, movesToGo).maximumMs > left / 2) return false;
      }
      if (sideBudget(White, clock, inc, 1).maximumMs > 9 * left / 10) return false;
    }
  }
  return true;
}

bool sameBudget(const TimeBudget& a, const TimeBudget& b) {
  return a.optimumMs == b.optimumMs && a.maximumMs == b.maximumMs;
}

// At least 1 ms must be allotted, because a budget of 0 stands for no timer at all, as the
// infinite analysis check shows.
bool saneBudget(const TimeBudget& b) {
  return b.optimumMs >= 1 && b.optimumMs <= b.maximumMs && b.maximumMs <= kClockCapMs;
}

// Values beyond the cap behave exactly like the cap, so no product can wrap.
bool hugeClocksAreCapped() {
  // The largest 64-bit value would overflow in nearly any multiplication or addition, so equality
  // with the capped budget shows that the cap is applied before the arithmetic.
  constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
  for (const std::int32_t movesToGo : {0, 1, 60}) {
    for (const std::int64_t inc : {std::int64_t{0}, kHuge}) {
      const TimeBudget huge = sideBudget(White, kHuge, inc, movesToGo);
      const TimeBudget capped = sideBudget(White, kClockCapMs, std::min(inc, kClockCapMs), movesToGo);
      if (!saneBudget(huge) || !sameBudget(huge, capped)) return false;
    }
  }
  // A fixed move time is a separate input that sideBudget never sets, so its cap is checked
  // through computeTimeBudget directly.
  SearchLimits limits;
  limits.moveTimeMs = kHuge;
  const TimeBudget huge = computeTimeBudget(White, kMidgameMove, limits);
  limits.moveTimeMs = kClockCapMs;
  return saneBudget(huge) && sameBudget(huge, computeTimeBudget(White, kMidgameMove, limits));
}

// --- Soft time rule --------------------------------------------------------

constexpr Move kMoveA = makeMove(12, 28);  // e2e4
// Squares count from a1 = 0 along the ranks, so d2 is 8 * 1 + 3 = 11 and d4 is 8 * 3 + 3 = 27.
constexpr Move kMoveB = makeMove(11, 27);  // d2d4

SoftTimeState previousDepth(Move move, int score, int stableCount) {
  SoftTimeState state;
  state.previousBestMove = move;
  state.previousScore = score;
  state.stableCount = stableCount;
  return state;
}

// Twenty root moves is the count in the start position, so the described depth never looks like
// one with a single forced reply.
CompletedDepth depthResult(int depth, Move move, int score, int margin) {
  CompletedDepth done;
  done.depth = depth;
  done.bestMove = move;
  done.bestScore = score;
  done.margin = margin;
  done.rootMoveCount = 20;
  return done;
}

// The first elapsed time at which the soft rule stops after this depth, the
// depth itself taking 1 ms so that only the soft target decides (it stops
// at the latest one ms before the hard limit).
std::int64_t softTarget(const SearchControl& control, const SoftTimeState& state, const CompletedDepth& done) {
  // Binary search over 1 to hardLimitMs - 1. It relies on the rule being monotone: once it stops
  // at some time it also stops at later ones. With a 5000 ms limit the first probe is 2500; a stop
  // there moves hi to 2500, otherwise lo becomes 2501. If no probe stops, the result is 4999.
  std::int64_t lo = 1;
  std::int64_t hi = control.clock.hardLimitMs - 1;
  while (lo < hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    SoftTimeState probe = state;
    // The end of the previous depth moves along with the probe, so the depth just finished lasts 1
    // ms at each probed time and a forecast of the next depth's cost has next to no influence.
    probe.previousDepthEndMs = mid - 1;
    if (softTimeStop(control, probe, done, mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// Varies one input at a time around a steady result at optimum 1000 and hard limit 5000. The
// changed and dropped cases start from a stable count of 5 yet must end above the count 0 case, so
// a new move or a falling score has to outweigh earlier stability. Strict comparisons also fail
// when two targets both run into the end of the search range.
bool softTargetFollowsStability() {
  const SearchControl control({1000, 5000});
  const std::int64_t steady = softTarget(control, previousDepth(kMoveA, 50, 0), depthResult(10, kMoveA, 50, 0));
  const std::int64_t stable = softTarget(control, previousDepth(kMoveA, 50, 5), depthResult(10, kMoveA, 50, 0));
  const std::int64_t clear = softTarget(control, previousDepth(kMoveA, 50, 5), depthResult(10, kMoveA, 50, 200));
  const std::int64_t changed = softTarget(control, previousDepth(kMoveA, 50, 5), depthResult(10, kMoveB, 50, 0));
  const std::int64_t dropped = softTarget(control, previousDepth(kMoveA, 50, 5), depthResult(10, kMoveA, 10, 0));
  const std::int64_t collapsed = softTarget(control, previousDepth(kMoveA, 50, 5), depthResult(10, kMoveA, -150, 0));
  return clear < stable && stable < steady && steady < changed && steady < dropped && dropped < collapsed;
}

// At an elapsed time equal to the hard limit the rule must stop for every listed combination,
// including an optimum of 20000 ms against a limit of 5000 and a score that falls from 50 to
// -1000.
bool softTargetWithinHardLimit() {
  constexpr std::int64_t kHard = 5000;
  for (const std::int64_t optimum : {kHard / 2, kHard, 4 * kHard}) {
    const SearchControl control({optimum, kHard});
    for (const Move now : {kMoveA, kMoveB}) {
      for (const int score : {50, 20, 0, -50, -1000}) {
        SoftTimeState state = previousDepth(kMoveA, 50, 0);
        state.previousDepthEndMs = kHard - 1;
        if (!softTimeStop(control, state, depthResult(10, now, score, 0), kHard)) return false;
      }
    }
  }
  return true;
}

// --- Early move ------------------------------------------------------------

struct DepthSample {
  Move move;
  int score;
  int margin;
};

// The depth (from 1) at which the early-move rule first fires over these
// completed depths of a timed search, 0 when it never does.
int earlyMoveDepth(const std::vector<DepthSample>& depths) {
  const SearchControl control({1000, 4000});
  EarlyMoveTracker tracker;
  std::ostringstream dropped;
  for (std::size_t i = 0; i < depths.size(); ++i) {
    const int depth = static_cast<int>(i) + 1;
    const DepthSample& s = depths[i];
    if (checkEarlyMove(control, tracker, depthResult(depth, s.move, s.score, s.margin), dropped, 1000)) return depth;
  }
  return 0;
}

std::vector<DepthSample> steadyDepths(int count, int margin) {
  return std::vector<DepthSample>(static_cast<std::size_t>(count), DepthSample{kMoveA, 40, margin});
}

// Pins the thresholds with depth numbers. Twelve steady depths fire at 8. Switching the move at
// index 6, which is depth 7, delays this to 10, the fourth depth with the new move.
bool earlyMoveNeedsStableScoreAndMove() {
  if (earlyMoveDepth(steadyDepths(12, 200)) != 8) return false;

  std::vector<DepthSample> switched = steadyDepths(12, 200);
  for (std::size_t i = 6; i < switched.size(); ++i) switched[i].move = kMoveB;
  if (earlyMoveDepth(switched) != 10) return false;

  std::vector<DepthSample> swinging = steadyDepths(12, 200);
  // Even indices score 61 against 40 at the odd ones, a swing of 21 that must never fire; the
  // second loop lowers it to 60, and a swing of exactly 20 must still fire at depth 8.
  for (std::size_t i = 0; i < swinging.size(); i += 2) swinging[i].score = 61;
  if (earlyMoveDepth(swinging) != 0) return false;

  for (std::size_t i = 0; i < swinging.size(); i += 2) swinging[i].score = 60;
  return earlyMoveDepth(swinging) == 8;
}

// The margin threshold is inclusive: 149 never fires and 150 fires at depth 8. A single margin of
// 149 at index 5, depth 6, must restart the count, so depths 7 to 10 are needed before it fires.
bool closeAlternativesKeepSearching() {
  if (earlyMoveDepth(steadyDepths(12, 149)) != 0) return false;
  if (earlyMoveDepth(steadyDepths(12, 150)) != 8) return false;
  std::vector<DepthSample> oneClose = steadyDepths(12, 400);
  oneClose[5].margin = 149;
  return earlyMoveDepth(oneClose) == 10;
}

// --- Opening variety -------------------------------------------------------

SearchResult openingBase() {
  // A result whose second line qualifies as an alternative: depth 6, four plies per line, scores 5
  // apart, and the same lines at the previous depth. The checks below each spoil some part of it.
  SearchResult result;
  result.depth = 6;
  result.lines = {pvLineFromMoves("e2e4 e7e5 g1f3 b8c6", 20), pvLineFromMoves("d2d4 d7d5 c2c4 e7e6", 15)};
  // Copied after lines is filled; a later edit of lines leaves previousLines alone, which lets a
  // check disturb one depth without the other.
  result.previousLines = result.lines;
  return result;
}

// The draw value 0.99 selects the second line when the base result is unedited, as the first
// opening check shows, so an index of 0 here is due to the edit and not to the draw.
bool openingChoiceIsBest(const std::function<void(SearchResult&)>& edit) {
  SearchResult result = openingBase();
  edit(result);
  return chooseOpeningVariation(startPosition(), result, 0.99) == 0;
}

// --- The sub-suite ---------------------------------------------------------

void pruningGuardChecks(SelfTestReport& report) {
  // This check and the next use the same board and differ only in the side to move: Black has rook
  // and bishop, White a lone rook, so the answer must depend on whose turn it is.
  report.run("active rook and bishop side keeps normal search pruning",
             [] { return !hasZugzwangRisk(fenPosition("8/8/2k5/2b5/K7/3r4/R7/8 b - - 57 87")); });
  report.run("lone rook defender receives zugzwang-safe search",
             [] { return hasZugzwangRisk(fenPosition("8/8/2k5/2b5/K7/3r4/R7/8 w - - 57 87")); });
  // With nothing but kings and pawns, having to move can itself lose ground, so pruning that
  // assumes a free move never hurts cannot be relied on.
  report.run("pawn opposition endgame disables speculative forward pruning",
             [] { return hasZugzwangRisk(fenPosition("8/8/4k3/4p3/4K3/8/8/8 w - - 0 1")); });
}

void timeBudgetChecks(SelfTestReport& report) {
  report.run("BearChess two-hour clock does not allocate minutes to 1...reply", [] {
    SearchLimits limits = firstReplyLimits();
    limits.wtime = 7380000;
    limits.btime = 7200000;
    const TimeBudget b = firstReplyBudget(limits);
    return b.optimumMs <= 1500 && b.maximumMs <= 3000;
  });
  // The maximum is 1000 - 50 = 950 ms and the optimum is 60 percent of that, 570 ms. Both clocks
  // are -1, so the move time is the only source of the budget.
  report.run("fixed one-second search retains its own time budget", [] {
    SearchLimits limits = firstReplyLimits();
    limits.moveTimeMs = 1000;
    limits.wtime = -1;
    limits.btime = -1;
    const TimeBudget b = firstReplyBudget(limits);
    return b.optimumMs == 570 && b.maximumMs == 950;
  });
  // Black is to move with 0 ms, so the maximum must be 1: a value of 0 would mean no timer.
  // White's large clock makes a mix-up of the sides visible too.
  report.run("an exhausted clock does not become an unlimited search", [] {
    SearchLimits limits = firstReplyLimits();
    limits.wtime = 7380000;
    limits.btime = 0;
    return firstReplyBudget(limits).maximumMs == 1;
  });

  // Checks 7 to 10 build on one another: a bare go, then more fields.
  SearchLimits automatic = firstReplyLimits();
  // The lambdas below capture this object by reference and it is changed after each run call, so
  // they depend on report.run executing a check before it returns. Reordering the steps changes
  // what the later checks test.
  automatic.wtime = -1;
  automatic.btime = -1;
  automatic.defaultTimeMs = 5000;
  report.run("bare go has a five-second maximum minus overhead",
             [&] { return firstReplyBudget(automatic).maximumMs == 4950; });
  automatic.defaultTimeMs = 10000;
  report.run("adaptive automatic play can use ten seconds",
             [&] { return firstReplyBudget(automatic).maximumMs == 9950; });
  // The default of 10000 ms stays set, so 3000 - 50 = 2950 shows that the explicit move time wins
  // over it.
  automatic.moveTimeMs = 3000;
  report.run("explicit three-second limit overrides automatic ten seconds",
             [&] { return firstReplyBudget(automatic).maximumMs == 2950; });
  // Both the move time and the default are still set here; the infinite flag must override them
  // and give 0, which means no limit.
  automatic.infinite = true;
  report.run("infinite analysis never acquires the automatic timer",
             [&] { return firstReplyBudget(automatic).maximumMs == 0; });

  report.run("Fischer increment increases available thinking time", incrementNeverLowersBudget);
  report.run("last move before a time control can spend more without spending the whole clock",
             lastMoveSpendsMoreWithinClock);
  report.run("increment does not buy time before the current move is completed", hardLimitIgnoresIncrement);
  report.run("huge valid clocks use overflow-safe budget arithmetic", hugeClocksAreCapped);
  report.run("stable results finish sooner while changed moves and evaluation drops earn time",
             softTargetFollowsStability);
  report.run("instability never extends the hard deadline", softTargetWithinHardLimit);
}

void openingChecks(SelfTestReport& report) {
  // The same result with two draw values must give both indices, which proves that the second line
  // is eligible and that the draw decides.
  report.run("verified near-equal opening moves can vary without an opening book", [] {
    const Position pos = startPosition();
    const SearchResult result = openingBase();
    return chooseOpeningVariation(pos, result, 0.99) == 1 && chooseOpeningVariation(pos, result, 0.0) == 0;
  });
  // The best line scores 20, so 9 makes the gap 11, while the unedited gap is 5.
  report.run("eleven-centipawn loss is outside the opening window",
             [] { return openingChoiceIsBest([](SearchResult& r) { r.lines[1].score = 9; }); });
  report.run("opening alternative must also be near-equal at the previous depth",
             [] { return openingChoiceIsBest([](SearchResult& r) { r.previousLines[1].score = 0; }); });
  report.run("shallow opening results do not qualify for random selection",
             [] { return openingChoiceIsBest([](SearchResult& r) { r.depth = 5; }); });
  report.run("short principal variations cannot qualify as safe alternatives",
             [] { return openingChoiceIsBest([](SearchResult& r) { r.lines[1].pv.resize(2); }); });
  report.run("known mates always keep the strongest move",
             [] { return openingChoiceIsBest([](SearchResult& r) { r.lines[0].score = 30997; }); });
  // In the second line the e-pawn runs to e6 and the queen takes it for nothing. Scores and the
  // previous depth still look near-equal, so the loss can only be found by looking at the moves of
  // the line.
  report.run("near-equal scores cannot admit a line that loses a pawn", [] {
    return openingChoiceIsBest([](SearchResult& r) {
      r.lines = {pvLineFromMoves("d2d4 d7d5 c2c4 e7e6", 20), pvLineFromMoves("e2e4 d7d5 e4e5 d8d7 e5e6 d7e6", 15)};
      r.previousLines = r.lines;
    });
  });
}

void earlyMoveChecks(SelfTestReport& report) {
  report.run("early clear-move decision requires stable score and unchanged move", earlyMoveNeedsStableScoreAndMove);
  report.run("close alternatives do not trigger the clear-move shortcut", closeAlternativesKeepSearching);
}

// Searches from an open lower bound, and by default an open upper one, so the returned score is
// not cut off by the window unless a check passes its own beta.
int quiescenceAt(const char* fen, int beta = kScoreInfinite) {
  const Position pos = fenPosition(fen);
  setKeyHistory(pos);
  return quiescence(pos, -kScoreInfinite, beta, 0, 0);
}

void quiescenceAndOrderingChecks(SelfTestReport& report) {
  // The black king on h8 is not in check and has no move. Black is a queen down, so standing pat
  // before looking for legal moves would return a large minus instead of 0.
  report.run("quiescence detects stalemate before stand pat",
             [] { return quiescenceAt("7k/5K2/6Q1/8/8/8/8/8 b - - 0 1") == 0; });
  // The halfmove clock stands at 100, so testing the fifty-move rule before looking for mate would
  // wrongly return a draw.
  report.run("checkmate takes precedence over the 50 move clock",
             [] { return quiescenceAt("7k/6Q1/5K2/8/8/8/8/8 b - - 100 1") == -kMateScore; });
  constexpr const char* kQuietPromotion = "7k/4P3/8/8/8/8/8/K7 w - - 0 1";
  // The pawn step from e7 to e8 captures nothing, so a capture-only search would stay near the
  // static score; gaining more than 300 over it requires the promotion to be tried.
  report.run("quiescence searches a quiet promotion",
             [&] { return quiescenceAt(kQuietPromotion) > evaluate(fenPosition(kQuietPromotion)).total + 300; });
  // Asks for depth 8 at ply kMaxPly, where going on would index past the per-ply stack; the node
  // has to return the static evaluation instead.
  report.run("main search respects its stack boundary", [&] {
    const Position pos = fenPosition(kQuietPromotion);
    setKeyHistory(pos);
    return alphaBeta(pos, 8, -kScoreInfinite, kScoreInfinite, kMaxPly, false, true) == evaluate(pos).total;
  });

  // The d5 pawn is protected by the one on c6, so taking it with the queen gives up a queen for a
  // pawn.
  constexpr const char* kDefendedPawn = "4k3/8/2p5/3p4/4Q3/8/8/4K3 w - - 0 1";
  report.run("losing captures sort behind quiet moves", [&] {
    const Position pos = fenPosition(kDefendedPawn);
    // Killer moves left at this ply by an earlier search could lift the score of the quiet move,
    // so they are cleared before the two scores are compared.
    tSearch.stack[0].killer1 = 0;
    tSearch.stack[0].killer2 = 0;
    const Move capture = legalMove(pos, "e4d5");
    return !seeGe(pos, capture, 0) && scoreMove(pos, capture, 0, 0) < scoreMove(pos, legalMove(pos, "e4e3"), 0, 0);
  });
  // Plain addition of 100000 positive bonuses would leave the 16-bit range, so the entry must
  // level off at or below kHistoryGravity. The reference points into the thread's live table, not
  // a copy.
  report.run("history saturates without wrapping negative", [] {
    std::int16_t& entry = tSearch.quietHistory[White][makeSquare(4, 3)][makeSquare(4, 2)];
    for (int i = 0; i < 100000; ++i) applyHistoryBonus(entry, kMaxHistoryBonus);
    return entry >= 1 && entry <= kHistoryGravity;
  });

  // Queen takes h7 is mate: the knight on f6 seems to guard the pawn but is pinned to the king by
  // the bishop on b2, and the rook on h1 protects the queen. An exchange count that ignores the
  // pin would discard the capture as losing.
  report.run("quiescence sees mate through a nominally defended checking capture",
             [] { return isMateScore(quiescenceAt("7k/7p/5n2/7Q/8/8/1B6/6KR w - - 0 1")); });
  // Queen to g7, protected by the king on f6, mates without capturing, so it is found only if
  // quiescence also tries quiet checks.
  constexpr const char* kQuietMate = "7k/7p/5KQ1/8/8/8/8/8 w - - 0 1";
  report.run("bounded quiet checks expose mate at a quiescence leaf",
             [&] { return isMateScore(quiescenceAt(kQuietMate)); });
  // Beta is the static score plus one. Standing pat raises alpha to the static score and leaves a
  // window one point wide, which looks like a null window although the node was entered with an
  // open one; the quiet checks must still be tried.
  report.run("PV quiet mate survives stand pat narrowing its window to one centipawn", [&] {
    // The check before this one searched the same position, so a stored entry could otherwise
    // supply the mate score without any search.
    gTranspositionTable.clear();
    gSearchStopFlag.store(false);
    return isMateScore(quiescenceAt(kQuietMate, evaluate(fenPosition(kQuietMate)).total + 1));
  });
  report.run("legal castling is protected from quiet move pruning", [] {
    const Position pos = fenPosition("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    return isQuietThreat(pos, legalMove(pos, "e1g1")) && isQuietThreat(pos, legalMove(pos, "e1c1"));
  });
}

constexpr int kRootCheckDepth = 4;

void rootRestrictionChecks(SelfTestReport& report) {
  // Holds for the whole group. Helper threads sharing the transposition table could make a
  // fixed-depth result vary between runs.
  const ThreadsSettingScope oneThread(1);
  report.run("one searchmoves candidate is analysed to depth, not treated as forced play", [] {
    const Position pos = startPosition();
    SearchLimits limits = standardLimits(kRootCheckDepth);
    // The flag is separate from the list so that an empty list can still mean a restriction; the
    // last check of this group depends on that.
    limits.hasSearchMoves = true;
    limits.searchMoves = {legalMove(pos, "e2e4")};
    resetTables();
    const SearchResult result = search(pos, limits);
    // Requiring the full depth catches a shortcut that plays a lone allowed move at once, as would
    // be fitting for a position with one legal reply.
    return result.bestMove == limits.searchMoves[0] && result.depth == kRootCheckDepth;
  });
  report.run("MultiPV respects the allowed root moves", [] {
    const Position pos = startPosition();
    SearchLimits limits = standardLimits(kRootCheckDepth);
    limits.hasSearchMoves = true;
    limits.searchMoves = {legalMove(pos, "e2e4"), legalMove(pos, "d2d4")};
    limits.multiPv = 2;
    resetTables();
    const SearchResult result = search(pos, limits);
    const auto allowed = [&](Move m) {
      return std::find(limits.searchMoves.begin(), limits.searchMoves.end(), m) != limits.searchMoves.end();
    };
    return result.lines.size() == 2 && result.lines[0].move != result.lines[1].move && allowed(result.lines[0].move) &&
           allowed(result.lines[1].move);
  });
  report.run("empty searchmoves list cannot fall back to unrestricted play", [] {
    SearchLimits limits = standardLimits(kRootCheckDepth);
    // The restriction is on and the list stays empty, so no root move is allowed and the search
    // must report move 0 rather than pick from all legal moves.
    limits.hasSearchMoves = true;
    resetTables();
    return search(startPosition(), limits).bestMove == 0;
  });
}

// The test hooks of the root search for the aspiration checks, put back
// with the thread setting and an empty table.
class AspirationHooks {
 public:
  // Without pruning, scores do not depend on the window, so narrow and full-window searches can be
  // compared for equality. A first aspiration width of 1 makes the score fall outside the window
  // often, which exercises the re-search path.
  AspirationHooks() {
    tSearch.hooks.noPruning = true;
    tSearch.hooks.aspirationDelta = 1;
  }
  // A copy would restore the hooks and clear the table a second time, possibly while the original
  // is still in use.
  AspirationHooks(const AspirationHooks&) = delete;
  AspirationHooks& operator=(const AspirationHooks&) = delete;
  ~AspirationHooks() {
    tSearch.hooks = SearchTestHooks{};
    gTranspositionTable.clear();
  }

 private:
  // Members are built before the constructor body and destroyed after the destructor body, so the
  // single-thread setting covers the whole time the hooks are active.
  ThreadsSettingScope oneThread_{1};
};

// Searches five lines at depth 3 and recomputes each score with a separate child search. Exact
// equality holds only with pruning switched off, so this must run while an AspirationHooks object
// is alive.
bool rootLinesMatchChildSearches() {
  const Position pos = fenPosition("7k/7p/8/8/3P4/8/6K1/8 w - - 0 1");
  resetTables();
  tSearch.hooks.fullWindowRoot = false;
  SearchLimits limits = standardLimits(3);
  limits.multiPv = 5;
  const SearchResult result = search(pos, limits);
  if (result.depth != 3 || result.lines.size() != 5) return false;
  std::vector<Move> seen;
  for (const PvLine& line : result.lines) {
    if (pos.parseMove(moveToUci(line.move)) != line.move) return false;
    // Five lines that repeat a move would still have the right count, so duplicates are rejected
    // explicitly.
    if (std::find(seen.begin(), seen.end(), line.move) != seen.end()) return false;
    seen.push_back(line.move);

    if (line.score != independentRootMoveScore(pos, line.move, 3)) return false;
    if (!pvReplays(pos, line.move, line.pv)) return false;
  }
  return true;
}

void aspirationChecks(SelfTestReport& report) {
  const AspirationHooks hooks;
  // Filled in by the second check and merely reported by the third, so those two must keep their
  // order.
  bool replays = false;
  report.run("five same-depth root candidates agree with independent full-window searches",
             rootLinesMatchChildSearches);
  report.run("narrow aspiration PVS agrees with exhaustive full-window root search", [&] {
    bool agree = true;
    bool researched = false;
    replays = true;
    for (const char* fen : {"8/8/3k4/3p4/3P4/4K3/8/8 w - - 0 1", "7k/7p/8/8/3P4/8/6K1/8 w - - 0 1"}) {
      const Position pos = fenPosition(fen);
      resetTables();
      tSearch.hooks.fullWindowRoot = false;
      const SearchResult narrow = search(pos, standardLimits(5));
      // Read before the full-window search runs. At least one position must cause a re-search, or
      // the agreement would say nothing about the aspiration code.
      if (tSearch.aspirationResearches > 0) researched = true;
      // The second search must not reuse entries of the first, or the two scores would not be
      // independent.
      resetTables();
      tSearch.hooks.fullWindowRoot = true;
      const SearchResult full = search(pos, standardLimits(5));
      tSearch.hooks.fullWindowRoot = false;
      if (narrow.depth != 5 || full.depth != 5 || narrow.score != full.score) agree = false;
      if (!pvReplays(pos, narrow.bestMove, narrow.pv)) replays = false;
    }
    return agree && researched;
  });
  report.run("searched principal variations replay legally and begin with bestmove", [&] { return replays; });
}

// The four checks share one position and one key history and build on one another, so their order
// is fixed. The four knight moves lead back to the start position, whose key ends up at indices 0,
// 4 and 8.
void repetitionChecks(SelfTestReport& report) {
  Position pos = startPosition();
  setKeyHistory(pos);
  const auto play = [&](std::initializer_list<const char*> moves) {
    for (const char* uci : moves) {
      pos.applyMove(legalMove(pos, uci));
      tSearch.keyHistory().push_back(pos.key);
    }
  };
  const auto lastIndex = [] { return tSearch.keyHistory().size() - 1; };
  report.run("historical twofold is not an immediately claimable draw", [&] {
    play({"g1f3", "g8f6", "f3g1", "f6g8"});
    // The root is index 4 and the earlier occurrence is index 0, before the root. One repetition
    // that lies in the game history is not yet a draw.
    tSearch.rootIndex = lastIndex();
    return !isRepetition(pos);
  });
  // The root index is still 4 and the position recurs at index 8. A repeat of a position from the
  // root onwards counts as a draw at its first recurrence.
  report.run("a cycle back to the search root terminates the line", [&] {
    play({"g1f3", "g8f6", "f3g1", "f6g8"});
    return isRepetition(pos);
  });
  report.run("three actual occurrences are recognised", [&] {
    // Moving the root to index 8 puts both earlier occurrences, 0 and 4, before it, so the draw
    // now rests on the real threefold count.
    tSearch.rootIndex = lastIndex();
    return isRepetition(pos);
  });
  report.run("repetition cannot cross a null move boundary", [&] {
    // With the barrier at index 8 the keys before it no longer count, and the same position that
    // was a draw a moment ago is not one now.
    tSearch.nullBarrier = lastIndex();
    return !isRepetition(pos);
  });
}

// What the sub-suite changes and puts back at its end.
class SuiteState {
 public:
  // Puts the suite on a known footing: no strength limits, a reset search control and a cleared
  // thread state, so settings in force outside do not affect the checks.
  SuiteState() {
    settings_.noStrengthLimits();
    gSearchControl.reset();
    tSearch.clearForNewSearch();
  }
  SuiteState(const SuiteState&) = delete;
  SuiteState& operator=(const SuiteState&) = delete;
  ~SuiteState() {
    gSearchControl.reset();
    tSearch.clearForNewSearch();
    resetSearchTables();
  }

 private:
  // As a member it is destroyed after the destructor body, so the saved settings come back once
  // the search state has been reset.
  SettingsScope settings_;
};

}  // namespace

// Scores one root move without the root search: plays it, searches the child one ply shallower
// with a full window and negates the result, since the child is scored for the opponent. It
// overwrites the transposition table and the thread's key history, and the caller's test hooks
// stay in effect.
int independentRootMoveScore(const Position& root, Move move, int depth) {
  Position child = root;
  child.applyMove(move);
  gTranspositionTable.clear();
  gSearchStopFlag.store(false);
  // searchPosition is bypassed, so the history it would need is built by hand: the root is index 0
  // and the child index 1, matching the ply of 1 passed below.
  tSearch.keyHistory() = {root.key, child.key};
  tSearch.nullBarrier = 0;
  tSearch.rootIndex = 0;
  return -alphaBeta(child, depth - 1, -kScoreInfinite, kScoreInfinite, 1, false, true);
}

// Reads the moves from the start position and stops silently at the first text that is not legal
// there, keeping the legal moves before it. With none, the line has move 0 and an empty variation.
PvLine pvLineFromMoves(const std::string& uciMoves, std::int32_t score) {
  PvLine line;
  line.score = score;
  Position pos = startPosition();
  std::istringstream tokens(uciMoves);
  std::string token;
  while (tokens >> token) {
    const Move move = pos.parseMove(token);
    if (move == 0) break;
    line.pv.push_back(move);
    pos.applyMove(move);
  }
  line.move = line.pv.empty() ? Move{0} : line.pv.front();
  return line;
}

bool runSearchSelfTests(std::ostream& out) {
  SelfTestReport report(out);
  // Must exist before the first group runs. Being a local object, it restores the search state on
  // leaving the function, also when a check's exception passes through.
  const SuiteState state;
  pruningGuardChecks(report);
  timeBudgetChecks(report);
  openingChecks(report);
  earlyMoveChecks(report);
  quiescenceAndOrderingChecks(report);
  rootRestrictionChecks(report);
  aspirationChecks(report);
  repetitionChecks(report);
  return report.failures() == 0;
}

/*
 * Estimates how strongly each side has played from the winning chances its moves gave away.
 * feedPerformanceTracker queues the moves of the game not yet judged, and analysePendingSamples
 * scores them in order, from a stored search result where it covers the move and otherwise by
 * short silent searches. Each score goes into the mover's PerformanceSide, whose estimate the
 * status line shows. The tracker state is shared under gPerformanceMutex, which is released while
 * a search runs. FullStrengthScope changes engine-wide settings without a lock, so no other search
 * may overlap it.
 */
#include "uci/performance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <ostream>
#include <sstream>

#include "core/output.h"
#include "core/tt.h"
#include "core/weights.h"
#include "uci/setoption.h"
#include "uci/uci.h"

std::mutex gPerformanceMutex;
PerformanceSide gPerformanceSides[2];
std::deque<PerformanceSample> gPendingSamples;
std::string gStoredGameFen;
std::vector<Move> gStoredGameMoves;
std::string gStoredResultFen;
std::vector<PvLine> gStoredResultLines;
// Both arrays are indexed by the side that made the move, like gPerformanceSides. The second one
// holds the one-based ply of that side's latest sample.
std::int32_t gSampleCounts[2] = {0, 0};
std::int32_t gSamplePlies[2] = {0, 0};
// Index of the first ply still to be judged. Skipped plies count as dealt with, so this can exceed
// the number of samples scored.
std::uint64_t gAnalysedPlies = 0;
std::uint64_t gSkippedPlies = 0;
std::uint64_t gPerformanceRevision = 0;

namespace {

bool trackerActive() { return gAdaptiveEnabled || gLivePerformanceEnabled; }

// Negative once the time has passed; fractions of a millisecond are dropped.
std::int64_t msUntil(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t - std::chrono::steady_clock::now())
      .count();
}

const PvLine* findLine(const std::vector<PvLine>& lines, Move move) {
  for (const PvLine& line : lines)
    if (line.move == move) return &line;
  return nullptr;
}

// Both sides, stored result and counters back to the start; the caller holds
// gPerformanceMutex and bumps the revision.
void resetSidesAndCounters() {
  // The queue and the stored game are left alone: feedPerformanceTracker replaces both right after
  // this call, and resetPerformanceTracker clears them itself.
  gPerformanceSides[0].reset();
  gPerformanceSides[1].reset();
  gStoredResultFen.clear();
  gStoredResultLines.clear();
  gSampleCounts[0] = gSampleCounts[1] = 0;
  gSamplePlies[0] = gSamplePlies[1] = 0;
  gAnalysedPlies = 0;
  gSkippedPlies = 0;
}

}  // namespace

// --- Pure scoring math -------------------------------------------------------

double winPercent(double scoreCp) {
  // The limit at ten pawns keeps won positions from producing losses: falling from 2500 to 1200
  // counts as nothing. A score of 0 gives 50, 100 gives about 59.1, and the result stays between
  // about 2.5 and 97.5.
  const double s = std::clamp(scoreCp, -1000.0, 1000.0);
  return 100.0 / (1.0 + std::exp(-0.00368208 * s));
}

// Takes a loss in winning-chance points, not centipawns. A loss of 0 gives about 101 before the
// clamp and so 100, a loss of 10 gives about 64.6, and a loss of 100 falls below zero and becomes
// 0.
double moveAccuracy(double loss) {
  if (!std::isfinite(loss)) return 100.0;
  const double raw =
      103.1668100711649 * std::exp(-0.04354415386753951 * std::min(loss, 100.0)) -
      3.166924740191411 + 1.0;
  return std::clamp(raw, 0.0, 100.0);
}

// Discounts small losses in endgames without queens and with few pieces. The weight rises in a
// straight line from 1 - endgameDiscount at no loss to 1 at endgameLossScale, so large mistakes
// count in full.
double endgameWeight(const Position& pos, double loss) {
  if (pos.byType[Queen] != 0) return 1.0;
  const Bitboard minorsAndRooks = pos.byType[Knight] | pos.byType[Bishop] | pos.byType[Rook];
  if (std::popcount(minorsAndRooks) > PerformanceSide::endgamePieceLimit) return 1.0;
  return 1.0 - PerformanceSide::endgameDiscount *
                   (1.0 - std::min(loss / PerformanceSide::endgameLossScale, 1.0));
}

// Gives nothing when no line starts with the played move, since there is then no score to compare.
std::optional<SampleScore> scoreSample(const Position& pos, Move move,
                                       const std::vector<PvLine>& lines) {
  const PvLine* playedLine = findLine(lines, move);
  if (playedLine == nullptr) return std::nullopt;
  // A line was found above, so the list cannot be empty here. The maximum is taken over all lines
  // because the first need not be the best.
  double best = lines.front().score;
  for (const PvLine& line : lines) best = std::max(best, static_cast<double>(line.score));
  SampleScore s;
  s.played = playedLine->score;
  // If the best line scores 100 and the played one 0, the loss is about 9.1, the accuracy about 67
  // and the unweighted inaccuracy about 33.
  s.loss = std::max(winPercent(best) - winPercent(s.played), 0.0);
  s.accuracy = moveAccuracy(s.loss);
  s.inaccuracy = endgameWeight(pos, s.loss) * (100.0 - s.accuracy);
  return s;
}

// Averages only the filled slots. Slots fill from 0 upwards, so the first windowCount entries are
// the valid ones even after the ring has wrapped.
double PerformanceSide::windowRating() const {
  double sum = 0;
  for (std::int32_t i = 0; i < windowCount; ++i) sum += window[i];
  const double avg = windowCount > 0 ? sum / windowCount : 0.0;
  return std::max(ratingFloor, ratingBase - ratingSlope * std::pow(avg, ratingExponent));
}

// Takes the inaccuracy of one move and the score of that move for the side that played it. The
// window is updated first, so the rating already includes this move.
void PerformanceSide::update(double v, double e) {
  window[windowNext] = v;
  // The ring holds three samples; the fourth overwrites the first.
  windowNext = (windowNext + 1) % 3;
  windowCount = std::min(windowCount + 1, 3);
  const double rating = windowRating();

  bool guarded = false;
  // The guard has two thresholds: it starts at guardOnEval or below and ends only at guardOffEval
  // or above, and a score between them leaves the state as it is. Outside the guard the estimate
  // simply equals the window rating.
  if (!lossGuard) {
    if (e <= guardOnEval) {
      lossGuard = true;
      guardEval = e;
      // Taking the lower value means that entering the guard never raises the estimate.
      guardLevel = std::min(rating, estimate);
      guarded = true;
    } else {
      estimate = rating;
    }
  } else if (e >= guardOffEval) {
    lossGuard = false;
    guardEval.reset();
    estimate = rating;
  } else {
    guarded = true;
  }

  // While the side stands badly its estimate may fall with the rating but
  // climbs back only as far as the regained winning chances allow.
  if (guarded) {
    // A fall is taken over at once and makes this score the new low point from which recovery is
    // measured.
    if (rating < estimate) {
      guardLevel = rating;
      estimate = rating;
      guardEval = e;
    } else {
      // The level and score of the low point stay fixed during a climb, so the regained chances
      // are counted from there each time and not added up twice.
      double x = guardLevel;
      const double from = guardEval.value_or(e);
      const double regained = winPercent(e) - winPercent(from);
      if (e - from >= recoveryMinEval && regained >= recoveryMinWinPct)
        x += recoveryPerWinPct * regained;
      // After a score lower than the previous one the estimate may not climb at all, even if it is
      // still above the low point.
      if (lastEval && e < *lastEval) x = std::min(estimate, x);
      // The rating is not below the estimate in this branch, so the estimate can only stay or
      // rise, and never past the rating.
      estimate = std::min(std::max(estimate, x), rating);
    }
  }
  // Stored last, because the comparison above needs the previous sample's score.
  lastEval = e;
}

// Rounds to the nearest hundred, halves upwards: 2349 shows as 2300 and 2350 as 2400. An estimate
// at or just below the cap is held at the cap and gets no ">".
std::string formatShownRating(const PerformanceSide& side) {
  if (side.estimate > PerformanceSide::displayCap) return ">2800";
  const double rounded =
      std::min(std::floor((side.estimate + 50.0) / 100.0) * 100.0, PerformanceSide::displayCap);
  return std::to_string(static_cast<std::int64_t>(rounded));
}

// --- Tracker operations ------------------------------------------------------

void feedPerformanceTracker(const Position& start, const std::vector<Move>& moves) {
  // While both modes are off nothing is recorded; the next call with one on compares with whatever
  // game was stored last.
  if (!trackerActive()) return;
  std::lock_guard<std::mutex> lock(gPerformanceMutex);

  const std::string fen = start.fen();
  const auto mismatch = std::mismatch(moves.begin(), moves.end(), gStoredGameMoves.begin(),
                                      gStoredGameMoves.end());
  const auto common = static_cast<std::uint64_t>(mismatch.first - moves.begin());
  // Scores survive only if the start position is the same and all judged plies are unchanged. With
  // 10 plies judged, a new list sharing 11 moves keeps them, one sharing 9 starts over.
  if (fen == gStoredGameFen && common >= gAnalysedPlies) {
    if (moves != gStoredGameMoves) ++gPerformanceRevision;
  } else {
    // Another game, or a takeback into moves already analysed.
    resetSidesAndCounters();
    ++gPerformanceRevision;
  }
  gStoredGameFen = fen;
  gStoredGameMoves = moves;
  // The queue is rebuilt from the first unjudged ply each time, so a replaced move leaves no stale
  // sample behind.
  gPendingSamples.clear();

  const auto n = static_cast<std::uint64_t>(moves.size());
  // Bounds the backlog by giving up the oldest plies. If the limit were 10, a game of 50 moves
  // with 20 judged would skip 20 and queue the last 10. The skipped count has to be raised before
  // gAnalysedPlies moves.
  if (n > gAnalysedPlies + kMaxQueuedSamples) {
    gSkippedPlies += n - kMaxQueuedSamples - gAnalysedPlies;
    gAnalysedPlies = n - kMaxQueuedSamples;
  }
  // Replays the whole game, because each sample needs the position before its move; judged plies
  // are played but not queued.
  Position pos = start;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    if (i >= gAnalysedPlies) gPendingSamples.push_back({pos, moves[i], i});
    pos.applyMove(moves[i]);
  }
}

void resetPerformanceTracker() {
  std::lock_guard<std::mutex> lock(gPerformanceMutex);
  resetSidesAndCounters();
  gPendingSamples.clear();
  gStoredGameFen.clear();
  gStoredGameMoves.clear();
  ++gPerformanceRevision;
}

// Gives callers one list for both kinds of search. It is empty when the search found no move or
// finished no depth, and a line built here has at least the best move in its pv.
std::vector<PvLine> resultLines(const SearchResult& result) {
  if (!result.lines.empty() || result.bestMove == 0 || result.depth < 1) return result.lines;
  // A single-line search reports its line in the result's own fields.
  PvLine line;
  line.move = result.bestMove;
  line.score = result.score;
  line.pv = result.pv;
  if (line.pv.empty()) line.pv.push_back(result.bestMove);
  return {line};
}

void analysePendingSamples(std::chrono::steady_clock::time_point deadline, bool ponder) {
  analysePendingSamples(deadline, ponder, gUciStopFlag, gGameKeyHistory);
}

// Handles one sample per pass, oldest first, until the queue is empty, the time is short or a stop
// arrives. A return before the final block leaves the sample at the front for the next call. The
// queue must not be refilled or reset meanwhile, since the final block removes whatever is in
// front.
void analysePendingSamples(std::chrono::steady_clock::time_point deadline, bool ponder,
                           std::atomic<bool>& stopFlag,
                           const std::vector<std::uint64_t>& gameKeys) {
  for (;;) {
    if (stopFlag.load(std::memory_order_acquire)) return;

    PerformanceSample sample;
    std::size_t queued = 0;
    std::vector<PvLine> candidates;
    {
      std::lock_guard<std::mutex> lock(gPerformanceMutex);
      if (gPendingSamples.empty()) return;
      const PerformanceSample& front = gPendingSamples.front();
      // While pondering the last move is the guessed reply: leave it.
      if (ponder && front.ply + 1 == gStoredGameMoves.size()) return;
      // Copied, because the reference into the queue may not be used once the lock is released for
      // the search.
      sample = front;
      queued = gPendingSamples.size();
      if (sample.position.fen() == gStoredResultFen) candidates = gStoredResultLines;
    }

    std::optional<SampleScore> score;
    // A played move found among the stored lines is scored without a search, so even a passed
    // deadline does not hold it up.
    if (findLine(candidates, sample.move) != nullptr) {
      score = scoreSample(sample.position, sample.move, candidates);
    } else {
      const std::int64_t remaining = msUntil(deadline);
      // Too little time for a useful search; the sample waits for the next call.
      if (remaining < 8) return;
      // Shares the remaining time among the samples that will be judged, leaving out the guessed
      // reply while pondering. With 100 ms and 5 queued each gets 20 ms, or 25 ms when pondering.
      const std::int64_t spread =
          std::max<std::int64_t>(1, static_cast<std::int64_t>(queued) - (ponder && queued != 1 ? 1 : 0));
      const std::int64_t perPly = std::max<std::int64_t>(4, remaining / spread);
      const auto slotEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(perPly);

      SearchLimits limits;
      limits.stopFlag = &stopFlag;
      limits.multiPv = 3;
      limits.depth = 8;
      limits.moveOverheadMs = 0;
      // Passes only the first ply + 1 keys, so positions reached later in the game do not enter
      // this search's history.
      const std::size_t keyCount =
          std::min<std::size_t>(gameKeys.size(), static_cast<std::size_t>(sample.ply) + 1);
      const std::vector<std::uint64_t> keys(gameKeys.begin(),
                                            gameKeys.begin() + static_cast<std::ptrdiff_t>(keyCount));
      NullBuffer nullBuffer;
      std::ostream silent(&nullBuffer);

      std::vector<PvLine> narrowLines;
      bool narrowOk = false;
      {
        FullStrengthScope fullStrength;
        // Stored lines that lack the played move still serve as candidates; the wide search is
        // then saved and the narrow one gets the whole slot.
        if (candidates.empty()) {
          // About a third of the slot finds candidates and the rest goes to the comparison: 20 of
          // 60 ms, then roughly 40.
          limits.moveTimeMs = std::max<std::int64_t>(2, perPly / 3);
          candidates = resultLines(searchPosition(sample.position, limits, keys, silent, nullptr));
        }
        if (!stopFlag.load(std::memory_order_acquire) && !candidates.empty()) {
          // Narrow search: the best candidates and the played move side by side.
          limits.hasSearchMoves = true;
          limits.searchMoves.clear();
          for (std::size_t i = 0; i < candidates.size() && i < 3; ++i)
            limits.searchMoves.push_back(candidates[i].move);
          if (std::find(limits.searchMoves.begin(), limits.searchMoves.end(), sample.move) ==
              limits.searchMoves.end())
            limits.searchMoves.push_back(sample.move);
          // One line per listed move, at most four, so the played move gets a score even if it is
          // the worst of them.
          limits.multiPv = static_cast<std::int32_t>(limits.searchMoves.size());
          limits.moveTimeMs = std::max<std::int64_t>(2, msUntil(slotEnd));
          const SearchResult narrow = searchPosition(sample.position, limits, keys, silent, nullptr);
          narrowOk = narrow.depth >= 1;
          // With one legal move the narrow search is a single-line search.
          narrowLines = resultLines(narrow);
        }
      }
      // An interrupted search or one without a finished depth is not scored; the sample stays
      // queued.
      if (stopFlag.load(std::memory_order_acquire) || !narrowOk) return;
      score = scoreSample(sample.position, sample.move, narrowLines);
      if (!score) return;
    }

    std::lock_guard<std::mutex> lock(gPerformanceMutex);
    const int mover = sample.position.sideToMove;
    // A value outside 0 to 100 leaves the rating alone, but the sample is still counted and
    // removed below, so the queue moves on.
    if (std::isfinite(score->inaccuracy) && score->inaccuracy >= 0 && score->inaccuracy <= 100)
      gPerformanceSides[mover].update(score->inaccuracy, score->played);
    ++gSampleCounts[mover];
    gSamplePlies[mover] = static_cast<std::int32_t>(sample.ply + 1);
    gPendingSamples.pop_front();
    gAnalysedPlies = sample.ply + 1;
    ++gPerformanceRevision;
  }
}

void storeSearchResultForPerformance(const Position& pos, const SearchResult& result) {
  // Results found under a strength limit are refused, because the lines would later serve as the
  // measure for a played move.
  if (!trackerActive() || result.bestMove == 0 || result.depth <= 0 || !engineAtFullStrength())
    return;
  std::vector<PvLine> lines = resultLines(result);
  // Stored with the lines so that a sample can be matched to exactly this position.
  std::string fen = pos.fen();
  std::lock_guard<std::mutex> lock(gPerformanceMutex);
  gStoredResultFen = std::move(fen);
  gStoredResultLines = std::move(lines);
}

void storeSearchResultForPerformance(const SearchResult& result) {
  storeSearchResultForPerformance(gCurrentPosition, result);
}

std::string performanceStatusLine() {
  const bool active = trackerActive();
  std::lock_guard<std::mutex> lock(gPerformanceMutex);
  // The first matching case wins, so unjudged moves report "pending" even when earlier samples
  // already give a rating.
  const char* status = !active                                 ? "disabled"
                       : !gPendingSamples.empty()              ? "pending"
                       : gSampleCounts[0] + gSampleCounts[1] > 0 ? "ready"
                                                               : "initial";
  std::ostringstream out;
  out << "info string performance white " << formatShownRating(gPerformanceSides[0]) << " black "
      << formatShownRating(gPerformanceSides[1]) << " window 3 active "
      << (active ? "true" : "false") << " white_samples " << gSampleCounts[0]
      << " black_samples " << gSampleCounts[1] << " white_ply " << gSamplePlies[0]
      << " black_ply " << gSamplePlies[1] << " pending " << gPendingSamples.size()
      << " revision " << gPerformanceRevision << " skipped " << gSkippedPlies
      << " white_lossguard " << (gPerformanceSides[0].lossGuard ? "true" : "false")
      << " black_lossguard " << (gPerformanceSides[1].lossGuard ? "true" : "false") << " status "
      << status;
  return out.str();
}

// --- The worker's silent searches --------------------------------------------

namespace {

// The table the silent searches use while the strength is forced to full.
TranspositionTable gSilentTable;

// Exchanges the storage instead of the table objects, so a search that uses gTranspositionTable
// works on the other storage while the user's entries stay untouched.
void swapTableStorage(TranspositionTable& a, TranspositionTable& b) {
  std::swap(a.entries, b.entries);
  std::swap(a.mask, b.mask);
  std::swap(a.generation, b.generation);
}

}  // namespace

void releaseSilentTable() { gSilentTable.release(); }

// A single active limit is enough for false, and each knowledge percentage must be exactly 100.
bool engineAtFullStrength() {
  const StrengthLimits& s = gStrengthLimits;
  if (s.maxDepth < kMaxDepth || s.nodeLimit != 0 || s.evalNoise != 0 || s.moveNoise != 0 ||
      s.blunderPct != 0)
    return false;
  return std::all_of(std::begin(gEvalWeights.knowledgePct), std::end(gEvalWeights.knowledgePct),
                     [](std::int32_t pct) { return pct == 100; });
}

// The initialisers save the settings and note the strength before the body changes them; wasFull_
// read any later would come out true.
FullStrengthScope::FullStrengthScope()
    : savedLimits_(gStrengthLimits),
      savedThreads_(effectiveThreadCount()),
      wasFull_(engineAtFullStrength()) {
  std::copy(std::begin(gEvalWeights.knowledgePct), std::end(gEvalWeights.knowledgePct),
            savedKnowledge_);
  gStrengthLimits = StrengthLimits{};
  std::fill(std::begin(gEvalWeights.knowledgePct), std::end(gEvalWeights.knowledgePct), 100);
  gThreadsSetting = 1;
  // Only a limited engine needs the second table: it keeps full-strength entries out of the table
  // the limited search uses. At full strength the user's table is shared and its entries help.
  if (!wasFull_) {
    if (gSilentTable.entryCount() == 0)
      gSilentTable.resizeEntries(kSilentTableEntries);
    else
      gSilentTable.clear();
    // Without storage of its own (no memory) the search shares the user's table.
    ownTable_ = gSilentTable.entryCount() != 0;
    if (ownTable_) swapTableStorage(gTranspositionTable, gSilentTable);
  }
}

// Undoes the constructor on each way out of the scope. The tables are swapped back only if they
// were swapped, and the second one keeps its storage for the next scope.
FullStrengthScope::~FullStrengthScope() {
  gStrengthLimits = savedLimits_;
  std::copy(std::begin(savedKnowledge_), std::end(savedKnowledge_),
            std::begin(gEvalWeights.knowledgePct));
  gThreadsSetting = std::clamp(savedThreads_, 0, 64);
  if (ownTable_) swapTableStorage(gTranspositionTable, gSilentTable);
}

// A tenth of a fixed move time or a hundredth of the mover's clock, at most 100 ms: a move time of
// 500 gives 50, a clock of 60000 gives 100. With neither set it is 100.
std::int64_t analysisBudgetMs(const SearchLimits& limits, int sideToMove) {
  const std::int64_t clock = sideToMove == White ? limits.wtime : limits.btime;
  std::int64_t t = 100;
  if (limits.moveTimeMs >= 1)
    t = limits.moveTimeMs / 10;
  else if (clock >= 0)
    t = clock / 100;
  // Matches the 8 ms that a searched sample needs, so a move time below 80 or a clock below 800
  // gets no analysis.
  if (t < 8) return 0;
  return std::min<std::int64_t>(t, 100);
}

void runPerformanceAnalysis(const SearchLimits& limits, int sideToMove, bool ponder) {
  if (!gAdaptiveEnabled && !gLivePerformanceEnabled) return;
  const std::int64_t budget = analysisBudgetMs(limits, sideToMove);
  if (budget <= 0) return;
  analysePendingSamples(std::chrono::steady_clock::now() + std::chrono::milliseconds(budget),
                        ponder);
}

void runPerformancePrepare(SearchLimits limits) {
  limits.multiPv = 3;
  limits.depth = 12;
  limits.openingChoice = false;
  SearchResult result;
  {
    FullStrengthScope fullStrength;
    NullBuffer nullBuffer;
    std::ostream silent(&nullBuffer);
    result = searchPosition(gCurrentPosition, limits, gGameKeyHistory, silent, nullptr);
    // Has to happen inside the scope: once the limits are back, a weakened engine would fail the
    // full-strength check and the lines would be dropped. Stored here, they let
    // analysePendingSamples score the next move without a search if it is among them.
    storeSearchResultForPerformance(gCurrentPosition, result);
  }
  writeLine("info string performance prepared depth " + std::to_string(result.depth));
}

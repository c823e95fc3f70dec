/*
 * Turns the moves of the current game into a rating estimate for each colour.
 * feedPerformanceTracker compares the new game with the stored one and queues unscored moves with
 * the positions they were played from; the analysis rates each with scoreSample, passes the result
 * to PerformanceSide::update and advances gAnalysedPlies, which tells the next feed where to go
 * on. Root lines kept by storeSearchResultForPerformance can spare it a search. The shared state
 * is guarded by gPerformanceMutex, while the scoring functions work on their arguments alone.
 */
#include "uci/tracker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <sstream>

#include "play/strength.h"
#include "uci/state.h"

std::mutex gPerformanceMutex;
PerformanceState gPerformance;

PerformanceSide (&gPerformanceSides)[2] = gPerformance.sides;
std::deque<PerformanceSample>& gPendingSamples = gPerformance.pending;
std::string& gStoredGameFen = gPerformance.gameFen;
std::vector<Move>& gStoredGameMoves = gPerformance.gameMoves;
std::string& gStoredResultFen = gPerformance.resultFen;
std::vector<PvLine>& gStoredResultLines = gPerformance.resultLines;
std::int32_t (&gSampleCounts)[2] = gPerformance.sampleCounts;
std::int32_t (&gSamplePlies)[2] = gPerformance.samplePlies;
std::uint64_t& gAnalysedPlies = gPerformance.analysedPlies;
std::uint64_t& gSkippedPlies = gPerformance.skippedPlies;
std::uint64_t& gPerformanceRevision = gPerformance.revision;

namespace {

bool trackerActive() { return gAdaptiveEnabled || gLivePerformanceEnabled; }

// Everything back to the start but the revision, which counts the reset;
// the caller holds gPerformanceMutex.
void restartTracking() {
  // Read first, since the assignment below zeroes the revision with the rest.
  const std::uint64_t revision = gPerformance.revision;
  gPerformance = PerformanceState{};
  gPerformance.revision = revision + 1;
}

}  // namespace

// --- Pure scoring math -------------------------------------------------------

const PvLine* findLine(const std::vector<PvLine>& lines, Move move) {
  for (const PvLine& line : lines)
    if (line.move == move) return &line;
  return nullptr;
}

// A logistic curve: 0 gives 50 percent, +100 about 59.1. Scores beyond 1000 either way count as
// 1000, so choosing a smaller but still huge advantage costs nothing.
double winPercent(double scoreCp) {
  const double s = std::clamp(scoreCp, -1000.0, 1000.0);
  return 100.0 / (1.0 + std::exp(-0.00368208 * s));
}

// A loss of 0 gives a raw value of about 101, clamped to 100; a loss of 10 gives about 64.6. A
// loss that is not finite counts as no loss.
double moveAccuracy(double loss) {
  if (!std::isfinite(loss)) return 100.0;
  const double raw =
      103.1668100711649 * std::exp(-0.04354415386753951 * std::min(loss, 100.0)) - 3.166924740191411 + 1.0;
  return std::clamp(raw, 0.0, 100.0);
}

// With no queens and at most four minor pieces and rooks, a loss of 0 weighs 0.7, 7.5 weighs 0.85,
// and 15 or more weighs the full 1.
double endgameWeight(const Position& pos, double loss) {
  if (pos.byType[Queen] != 0) return 1.0;
  const Bitboard minorsAndRooks = pos.byType[Knight] | pos.byType[Bishop] | pos.byType[Rook];
  if (std::popcount(minorsAndRooks) > PerformanceSide::endgamePieceLimit) return 1.0;
  return 1.0 - PerformanceSide::endgameDiscount * (1.0 - std::min(loss / PerformanceSide::endgameLossScale, 1.0));
}

std::optional<SampleScore> scoreSample(const Position& pos, Move move, const std::vector<PvLine>& lines) {
  const PvLine* playedLine = findLine(lines, move);
  if (playedLine == nullptr) return std::nullopt;
  // The found line proves the vector is not empty. The maximum is taken over all lines, so their
  // order does not matter. Best 100 against played 0 loses about 9.1 points, giving accuracy 67.2
  // and, at weight 1, inaccuracy 32.8.
  double best = lines.front().score;
  for (const PvLine& line : lines) best = std::max(best, static_cast<double>(line.score));
  SampleScore s;
  s.played = playedLine->score;
  s.loss = std::max(winPercent(best) - winPercent(s.played), 0.0);
  s.accuracy = moveAccuracy(s.loss);
  s.inaccuracy = endgameWeight(pos, s.loss) * (100.0 - s.accuracy);
  return s;
}

// Inaccuracies of 10, 20 and 30 average 20 and give 2900 - 40 * 20 = 2100. An empty window gives
// 2900.
double PerformanceSide::windowRating() const {
  double sum = 0;
  for (std::int32_t i = 0; i < windowCount; ++i) sum += window[i];
  const double avg = windowCount > 0 ? sum / windowCount : 0.0;
  return std::max(ratingFloor, ratingBase - ratingSlope * std::pow(avg, ratingExponent));
}

void PerformanceSide::update(double v, double e) {
  window[windowNext] = v;
  windowNext = (windowNext + 1) % 3;
  windowCount = std::min(windowCount + 1, 3);
  const double rating = windowRating();

  bool guarded = false;
  // The guard comes on at -150 or worse and goes off at -50 or better; between the two it stays as
  // it was, so small swings do not toggle it.
  if (!lossGuard) {
    if (e <= guardOnEval) {
      lossGuard = true;
      guardEval = e;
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
    // A fall is taken over in full and becomes the new level and evaluation from which recovery is
    // measured.
    if (rating < estimate) {
      guardLevel = rating;
      estimate = rating;
      guardEval = e;
    } else {
      double x = guardLevel;
      const double from = guardEval.value_or(e);
      const double regained = winPercent(e) - winPercent(from);
      // From level 1500 at -300, an evaluation of -200 regains about 7.5 points and lifts x to
      // about 1800. Gains under 25 centipawns or one point add nothing.
      if (e - from >= recoveryMinEval && regained >= recoveryMinWinPct) x += recoveryPerWinPct * regained;
      // No rise on a move whose evaluation is below the previous one; the line after also keeps
      // the estimate from passing the window's rating.
      if (lastEval && e < *lastEval) x = std::min(estimate, x);
      estimate = std::min(std::max(estimate, x), rating);
    }
  }
  lastEval = e;
}

// 2749 shows as 2700 and 2750 as 2800. A side without samples stands at 2900 and so shows ">2800".
std::string formatShownRating(const PerformanceSide& side) {
  if (side.estimate > PerformanceSide::displayCap) return ">2800";
  const double rounded = std::min(std::floor((side.estimate + 50.0) / 100.0) * 100.0, PerformanceSide::displayCap);
  return std::to_string(static_cast<std::int64_t>(rounded));
}

// --- Tracker operations ------------------------------------------------------

void feedPerformanceTracker(const Position& start, const std::vector<Move>& moves) {
  if (!trackerActive()) return;
  std::lock_guard<std::mutex> lock(gPerformanceMutex);

  const std::string fen = start.fen();
  const auto mismatch = std::mismatch(moves.begin(), moves.end(), gStoredGameMoves.begin(), gStoredGameMoves.end());
  // Tracking goes on only if every analysed move is still in the shared beginning. With 10
  // analysed, a takeback to 8 moves starts over, while a different eleventh move keeps the
  // ratings.
  const auto common = static_cast<std::uint64_t>(mismatch.first - moves.begin());
  if (fen == gStoredGameFen && common >= gAnalysedPlies) {
    if (moves != gStoredGameMoves) ++gPerformanceRevision;
  } else {
    // Another game, or a takeback into moves already analysed.
    restartTracking();
  }
  gStoredGameFen = fen;
  gStoredGameMoves = moves;
  gPendingSamples.clear();

  const auto n = static_cast<std::uint64_t>(moves.size());
  // With 10 of 20 moves analysed, 20 exceeds 16: four moves are skipped, gAnalysedPlies becomes 14
  // and plies 14 to 19 are queued.
  if (n > gAnalysedPlies + kMaxQueuedSamples) {
    gSkippedPlies += n - kMaxQueuedSamples - gAnalysedPlies;
    gAnalysedPlies = n - kMaxQueuedSamples;
  }
  Position pos = start;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    // Queued before the move is applied, because a sample holds the position the move was played
    // from.
    if (i >= gAnalysedPlies) gPendingSamples.push_back({pos, moves[i], i});
    pos.applyMove(moves[i]);
  }
}

void resetPerformanceTracker() {
  std::lock_guard<std::mutex> lock(gPerformanceMutex);
  restartTracking();
}

void startPerformanceTracker() {
  std::lock_guard<std::mutex> lock(gPerformanceMutex);
  gPerformance = PerformanceState{};
}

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

void storeSearchResultForPerformance(const Position& pos, const SearchResult& result) {
  // Lines from a limited-strength search would distort the scores, so they are dropped and the
  // earlier ones stay. The FEN is the key by which the analysis matches these lines to a sample.
  if (!trackerActive() || result.bestMove == 0 || result.depth <= 0 || !engineAtFullStrength()) return;
  std::vector<PvLine> lines = resultLines(result);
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
  // The first match wins: an inactive tracker reports "disabled" even with moves queued, and
  // "ready" needs an empty queue and at least one analysed move.
  const char* status = !active                                   ? "disabled"
                       : !gPendingSamples.empty()                ? "pending"
                       : gSampleCounts[0] + gSampleCounts[1] > 0 ? "ready"
                                                                 : "initial";
  std::ostringstream out;
  out << "info string performance white " << formatShownRating(gPerformanceSides[0]) << " black "
      << formatShownRating(gPerformanceSides[1]) << " window 3 active " << (active ? "true" : "false")
      << " white_samples " << gSampleCounts[0] << " black_samples " << gSampleCounts[1] << " white_ply "
      << gSamplePlies[0] << " black_ply " << gSamplePlies[1] << " pending " << gPendingSamples.size() << " revision "
      << gPerformanceRevision << " skipped " << gSkippedPlies << " white_lossguard "
      << (gPerformanceSides[0].lossGuard ? "true" : "false") << " black_lossguard "
      << (gPerformanceSides[1].lossGuard ? "true" : "false") << " status " << status;
  return out.str();
}

// Live-performance tracker: estimates the playing strength of White and
// Black in the current game from the accuracy of their recent moves. The UCI
// loop feeds it the game after each "position"; the go worker analyses queued
// moves with short silent full-strength searches before its own search
// (uci/silentsearch.h).
//
// The tracker's state is one value, gPerformance, guarded by
// gPerformanceMutex, so that a reset assigns it as a whole; the usual names
// (gPerformanceSides, gPendingSamples, ...) are references into it. That
// mutex is never held together with gOutputMutex: text is composed under the
// former and written under the latter.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/board.h"
#include "core/searchtypes.h"

// Rating record of one colour. The constants are fixed; the state moves with
// every analysed move of that colour.
struct PerformanceSide {
  static constexpr double ratingBase = 2900;
  static constexpr double ratingSlope = 40;
  static constexpr double ratingExponent = 1.0;
  static constexpr double ratingFloor = 400;
  static constexpr double displayCap = 2800;
  static constexpr double endgameDiscount = 0.3;
  static constexpr double endgameLossScale = 15.0;
  static constexpr std::int32_t endgamePieceLimit = 4;
  static constexpr double guardOnEval = -150;
  static constexpr double guardOffEval = -50;
  static constexpr double recoveryPerWinPct = 40;
  static constexpr double recoveryMinEval = 25;
  static constexpr double recoveryMinWinPct = 1.0;

  double window[3] = {0, 0, 0};  // last three weighted inaccuracies (ring)
  std::int32_t windowCount = 0;
  std::int32_t windowNext = 0;
  double estimate = ratingBase;
  double guardLevel = ratingBase;
  bool lossGuard = false;
  std::optional<double> guardEval;
  std::optional<double> lastEval;

  void reset() { *this = PerformanceSide{}; }
  bool operator==(const PerformanceSide&) const = default;
  // Rating of the current window (mean inaccuracy mapped to a rating).
  double windowRating() const;
  // Enters one analysed move: weighted inaccuracy v (0..100) and the played
  // line's evaluation e (centipawns, mover's view).
  void update(double v, double e);
};

// One move waiting for analysis.
struct PerformanceSample {
  Position position;  // before the move
  Move move = 0;
  std::uint64_t ply = 0;  // index in the tracked game, 0 = first move

  bool operator==(const PerformanceSample&) const = default;
};

// Most recent moves of a game that are ever queued for analysis.
constexpr std::uint64_t kMaxQueuedSamples = 6;

struct PerformanceState {
  PerformanceSide sides[2];               // White, Black
  std::deque<PerformanceSample> pending;  // oldest first
  std::string gameFen;                    // start of the tracked game
  std::vector<Move> gameMoves;            // moves of the tracked game
  std::string resultFen;                  // root of the last full-strength search
  std::vector<PvLine> resultLines;        // and its lines
  std::int32_t sampleCounts[2] = {0, 0};  // analysed moves per colour
  std::int32_t samplePlies[2] = {0, 0};   // ply + 1 of the last analysed move
  std::uint64_t analysedPlies = 0;        // first move not analysed or skipped
  std::uint64_t skippedPlies = 0;         // never queued: more than six were new
  std::uint64_t revision = 0;             // every reset, game change and analysis

  bool operator==(const PerformanceState&) const = default;
};

extern std::mutex gPerformanceMutex;
extern PerformanceState gPerformance;

extern PerformanceSide (&gPerformanceSides)[2];
extern std::deque<PerformanceSample>& gPendingSamples;
extern std::string& gStoredGameFen;
extern std::vector<Move>& gStoredGameMoves;
extern std::string& gStoredResultFen;
extern std::vector<PvLine>& gStoredResultLines;
extern std::int32_t (&gSampleCounts)[2];
extern std::int32_t (&gSamplePlies)[2];
extern std::uint64_t& gAnalysedPlies;
extern std::uint64_t& gSkippedPlies;
extern std::uint64_t& gPerformanceRevision;

// --- Pure scoring math -------------------------------------------------------

// Winning chances in percent of a score in centipawns (mover's view).
double winPercent(double scoreCp);
// Accuracy 0..100 of a move that lost `loss` win-percentage points.
double moveAccuracy(double loss);
// Weight of a move's inaccuracy: below 1 in simple queenless endgames when
// the loss was small.
double endgameWeight(const Position& pos, double loss);

// What one analysed move contributes.
struct SampleScore {
  double loss = 0;        // win-percentage points lost against the best line
  double accuracy = 100;  // 0..100
  double inaccuracy = 0;  // weighted: w * (100 - accuracy)
  double played = 0;      // score of the played move's line
};
// Scores `move` from `pos` against the root lines; empty when no line has
// the move.
std::optional<SampleScore> scoreSample(const Position& pos, Move move, const std::vector<PvLine>& lines);

// Root lines of a search result; a single-line search (which fills no lines)
// gives one line built from its best move, score and variation.
std::vector<PvLine> resultLines(const SearchResult& result);

// The line of `lines` that plays `move`; null when none does.
const PvLine* findLine(const std::vector<PvLine>& lines, Move move);

// Rating as shown: ">2800" above the cap, else rounded to the nearest hundred.
std::string formatShownRating(const PerformanceSide& side);

// --- Tracker operations ------------------------------------------------------

// Hands the game (start position and the moves played from it) to the
// tracker: continues the tracked game or starts over, and queues at most the
// last six new moves. Does nothing unless Adaptive or LivePerformance is on.
void feedPerformanceTracker(const Position& start, const std::vector<Move>& moves);

// Back to the start state (both sides, queue, counters, stored game and
// lines); the revision counts on.
void resetPerformanceTracker();

// Back to what a freshly started process has, revision 0 included (a new
// library session, before its first reset).
void startPerformanceTracker();

// Keeps the root lines of a full-strength search (main or prepare) for reuse
// by the analysis. `pos` is the searched position.
void storeSearchResultForPerformance(const Position& pos, const SearchResult& result);
// The worker's form: the searched position is gCurrentPosition.
void storeSearchResultForPerformance(const SearchResult& result);

// The status line "info string performance white ... status ...", without
// the newline. Takes gPerformanceMutex itself; the caller must not hold
// gOutputMutex.
std::string performanceStatusLine();

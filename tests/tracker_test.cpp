#include "uci/tracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "core/board.h"
#include "core/search.h"
#include "strength_testutil.h"
#include "uci/silentsearch.h"
#include "uci/startup.h"
#include "uci/state.h"

namespace {

void ensureEngineInitialised() {
  static const bool ready = (buildEngineTables(), true);
  (void)ready;
}

// The moves of a game given as UCI text.
std::vector<Move> playMoves(const Position& start, const std::string& moves) {
  return lineFromMoves(start, moves, 0).pv;
}

// Tracker tests switch the tracker on and leave it off and reset afterwards.
class PerformanceTracker : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureEngineInitialised();
    gAdaptiveEnabled = false;
    gLivePerformanceEnabled = true;
    resetPerformanceTracker();
  }
  void TearDown() override {
    resetPerformanceTracker();
    gLivePerformanceEnabled = false;
  }
};

const std::string kTenMoves = "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7";

}  // namespace

TEST(Performance, WinPercentAndAccuracyCurve) {
  EXPECT_DOUBLE_EQ(winPercent(0), 50.0);
  EXPECT_NEAR(winPercent(100), 59.1, 0.05);
  EXPECT_NEAR(winPercent(-150), 36.5, 0.05);
  EXPECT_NEAR(winPercent(1000), 97.5, 0.05);
  EXPECT_DOUBLE_EQ(winPercent(30990), winPercent(1000));
  EXPECT_DOUBLE_EQ(winPercent(-5000), winPercent(-1000));

  EXPECT_DOUBLE_EQ(moveAccuracy(0), 100.0);  // the curve exceeds 100 there
  EXPECT_DOUBLE_EQ(moveAccuracy(100), 0.0);
  EXPECT_DOUBLE_EQ(moveAccuracy(250), 0.0);
  EXPECT_DOUBLE_EQ(moveAccuracy(std::nan("")), 100.0);
  EXPECT_GT(moveAccuracy(10), moveAccuracy(20));
}

TEST(Performance, WorkedSampleShowsRating2200) {
  const Position start = positionFromFen(kStartFen);
  const std::vector<PvLine> lines = {lineFromMoves(start, "e2e4", 50), lineFromMoves(start, "a2a3", 0)};
  const auto s = scoreSample(start, start.parseMove("a2a3"), lines);
  ASSERT_TRUE(s.has_value());
  EXPECT_NEAR(s->loss, 4.59, 0.005);
  EXPECT_NEAR(s->accuracy, 82.3, 0.05);
  EXPECT_NEAR(s->inaccuracy, 17.7, 0.05);
  EXPECT_DOUBLE_EQ(s->played, 0);

  PerformanceSide side;
  side.update(s->inaccuracy, s->played);
  EXPECT_DOUBLE_EQ(side.estimate, 2900 - 40 * s->inaccuracy);
  EXPECT_EQ(formatShownRating(side), "2200");

  // The best move itself loses nothing; a move without a line is not scored.
  EXPECT_DOUBLE_EQ(scoreSample(start, lines[0].move, lines)->accuracy, 100.0);
  EXPECT_FALSE(scoreSample(start, start.parseMove("h2h3"), lines).has_value());
}

TEST(Performance, EndgameWeight) {
  const Position rookEnding = positionFromFen("8/8/8/4k3/8/8/8/R3K3 w - - 0 1");
  EXPECT_DOUBLE_EQ(endgameWeight(rookEnding, 0), 0.7);
  EXPECT_DOUBLE_EQ(endgameWeight(rookEnding, 7.5), 0.85);
  EXPECT_DOUBLE_EQ(endgameWeight(rookEnding, 15), 1.0);
  EXPECT_DOUBLE_EQ(endgameWeight(rookEnding, 40), 1.0);
  // A queen, or more than four knights, bishops and rooks: no discount.
  EXPECT_DOUBLE_EQ(endgameWeight(positionFromFen("8/8/8/4k3/8/8/8/Q3K3 w - - 0 1"), 0), 1.0);
  EXPECT_DOUBLE_EQ(endgameWeight(positionFromFen("rn2k3/8/8/8/8/8/8/RNB1K3 w - - 0 1"), 0), 1.0);
  EXPECT_DOUBLE_EQ(endgameWeight(positionFromFen("rn2k3/8/8/8/8/8/8/RN2K3 w - - 0 1"), 0), 0.7);
}

TEST(Performance, RatingWindowAndShownRating) {
  PerformanceSide side;
  EXPECT_EQ(formatShownRating(side), ">2800");
  side.update(62.5, 0);
  EXPECT_DOUBLE_EQ(side.estimate, 400);  // the floor
  side.update(0, 0);
  side.update(0, 0);
  EXPECT_NEAR(side.estimate, 2900 - 40 * 62.5 / 3, 1e-9);  // mean of the window
  side.update(0, 0);                                       // the ring drops the oldest entry
  EXPECT_DOUBLE_EQ(side.estimate, 2900);

  const struct {
    double estimate;
    const char* shown;
  } cases[] = {{2900, ">2800"},  {2800.5, ">2800"}, {2800, "2800"},  {2750, "2800"},
               {2749.9, "2700"}, {2192, "2200"},    {449.99, "400"}, {400, "400"}};
  for (const auto& c : cases) {
    side.estimate = c.estimate;
    EXPECT_EQ(formatShownRating(side), c.shown) << c.estimate;
  }
}

TEST(Performance, LossGuardHoldsAndRecovers) {
  // A guarded side at 2000 whose window rates it 2900 (flawless moves).
  auto guarded = [] {
    PerformanceSide side;
    side.lossGuard = true;
    side.estimate = side.guardLevel = 2000;
    side.guardEval = -200;
    side.lastEval = -200;
    return side;
  };
  const double wp200 = winPercent(-200);

  PerformanceSide s = guarded();
  s.update(0, -175);  // +25 cp, +2.05 points
  EXPECT_NEAR(winPercent(-175) - wp200, 2.05, 0.01);
  EXPECT_NEAR(s.estimate, 2000 + 40 * (winPercent(-175) - wp200), 1e-9);
  EXPECT_TRUE(s.lossGuard);

  s = guarded();
  s.update(0, -100);  // +8.52 points, still guarded (below -50)
  EXPECT_NEAR(winPercent(-100) - wp200, 8.52, 0.01);
  EXPECT_NEAR(s.estimate, 2000 + 40 * (winPercent(-100) - wp200), 1e-9);

  s = guarded();
  s.update(0, -180);  // only +20 cp: no recovery
  EXPECT_DOUBLE_EQ(s.estimate, 2000);

  s = guarded();
  s.lastEval = -90;
  s.update(0, -100);  // lower than the previous move: no recovery either
  EXPECT_DOUBLE_EQ(s.estimate, 2000);

  s = guarded();
  s.update(50, -175);  // the window rates 900: the estimate follows it down
  EXPECT_DOUBLE_EQ(s.estimate, 900);
  EXPECT_DOUBLE_EQ(s.guardLevel, 900);
  EXPECT_DOUBLE_EQ(*s.guardEval, -175);

  s = guarded();
  s.window[0] = 30;  // the window rates 1700 after one more perfect move...
  s.windowCount = 1;
  s.windowNext = 1;
  s.update(0, -100);  // ...which caps the recovery
  EXPECT_DOUBLE_EQ(s.estimate, 2900 - 40 * 15.0);

  // Turning on and off.
  PerformanceSide side;
  side.update(10, -150);
  EXPECT_TRUE(side.lossGuard);
  EXPECT_DOUBLE_EQ(side.guardLevel, 2500);
  EXPECT_DOUBLE_EQ(side.estimate, 2500);
  side.update(0, -60);
  EXPECT_TRUE(side.lossGuard);
  EXPECT_DOUBLE_EQ(side.estimate, std::min(2700.0, 2500 + 40 * (winPercent(-60) - winPercent(-150))));
  side.update(0, -50);
  EXPECT_FALSE(side.lossGuard);
  EXPECT_FALSE(side.guardEval.has_value());
  EXPECT_DOUBLE_EQ(side.estimate, 2900 - 40 * 10.0 / 3);

  side.reset();
  EXPECT_DOUBLE_EQ(side.estimate, 2900);
  EXPECT_EQ(side.windowCount, 0);
  EXPECT_FALSE(side.lastEval.has_value());
}

TEST_F(PerformanceTracker, FeedSkipsAllButTheLastSixMoves) {
  const Position start = positionFromFen(kStartFen);
  const std::vector<Move> ten = playMoves(start, kTenMoves);
  const std::vector<Move> eleven = playMoves(start, kTenMoves + " b2b4");

  const std::uint64_t revision = gPerformanceRevision;
  feedPerformanceTracker(start, ten);
  EXPECT_EQ(gPerformanceRevision, revision + 1);
  EXPECT_EQ(gSkippedPlies, 4u);
  EXPECT_EQ(gAnalysedPlies, 4u);
  ASSERT_EQ(gPendingSamples.size(), 6u);
  EXPECT_EQ(gPendingSamples.front().ply, 4u);
  EXPECT_EQ(gPendingSamples.back().ply, 9u);
  EXPECT_EQ(gPendingSamples.front().move, ten[4]);
  EXPECT_EQ(gPendingSamples.front().position.fullmoveNumber, 3);

  feedPerformanceTracker(start, ten);  // the same game again
  EXPECT_EQ(gPerformanceRevision, revision + 1);
  EXPECT_EQ(gPendingSamples.size(), 6u);
  EXPECT_EQ(gSkippedPlies, 4u);

  feedPerformanceTracker(start, eleven);  // one more move before any analysis
  EXPECT_EQ(gPerformanceRevision, revision + 2);
  EXPECT_EQ(gSkippedPlies, 5u);
  ASSERT_EQ(gPendingSamples.size(), 6u);
  EXPECT_EQ(gPendingSamples.front().ply, 5u);
  EXPECT_EQ(gPendingSamples.back().ply, 10u);
}

TEST_F(PerformanceTracker, FeedResetsOnTakebackOrAnotherGame) {
  const Position start = positionFromFen(kStartFen);
  const std::vector<Move> ten = playMoves(start, kTenMoves);
  feedPerformanceTracker(start, ten);
  gPerformanceSides[White].estimate = 1500;
  gSampleCounts[White] = 2;

  // A takeback that keeps the analysed moves continues the game.
  feedPerformanceTracker(start, std::vector<Move>(ten.begin(), ten.begin() + 5));
  EXPECT_DOUBLE_EQ(gPerformanceSides[White].estimate, 1500);
  EXPECT_EQ(gPendingSamples.size(), 1u);

  // Below the analysed moves: everything starts over.
  const std::uint64_t revision = gPerformanceRevision;
  feedPerformanceTracker(start, std::vector<Move>(ten.begin(), ten.begin() + 3));
  EXPECT_EQ(gPerformanceRevision, revision + 1);
  EXPECT_DOUBLE_EQ(gPerformanceSides[White].estimate, 2900);
  EXPECT_EQ(gSampleCounts[White], 0);
  EXPECT_EQ(gSkippedPlies, 0u);
  EXPECT_EQ(gPendingSamples.size(), 3u);

  gPerformanceSides[White].estimate = 1500;
  const Position other = positionFromFen("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
  feedPerformanceTracker(other, {});
  EXPECT_DOUBLE_EQ(gPerformanceSides[White].estimate, 2900);
  EXPECT_EQ(gStoredGameFen, other.fen());
  EXPECT_TRUE(gPendingSamples.empty());

  // Switched off, the tracker ignores the game.
  gLivePerformanceEnabled = false;
  feedPerformanceTracker(start, ten);
  EXPECT_EQ(gStoredGameFen, other.fen());
}

namespace {

// Every field of the tracker away from its start value.
void makeTrackerBusy(const Position& start) {
  feedPerformanceTracker(start, playMoves(start, kTenMoves));  // game, queue, skipped, analysed
  for (PerformanceSide& side : gPerformanceSides) {
    side.update(40, 20);
    side.update(10, -200);  // guard on: guardLevel, guardEval
  }
  gStoredResultFen = start.fen();
  gStoredResultLines = {lineFromMoves(start, "e2e4", 30)};
  gSampleCounts[White] = gSampleCounts[Black] = 2;
  gSamplePlies[White] = 9;
  gSamplePlies[Black] = 10;
}

}  // namespace

TEST_F(PerformanceTracker, ResetsLeaveNothingOfTheOldGame) {
  const Position start = positionFromFen(kStartFen);
  makeTrackerBusy(start);
  ASSERT_FALSE(gPerformance == PerformanceState{});
  const std::uint64_t revision = gPerformanceRevision;
  resetPerformanceTracker();
  PerformanceState expected;
  expected.revision = revision + 1;
  EXPECT_TRUE(gPerformance == expected);

  // Another game fed to a busy tracker leaves what it leaves in a fresh one,
  // but for the revision, which counts on.
  const Position other = positionFromFen("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
  const std::vector<Move> moves = playMoves(other, "e2e4 e8d7");
  makeTrackerBusy(start);
  const std::uint64_t busyRevision = gPerformanceRevision;
  feedPerformanceTracker(other, moves);
  PerformanceState fedBusy = gPerformance;
  startPerformanceTracker();
  EXPECT_TRUE(gPerformance == PerformanceState{});
  feedPerformanceTracker(other, moves);
  EXPECT_EQ(fedBusy.revision, busyRevision + 1);
  EXPECT_EQ(gPerformanceRevision, 1u);
  fedBusy.revision = 1;
  EXPECT_TRUE(fedBusy == gPerformance);
}

TEST_F(PerformanceTracker, StatusLine) {
  EXPECT_EQ(performanceStatusLine(),
            "info string performance white >2800 black >2800 window 3 active true white_samples 0 "
            "black_samples 0 white_ply 0 black_ply 0 pending 0 revision " +
                std::to_string(gPerformanceRevision) +
                " skipped 0 white_lossguard false black_lossguard false status initial");

  const Position start = positionFromFen(kStartFen);
  feedPerformanceTracker(start, playMoves(start, kTenMoves));
  gPerformanceSides[Black].estimate = 1949;
  gPerformanceSides[Black].lossGuard = true;
  gSampleCounts[Black] = 3;
  gSamplePlies[Black] = 8;
  EXPECT_EQ(performanceStatusLine(),
            "info string performance white >2800 black 1900 window 3 active true white_samples 0 "
            "black_samples 3 white_ply 0 black_ply 8 pending 6 revision " +
                std::to_string(gPerformanceRevision) +
                " skipped 4 white_lossguard false black_lossguard true status pending");
  gPendingSamples.clear();
  EXPECT_NE(performanceStatusLine().find(" status ready"), std::string::npos);

  gLivePerformanceEnabled = false;
  const std::string off = performanceStatusLine();
  EXPECT_NE(off.find(" active false "), std::string::npos);
  EXPECT_EQ(off.substr(off.size() - 16), " status disabled");
}

TEST_F(PerformanceTracker, StoredLinesScoreWithoutSearch) {
  // The move was made from the engine's last searched position: its lines
  // score it even when no time is left, while the next move must wait.
  const Position start = positionFromFen(kStartFen);
  const std::vector<Move> moves = playMoves(start, "a2a3 e7e5");
  feedPerformanceTracker(start, moves);
  gStoredResultFen = start.fen();
  gStoredResultLines = {lineFromMoves(start, "e2e4", 50), lineFromMoves(start, "a2a3", 0)};

  std::atomic<bool> stop{false};
  const std::vector<std::uint64_t> keys = {start.key};
  analysePendingSamples(std::chrono::steady_clock::now(), false, stop, keys);
  EXPECT_EQ(gSampleCounts[White], 1);
  EXPECT_EQ(gSamplePlies[White], 1);
  EXPECT_EQ(gAnalysedPlies, 1u);
  EXPECT_EQ(gPendingSamples.size(), 1u);
  EXPECT_EQ(formatShownRating(gPerformanceSides[White]), "2200");
  EXPECT_EQ(gSampleCounts[Black], 0);

  // A stop request ends the analysis before anything else.
  gStoredResultFen = gPendingSamples.front().position.fen();
  gStoredResultLines = {lineFromMoves(gPendingSamples.front().position, "e7e5", 0)};
  stop = true;
  analysePendingSamples(std::chrono::steady_clock::now() + std::chrono::seconds(1), false, stop, keys);
  EXPECT_EQ(gPendingSamples.size(), 1u);

  // Pondering leaves the game's last move (the guessed reply) alone.
  stop = false;
  analysePendingSamples(std::chrono::steady_clock::now() + std::chrono::seconds(1), true, stop, keys);
  EXPECT_EQ(gPendingSamples.size(), 1u);
  analysePendingSamples(std::chrono::steady_clock::now(), false, stop, keys);
  EXPECT_TRUE(gPendingSamples.empty());
  EXPECT_EQ(gSampleCounts[Black], 1);
  EXPECT_NE(performanceStatusLine().find(" status ready"), std::string::npos);
}

TEST_F(PerformanceTracker, SearchedAnalysisScoresMovesAndForcedMoves) {
  // Black's a3a2 is its only legal move, so the narrow search has a single
  // search move (a single-line search); the forced move must still be scored.
  const Position start = positionFromFen("7k/5K2/6P1/8/8/p7/2P5/8 w - - 0 1");
  const std::vector<Move> moves = playMoves(start, "c2c3 a3a2 c3c4");
  feedPerformanceTracker(start, moves);
  ASSERT_EQ(gPendingSamples.size(), 3u);

  std::atomic<bool> stop{false};
  const std::vector<std::uint64_t> keys = {start.key};
  analysePendingSamples(std::chrono::steady_clock::now() + std::chrono::milliseconds(300), false, stop, keys);
  EXPECT_TRUE(gPendingSamples.empty());
  EXPECT_EQ(gSampleCounts[White], 2);
  EXPECT_EQ(gSampleCounts[Black], 1);
  EXPECT_EQ(gSamplePlies[White], 3);
  EXPECT_EQ(gSamplePlies[Black], 2);
  EXPECT_EQ(gAnalysedPlies, 3u);
  ASSERT_EQ(gPerformanceSides[Black].windowCount, 1);
  EXPECT_DOUBLE_EQ(gPerformanceSides[Black].window[0], 0);  // the only move loses nothing
}

TEST(Performance, ResultLinesOfASingleLineSearch) {
  const Position start = positionFromFen(kStartFen);
  SearchResult r;
  EXPECT_TRUE(resultLines(r).empty());  // no move at all
  r.bestMove = start.parseMove("e2e4");
  r.pv = {r.bestMove, start.parseMove("e7e5")};
  r.score = 31;
  r.depth = 0;
  EXPECT_TRUE(resultLines(r).empty());  // stopped before any depth
  r.depth = 7;
  const std::vector<PvLine> one = resultLines(r);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].move, r.bestMove);
  EXPECT_EQ(one[0].score, 31);
  EXPECT_EQ(one[0].pv, r.pv);
  r.lines = {lineFromMoves(start, "d2d4", 20), lineFromMoves(start, "e2e4", 10)};
  EXPECT_EQ(resultLines(r).size(), 2u);
}

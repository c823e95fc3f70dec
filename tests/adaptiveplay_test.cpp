/*
 * Tests the adaptive move choice: the time budget for the analysis, the switch to full strength
 * and back, and the choice among scored candidate lines. The decision tests run no search. They
 * hand playAdaptiveLine a result built by hand, which it rewrites in place while returning the
 * info text and updating the gAdaptive globals. Those globals carry a decision over to the next
 * call: the last position and ply, the stored draws and the expected key tell whether a decision
 * is repeated, continued or started over. They outlive a single test, so the fixture resets them
 * before and after its tests.
 */
#include "uci/adaptiveplay.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "affinity_testutil.h"
#include "core/board.h"
#include "core/search.h"
#include "core/thread.h"
#include "core/tt.h"
#include "core/weights.h"
#include "play/adaptive.h"
#include "play/strength.h"
#include "strength_testutil.h"
#include "uci/silentsearch.h"
#include "uci/startup.h"
#include "uci/state.h"

namespace {

void ensureEngineInitialised() {
  // The comma expression builds the tables and then yields true, so the static initialiser runs
  // the build on the first call and later calls skip it.
  static const bool ready = (buildEngineTables(), true);
  (void)ready;
}

// The five candidates of the start position used throughout.
SearchResult fiveCandidates(const Position& pos, const std::vector<std::string>& moves) {
  // Scores are from the side to move and fall with the index, so the first move given is the best
  // line. The move list must not be empty, because front() below needs a line.
  const int scores[] = {70, 40, 0, -30, -60};
  SearchResult r;
  for (std::size_t i = 0; i < moves.size() && i < 5; ++i) r.lines.push_back(lineFromMoves(pos, moves[i], scores[i]));
  r.bestMove = r.lines.front().move;
  r.pv = r.lines.front().pv;
  r.score = r.lines.front().score;
  r.depth = 9;
  r.nodes = 12345;
  r.timeMs = 67;
  return r;
}

// A new fixture object is made for each test, so the generator starts from the same seed and the
// draws don't depend on test order. Adaptive play is switched off again at the end, so tests
// outside the fixture don't run with it.
class AdaptivePlay : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureEngineInitialised();
    gAdaptiveEnabled = true;
    resetAdaptiveContinuity();
  }
  void TearDown() override {
    gAdaptiveEnabled = false;
    resetAdaptiveContinuity();
  }
  std::mt19937 rng{7};
};

}  // namespace

TEST(AdaptivePlayBudget, AnalysisBudget) {
  // The rows fit a tenth of the move time or a hundredth of the own clock, capped at 100 ms: 250
  // gives 25, a clock of 1000 gives 10, and 5000 would give 500 but stops at 100. A share of 5 ms
  // becomes 0, while 8 ms is kept. A value of -1 stands for a clock that was not given.
  const struct {
    std::int64_t moveTime, wtime, btime;
    int side;
    std::int64_t budget;
  } cases[] = {
      {50, -1, -1, White, 0},                                // a tenth is 5 ms: no analysis
      {80, -1, -1, White, 8},     {250, -1, -1, White, 25},  // performance prepare
      {5000, -1, -1, White, 100}, {0, 500, -1, White, 0},
      {0, 60000, -1, White, 100}, {0, 60000, 1000, Black, 10},  // the own clock counts
      {0, 60000, -1, Black, 100},                               // no own clock
      {0, -1, -1, White, 100},                                  // infinite, no clocks
  };
  for (const auto& c : cases) {
    SearchLimits limits;
    limits.moveTimeMs = c.moveTime;
    limits.wtime = c.wtime;
    limits.btime = c.btime;
    EXPECT_EQ(analysisBudgetMs(limits, c.side), c.budget) << c.moveTime << " " << c.wtime << " " << c.btime;
  }
}

TEST(AdaptivePlayBudget, GamePlyAndUniformDraw) {
  EXPECT_EQ(gamePly(positionFromFen(kStartFen)), 0);
  // Two plies per full move already completed, plus one with Black to move: 2 * (11 - 1) + 1 = 21.
  // The next case would give 1799999998 and is held at 1000000000.
  EXPECT_EQ(gamePly(positionFromFen("4k3/8/8/8/8/8/8/4K3 b - - 0 11")), 21);
  EXPECT_EQ(gamePly(positionFromFen("4k3/8/8/8/8/8/8/4K3 w - - 0 900000000")), 1000000000);

  std::mt19937 a(42), b(42);
  for (int i = 0; i < 100; ++i) {
    const double x = uniformDraw(a);
    // The second generator has the same seed and replays the draws behind x. The two initialisers
    // run in order, so the first draw is the low word and the second the high word of a 64-bit
    // number, which is then divided by 2^64.
    const std::uint64_t lo = b(), hi = b();
    EXPECT_DOUBLE_EQ(x, static_cast<double>(lo + (hi << 32)) / 18446744073709551616.0);
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
  }
}

TEST(AdaptivePlayBudget, FullStrengthScopeRestores) {
  ensureEngineInitialised();
  const StrengthLimits weak{6, 5000, 10, 20, 5};
  gStrengthLimits = weak;
  for (std::int32_t& pct : gEvalWeights.knowledgePct) pct = 60;
  gThreadsSetting = 0;
  const std::uint64_t userEntries = gTranspositionTable.resizeMb(2);
  // The size checks below tell the two tables apart by their entry counts, so the user's table has
  // to be the larger one.
  ASSERT_GT(userEntries, kSilentTableEntries);
  gTranspositionTable.store(0x1234567887654321ull, 0, 10, 10, 5, TTBound::Exact, 0);
  // The second round enters the scope after an earlier one has stored an entry and ended, so it
  // also covers setting up the small table again.
  for (int round = 0; round < 2; ++round) {
    FullStrengthScope scope;
    EXPECT_TRUE(engineAtFullStrength());
    EXPECT_EQ(gThreadsSetting, 1);
    // A small empty table of its own, also the second time.
    EXPECT_EQ(gTranspositionTable.entryCount(), kSilentTableEntries);
    EXPECT_EQ(gTranspositionTable.generation, 0);
    TTEntry e;
    EXPECT_FALSE(gTranspositionTable.probe(0x1234567887654321ull, e));
    gTranspositionTable.store(0x1111222233334444ull, 0, 10, 10, 5, TTBound::Exact, 0);
  }
  // The user's table keeps its size and its entries, and sees none of the
  // silent searches'.
  EXPECT_EQ(gTranspositionTable.entryCount(), userEntries);
  TTEntry kept;
  EXPECT_TRUE(gTranspositionTable.probe(0x1234567887654321ull, kept));
  EXPECT_FALSE(gTranspositionTable.probe(0x1111222233334444ull, kept));
  EXPECT_EQ(gStrengthLimits.nodeLimit, 5000);
  EXPECT_EQ(gStrengthLimits.maxDepth, 6);
  EXPECT_EQ(gStrengthLimits.blunderPct, 5);
  EXPECT_EQ(gEvalWeights.knowledgePct[13], 60);
  EXPECT_FALSE(engineAtFullStrength());
  EXPECT_EQ(gThreadsSetting, 0);

  // Already at full strength: the table is left alone.
  gStrengthLimits = StrengthLimits{};
  setFullKnowledge();
  // With nothing to lower or raise, the entry must survive a scope that has no weak settings to
  // replace.
  gTranspositionTable.store(0x1234567887654321ull, 0, 10, 10, 5, TTBound::Exact, 0);
  { FullStrengthScope scope; }
  TTEntry e;
  EXPECT_TRUE(gTranspositionTable.probe(0x1234567887654321ull, e));
  // The table is shared by the whole process, so the marker entry is removed before another test
  // can probe it.
  gTranspositionTable.clear();
  gThreadsSetting = 0;
}

// The thread setting comes back as it was: an automatic 0 stays automatic
// and goes on following the processors the process may use.
TEST(AdaptivePlayBudget, FullStrengthScopeKeepsTheThreadSetting) {
  ensureEngineInitialised();
  const std::int32_t saved = gThreadsSetting;
  // Zero is the automatic setting. One equals the value the scope itself sets, and the larger
  // values show that an explicit count returns unchanged.
  for (const std::int32_t setting : {0, 1, 3, kMaxThreads}) {
    gThreadsSetting = setting;
    { FullStrengthScope scope; }
    EXPECT_EQ(gThreadsSetting, setting);
  }

  // Two processors during the scope, then one (a cpuset change): the
  // automatic count follows. On a thread of its own, whose mask the count
  // reads, so this one keeps its mask.
  const std::vector<int> cpus = allowedCpus(2);
  if (cpus.size() == 2) {
    // If pinning fails, the thread returns early and a -1 stays behind, so the expectations after
    // the join fail instead of passing by accident.
    std::int32_t during = -1, after = -1;
    std::thread([&] {
      gThreadsSetting = 0;
      if (!pinThisThread(cpus, 2)) return;
      during = effectiveThreadCount();
      { FullStrengthScope scope; }
      if (!pinThisThread(cpus, 1)) return;
      // Had the scope written back the count it found, 2, in place of the setting 0, this would
      // still read 2 after the mask shrank to one processor.
      after = effectiveThreadCount();
    }).join();
    EXPECT_EQ(during, 2);
    EXPECT_EQ(after, 1);
  }
  gThreadsSetting = saved;
}

TEST_F(AdaptivePlay, OpeningDecisionLineAndClosingLine) {
  const Position start = positionFromFen(kStartFen);
  SearchResult r = fiveCandidates(start, {"e2e4", "d2d4", "g1f3", "c2c4", "b1c3"});
  const std::string text = playAdaptiveLine(start, {start.key}, r, rng);
  // The player's scores are the engine's with the sign turned, so +70 for the engine prints as
  // -70. No reply has been rated yet, hence accuracy -1 with 0 samples.
  EXPECT_EQ(text,
            "info string adaptive eroeffnung player -70 after -70 accuracy -1 best e2e4 selected "
            "e2e4 samples 0 helped 0 adjusts 0\n"
            "info depth 9 score cp 70 nodes 12345 time 67 pv e2e4\n");
  EXPECT_EQ(gAdaptiveLastPly, 0);
  EXPECT_EQ(gAdaptiveLastFen, start.fen());
  Position after = start;
  after.applyMove(r.bestMove);
  // The key after the chosen move is remembered, so that a later call can tell whether the game
  // really went through it.
  EXPECT_EQ(gAdaptiveExpectedKey, after.key);
}

TEST_F(AdaptivePlay, ChosenLineReplacesTheResult) {
  // Game ply 16 at equality: the candidate nearest to 0 (g1f3) is played.
  const Position pos = positionFromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 9");
  // Move number 9 with White to move is ply 2 * (9 - 1) = 16. The third candidate scores exactly
  // 0, so the player's score goes from -70 to 0.
  SearchResult r = fiveCandidates(pos, {"e2e4", "d2d4", "g1f3", "c2c4", "b1c3"});
  r.lines[2].pv.push_back(pos.parseMove("e2e4"));  // not legal after g1f3, only printed
  const std::string text = playAdaptiveLine(pos, {pos.key}, r, rng);
  EXPECT_NE(text.find("info string adaptive ausgleich player -70 after 0 "), std::string::npos) << text;
  EXPECT_NE(text.find(" best e2e4 selected g1f3 "), std::string::npos) << text;
  // The caller plays what stands in the result, so move, score and line must be replaced together;
  // depth, nodes and time stay those of the search.
  EXPECT_EQ(r.bestMove, pos.parseMove("g1f3"));
  EXPECT_EQ(r.score, 0);
  EXPECT_EQ(r.pv, r.lines[2].pv);
  EXPECT_NE(text.find("info depth 9 score cp 0 nodes 12345 time 67 pv g1f3 e2e4\n"), std::string::npos) << text;
}

TEST_F(AdaptivePlay, FallbackWithoutLines) {
  const Position start = positionFromFen(kStartFen);
  SearchResult r;
  r.bestMove = start.parseMove("e2e4");
  r.pv = {r.bestMove};
  const AdaptiveState before = gAdaptiveState;
  EXPECT_EQ(playAdaptiveLine(start, {start.key}, r, rng),
            "info string adaptive incomplete: using legal full-strength fallback\n");
  EXPECT_EQ(r.bestMove, start.parseMove("e2e4"));
  EXPECT_TRUE(gAdaptiveState == before);
  // A decision here would have recorded ply 0, so -1 shows that the fallback left no trace for a
  // later call to continue from.
  EXPECT_EQ(gAdaptiveLastPly, -1);
}

TEST_F(AdaptivePlay, SamePositionRepeatsTheDecision) {
  const Position pos = positionFromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 9");
  gAdaptiveState.pending = true;  // an earlier decision: the next one rates the reply
  SearchResult first = fiveCandidates(pos, {"e2e4", "d2d4", "g1f3", "c2c4", "b1c3"});
  // Copied before the first call, because that call overwrites the move, score and line of its
  // argument.
  SearchResult second = first;
  const std::string a = playAdaptiveLine(pos, {pos.key}, first, rng);
  const double variety = gAdaptiveVarietyDraw, pick = gAdaptivePickDraw;
  ASSERT_EQ(gAdaptiveState.accuracyBits.size(), 1u);
  const std::string b = playAdaptiveLine(pos, {pos.key}, second, rng);
  EXPECT_EQ(a, b);
  EXPECT_EQ(first.bestMove, second.bestMove);
  EXPECT_EQ(gAdaptiveState.accuracyBits.size(), 1u);  // not rated twice
  // Both calls share one generator, so equal values mean that the stored draws were used again and
  // not replaced by new ones.
  EXPECT_EQ(gAdaptiveVarietyDraw, variety);
  EXPECT_EQ(gAdaptivePickDraw, pick);
}

TEST_F(AdaptivePlay, ContinuityAcrossTheGame) {
  // Decision at ply 16, then the opponent replies: the state continues when
  // the game went through the played line, and starts over otherwise.
  const Position pos = positionFromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 9");
  // Starts from a clean state and leaves a pending decision at ply 16, whose reply the next call
  // may rate.
  auto decideAt16 = [&] {
    resetAdaptiveContinuity();
    SearchResult r = fiveCandidates(pos, {"e2e4", "d2d4", "g1f3", "c2c4", "b1c3"});
    playAdaptiveLine(pos, {pos.key}, r, rng);
    EXPECT_TRUE(gAdaptiveState.pending);
    return r.bestMove;
  };
  // Fills keys with the three positions of the game: before the engine's move, after it, and after
  // the reply e7e5. The middle key is the one that shows which move was played.
  auto replyTo = [&](Move engineMove, std::vector<std::uint64_t>& keys) {
    Position next = pos;
    keys = {pos.key};
    next.applyMove(engineMove);
    keys.push_back(next.key);
    next.applyMove(next.parseMove("e7e5"));
    keys.push_back(next.key);
    return next;
  };
  std::vector<std::uint64_t> keys;

  const Move played = decideAt16();
  Position next = replyTo(played, keys);
  // The engine played g1f3, so that move is gone and a2a3 takes its place among the candidates.
  SearchResult r = fiveCandidates(next, {"e2e4", "d2d4", "b1c3", "c2c4", "a2a3"});
  playAdaptiveLine(next, keys, r, rng);
  EXPECT_EQ(gAdaptiveState.accuracyBits.size(), 1u);  // continued: the reply was rated
  EXPECT_EQ(gAdaptiveLastPly, 18);

  decideAt16();
  // The ply is again 18, but the middle key is now the one after b1c3 and not the expected one
  // after g1f3. The fresh state has nothing pending, so no reply is rated.
  next = replyTo(pos.parseMove("b1c3"), keys);  // not the move the engine chose
  r = fiveCandidates(next, {"e2e4", "d2d4", "g1f3", "h2h3", "a2a3"});
  playAdaptiveLine(next, keys, r, rng);
  EXPECT_TRUE(gAdaptiveState.accuracyBits.empty());  // started over

  decideAt16();
  // Move number 8 gives ply 14, which lies before the stored ply 16, so the earlier decision
  // cannot belong to this game's past.
  const Position back = positionFromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 8");
  r = fiveCandidates(back, {"e2e4", "d2d4", "g1f3", "c2c4", "b1c3"});
  playAdaptiveLine(back, {back.key}, r, rng);
  EXPECT_TRUE(gAdaptiveState.accuracyBits.empty());  // two plies back
  EXPECT_EQ(gAdaptiveLastPly, 14);
}

TEST_F(AdaptivePlay, OpeningVariantInsideTheOpeningDecision) {
  const Position start = positionFromFen(kStartFen);
  SearchResult r;
  r.lines = {lineFromMoves(start, "e2e4 e7e5 g1f3 b8c6", 20), lineFromMoves(start, "d2d4 d7d5 c2c4 e7e6", 15)};
  r.previousLines = r.lines;
  r.bestMove = r.lines[0].move;
  r.pv = r.lines[0].pv;
  r.score = 20;
  r.depth = 6;
  r.nodes = 500;
  r.timeMs = 9;
  // The same position again: the stored draws are used, so the pick is 0.99.
  gAdaptiveLastFen = start.fen();
  gAdaptiveLastPly = 0;
  gAdaptiveVarietyDraw = 1.0;
  gAdaptivePickDraw = 0.99;

  // A copy taken before the flag is set, so the two calls differ in the flag alone. The first call
  // also leaves the stored draws in place, as the position stays the same.
  SearchResult plain = r;  // without the opening-choice flag the best line stays
  EXPECT_NE(playAdaptiveLine(start, {start.key}, plain, rng).find("adaptive eroeffnung player -20 after -20 "),
            std::string::npos);
  EXPECT_EQ(plain.bestMove, r.lines[0].move);

  r.openingChoice = true;
  // The pick of 0.99 lands on the second line. The first player score still comes from the best
  // line, -20, and the second from the line chosen, -15.
  EXPECT_EQ(playAdaptiveLine(start, {start.key}, r, rng),
            "info string adaptive eroeffnung_variante player -20 after -15 accuracy -1 best e2e4 selected "
            "d2d4 samples 0 helped 0 adjusts 0\n"
            "info depth 6 score cp 15 nodes 500 time 9 pv d2d4 d7d5 c2c4 e7e6\n");
  EXPECT_EQ(r.bestMove, r.lines[1].move);
  EXPECT_EQ(gAdaptiveState.lastChosenPlayerScore, -15);
  Position after = start;
  after.applyMove(r.lines[1].move);
  // The expected key follows the variant and not the best line, so the game can continue from
  // d2d4.
  EXPECT_EQ(gAdaptiveExpectedKey, after.key);
}

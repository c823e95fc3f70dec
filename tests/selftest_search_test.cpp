/*
 * Runs the engine's built-in self-test groups under gtest and compares the text they print with
 * the lines expected. A group writes to a report over a string stream, and its lines are then
 * checked together with the report's own failure count. Besides plain passing runs, some tests
 * upset one condition, such as the table size, a knowledge percentage, a stored move or a thread
 * start, and check which lines turn from ok to FAIL. The groups work on process-wide weights,
 * limits and tables, so the tests that run them reset that state first, and several check what is
 * left behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/eval.h"
#include "core/search.h"
#include "core/thread.h"
#include "core/threadstate.h"
#include "core/tt.h"
#include "core/weights.h"
#include "search_test_support.h"
#include "selftest/report.h"
#include "selftest/searchchecks.h"
#include "selftest/searchregression.h"

namespace {

// A newline at the end of the text adds no empty last element, so the vector's size is the number
// of printed lines.
std::vector<std::string> reportLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Runs one group on a report over a string stream.
struct GroupRun {
  std::vector<std::string> lines;
  int failures = 0;
};

GroupRun runGroup(void (*group)(SelfTestReport&)) {
  std::ostringstream out;
  SelfTestReport report(out);
  group(report);
  return {reportLines(out.str()), report.failures()};
}

void expectAllOk(const std::vector<std::string>& lines) {
  // rfind with position 0 can match only at the start of the line, so an "ok" further along does
  // not count.
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("ok    ", 0), 0u) << line;
}

// Compares the individual weight values only; the knowledge percentages in gEvalWeights are not
// looked at.
bool weightsAtDefaults() {
  for (int i = 0; i < kWeightCount; ++i) {
    if (gWeightValues[i] != kWeightDefs[i].defaultValue) return false;
  }
  return true;
}

// The groups run with the start-up table of 2^21 entries; the other search
// tests use a smaller one and resize it back.
class SelfTestSearchGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSearchState();
    // Has to follow resetSearchState, which brings any table not holding 65536 entries back to 1
    // MiB.
    gTranspositionTable.resizeEntries(kTTDefaultEntries);
  }
  void TearDown() override { resetSearchState(); }
};

TEST_F(SelfTestSearchGroups, SearchResultsAndTableSize) {
  gThreadsSetting = 0;
  // Read before the run so that the test measures the steps taken, not an absolute value. The sum
  // below is narrowed to eight bits to wrap as the counter does: 254 + 3 gives 1.
  const std::uint8_t generation = gTranspositionTable.generation;
  const GroupRun run = runGroup(checkSearchResults);
  const std::vector<std::string> expected = {
      "ok    search finds mate in 1 (Ra8#), score 30999",
      "ok    search captures the hanging queen (e4d5)",
      "ok    transposition table is active (32768 KiB, 2097152 entries of 16 bytes)",
  };
  EXPECT_EQ(run.lines, expected);
  EXPECT_EQ(run.failures, 0);
  // One step for each of the two searches, one for the reset at the end.
  EXPECT_EQ(gTranspositionTable.generation, static_cast<std::uint8_t>(generation + 3));
}

TEST_F(SelfTestSearchGroups, OtherTableSizeFailsOnlyTheSizeLine) {
  // Replaces the fixture's table: 65536 entries of 16 bytes are the 1024 KiB in the FAIL line,
  // against 2097152 entries and 32768 KiB by default.
  gTranspositionTable.resizeMb(1);
  const GroupRun run = runGroup(checkSearchResults);
  ASSERT_EQ(run.lines.size(), 3u);
  EXPECT_EQ(run.lines[2], "FAIL  transposition table is active (1024 KiB, 65536 entries of 16 bytes)");
  EXPECT_EQ(run.failures, 1);
}

TEST_F(SelfTestSearchGroups, NoisyGenerationAgrees) {
  const GroupRun run = runGroup(checkNoisyGeneration);
  EXPECT_EQ(run.lines, std::vector<std::string>{
                           "ok    direct tactical generator and fast legal witness match complete generation"});
}

// Texts without their "ok" or "FAIL" prefix, in printed order. Tests refer to them by index, so a
// line added or moved here also shifts the failing sets and the index 2 used below.
const std::vector<std::string> kStoredGameLines = {
    "all 65 plies of Fennard game replay with consistent board and EP state",
    "16.g3 weakens king safety in the supplied Fennard position",
    "competitive attack profile retains full material and king safety knowledge",
    "all 63 plies of the second user game replay legally",
    "second PGN final position has two occurrences, not three",
    "second PGN retains both rook pairs; White is down two pawns",
    "Android loss 1 replays legally through its final checkmate",
    "Android loss 2 replays legally through its final checkmate",
};

TEST_F(SelfTestSearchGroups, StoredGamesReplayAndLeaveDefaultWeights) {
  const GroupRun run = runGroup(checkStoredGames);
  // Stops the test on a wrong count, since the loop indexes both vectors with the same i.
  ASSERT_EQ(run.lines.size(), kStoredGameLines.size());
  for (std::size_t i = 0; i < run.lines.size(); ++i) EXPECT_EQ(run.lines[i], "ok    " + kStoredGameLines[i]);
  EXPECT_TRUE(weightsAtDefaults());
}

// A handicap left in force takes knowledge away, whatever the style's group
// weights say.
TEST_F(SelfTestSearchGroups, StoredGamesSeeTheKnowledgeInForce) {
  for (const WeightGroup group : {WeightGroup::Material, WeightGroup::KingSafety}) {
    // Puts the previous group's percentage back to 100, so the one failure expected comes from the
    // current group alone.
    resetSearchState();
    // One point below full knowledge is enough to fail the line.
    gEvalWeights.knowledgePct[groupIndex(group)] = 99;
    const GroupRun run = runGroup(checkStoredGames);
    ASSERT_EQ(run.lines.size(), kStoredGameLines.size());
    EXPECT_EQ(run.lines[2], "FAIL  " + kStoredGameLines[2]) << groupIndex(group);
    EXPECT_EQ(run.failures, 1) << groupIndex(group);
  }
}

// Replaces the n-th move of a game text.
std::string withMove(std::string_view game, std::size_t n, const std::string& move) {
  // The braces matter: with parentheses this would declare a function named in instead of a
  // stream.
  std::istringstream in{std::string(game)};
  std::vector<std::string> tokens;
  std::string token;
  while (in >> token) tokens.push_back(token);
  // The largest size_t stands for the last move, so callers need not know a game's length.
  if (n == static_cast<std::size_t>(-1)) n = tokens.size() - 1;
  // at() throws for an index past the end, so a mistyped ply cannot pass unnoticed.
  tokens.at(n) = move;
  std::string text;
  for (const std::string& t : tokens) text += (text.empty() ? "" : " ") + t;
  return text;
}

TEST_F(SelfTestSearchGroups, CorruptedGameFailsOnlyItsOwnLines) {
  constexpr std::size_t kLast = static_cast<std::size_t>(-1);
  struct Case {
    std::size_t game;
    std::size_t ply;
    const char* move;
    std::set<std::size_t> failing;  // indices into kStoredGameLines
  };
  const Case cases[] = {
      // Before 16.g3: the king-safety comparison has nothing to compare.
      {0, 0, "e2e5", {0, 1}},
      {0, 40, "a1a8", {0}},
      // The last position before the damaged move also occurs twice.
      {1, kLast, "d5d8", {3}},
      {1, 10, "e1c1", {3, 4, 5}},
      {2, kLast, "b1b8", {6}},
      {3, 100, "h1h8", {7}},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that exactly one game is damaged at a time.
    StoredGameTexts games = kStoredGames;
    const std::string damaged = withMove(games[c.game], c.ply, c.move);
    games[c.game] = damaged;
    std::ostringstream out;
    SelfTestReport report(out);
    checkStoredGameTexts(report, games);
    const std::vector<std::string> lines = reportLines(out.str());
    ASSERT_EQ(lines.size(), kStoredGameLines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string prefix = c.failing.count(i) ? "FAIL  " : "ok    ";
      EXPECT_EQ(lines[i], prefix + kStoredGameLines[i]) << "game " << c.game + 1 << " move " << c.move;
    }
    EXPECT_EQ(report.failures(), static_cast<int>(c.failing.size()));
    EXPECT_TRUE(weightsAtDefaults());
  }
}

TEST_F(SelfTestSearchGroups, SearchRegressionsPassAndRestoreSettings) {
  // Values unlike the defaults, so that limits put back by the run can be told from limits merely
  // reset. They are set once, before the loop, and so must survive both runs.
  StrengthLimits handicap;
  handicap.maxDepth = 3;
  handicap.evalNoise = 40;
  handicap.blunderPct = 5;
  gStrengthLimits = handicap;
  // Neither value is the 1 that resetSearchState sets, so a run that left the setting at 1 would
  // be noticed.
  for (const std::int32_t threads : {0, 3}) {
    gThreadsSetting = threads;
    std::ostringstream out;
    EXPECT_TRUE(runSearchSelfTests(out));
    const std::vector<std::string> lines = reportLines(out.str());
    ASSERT_EQ(lines.size(), 45u);
    expectAllOk(lines);
    // Spot checks from the first line to the last pin the order of the report as well as its
    // length.
    EXPECT_EQ(lines[0], "ok    active rook and bishop side keeps normal search pruning");
    EXPECT_EQ(lines[10], "ok    Fischer increment increases available thinking time");
    EXPECT_EQ(lines[23], "ok    early clear-move decision requires stable score and unchanged move");
    EXPECT_EQ(lines[44], "ok    repetition cannot cross a null move boundary");

    EXPECT_EQ(gThreadsSetting, threads);
    EXPECT_EQ(gStrengthLimits.maxDepth, 3);
    EXPECT_EQ(gStrengthLimits.evalNoise, 40);
    EXPECT_EQ(gStrengthLimits.blunderPct, 5);
    EXPECT_FALSE(tSearch.hooks.noPruning);
    EXPECT_FALSE(tSearch.hooks.fullWindowRoot);
    EXPECT_EQ(tSearch.hooks.aspirationDelta, 30);
    EXPECT_TRUE(tSearch.keyHistory().empty());
    EXPECT_EQ(tSearch.rootIndex, 0u);
    EXPECT_EQ(tSearch.nullBarrier, 0u);
  }
}

TEST(SelfTestPvLine, StopsAtTheFirstIllegalMove) {
  ensureSearchReady();
  // After e2e4 e7e5 the move g1f3 would be legal, so its absence from the line shows that reading
  // stops at e1e3 rather than skipping it.
  const PvLine line = pvLineFromMoves("e2e4 e7e5 e1e3 g1f3", 7);
  const Position start = positionFromFen(kStartFen);
  // e7e5 is Black's move and can be parsed only once e2e4 has been played.
  Position afterE4 = start;
  afterE4.applyMove(legalMove(start, "e2e4"));
  EXPECT_EQ(line.pv, (std::vector<Move>{legalMove(start, "e2e4"), legalMove(afterE4, "e7e5")}));
  EXPECT_EQ(line.move, line.pv.front());
  EXPECT_EQ(line.score, 7);

  // With the first move illegal the line is empty and its move is 0, but the score passed in is
  // kept.
  const PvLine none = pvLineFromMoves("e2e5", -3);
  EXPECT_EQ(none.move, 0);
  EXPECT_TRUE(none.pv.empty());
  EXPECT_EQ(none.score, -3);
}

// Four writer threads on one bucket: the check and its joins run clean under
// the thread sanitizer.
TEST(SelfTestTableThreads, FourWritersAndReplacementRules) {
  resetSearchState();
  const GroupRun run = runGroup(checkTranspositionTable);
  const std::vector<std::string> expected = {
      "ok    shared TT snapshots remain coherent under four colliding writers",
      "ok    TT retains four colliding full keys in one bucket",
      "ok    leaf entries preserve deeper current-generation results",
      "ok    aged bucket replaces its least valuable entry",
      "ok    TT mate distance adjusts between root plies",
  };
  EXPECT_EQ(run.lines, expected);
  // The group must leave no trace: generation 0 again, and no entry found under key 123.
  EXPECT_EQ(gTranspositionTable.generation, 0);
  TTEntry entry{};
  EXPECT_FALSE(gTranspositionTable.probe(123, entry));
}

// A writer that a process limit refuses fails the check, after the writers
// that did start are joined, and the group goes on.
TEST(SelfTestTableThreads, AWriterRefusedFailsTheCheckOnly) {
  resetSearchState();
  std::atomic<int> asked{0};
  // fetch_add returns the count before the call, so requests 0 and 1 are granted and all later
  // ones refused.
  setThreadSeams({[&asked](int) { return asked.fetch_add(1) < 2; }, {}});
  const GroupRun run = runGroup(checkTranspositionTable);
  // Removed before the first ASSERT, which may leave the test early; the hook refers to the local
  // counter and must not outlive it.
  setThreadSeams({});
  ASSERT_EQ(run.lines.size(), 5u);
  // Matches the start of the line only, so any detail printed after the text is accepted.
  EXPECT_EQ(run.lines[0].rfind("FAIL  shared TT snapshots remain coherent under four colliding writers", 0), 0u)
      << run.lines[0];
  EXPECT_EQ(run.failures, 1);
  for (std::size_t i = 1; i < run.lines.size(); ++i) EXPECT_EQ(run.lines[i].rfind("ok    ", 0), 0u) << run.lines[i];
}

}  // namespace

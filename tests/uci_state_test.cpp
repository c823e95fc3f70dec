// The front end's state and its resets: a second library session starts
// from the state the first started from, whatever the first changed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/search.h"
#include "core/tt.h"
#include "core/weights.h"
#include "play/strength.h"
#include "uci/resets.h"
#include "uci/startup.h"
#include "uci/state.h"
#include "uci/tracker.h"
#include "uci/uci.h"

namespace {

// Runs command lines through the loop in this process; its output.
std::string runCommands(const std::string& lines) {
  std::istringstream in(lines);
  std::ostringstream out;
  uciLoop(in, out);
  return out.str();
}

// What the commands show of the state: position, evaluation, weights,
// options and the tracker.
std::string probe() { return runCommands("d\neval\nweights\nuci\nperformance\n"); }

// The core settings a session reset puts back.
struct CoreSettings {
  std::string weights;
  StrengthLimits limits;
  std::int32_t threads;
  std::uint64_t tableEntries;
  std::uint8_t generation;
};

CoreSettings coreSettings() {
  return {formatWeights(), gStrengthLimits, gThreadsSetting, gTranspositionTable.entryCount(),
          gTranspositionTable.generation};
}

void expectSameCore(const CoreSettings& a, const CoreSettings& b) {
  EXPECT_EQ(a.weights, b.weights);
  EXPECT_TRUE(a.limits == b.limits);
  EXPECT_EQ(a.threads, b.threads);
  EXPECT_EQ(a.tableEntries, b.tableEntries);
  EXPECT_EQ(a.generation, b.generation);
}

class UciFrontEndState : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { buildEngineTables(); }
  // Leaves the process as the other suites expect to find it.
  void TearDown() override {
    gFrontEnd = FrontEndState{};
    resetWeights();
    clearEloHandicap();
    gThreadsSetting = 0;
    initTranspositionTable();
  }
};

}  // namespace

TEST_F(UciFrontEndState, SecondSessionStartsFromTheFirstsState) {
  resetForNewSession();
  const FrontEndState first = gFrontEnd;
  const CoreSettings firstCore = coreSettings();
  // A freshly started library: the start tracker after one reset.
  PerformanceState freshTracker;
  freshTracker.revision = 1;
  EXPECT_TRUE(gPerformance == freshTracker);
  const std::string firstProbe = probe();
  ASSERT_TRUE(gFrontEnd == first);  // probing changes nothing

  // The first session changes what its commands can change ...
  runCommands(
      "debug on\n"
      "setoption name Move Overhead value 321\n"
      "setoption name MultiPV value 3\n"
      "setoption name Style value Fire\n"
      "setoption name UCI_Elo value 1500\n"
      "setoption name UCI_LimitStrength value true\n"
      "setoption name Threads value 1\n"
      "setoption name Hash value 2\n"
      "setoption name LivePerformance value true\n"
      "position startpos moves e2e4 e7e5 g1f3\n"
      "go depth 2\n"
      "setoption name Adaptive value true\n"
      "position startpos moves e2e4 e7e5 g1f3 b8c6\n"
      "go depth 3\n"
      "isready\n");
  // ... and every part of the state besides, so that none is left at its
  // start value by chance.
  FrontEndState& s = gFrontEnd;
  s.game.position.setFromFen("8/8/8/4k3/8/8/8/4K3 w - - 7 40");
  s.game.keys.push_back(1);
  s.debugMode = !first.debugMode;
  s.livePerformanceEnabled = !first.livePerformanceEnabled;
  s.preparePending = true;
  s.optionTable.back().value = "changed";
  s.botCatalog.push_back({"v900-fire", "fire", "Falke 900", "attacking", 900});
  s.weightsFilePath = "elsewhere.txt";
  s.adaptiveSaved.weights.push_back(1);
  s.adaptiveSaved.knowledgePct[0] = 7;
  s.adaptiveSaved.strengthLimits.nodeLimit = 99;
  s.adaptiveSaved.threadsSetting = 3;
  s.adaptiveSaved.hashKib = 1;
  s.adaptive.state.helpCount = 2;
  s.adaptive.stateBackup.holdMode = true;
  s.adaptive.lastFen = "x";
  s.adaptive.lastPly = 5;
  s.adaptive.lastSide = 1;
  s.adaptive.expectedKey = 9;
  s.adaptive.varietyDraw = 0.25;
  s.adaptive.pickDraw = 0.75;
  ASSERT_FALSE(gFrontEnd == first);

  ASSERT_FALSE(gPerformance == freshTracker);

  resetForNewSession();
  EXPECT_TRUE(gFrontEnd == first);
  EXPECT_TRUE(gPerformance == freshTracker);
  expectSameCore(coreSettings(), firstCore);
  EXPECT_EQ(probe(), firstProbe);
}

TEST_F(UciFrontEndState, NewGameKeepsSettingsAndClearsTheGame) {
  resetForNewSession();
  runCommands(
      "setoption name Move Overhead value 321\n"
      "setoption name Adaptive value true\n"
      "position startpos moves e2e4 e7e5\n"
      "go depth 3\n"
      "isready\n");
  gAdaptiveLastPly = 4;
  const FrontEndState before = gFrontEnd;
  const std::uint8_t generation = gTranspositionTable.generation;

  resetForNewGame();
  FrontEndState expected = before;
  expected.game.keys.clear();
  expected.adaptive = AdaptiveContinuity{};
  EXPECT_TRUE(gFrontEnd == expected);
  EXPECT_EQ(gTranspositionTable.generation, static_cast<std::uint8_t>(generation + 1));
}

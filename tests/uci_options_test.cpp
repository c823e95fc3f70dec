// Every option of the table, set in this process: which ones empty the
// transposition table and which ones Adaptive mode lets through.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "affinity_testutil.h"
#include "core/output.h"
#include "core/search.h"
#include "core/tt.h"
#include "core/weights.h"
#include "uci/options.h"
#include "uci/resets.h"
#include "uci/setoption.h"
#include "uci/silentsearch.h"
#include "uci/startup.h"
#include "uci/state.h"

namespace {

class UciOptionTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { buildEngineTables(); }
  void SetUp() override { resetForNewSession(); }
  // The other suites expect the table at its start size and generation.
  void TearDown() override {
    resetForNewSession();
    initTranspositionTable();
  }
  // "setoption name " and the rest; its reply.
  static std::string setOption(const std::string& rest) {
    std::istringstream args("name " + rest);
    std::ostringstream out;
    std::ostream* const saved = gOutputStream;
    gOutputStream = &out;
    handleSetOption(args);
    gOutputStream = saved;
    return out.str();
  }
};

}  // namespace

// A stale table would let a weaker (or stronger) setting replay the moves
// of the old one: every strength option empties it first, the rest keep it
// unless emptying is what they do.
TEST_F(UciOptionTable, StrengthOptionsEmptyTheTable) {
  const std::set<std::string> emptying = {
      "UCI_LimitStrength", "UCI_Elo",       "Style",        "Boldness", "Bot",
      "WeightsFile",       "ReloadWeights", "ResetWeights", "Hash",     "Clear Hash"};
  const std::vector<UciOption> table = gOptionTable;
  ASSERT_EQ(table.size(), fixedOptions().size() + kWeightCount);
  for (const UciOption& o : table) {
    constexpr std::uint64_t kKey = 0x9e3779b97f4a7c15ULL;
    gTranspositionTable.store(kKey, 1, 10, 0, 5, TTBound::Exact, 0);
    setOption(o.name);
    TTEntry entry;
    const bool emptied = !gTranspositionTable.probe(kKey, entry);
    EXPECT_EQ(emptied, o.weightIndex >= 0 || emptying.count(o.name) == 1) << o.name;
  }
}

TEST_F(UciOptionTable, AdaptiveRefusesAllButThreeOptions) {
  const std::set<std::string> allowed = {"LivePerformance", "Move Overhead", "Adaptive"};
  setOption("Adaptive value true");
  ASSERT_TRUE(gAdaptiveEnabled);
  for (const UciOption& o : std::vector<UciOption>(gOptionTable)) {
    const std::string refusal = "info string Adaptive active: ignored option " + o.name + "\n";
    EXPECT_EQ(setOption(o.name) == refusal, allowed.count(o.name) == 0) << o.name;
  }
  EXPECT_TRUE(gAdaptiveEnabled);
}

// Leaving Adaptive gives the thread setting back as it was before, whatever
// ran while it was on: an automatic 0 (the option's text then holds the
// start-up count) goes on following the processors, a set count stays.
// Started on two processors, then left one (a cpuset change). On a thread
// of its own, whose mask the count reads, so this one keeps its mask.
TEST_F(UciOptionTable, LeavingAdaptiveGivesTheThreadSettingBack) {
  const std::vector<int> cpus = allowedCpus(2);
  if (cpus.size() < 2) GTEST_SKIP() << "one processor here";
  const auto threads = [](const char* n) { return [n] { setOption(std::string("Threads value ") + n); }; };
  const std::function<void()> nothing = [] {};
  const auto silentSearch = [] { FullStrengthScope scope; };
  struct Row {
    const char* name;
    std::function<void()> before, during;
    std::int32_t setting, onOneCpu;
  };
  const Row rows[] = {
      {"never set", nothing, nothing, 0, 1},
      {"Threads 0", threads("0"), nothing, 0, 1},
      {"Threads 1", threads("1"), nothing, 1, 1},
      {"Threads 3", threads("3"), nothing, 3, 3},
      {"Threads 64", threads("64"), nothing, 64, 64},
      {"Threads 99, limited", threads("99"), nothing, 64, 64},
      // Refused while Adaptive is on.
      {"Threads 3 while on", nothing, threads("3"), 0, 1},
      {"Threads 3, then 1 while on", threads("3"), threads("1"), 3, 3},
      {"silent search while on", nothing, silentSearch, 0, 1},
      {"silent search while on, Threads 3", threads("3"), silentSearch, 3, 3},
      {"LivePerformance's silent search before",
       [&] {
         setOption("LivePerformance value true");
         silentSearch();
       },
       nothing, 0, 1},
      {"ucinewgame while on", threads("3"), resetForNewGame, 3, 3},
      // Adaptive ends with the session: the new one starts automatic.
      {"session reset while on", threads("3"), resetForNewSession, 0, 1},
  };
  for (const Row& row : rows) {
    std::int32_t setting = -1, onOneCpu = -1;
    std::thread([&] {
      if (!pinThisThread(cpus, 2)) return;
      resetForNewSession();
      row.before();
      setOption("Adaptive value true");
      row.during();
      setOption("Adaptive value false");
      setting = gThreadsSetting;
      if (pinThisThread(cpus, 1)) onOneCpu = effectiveThreadCount();
    }).join();
    EXPECT_EQ(setting, row.setting) << row.name;
    EXPECT_EQ(onOneCpu, row.onOneCpu) << row.name;
  }
}

// Every option of the table, set in this process: which ones empty the
// transposition table and which ones Adaptive mode lets through.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/output.h"
#include "core/tt.h"
#include "core/weights.h"
#include "uci/options.h"
#include "uci/resets.h"
#include "uci/setoption.h"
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

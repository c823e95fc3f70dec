#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/settingsscope.h"
#include "search_test_support.h"

namespace {

// Everything a scope may change, as values.
struct Settings {
  StrengthLimits limits;
  std::array<std::int32_t, kWeightGroupCount> knowledge{};
  std::int32_t threads = 0;
  std::vector<std::int32_t> weights;
  std::int32_t pinned = 0;  // derived by applyWeights

  static Settings now() {
    Settings s;
    s.limits = gStrengthLimits;
    for (int g = 0; g < kWeightGroupCount; ++g) s.knowledge[g] = gEvalWeights.knowledgePct[g];
    s.threads = gThreadsSetting;
    s.weights = gWeightValues;
    s.pinned = gEvalWeights.pinned;
    return s;
  }
};

void expectSame(const Settings& got, const Settings& want) {
  EXPECT_EQ(got.limits, want.limits);
  EXPECT_EQ(got.knowledge, want.knowledge);
  EXPECT_EQ(got.threads, want.threads);
  EXPECT_EQ(got.weights, want.weights);
  EXPECT_EQ(got.pinned, want.pinned);
}

// An Elo handicap with a knowledge floor of 0 leaves percentages of 0,
// which applyWeights would turn into 100; an automatic thread setting; a
// weight off its default.
void setHandicap() {
  resetSearchState();
  setWeightValue(WeightId("Threats.Pinned").index, 77);
  gStrengthLimits = StrengthLimits{3, 2000, 40, 50, 20};
  for (int g = 0; g < kWeightGroupCount; ++g) gEvalWeights.knowledgePct[g] = g < 3 ? 0 : 30 + g;
  gThreadsSetting = 0;
}

// Changes every setting through the scope, some twice, and checks them.
void changeAll(SettingsScope& scope) {
  scope.fullStrength().threads(3).weight(WeightId("Threats.Pinned"), 0);
  scope.threads(2).weight(WeightId("Threats.Pinned"), 100).noStrengthLimits().fullKnowledge();
  EXPECT_EQ(gStrengthLimits, StrengthLimits{});
  for (const std::int32_t pct : gEvalWeights.knowledgePct) EXPECT_EQ(pct, 100);
  EXPECT_EQ(gThreadsSetting, 2);
  EXPECT_EQ(weight_value(WeightId("Threats.Pinned")), 100);
}

}  // namespace

// Whatever way the scope ends, every setting it changed is back as the value
// it had, not as it was after the first change, and not normalised.
TEST(SettingsScope, GivesBackWhatItSavedOnEveryWayOut) {
  const std::vector<std::pair<std::string, std::function<void()>>> waysOut = {
      {"end of block",
       [] {
         SettingsScope scope;
         changeAll(scope);
       }},
      {"return",
       [] {
         SettingsScope scope;
         changeAll(scope);
         if (gThreadsSetting == 2) return;
         ADD_FAILURE() << "not reached";
       }},
      {"exception",
       [] {
         try {
           SettingsScope scope;
           changeAll(scope);
           throw std::runtime_error("check failed");
         } catch (const std::runtime_error&) {
         }
       }},
  };
  for (const auto& [name, wayOut] : waysOut) {
    SCOPED_TRACE(name);
    setHandicap();
    const Settings before = Settings::now();
    ASSERT_EQ(before.knowledge[0], 0);
    wayOut();
    expectSame(Settings::now(), before);
  }
  resetSearchState();
}

// A scope gives back only what it changed: what its user set by hand stays;
// an inner scope gives back the outer one's values.
TEST(SettingsScope, GivesBackOnlyWhatItChanged) {
  setHandicap();
  {
    SettingsScope weights;
    weights.weight(WeightId("Threats.Pinned"), 5);
    gStrengthLimits.nodeLimit = 99;
    gThreadsSetting = 7;
  }
  EXPECT_EQ(weight_value(WeightId("Threats.Pinned")), 77);
  EXPECT_EQ(gStrengthLimits.nodeLimit, 99);
  EXPECT_EQ(gThreadsSetting, 7);

  setHandicap();
  const Settings before = Settings::now();
  {
    SettingsScope limits;
    limits.noStrengthLimits();
    EXPECT_EQ(gEvalWeights.knowledgePct[5], 35);
    {
      SettingsScope inner;
      inner.fullStrength().threads(1);
      gStrengthLimits.maxDepth = 9;
    }
    EXPECT_EQ(gStrengthLimits, StrengthLimits{});
    EXPECT_EQ(gEvalWeights.knowledgePct[5], 35);
    EXPECT_EQ(gThreadsSetting, 0);
  }
  expectSame(Settings::now(), before);

  // Weights kept for a change made another way (a weights file).
  {
    SettingsScope keep;
    keep.keepWeights();
    resetWeights();
    EXPECT_EQ(weight_value(WeightId("Threats.Pinned")), kWeightDefs[WeightId("Threats.Pinned").index].defaultValue);
  }
  EXPECT_EQ(weight_value(WeightId("Threats.Pinned")), 77);
  resetSearchState();
}

// Engine settings changed for a while: full strength for the bench and the
// silent searches, one thread, a weight a check moves. The scope saves a
// setting the first time it changes it and gives every saved one back, as
// the value it was, when the scope ends, however that happens (the end of
// the block, a return, an exception). What it never changed stays as it is
// then. No search may run while a scope starts or ends.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/search.h"
#include "core/searchtypes.h"
#include "core/weights.h"

class SettingsScope {
 public:
  SettingsScope() = default;
  ~SettingsScope();
  SettingsScope(const SettingsScope&) = delete;
  SettingsScope& operator=(const SettingsScope&) = delete;

  // gStrengthLimits without limits.
  SettingsScope& noStrengthLimits();
  // Every knowledge percentage at 100.
  SettingsScope& fullKnowledge();
  // Both: full strength.
  SettingsScope& fullStrength() { return noStrengthLimits().fullKnowledge(); }
  // gThreadsSetting, saved and given back by a ThreadsSettingScope.
  SettingsScope& threads(std::int32_t setting);
  // One weight, clamped as setWeightValue clamps; the scope keeps them all.
  SettingsScope& weight(WeightId id, std::int64_t value);
  // Keeps the weights for a caller that changes them another way (a
  // weights file).
  SettingsScope& keepWeights();

 private:
  // Given back in this order: the weights first, since applyWeights may
  // touch a knowledge percentage, then the percentages and the limits, and
  // last (as a member) the thread setting.
  std::optional<std::vector<std::int32_t>> weights_;
  std::optional<std::array<std::int32_t, kWeightGroupCount>> knowledge_;
  std::optional<StrengthLimits> limits_;
  std::optional<ThreadsSettingScope> threads_;
};

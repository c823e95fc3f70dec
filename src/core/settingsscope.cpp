/*
 * Each setter copies a global into its optional before the first change, and the destructor writes
 * back the optionals that are filled.
 */
#include "core/settingsscope.h"

#include <algorithm>
#include <iterator>
#include <utility>

SettingsScope::~SettingsScope() {
  if (weights_) {
    gWeightValues = std::move(*weights_);
    // Passes the restored values on, such as the material weights seeGe counts with, which would
    // otherwise stay as the scope set them.
    applyWeights();
  }
  if (knowledge_) std::copy(knowledge_->begin(), knowledge_->end(), std::begin(gEvalWeights.knowledgePct));
  if (limits_) gStrengthLimits = *limits_;
}

SettingsScope& SettingsScope::noStrengthLimits() {
  // A repeated call must not overwrite the saved limits with the cleared ones.
  if (!limits_) limits_ = gStrengthLimits;
  gStrengthLimits = StrengthLimits{};
  return *this;
}

SettingsScope& SettingsScope::fullKnowledge() {
  if (!knowledge_) {
    knowledge_.emplace();
    std::copy(std::begin(gEvalWeights.knowledgePct), std::end(gEvalWeights.knowledgePct), knowledge_->begin());
  }
  setFullKnowledge();
  return *this;
}

SettingsScope& SettingsScope::threads(std::int32_t setting) {
  // The object from the first call already holds the setting to give back.
  if (threads_)
    replaceThreadsSetting(setting);
  else
    threads_.emplace(setting);
  return *this;
}

SettingsScope& SettingsScope::weight(WeightId id, std::int64_t value) {
  keepWeights();
  setWeightValue(id.index, value);
  return *this;
}

SettingsScope& SettingsScope::keepWeights() {
  if (!weights_) weights_ = gWeightValues;
  return *this;
}

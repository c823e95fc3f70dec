#include "play/strength.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/search.h"
#include "core/weights.h"

namespace {

// Nearest integer, halves away from zero.
std::int32_t roundToInt(double x) { return static_cast<std::int32_t>(std::llround(x)); }

// The groups in WeightGroup order (= the knowledgePct order).
constexpr const char* kGroupNames[kWeightGroupCount] = {
    "Material", "Pst",   "Mobility",   "KingSafety", "Pawns",      "Rooks",   "Pieces",
    "Threats",  "Space", "Initiative", "Aggression", "Complexity", "Drawish", "Endgame",
};

constexpr int kMaterialGroup = 0;
constexpr int kPawnsGroup = 4;
constexpr int kRooksGroup = 5;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::vector<int> eloLevels() {
  std::vector<int> levels;
  for (int elo = kMinElo; elo <= kMaxElo; elo += kEloStep) levels.push_back(elo);
  return levels;
}

// The pow() results below are never within 1e-9 (relative) of a rounding
// point for any catalog level, so libraries that differ by an ulp agree.
EloLimits eloLimitsFor(int elo) {
  // Outside the range the powers would be NaN or overflow the limits.
  const double t = (std::clamp(elo, kMinElo, kMaxElo) - kMinElo) / 2100.0;
  const double u = 1.0 - t;
  EloLimits limits{};
  limits.maxDepth = roundToInt(2.0 + 20.0 * std::pow(t, 0.85));
  limits.nodeLimit = roundToInt(5000.0 * std::pow(4000.0, t));
  limits.moveError = roundToInt(3.0 + 87.0 * std::pow(u, 1.6));
  limits.blunderPct = roundToInt(10.0 * (0.3 + 10.7 * std::pow(u, 1.3))) / 10.0;
  limits.npsTarget = roundToInt(800.0 * std::pow(325.0, t));
  // In doubles 90 * 0.35 lies just below 31.5 and gives 31.
  limits.moveNoise = std::max(0, roundToInt(limits.moveError * 0.35));
  return limits;
}

int knowledgeGroupOfTerm(const char* term) {
  const std::string_view text(term);
  if (startsWith(text, "Group.")) {
    const std::string_view group = text.substr(6);
    for (int g = 0; g < kWeightGroupCount; ++g)
      if (group == kGroupNames[g]) return g;
  }
  if (startsWith(text, "Material.")) return kMaterialGroup;
  if (startsWith(text, "Pawns.")) return kPawnsGroup;
  if (startsWith(text, "Rooks.")) return kRooksGroup;
  return -1;
}

void applyEloHandicap(int elo) {
  applyWeights();
  const int floor = std::clamp(weight_value(WeightId("Elo.KnowledgeFloor")), 0, 100);
  setFullKnowledge();
  // A later row of the same group overwrites an earlier one.
  for (const KnowledgeRamp& ramp : kKnowledgeCurve) {
    const int group = knowledgeGroupOfTerm(ramp.term);
    if (group < 0) continue;
    int pct;
    if (elo <= ramp.start)
      pct = floor;
    else if (elo >= ramp.full)
      pct = 100;
    else
      pct = floor + (elo - ramp.start) * (100 - floor) / (ramp.full - ramp.start);
    gEvalWeights.knowledgePct[group] = pct;
  }

  const EloLimits limits = eloLimitsFor(elo);
  gStrengthLimits = StrengthLimits{limits.maxDepth, limits.nodeLimit, limits.moveError / 2, limits.moveNoise,
                                   roundToInt(limits.blunderPct)};
}

void clearEloHandicap() {
  gStrengthLimits = StrengthLimits{};
  setFullKnowledge();
}

bool engineAtFullStrength() {
  // A depth cap beyond the deepest search limits nothing either.
  StrengthLimits limits = gStrengthLimits;
  if (limits.maxDepth >= kMaxDepth) limits.maxDepth = kMaxDepth;
  if (limits != StrengthLimits{}) return false;
  return std::all_of(std::begin(gEvalWeights.knowledgePct), std::end(gEvalWeights.knowledgePct),
                     [](std::int32_t pct) { return pct == 100; });
}

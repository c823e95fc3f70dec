/*
 * Turns style names, boldness values and bot ids into evaluation weights and strength limits.
 * Styles and boldness both start from default weights and lay profile overrides on top, so nothing
 * from an earlier selection remains. applyBot splits an id into style and Elo, applies the style,
 * then the Elo handicap, and returns the reply lines for the caller to print. The weights are
 * shared global state, so each call replaces the previous choice.
 */
#include "play/style.h"

#include <algorithm>
#include <locale>
#include <sstream>
#include <string_view>

#include "core/textutil.h"
#include "core/weights.h"

namespace {

// Overrides are looked up by exact registry name; unknown names are skipped.
void applyOverrides(const StyleProfile& profile) {
  for (const StyleWeight& w : profile.weights) {
    const int index = findWeightIndex(w.name);
    if (index >= 0) setWeightValue(index, w.value);
  }
}

const StyleWeight* findOverride(const StyleProfile& profile, std::string_view name) {
  for (const StyleWeight& w : profile.weights)
    if (name == w.name) return &w;
  return nullptr;
}

}  // namespace

std::string botId(int elo, const std::string& styleId) {
  // Appended piece by piece: g++ 12 warns falsely on "v" + std::to_string().
  std::string id = "v";
  id += std::to_string(elo);
  id += '-';
  id += styleId;
  return id;
}

const StyleProfile* findStyle(const std::string& name) {
  std::string lowered = name;
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // kStyleAliases runs parallel to kStyleProfiles: entry i of both must describe the same style.
  for (std::size_t i = 0; i < kStyleProfiles.size(); ++i)
    if (lowered == kStyleProfiles[i].id || lowered == kStyleAliases[i]) return &kStyleProfiles[i];
  return nullptr;
}

const StyleProfile* styleFromBotId(const std::string& id) {
  const std::size_t dash = id.find('-');
  if (dash == std::string::npos) return nullptr;
  return findStyle(id.substr(dash + 1));
}

int eloFromBotId(const std::string& id, int fallback) {
  if (id.size() < 2 || id[0] != 'v') return fallback;
  // Without a dash, find gives npos and the min turns it into the id's length, so "v1200" still
  // yields 1200. An end of 1, as in "v-fire", means there are no digits.
  const std::size_t end = std::min(id.find('-'), id.size());
  if (end <= 1) return fallback;
  const std::string_view digits = std::string_view(id).substr(1, end - 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return fallback;
  // A long run of digits saturates and so falls out of range.
  const std::int32_t elo = parseIntSaturating(digits);
  return elo >= kMinElo && elo <= kMaxElo ? elo : fallback;
}

std::string botDisplayName(int elo, const StyleProfile& profile) {
  const int level = std::clamp(static_cast<int>(profile.level), 1, kStyleCount);
  // The names repeat every 500 Elo: 1200 gives 5 % 5 = 0. Adding 5 keeps the index valid below
  // 700, where 500 gives -2 and then 3.
  const int index = (((elo - kMinElo) / 100) % 5 + 5) % 5;
  return std::string(kBotNames[static_cast<std::size_t>(level - 1)][static_cast<std::size_t>(index)]) + " " +
         std::to_string(elo);
}

bool applyStyle(const std::string& name) {
  const StyleProfile* profile = findStyle(name);
  if (!profile) return false;
  // Reset only after the lookup has succeeded, so an unknown name leaves the weights alone.
  resetWeights();
  applyOverrides(*profile);
  return true;
}

bool applyBoldness(int boldness) {
  const int b = std::clamp(boldness, kMinBoldness, kMaxBoldness);
  const int f = b / 10;
  const int frac = b - 10 * f;
  const StyleProfile& lower = kStyleProfiles[static_cast<std::size_t>(f - 1)];
  resetWeights();
  applyOverrides(lower);
  // The top profile has no upper neighbour, so index f would run past the table.
  if (frac == 0 || f == kStyleCount) return true;

  const StyleProfile& upper = kStyleProfiles[static_cast<std::size_t>(f)];
  // Union of both override lists without repeats; a name listed twice would be moved a second time
  // from its already blended value.
  std::vector<const char*> names;
  for (const StyleWeight& w : lower.weights) names.push_back(w.name);
  for (const StyleWeight& w : upper.weights)
    if (!findOverride(lower, w.name)) names.push_back(w.name);

  for (const char* name : names) {
    const int index = findWeightIndex(name);
    if (index < 0) continue;
    const std::int64_t current = weightValueAt(index);
    const StyleWeight* target = findOverride(upper, name);
    const std::int64_t goal = target ? target->value : current;
    // Boldness 25 has f = 2 and frac = 5: a weight of 20 with goal 35 becomes 20 + 5 * 15 / 10 =
    // 27, as the division drops the fraction.
    setWeightValue(index, current + frac * (goal - current) / 10);
  }
  return true;
}

std::string formatBlunderPct(double pct) {
  std::ostringstream out;
  // Keeps the decimal point whatever the global locale is.
  out.imbue(std::locale::classic());
  out << pct;
  return out.str();
}

BotSelection applyBot(const std::string& id, std::size_t catalogSize, const BotNameLookup& catalogName) {
  BotSelection selection;
  selection.style = styleFromBotId(id);
  if (!selection.style) {
    std::string line = "info string bot '" + id + "' not found";
    if (catalogSize > 0) line += " (" + std::to_string(catalogSize) + " bots available, use the listbots command)";
    selection.lines.push_back(line);
    return selection;
  }
  const StyleProfile& style = *selection.style;
  selection.elo = eloFromBotId(id, kMaxElo);
  selection.limits = eloLimitsFor(selection.elo);

  // The rebuilt id is tried first, so "v1200-FIRE" is looked up as "v1200-fire"; the id as typed
  // comes second and is also the last resort for the name. An empty lookup function is not called.
  const std::string* name = catalogName ? catalogName(botId(selection.elo, style.id)) : nullptr;
  if (!name && catalogName) name = catalogName(id);
  selection.displayName = name ? *name : id;

  // The style must come first: applyEloHandicap runs applyWeights and reads Elo.KnowledgeFloor, so
  // it has to see the style's weights.
  applyStyle(style.id);
  applyEloHandicap(selection.elo);

  const EloLimits& limits = selection.limits;
  selection.lines.push_back("info string bot " + id + " elo " + std::to_string(selection.elo) + " style " + style.id +
                            " name \"" + selection.displayName + "\"");
  selection.lines.push_back("info string applied: " + std::to_string(style.weights.size()) + " style weights, depth " +
                            std::to_string(limits.maxDepth) + ", nodes " + std::to_string(limits.nodeLimit) +
                            ", eval noise " + std::to_string(limits.moveError / 2) + " cp, move noise " +
                            std::to_string(limits.moveNoise) + " cp, blunder " + formatBlunderPct(limits.blunderPct) +
                            "%");
  return selection;
}

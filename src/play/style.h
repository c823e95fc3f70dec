// Styles, bots and boldness: bot identifiers ("v1200-fire"), style lookup
// by id or German alias, and applying a style, a boldness blend or a bot to
// the weights and the Elo handicap.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "play/botdata.h"
#include "play/strength.h"

// "v", the Elo in decimal, "-", the style id.
std::string botId(int elo, const std::string& styleId);

// Profile whose id or alias equals the name with A-Z lowered; nullptr when
// none. No trimming.
const StyleProfile* findStyle(const std::string& name);

// Style named after the first "-" of a bot id; nullptr when there is none.
const StyleProfile* styleFromBotId(const std::string& id);

// Elo of a bot id ("v" + digits up to the first "-"), or the fallback when
// the id is malformed or the Elo lies outside 700..2800.
int eloFromBotId(const std::string& id, int fallback);

// The level's bot name for the Elo, a blank and the Elo ("Stier 1200").
std::string botDisplayName(int elo, const StyleProfile& profile);

// Every weight to its default, then the profile's overrides (clamped).
// False, with nothing changed, when the name is no style.
bool applyStyle(const std::string& name);

constexpr int kMinBoldness = 10;
constexpr int kMaxBoldness = 50;

// Boldness 10..50 (clamped) blends the overrides of neighbouring profiles:
// 10, 20, 30, 40, 50 give exactly the five styles. Always true.
bool applyBoldness(int boldness);

// The work of bot selection that needs no UCI state: applies the style and
// the Elo handicap and builds the reply lines (without newlines). The caller
// then brings the weight options in line, stores UCI_Elo, Style and
// UCI_LimitStrength when `style` is set, and writes `lines`.
struct BotSelection {
  const StyleProfile* style = nullptr;  // nullptr: not found, nothing changed
  int elo = kMaxElo;
  EloLimits limits{};
  std::string displayName;
  std::vector<std::string> lines;
};

// Display name of the catalog entry with the given id, or nullptr.
using BotNameLookup = std::function<const std::string*(const std::string& id)>;

BotSelection applyBot(const std::string& id, std::size_t catalogSize, const BotNameLookup& catalogName);

// Formats a blunder percentage as the stream's default form does
// (7.8, 11, 0.3).
std::string formatBlunderPct(double pct);

// Compiled-in tables of the playing-strength features: the five style
// profiles with their weight overrides, the German style aliases, the bot
// display names and the knowledge curve of the Elo handicap. All are
// constant after static initialisation; callers take references into them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// One weight override of a style: a registry weight name and its value.
struct StyleWeight {
  const char* name;
  std::int32_t value;
};

struct StyleProfile {
  const char* id;      // lower case, used in bot identifiers
  std::int32_t level;  // 1..5, equal to the position in kStyleProfiles
  const char* name;    // display name ("Thunder")
  const char* desc;    // German description
  const char* tags;    // comma-separated, no blanks
  std::vector<StyleWeight> weights;
};

constexpr int kStyleCount = 5;

// From the defensive fortress (level 1) to the reckless thunder (level 5);
// the third profile is neutral and has no overrides.
extern const std::array<StyleProfile, kStyleCount> kStyleProfiles;

// German alias of each style, in the order of kStyleProfiles.
extern const std::array<const char*, kStyleCount> kStyleAliases;

// Five display names per style level (index level - 1).
extern const std::array<std::array<const char*, 5>, kStyleCount> kBotNames;

// One row of the knowledge curve: the group addressed by `term` stays at the
// knowledge floor up to Elo `start` and reaches 100 % at Elo `full`.
struct KnowledgeRamp {
  const char* term;
  std::int32_t start;
  std::int32_t full;
};

constexpr int kKnowledgeRampCount = 18;

extern const std::array<KnowledgeRamp, kKnowledgeRampCount> kKnowledgeCurve;

/*
 * Checks the playing styles: the profile table, lookup by name or bot id, and what applying a
 * style, a boldness or a whole bot does to weights and search limits. Tests on the StyleWeights
 * fixture change process-wide state, so each begins with default weights and leaves defaults and
 * full strength behind. Where whole weight sets are compared, they are vectors in registry order,
 * taken from or matched against gWeightValues.
 */
#include "play/style.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "strength_testutil.h"

namespace {

// Must differ from the real values in the table, as ProfileTables skips a row on equality.
constexpr int kNone = -9999;  // the style has no override for the weight

// name, then the values of fortress, stone, fire, thunder, in profile order.
struct OverrideRow {
  const char* name;
  int values[4];
};

// Row order matters: ProfileTables walks each profile's list in step with it. Normal has no
// column, as it overrides nothing.
constexpr OverrideRow kOverrideRows[] = {
    {"Misc.Contempt", {-25, -5, 15, 45}},
    {"Group.Material", {120, 110, 100, 90}},
    {"Group.KingSafety", {200, 150, 110, 70}},
    {"Group.Pawns", {160, 130, 100, 70}},
    {"Group.Mobility", {90, 95, 105, 110}},
    {"Group.Threats", {110, 105, 110, 120}},
    {"Group.Drawish", {130, 115, 90, 80}},
    {"Group.Aggression", {40, 70, 125, 220}},
    {"Group.Complexity", {30, 60, 100, 220}},
    {"Aggression.KingAttack", {40, 70, 125, 220}},
    {"Aggression.PawnStorm", {0, 50, 120, 250}},
    {"Aggression.Initiative", {30, 60, 150, 220}},
    {"Aggression.SacrificeTolerance", {0, 40, 120, 300}},
    {"Aggression.AvoidQueenTrade", {0, 50, 110, 200}},
    {"Rooks.OpenFileVsKing", {15, 24, 42, 54}},
    {"KingSafety.ShieldMissing", {-35, kNone, kNone, -10}},
    {"Pst.KingMgShelter", {30, kNone, kNone, 10}},
};

int weight(WeightId id) { return weight_value(id); }

// Returns a copy, so the snapshot survives a later style rewriting gWeightValues.
std::vector<std::int32_t> weightsAfterStyle(const char* style) {
  EXPECT_TRUE(applyStyle(style));
  return gWeightValues;
}

std::vector<std::int32_t> weightsAfterBoldness(int boldness) {
  EXPECT_TRUE(applyBoldness(boldness));
  return gWeightValues;
}

std::vector<std::int32_t> defaultWeights() {
  std::vector<std::int32_t> values;
  for (const WeightDef& def : kWeightDefs) values.push_back(def.defaultValue);
  return values;
}

using StyleWeights = StrengthGlobalsTest;

// The pointer is tested before its id is read, so a missing style fails the check instead of
// crashing the run.
void expectStyle(const StyleProfile* found, const char* id, const char* context) {
  if (id)
    EXPECT_TRUE(found && std::string(found->id) == id) << context;
  else
    EXPECT_EQ(found, nullptr) << context;
}

}  // namespace

TEST(Style, ProfileTables) {
  const char* ids[] = {"fortress", "stone", "normal", "fire", "thunder"};
  const char* names[] = {"Fortress", "Stone", "Normal", "Fire", "Thunder"};
  const char* aliases[] = {"furchtsam", "vorsichtig", "ausgeglichen", "angriffslustig", "stier"};
  const char* tags[] = {"defensive,solid,drawish", "solid,positional", "balanced", "attacking,initiative",
                        "bold,sacrificial,gambit"};
  const std::size_t counts[] = {17, 15, 0, 15, 17};
  // The bound comes from the profile table, so a new profile needs an entry in each of the five
  // arrays above.
  for (std::size_t i = 0; i < kStyleProfiles.size(); ++i) {
    const StyleProfile& p = kStyleProfiles[i];
    EXPECT_STREQ(p.id, ids[i]);
    EXPECT_EQ(p.level, static_cast<int>(i) + 1);
    EXPECT_STREQ(p.name, names[i]);
    EXPECT_STREQ(kStyleAliases[i], aliases[i]);
    EXPECT_STREQ(p.tags, tags[i]);
    EXPECT_EQ(p.weights.size(), counts[i]) << p.id;
  }
  EXPECT_STREQ(kStyleProfiles[4].desc, "Tollkuehn: Opfer, Bauernsturm, Koenig jagt Koenig");

  // Overrides in table order, each a registry weight within its range.
  const std::size_t withOverrides[] = {0, 1, 3, 4};
  for (std::size_t column = 0; column < 4; ++column) {
    const StyleProfile& p = kStyleProfiles[withOverrides[column]];
    std::size_t next = 0;
    for (const OverrideRow& row : kOverrideRows) {
      // A skipped row leaves next where it is: for stone the last two rows are skipped and next
      // ends at 15.
      if (row.values[column] == kNone) continue;
      // Fatal, because the lines below index the profile's list with next.
      ASSERT_LT(next, p.weights.size()) << p.id;
      EXPECT_STREQ(p.weights[next].name, row.name) << p.id;
      EXPECT_EQ(p.weights[next].value, row.values[column]) << p.id << " " << row.name;
      const int index = findWeightIndex(row.name);
      ASSERT_GE(index, 0) << row.name;
      EXPECT_GE(row.values[column], kWeightDefs[index].minValue);
      EXPECT_LE(row.values[column], kWeightDefs[index].maxValue);
      ++next;
    }
    // Catches overrides that a profile has beyond the rows of the table.
    EXPECT_EQ(next, p.weights.size()) << p.id;
  }

  EXPECT_STREQ(kBotNames[0][1], "Hase");
  EXPECT_STREQ(kBotNames[2][3], "Mittelgrund");
  EXPECT_STREQ(kBotNames[4][4], "Vulkan");
}

// Case is ignored but the whole name must match: a blank at either end or the prefix "fir" finds
// nothing.
TEST(Style, FindsStylesByIdOrAlias) {
  const struct {
    const char* name;
    const char* id;  // nullptr: none
  } cases[] = {
      {"Fire", "fire"},
      {"FIRE", "fire"},
      {"fire", "fire"},
      {"Angriffslustig", "fire"},
      {"Normal", "normal"},
      {"normal", "normal"},
      {"AUSGEGLICHEN", "normal"},
      {"stier", "thunder"},
      {"Furchtsam", "fortress"},
      {"Neutral", nullptr},
      {"fire ", nullptr},
      {" fire", nullptr},
      {"", nullptr},
      {"fir", nullptr},
  };
  for (const auto& c : cases) expectStyle(findStyle(c.name), c.id, c.name);
}

// Style and Elo are read independently: "v650-fire" still yields fire though 650 is below the
// accepted 700 to 2800, and "v1200-" yields 1200 without a style.
TEST(Style, ParsesBotIdentifiers) {
  EXPECT_EQ(botId(1200, "fire"), "v1200-fire");
  const struct {
    const char* id;
    const char* style;  // nullptr: none
    int elo;            // with fallback 2800
  } cases[] = {
      {"v1200-fire", "fire", 1200},
      {"v1200-stier", "thunder", 1200},
      {"v1200", nullptr, 1200},
      {"v1200-", nullptr, 1200},
      {"fire", nullptr, 2800},
      {"", nullptr, 2800},
      {"v", nullptr, 2800},
      {"v700-normal", "normal", 700},
      {"v2800-normal", "normal", 2800},
      {"v0750-fire", "fire", 750},
      {"v650-fire", "fire", 2800},
      {"v2850-fire", "fire", 2800},
      {"v12a0-fire", "fire", 2800},
      {"v-fire", "fire", 2800},
      {"V1200-fire", "fire", 2800},
      {"x1200-fire", "fire", 2800},
      {"v+1200-fire", "fire", 2800},
      {"v 1200-fire", "fire", 2800},
      {"v99999999999999999999999-fire", "fire", 2800},  // saturates, no overflow
      {"v4294968496-fire", "fire", 2800},               // 2^32 + 1200
      {"v1200-fire-x", nullptr, 1200},
  };
  for (const auto& c : cases) {
    expectStyle(styleFromBotId(c.id), c.style, c.id);
    EXPECT_EQ(eloFromBotId(c.id, 2800), c.elo) << c.id;
  }
  // The table's fallback equals the top Elo, so a second fallback shows that 650 is replaced by
  // the argument and not by a fixed 2800.
  EXPECT_EQ(eloFromBotId("v650-fire", 1500), 1500);
}

TEST(Style, DisplayNames) {
  EXPECT_EQ(botDisplayName(1200, *findStyle("thunder")), "Stier 1200");
  EXPECT_EQ(botDisplayName(2800, *findStyle("fortress")), "Hase 2800");
  EXPECT_EQ(botDisplayName(750, *findStyle("fire")), "Falke 750");
  EXPECT_EQ(botDisplayName(1100, *findStyle("stone")), "Schild 1100");
  EXPECT_EQ(botDisplayName(2700, *findStyle("normal")), "Waage 2700");
}

TEST_F(StyleWeights, ApplyStyleSetsOverridesOnDefaults) {
  EXPECT_FALSE(applyStyle(""));
  EXPECT_FALSE(applyStyle("Neutral"));
  EXPECT_EQ(gWeightValues, defaultWeights());

  // No style overrides this weight, so only a restart from the defaults can remove the 30.
  setWeightValue(WeightId("Space.PerSafeSquare").index, 30);
  ASSERT_TRUE(applyStyle("Fire"));
  std::vector<std::int32_t> expected = defaultWeights();
  for (const StyleWeight& w : findStyle("fire")->weights)
    expected[static_cast<std::size_t>(findWeightIndex(w.name))] = w.value;
  EXPECT_EQ(gWeightValues, expected);
  EXPECT_EQ(gEvalWeights.groupPct[10], 125);  // applyWeights ran

  EXPECT_EQ(weightsAfterStyle("normal"), defaultWeights());
}

TEST_F(StyleWeights, StyleKeepsTheEloHandicapKnowledge) {
  applyEloHandicap(1200);
  // Must not wipe the handicap: the knowledge percentage and depth limit of Elo 1200 are still
  // expected after the style is set.
  ASSERT_TRUE(applyStyle("thunder"));
  EXPECT_EQ(gEvalWeights.knowledgePct[1], 62);
  EXPECT_EQ(gStrengthLimits.maxDepth, 8);
}

TEST_F(StyleWeights, BoldnessBlendsNeighbouringProfiles) {
  const auto fortress = weightsAfterStyle("fortress");
  const auto stone = weightsAfterStyle("stone");
  const auto normal = weightsAfterStyle("normal");
  const auto fire = weightsAfterStyle("fire");
  const auto thunder = weightsAfterStyle("thunder");
  EXPECT_EQ(weightsAfterBoldness(10), fortress);
  EXPECT_EQ(weightsAfterBoldness(5), fortress);
  EXPECT_EQ(weightsAfterBoldness(20), stone);
  // Normal overrides nothing, so halfway to it stone's values stay instead of moving toward the
  // defaults.
  EXPECT_EQ(weightsAfterBoldness(25), stone);
  EXPECT_EQ(weightsAfterBoldness(30), normal);
  EXPECT_EQ(weightsAfterBoldness(40), fire);
  EXPECT_EQ(weightsAfterBoldness(50), thunder);
  EXPECT_EQ(weightsAfterBoldness(99), thunder);
  // The smallest int, written as a difference because 2147483648 does not fit an int; it must
  // clamp like other low values.
  EXPECT_EQ(weightsAfterBoldness(-2147483647 - 1), fortress);

  // The tens pick the lower profile and the units are tenths of the way to the next. 13 is three
  // tenths from fortress to stone: contempt goes from -25 to -25 + 20 * 3 / 10 = -19. The change
  // is cut toward zero, so drawish 130 moves by -4.5 to 126. A weight that only the upper profile
  // overrides starts at its default: the missing shield goes from -22 at 35 to -16 at 45, halfway
  // to thunder's -10.
  const struct {
    int boldness;
    WeightId name;
    int value;
  } cases[] = {
      {13, "Misc.Contempt", -19},
      {13, "Group.Mobility", 91},
      {13, "Group.Drawish", 126},
      {13, "KingSafety.ShieldMissing", -35},  // fortress only: stays
      {19, "Pst.KingMgShelter", 30},
      {35, "Misc.Contempt", 7},
      {35, "Group.Aggression", 112},
      {35, "Aggression.Initiative", 125},
      {35, "KingSafety.ShieldMissing", -22},
      {45, "Misc.Contempt", 30},
      {45, "Aggression.SacrificeTolerance", 210},
      {45, "KingSafety.ShieldMissing", -16},
      {45, "Pst.KingMgShelter", 16},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(applyBoldness(c.boldness));
    EXPECT_EQ(weight(c.name), c.value) << c.boldness << " " << kWeightDefs[c.name.index].name;
  }
}

TEST_F(StyleWeights, BotSelectionAppliesStyleAndElo) {
  const std::map<std::string, std::string> catalog = {{"v1200-thunder", "Stier 1200"}, {"v650-fire", "Odd"}};
  const BotNameLookup lookup = [&](const std::string& id) -> const std::string* {
    const auto it = catalog.find(id);
    return it == catalog.end() ? nullptr : &it->second;
  };

  // The catalog holds this bot as v1200-thunder, while the info line repeats the id as given,
  // alias included.
  BotSelection s = applyBot("v1200-stier", catalog.size(), lookup);
  ASSERT_EQ(s.style, findStyle("thunder"));
  EXPECT_EQ(s.elo, 1200);
  EXPECT_EQ(s.displayName, "Stier 1200");
  EXPECT_EQ(s.lines, (std::vector<std::string>{
                         "info string bot v1200-stier elo 1200 style thunder name \"Stier 1200\"",
                         "info string applied: 17 style weights, depth 8, nodes 36025, eval noise 29 cp, move noise "
                         "21 cp, blunder 7.8%",
                     }));
  EXPECT_EQ(weight("Group.Aggression"), 220);
  EXPECT_EQ(gStrengthLimits.maxDepth, 8);
  EXPECT_EQ(gEvalWeights.knowledgePct[1], 62);

  // Out-of-range Elo: applied at 2800; the exact id names it in the catalog.
  s = applyBot("v650-fire", catalog.size(), lookup);
  EXPECT_EQ(s.elo, 2800);
  EXPECT_EQ(s.lines, (std::vector<std::string>{
                         "info string bot v650-fire elo 2800 style fire name \"Odd\"",
                         "info string applied: 15 style weights, depth 22, nodes 20000000, eval noise 1 cp, move "
                         "noise 1 cp, blunder 0.3%",
                     }));

  // Without a lookup the name falls back to the id itself.
  s = applyBot("v700-ausgeglichen", 0, nullptr);
  EXPECT_EQ(s.lines, (std::vector<std::string>{
                         "info string bot v700-ausgeglichen elo 700 style normal name \"v700-ausgeglichen\"",
                         "info string applied: 0 style weights, depth 2, nodes 5000, eval noise 45 cp, move noise "
                         "31 cp, blunder 11%",
                     }));
  // The Elo 700 handicap leaves gWeightValues alone, and normal adds nothing.
  EXPECT_EQ(gWeightValues, defaultWeights());
}

TEST_F(StyleWeights, UnknownBotChangesNothing) {
  // A style other than normal comes first, so that a stray reset to the defaults would show.
  applyStyle("fire");
  const auto before = gWeightValues;
  BotSelection s = applyBot("fire", 0, nullptr);
  EXPECT_EQ(s.style, nullptr);
  EXPECT_EQ(s.lines, std::vector<std::string>{"info string bot 'fire' not found"});
  // The catalog size is part of the message here, while the 0 above leaves it out.
  s = applyBot("v1200-", 215, nullptr);
  EXPECT_EQ(s.lines, std::vector<std::string>{
                         "info string bot 'v1200-' not found (215 bots available, use the listbots command)"});
  EXPECT_EQ(gWeightValues, before);
  // The Elo in "v1200-" is valid and would bring depth 8, yet without a style no handicap is set.
  EXPECT_EQ(gStrengthLimits.maxDepth, 64);
}

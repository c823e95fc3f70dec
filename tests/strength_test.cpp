/*
 * Checks how an Elo level turns into playing limits, and how a handicap changes the engine's
 * global state. The plain tests only call functions that return values: they compare eloLimitsFor
 * with a table computed separately and look up the group of a knowledge term. The StrengthHandicap
 * tests call applyEloHandicap and then read gStrengthLimits and gEvalWeights through two small
 * helpers. Order matters there: the knowledge floor is a weight that has to be set before the
 * handicap is applied.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "strength_testutil.h"

namespace {

// Computed apart from the engine, in exact decimal arithmetic, from
// t = (elo - 700) / 2100, u = 1 - t:
// elo, depth, nodes, moveError, 10 x blunderPct, npsTarget, moveNoise.
struct EloRow {
  // The blunder chance is stored as tenths of a percent to keep the row integral; 78 stands for
  // 7.8 %.
  int elo, depth, nodes, moveError, blunderTenths, nps, moveNoise;
};

// One row per level in ascending order, (2800 - 700) / 50 + 1 = 43 rows, so row i belongs to level
// i. Nodes and speed grow geometrically: at 1750, where t = 0.5, the nodes are the root of 5000 x
// 20000000, which rounds to 316228.
constexpr EloRow kEloRows[] = {
    {700, 2, 5000, 90, 110, 800, 31},      {750, 3, 6092, 87, 107, 918, 30},      {800, 4, 7422, 83, 103, 1054, 29},
    {850, 4, 9042, 80, 100, 1209, 28},     {900, 5, 11016, 77, 97, 1388, 27},     {950, 5, 13421, 74, 94, 1593, 26},
    {1000, 6, 16351, 71, 91, 1828, 25},    {1050, 6, 19921, 68, 87, 2098, 24},    {1100, 7, 24270, 65, 84, 2407, 23},
    {1150, 7, 29569, 62, 81, 2763, 22},    {1200, 8, 36025, 59, 78, 3171, 21},    {1250, 8, 43890, 57, 75, 3639, 20},
    {1300, 9, 53472, 54, 72, 4176, 19},    {1350, 9, 65147, 51, 69, 4793, 18},    {1400, 10, 79370, 48, 66, 5500, 17},
    {1450, 10, 96699, 46, 63, 6312, 16},   {1500, 11, 117810, 43, 60, 7244, 15},  {1550, 11, 143531, 41, 58, 8314, 14},
    {1600, 12, 174868, 39, 55, 9541, 14},  {1650, 12, 213046, 36, 52, 10950, 13}, {1700, 13, 259559, 34, 49, 12567, 12},
    {1750, 13, 316228, 32, 46, 14422, 11}, {1800, 14, 385268, 30, 44, 16552, 11}, {1850, 14, 469382, 27, 41, 18995, 9},
    {1900, 14, 571860, 25, 39, 21800, 9},  {1950, 15, 696712, 23, 36, 25018, 8},  {2000, 15, 848822, 22, 34, 28712, 8},
    {2050, 16, 1034142, 20, 31, 32951, 7}, {2100, 16, 1259921, 18, 29, 37816, 6}, {2150, 17, 1534994, 16, 26, 43400, 6},
    {2200, 17, 1870122, 15, 24, 49807, 5}, {2250, 17, 2278418, 13, 22, 57161, 5}, {2300, 18, 2775854, 12, 20, 65600, 4},
    {2350, 18, 3381894, 10, 17, 75286, 4}, {2400, 19, 4120248, 9, 15, 86401, 3},  {2450, 19, 5019803, 8, 13, 99158, 3},
    {2500, 20, 6115754, 7, 12, 113798, 2}, {2550, 20, 7450979, 6, 10, 130599, 2}, {2600, 20, 9077717, 5, 8, 149881, 2},
    {2650, 21, 11059615, 4, 6, 172010, 1}, {2700, 21, 13474211, 4, 5, 197406, 1}, {2750, 22, 16415974, 3, 4, 226551, 1},
    {2800, 22, 20000000, 3, 3, 260000, 1},
};

// The 14 groups in knowledge order: Material, Pst, Mobility, KingSafety,
// Pawns, Rooks, Pieces, Threats, Space, Initiative, Aggression, Complexity,
// Drawish, Endgame.
using Knowledge = std::array<int, kWeightGroupCount>;

// Copies the live percentages into a value, so one comparison covers all groups of a level.
Knowledge currentKnowledge() {
  Knowledge k{};
  for (int g = 0; g < kWeightGroupCount; ++g) k[static_cast<std::size_t>(g)] = gEvalWeights.knowledgePct[g];
  return k;
}

void expectLimits(int depth, std::int64_t nodes, int evalNoise, int moveNoise, int blunder) {
  EXPECT_EQ(gStrengthLimits.maxDepth, depth);
  EXPECT_EQ(gStrengthLimits.nodeLimit, nodes);
  EXPECT_EQ(gStrengthLimits.evalNoise, evalNoise);
  EXPECT_EQ(gStrengthLimits.moveNoise, moveNoise);
  EXPECT_EQ(gStrengthLimits.blunderPct, blunder);
}

using StrengthHandicap = StrengthGlobalsTest;

}  // namespace

TEST(Strength, EveryLevelMatchesTheFormulas) {
  const std::vector<int> levels = eloLevels();
  // The loop indexes the table with the position of the level, so both must have the same length
  // before it starts.
  ASSERT_EQ(levels.size(), std::size(kEloRows));
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const EloRow& row = kEloRows[i];
    ASSERT_EQ(levels[i], row.elo);
    const EloLimits limits = eloLimitsFor(row.elo);
    SCOPED_TRACE(row.elo);
    EXPECT_EQ(limits.maxDepth, row.depth);
    EXPECT_EQ(limits.nodeLimit, row.nodes);
    EXPECT_EQ(limits.moveError, row.moveError);
    // An exact comparison of doubles: it holds only if the engine's value is itself rounded to a
    // tenth of a percent.
    EXPECT_EQ(limits.blunderPct, row.blunderTenths / 10.0);
    EXPECT_EQ(limits.npsTarget, row.nps);
    EXPECT_EQ(limits.moveNoise, row.moveNoise);
  }
}

TEST(Strength, EloOutsideTheLevelsIsClamped) {
  // The lowest int, written this way because 2147483648 does not fit an int. Subtracting 700 from
  // it would overflow, so the clamp has to come before the arithmetic.
  EXPECT_EQ(eloLimitsFor(-2147483647 - 1).nodeLimit, 5000);
  EXPECT_EQ(eloLimitsFor(3000).nodeLimit, 20000000);
}

// A term that addresses no group gives -1. The match is exact: an extra letter, an empty name
// after the dot or a lower-case prefix is enough to miss.
TEST(Strength, KnowledgeTermsAddressTheirGroups) {
  const struct {
    const char* term;
    int group;
  } cases[] = {
      {"Material.Queen", 0},   {"Group.Material", 0}, {"Group.Pst", 1},   {"Group.Endgame", 13},
      {"Pawns.Doubled", 4},    {"Rooks.OpenFile", 5}, {"Group.Pstx", -1}, {"Group.", -1},
      {"Mobility.Knight", -1}, {"group.Pst", -1},     {"Materials", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(knowledgeGroupOfTerm(c.term), c.group) << c.term;
  for (const KnowledgeRamp& ramp : kKnowledgeCurve) EXPECT_GE(knowledgeGroupOfTerm(ramp.term), 0) << ramp.term;
}

TEST_F(StrengthHandicap, SetsLimitsAndKnowledgePerLevel) {
  applyEloHandicap(700);
  // The evaluation noise is half the move error of the table, rounded down, and the blunder chance
  // is rounded to a whole percent. Here 90 gives 45 and 11.0 gives 11; at 1200 below, 59 gives 29
  // and 7.8 gives 8.
  expectLimits(2, 5000, 45, 31, 11);
  Knowledge floorEverywhere;
  floorEverywhere.fill(25);
  EXPECT_EQ(currentKnowledge(), floorEverywhere);

  applyEloHandicap(750);
  const Knowledge k750 = currentKnowledge();
  EXPECT_EQ(k750[0], 37);  // the Material.Queen row decides Material
  EXPECT_EQ(k750[1], 28);
  EXPECT_EQ(k750[3], 29);
  // Aggression and Complexity are at the floor of 25 at 700 but already complete one level higher.
  EXPECT_EQ(k750[10], 100);
  EXPECT_EQ(k750[11], 100);

  applyEloHandicap(1200);
  expectLimits(8, 36025, 29, 21, 8);
  EXPECT_EQ(currentKnowledge(), (Knowledge{100, 62, 59, 71, 53, 45, 47, 50, 48, 66, 100, 100, 51, 56}));

  applyEloHandicap(1800);
  EXPECT_EQ(gStrengthLimits.maxDepth, 14);
  EXPECT_EQ(gStrengthLimits.nodeLimit, 385268);
  EXPECT_EQ(gStrengthLimits.moveNoise, 11);

  applyEloHandicap(2800);
  // The same rounding at the top: a move error of 3 halves to 1, and 0.3 % becomes 0.
  expectLimits(22, 20000000, 1, 1, 0);
  Knowledge full;
  full.fill(100);
  EXPECT_EQ(currentKnowledge(), full);
}

TEST_F(StrengthHandicap, KnowledgeFloorBoundsTheCurve) {
  Knowledge full;
  full.fill(100);
  // A floor of 100 leaves the curve no room, so even the weakest level keeps its full knowledge.
  setWeightValue(WeightId("Elo.KnowledgeFloor").index, 100);
  applyEloHandicap(700);
  EXPECT_EQ(currentKnowledge(), full);

  setWeightValue(WeightId("Elo.KnowledgeFloor").index, 0);
  applyEloHandicap(700);
  Knowledge zero{};
  EXPECT_EQ(currentKnowledge(), zero);
  applyWeights();  // a zero percentage is no handicap to the weights block
  EXPECT_EQ(currentKnowledge(), full);
}

TEST_F(StrengthHandicap, SurvivesWeightChangesAndClears) {
  applyEloHandicap(1200);
  setWeightValue(WeightId("Space.PerSafeSquare").index, 12);
  // Setting a weight must not wipe the handicap: group 1 still has the 62 that level 1200 gave it.
  EXPECT_EQ(gEvalWeights.knowledgePct[1], 62);

  // Taken after the change above, so the comparison at the end shows that clearing the handicap
  // also keeps the weight set to 12.
  const std::vector<std::int32_t> weights = gWeightValues;
  clearEloHandicap();
  expectLimits(64, 0, 0, 0, 0);
  Knowledge full;
  full.fill(100);
  EXPECT_EQ(currentKnowledge(), full);
  EXPECT_EQ(gWeightValues, weights);
}

// The weight registry: every tunable number of the evaluation is a named
// integer weight with a default and a range. gWeightValues holds the current
// values by registry index; gEvalWeights is the block derived from them that
// the evaluation and search actually read. Every writer clamps its value,
// stores it and then calls applyWeights(), so the two never disagree outside
// such a store. applyWeights also passes the middlegame material values down
// to the exchange evaluation (see.h), which ranks below the evaluation. Not
// locked: changed only while no search runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct WeightDef {
  const char* name;
  std::int32_t defaultValue;
  std::int32_t minValue;
  std::int32_t maxValue;
};

constexpr int kWeightCount = 95;
constexpr int kWeightGroupCount = 14;

// Fixed order: the index of a row is the weight's index everywhere (values,
// UCI options, tuner records). Constant in the header, so that the names the
// code spells out are bound to their rows when the program is built.
inline constexpr WeightDef kWeightDefs[kWeightCount] = {
    {"Material.Pawn.Mg", 100, 0, 1600},
    {"Material.Pawn.Eg", 107, 0, 1600},
    {"Material.Knight.Mg", 395, 0, 1600},
    {"Material.Knight.Eg", 377, 0, 1600},
    {"Material.Bishop.Mg", 405, 0, 1600},
    {"Material.Bishop.Eg", 400, 0, 1600},
    {"Material.Rook.Mg", 595, 0, 1600},
    {"Material.Rook.Eg", 620, 0, 1600},
    {"Material.Queen.Mg", 1225, 0, 2000},
    {"Material.Queen.Eg", 1180, 0, 2000},
    {"Pst.PawnMgAdvance", 3, -40, 40},
    {"Pst.PawnEgAdvance", 6, -40, 40},
    {"Pst.KnightCenter", 10, -40, 40},
    {"Pst.KnightRim", -12, -60, 20},
    {"Pst.BishopCenter", 6, -40, 40},
    {"Pst.BishopDiagonal", 2, -40, 40},
    {"Pst.RookRank7", 0, -40, 60},
    {"Pst.RookFileCenter", 4, -40, 40},
    {"Pst.QueenCenter", 3, -40, 40},
    {"Pst.KingMgShelter", 22, -40, 80},
    {"Pst.KingMgCenter", -12, -60, 40},
    {"Pst.KingEgCenter", 12, -40, 60},
    {"Mobility.Knight", 4, 0, 20},
    {"Mobility.Bishop", 5, 0, 20},
    {"Mobility.Rook", 2, 0, 20},
    {"Mobility.Queen", 1, 0, 20},
    {"KingSafety.AttackUnits", 100, 0, 400},
    {"KingSafety.Saturation", 256, 64, 4096},
    {"KingSafety.PawnStorm", -10, -80, 0},
    {"KingSafety.ShieldMissing", -22, -120, 0},
    {"KingSafety.ShieldPawn", 8, 0, 60},
    {"KingSafety.OpenFileNearKing", -28, -160, 0},
    {"KingSafety.SemiOpenNearKing", -14, -160, 0},
    {"KingSafety.TropismN", 12, 0, 60},
    {"KingSafety.TropismB", 10, 0, 60},
    {"KingSafety.TropismR", 8, 0, 60},
    {"KingSafety.TropismQ", 6, 0, 60},
    {"KingSafety.SafeCheck", 18, 0, 80},
    {"KingSafety.UncastledMg", -30, -200, 0},
    {"KingSafety.KingRingAttack", 6, 0, 40},
    {"Pawns.Doubled", -12, -120, 20},
    {"Pawns.Isolated", -15, -120, 20},
    {"Pawns.Backward", -8, -120, 20},
    {"Pawns.Connected", 4, 0, 60},
    {"Pawns.PassedMg", 100, -40, 200},
    {"Pawns.PassedEg", 100, -40, 300},
    {"Pawns.Candidate", 8, 0, 80},
    {"Pawns.DoubledVsKing", -18, -120, 20},
    {"Rooks.OpenFile", 25, -40, 160},
    {"Rooks.SemiOpenFile", 12, -40, 160},
    {"Rooks.OnSeventh", 8, -40, 120},
    {"Rooks.Connected", 10, 0, 80},
    {"Rooks.Trapped", -40, -200, 0},
    {"Rooks.OpenFileVsKing", 30, -40, 200},
    {"Pieces.KnightOutpost", 25, 0, 120},
    {"Pieces.BishopPair", 30, 0, 120},
    {"Pieces.BadBishop", -3, -20, 0},
    {"Pieces.Fianchetto", 12, 0, 80},
    {"Threats.AttackedByLower", 20, 0, 120},
    {"Threats.Hanging", 45, 0, 200},
    {"Threats.Pinned", 15, 0, 120},
    {"Threats.Discovered", 18, 0, 120},
    {"Space.PerSafeSquare", 8, 0, 40},
    {"Initiative.Tempo", 10, 0, 60},
    {"Initiative.Progress", 12, 0, 80},
    {"Aggression.KingAttack", 100, 0, 400},
    {"Aggression.PawnStorm", 100, 0, 400},
    {"Aggression.Initiative", 100, 0, 400},
    {"Aggression.SacrificeTolerance", 100, 0, 400},
    {"Aggression.AvoidQueenTrade", 100, 0, 400},
    {"Complexity.Weight", 100, 0, 400},
    {"Drawish.OppositeBishops", 60, 0, 200},
    {"Drawish.RookMinorVsRook", 12, 0, 100},
    {"Drawish.RookVsMinor", 20, 0, 100},
    {"Drawish.TwoKnights", 8, 0, 100},
    {"Drawish.Insufficient", 0, 0, 200},
    {"Endgame.KingActivity", 100, 0, 400},
    {"Endgame.PassedKingProximity", 100, 0, 400},
    {"Group.Material", 100, 0, 400},
    {"Group.Pst", 100, 0, 400},
    {"Group.Mobility", 100, 0, 400},
    {"Group.KingSafety", 100, 0, 400},
    {"Group.Pawns", 100, 0, 400},
    {"Group.Rooks", 100, 0, 400},
    {"Group.Pieces", 100, 0, 400},
    {"Group.Threats", 100, 0, 400},
    {"Group.Space", 100, 0, 400},
    {"Group.Initiative", 100, 0, 400},
    {"Group.Aggression", 100, 0, 400},
    {"Group.Complexity", 100, 0, 400},
    {"Group.Drawish", 100, 0, 400},
    {"Group.Endgame", 100, 0, 400},
    {"Misc.Contempt", 0, -100, 100},
    {"Misc.MoveNoise", 0, 0, 400},
    {"Elo.KnowledgeFloor", 25, 0, 100},
};

// A registry row named in the code: a name that is not in the registry is
// no constant expression, so a misspelt one stops the build.
struct WeightId {
  consteval WeightId(const char* name) : index(rowOf(name)) {}
  int index;

 private:
  static consteval int rowOf(const char* name) {
    for (int i = 0; i < kWeightCount; ++i)
      if (std::string_view(kWeightDefs[i].name) == name) return i;
    throw "not a weight name";
  }
};

// Current value of every weight by registry index. Empty until start-up
// fills it with the defaults; never resized afterwards.
extern std::vector<std::int32_t> gWeightValues;

struct EvalWeights {
  std::int32_t materialMg[6];  // pawn..queen, king always 0
  std::int32_t materialEg[6];
  std::int32_t pst[12];  // the Pst.* weights in registry order
  std::int32_t groupPct[kWeightGroupCount];
  // Not weights: set by the Elo handicap and the UCI side, 1..100.
  std::int32_t knowledgePct[kWeightGroupCount];
  std::int32_t tempo;
  std::int32_t contempt;
  std::int32_t moveNoise;
  std::int32_t mobility[4];  // knight, bishop, rook, queen
  std::int32_t kingPawnStorm;
  std::int32_t kingAttackUnits;
  std::int32_t kingSaturation;  // never below 1: it is a divisor
  std::int32_t kingShieldMissing;
  std::int32_t kingShieldPawn;
  std::int32_t kingOpenFile;
  std::int32_t kingSemiOpenFile;
  std::int32_t tropism[4];  // knight, bishop, rook, queen
  std::int32_t safeCheck;
  std::int32_t uncastledMg;
  std::int32_t kingRingAttack;
  std::int32_t pawnDoubled;
  std::int32_t pawnIsolated;
  std::int32_t pawnBackward;
  std::int32_t pawnConnected;
  std::int32_t passedMg;
  std::int32_t passedEg;
  std::int32_t pawnCandidate;
  std::int32_t doubledVsKing;
  std::int32_t rookOpenFile;
  std::int32_t rookSemiOpenFile;
  std::int32_t rookOnSeventh;
  std::int32_t rookConnected;
  std::int32_t rookTrapped;
  std::int32_t rookOpenFileVsKing;
  std::int32_t knightOutpost;
  std::int32_t bishopPair;
  std::int32_t badBishop;
  std::int32_t fianchetto;
  std::int32_t attackedByLower;
  std::int32_t hanging;
  std::int32_t pinned;
  std::int32_t discovered;
  std::int32_t spacePerSafeSquare;
  std::int32_t initiativeTempo;
  std::int32_t initiativeProgress;
  std::int32_t aggrKingAttack;
  std::int32_t aggrPawnStorm;
  std::int32_t aggrInitiative;
  std::int32_t sacrificeTolerance;
  std::int32_t avoidQueenTrade;
  std::int32_t complexityWeight;
  std::int32_t drawOppositeBishops;
  std::int32_t drawInsufficient;
  std::int32_t drawRookMinorVsRook;
  std::int32_t drawRookVsMinor;
  std::int32_t drawTwoKnights;
  std::int32_t kingActivity;
  std::int32_t passedKingProximity;
};

extern EvalWeights gEvalWeights;

// Current value of a weight the code names, bound to its row when the
// program is built: weight_value(WeightId("Misc.Contempt")). Parentheses,
// not braces: clang 14 crashes on a braced WeightId as a call argument.
int weight_value(WeightId id);
// A bare literal is refused too, so every name the code spells out reads as
// WeightId("...") at the call.
template <std::size_t N>
int weight_value(const char (&literal)[N]) = delete;

// Current value of the weight with this registry index; the row's default
// when gWeightValues does not reach it yet; 0 outside the registry.
int weightValueAt(int index);

// Run-time lookups of a name read from input (a file, a command, a data
// table): the current value of the weight with exactly this name, 0 for an
// unknown one; its registry index, or -1. A literal is refused: a name the
// code spells out is written WeightId("..."), which the build checks.
int weightValueByInputName(std::string_view name);
int findWeightIndex(std::string_view name);
template <std::size_t N>
int weightValueByInputName(const char (&literal)[N]) = delete;
template <std::size_t N>
int findWeightIndex(const char (&literal)[N]) = delete;

// Rebuilds gEvalWeights and the evaluation tables from gWeightValues.
void applyWeights();

// "Name = value   # min..max" without a line end: the weights-file line
// that formatWeights and the shipped default file share.
std::string formatWeightLine(const WeightDef& def, std::int32_t value);

// One line per weight: "Name = value   # min..max, default d".
std::string formatWeights();

// Applies every "name = value" line of a file. Values are clamped; unknown
// names are reported in message ("applied N weights, ignored unknown: ",
// the names in file order as far as 4 KiB of them fit, and "... and N more"
// for the rest) but are no failure. A syntax error stops at that line (earlier lines stay applied).
bool loadWeightsFile(const std::string& path, std::string* message = nullptr);

// Writes a header line and formatWeights(); false when the file cannot be
// written completely, and then an existing file is left as it was.
bool saveWeightsFile(const std::string& path, std::string* message = nullptr);

// Copy without leading/trailing blanks, tabs, CR and LF.
std::string trim(const std::string& text);

// The one way to change a weight: clamp to its range, store, applyWeights().
// An index outside the registry is ignored.
void setWeightValue(int index, std::int64_t value);

// Every weight to its default, then applyWeights().
void resetWeights();

// Every knowledge percentage of gEvalWeights to 100: no handicap.
void setFullKnowledge();

// value clamped to the range of weight index (which must be valid).
std::int32_t clampWeight(int index, std::int64_t value);

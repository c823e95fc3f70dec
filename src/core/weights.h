// The weight registry: every tunable number of the evaluation is a named
// integer weight with a default and a range. gWeightValues holds the current
// values by registry index; gEvalWeights is the block derived from them that
// the evaluation and search actually read. Every writer clamps its value,
// stores it and then calls applyWeights(), so the two never disagree outside
// such a store. applyWeights also passes the middlegame material values down
// to the exchange evaluation (see.h), which ranks below the evaluation. Not
// locked: changed only while no search runs.
#pragma once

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

extern const WeightDef kWeightDefs[kWeightCount];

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

// Current value of the weight with exactly this name; the row's default when
// gWeightValues does not reach it yet; 0 for an unknown name.
int weight_value(const char* name);
int weight_value(const std::string& name);

// Registry index of the weight with exactly this name, or -1.
int findWeightIndex(std::string_view name);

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

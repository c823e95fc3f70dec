// Elo handicap: turns a playing strength of 700..2800 Elo into search limits
// (gStrengthLimits) and per-group knowledge percentages (gEvalWeights).
// It keeps no state of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "play/botdata.h"  // KnowledgeRamp, kKnowledgeCurve

constexpr int kMinElo = 700;
constexpr int kMaxElo = 2800;
constexpr int kEloStep = 50;

struct EloLimits {
  std::int32_t maxDepth;
  std::int32_t nodeLimit;
  std::int32_t moveError;  // centipawns; half of it is the evaluation noise
  double blunderPct;       // per cent, one decimal
  std::int32_t npsTarget;  // published in the data files, never applied
  std::int32_t moveNoise;  // width of the near-best window in centipawns
};

// 700, 750, ..., 2800: the 43 levels of the bot catalog.
std::vector<int> eloLevels();

// Pure function of the Elo; callers pass 700..2800 (others are clamped).
EloLimits eloLimitsFor(int elo);

// Sets the knowledge percentages (from Elo.KnowledgeFloor and the curve) and
// gStrengthLimits for the Elo. Runs applyWeights first.
void applyEloHandicap(int elo);

// Full strength: gStrengthLimits = StrengthLimits{}, every knowledge
// percentage 100. Leaves the weights alone.
void clearEloHandicap();

// Full strength: no strength limits and every knowledge percentage at 100.
bool engineAtFullStrength();

// Group index (WeightGroup order) that a knowledge-curve term addresses,
// or -1 for none.
int knowledgeGroupOfTerm(const char* term);

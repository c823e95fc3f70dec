// Adaptive move choice: picks, among the candidate lines of a full-strength
// MultiPV search, the line that keeps the game balanced for the human
// opponent, and names the reason with a German tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Position;
struct PvLine;

// Per-game decision state; the defaults are the reset state.
struct AdaptiveState {
  bool holdMode = false;               // sticky until reset
  std::int32_t helpCount = 0;          // "helfen" decisions
  std::int32_t tacticUntil = -1;       // last game ply of the tactic period
  std::int32_t adjustCount = 0;        // "anpassung" decisions
  std::int32_t lastAdjustMove = -999;  // game ply of the last "anpassung"
  std::int32_t graceUntil = -1;        // last game ply of the grace period
  std::int32_t balancedStreak = 0;
  bool pending = false;  // the next decision rates the reply
  std::int32_t lastChosenPlayerScore = 0;
  std::vector<bool> accuracyBits;  // oldest first, at most 12

  bool operator==(const AdaptiveState&) const = default;
};

struct AdaptiveDecision {
  std::size_t index = 0;  // into the caller's candidate list
  std::string reason;
  std::int32_t bestPlayerScore = 0;
  std::int32_t chosenPlayerScore = 0;
  std::int32_t accuracyPct = -1;  // -1: no accuracy bits yet
};

constexpr std::size_t kAdaptiveMaxBits = 12;

// Scores are from the engine's (side to move's) view; rVariety and rPick are
// uniform draws in [0, 1). The state is updated in place.
AdaptiveDecision decideAdaptiveMove(const Position& pos, const std::vector<PvLine>& lines, int gamePly,
                                    AdaptiveState& state, double rVariety, double rPick);

// Material the side to move loses along the first `limit` plies of the line
// minus what the opponent loses (pawn 100, minor 300, rook 500, queen 900).
int materialLossAlongLine(const Position& pos, const PvLine& line, int limit);

// Ranks mates beyond every ordinary score, quicker mates higher.
std::int32_t adaptiveNormScore(std::int32_t score);

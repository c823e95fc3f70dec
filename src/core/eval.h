// Static evaluation: the attack information shared by every term, the king
// danger of both sides, the terms of one side and the tapered, weighted,
// draw-scaled total from the side to move's view.
//
// All arithmetic is 32-bit integer with truncating division, in a fixed
// order: the self-test and the tuner compare exact figures.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "core/weights.h"

struct Position;

enum class EvalTerm : int {
  Material,
  Pst,
  Mobility,
  KingSafety,
  Pawns,
  Rooks,
  Pieces,
  Threats,
  Space,
  Initiative,
  Endgame,
  Aggression,
  Complexity,
};
constexpr int kEvalTermCount = 13;

// Printed by the UCI "eval" command, in EvalTerm order.
extern const char* const kEvalTermNames[kEvalTermCount];

// The order of the Group.* weights and of groupPct / knowledgePct
// (kWeightGroupCount entries).
enum class WeightGroup : int {
  Material,
  Pst,
  Mobility,
  KingSafety,
  Pawns,
  Rooks,
  Pieces,
  Threats,
  Space,
  Initiative,
  Aggression,
  Complexity,
  Drawish,
  Endgame,
};

constexpr int termIndex(EvalTerm t) { return static_cast<int>(t); }
constexpr int groupIndex(WeightGroup g) { return static_cast<int>(g); }

// Which group weights each term. No term uses Drawish.
constexpr WeightGroup kEvalTermGroup[kEvalTermCount] = {
    WeightGroup::Material,   WeightGroup::Pst,        WeightGroup::Mobility, WeightGroup::KingSafety,
    WeightGroup::Pawns,      WeightGroup::Rooks,      WeightGroup::Pieces,   WeightGroup::Threats,
    WeightGroup::Space,      WeightGroup::Initiative, WeightGroup::Endgame,  WeightGroup::Aggression,
    WeightGroup::Complexity,
};
constexpr WeightGroup termGroup(EvalTerm t) { return kEvalTermGroup[termIndex(t)]; }

// Attack information computed once per evaluation and read by every term.
// "Restricted" sets confine a pinned piece to its pin line; attacksNoPins
// ignores pins (what a king may not step into).
struct EvalInfo {
  Bitboard occupied;
  Bitboard attacksNoPins[2];
  Bitboard attacks[2];
  Bitboard attacksBy[2][6];
  Bitboard pawnAttacks[2];
  Bitboard passedPawns[2];
  Bitboard attackedTwice[2];
  // Attacks of the knight, bishop, rook or queen on each square; 0 elsewhere.
  Bitboard pieceAttacks[64];
  std::int32_t phase;  // 0..24, 24 with every piece on the board
};

// What evaluate returns. Everything is from the side to move's view.
struct EvalBreakdown {
  std::int32_t mgSum;
  std::int32_t egSum;
  std::int32_t phase;
  std::int32_t material;
  std::int32_t pst;
  std::int32_t tempo;
  std::int32_t total;
  std::int32_t terms[kEvalTermCount];

  std::int32_t term(EvalTerm t) const { return terms[termIndex(t)]; }
};

// Raw middlegame and endgame parts of one side; evaluateSide adds into it.
struct EvalTerms {
  std::int32_t mg[kEvalTermCount];
  std::int32_t eg[kEvalTermCount];
};

// The evaluation never reports a score that the search would read as a mate.
constexpr std::int32_t kEvalScoreLimit = 30000;

void computeEvalInfo(EvalInfo& info, const Position& pos);

// Danger that the pieces of `attacker` create against the other side's king,
// 0..600; 0 when that side has no king.
std::int32_t computeKingDanger(const Position& pos, const EvalInfo& info, int attacker);

// kingDanger is indexed by the attacking colour.
void evaluateSide(const Position& pos, const EvalInfo& info, Color side, const std::int32_t kingDanger[2],
                  EvalTerms& out);

EvalBreakdown evaluate(const Position& pos);

// Test hook: the calling thread evaluates the pawn structure from scratch
// instead of through its pawn cache (the two must agree exactly).
extern thread_local constinit bool tPawnCacheDisabled;

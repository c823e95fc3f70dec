// Precomputed evaluation tables: piece-square tables (fixed base tables
// shaped by the Pst.* weights) and the king-zone / forward-file /
// passed-span bitboards. Rebuilt by buildEvalTables after every weight
// change (applyWeights calls it); the evaluation only reads them.
#pragma once

#include <cstdint>

#include "core/types.h"

// Base tables by piece (pawn..king); within a piece rank 8 first, a-file
// first, so a1 is entry 56 and h8 entry 7.
extern const std::int32_t kPstBaseMg[6][64];
extern const std::int32_t kPstBaseEg[6][64];

// By piece and square from White's side; Black reads square ^ 56.
extern std::int32_t gPstMg[6][64];
extern std::int32_t gPstEg[6][64];

// Both tables of pawns to queens in one word per colour, piece and square
// (the colour's own square, Black's mirrored): endgame value times 2^32 plus
// middlegame value, so one load and one add serve both phases.
extern std::int64_t gPstPacked[2][6][64];

// Splits a sum of packed values into its middlegame and endgame parts.
inline std::int32_t packedMg(std::int64_t sum) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum)); }
inline std::int32_t packedEg(std::int64_t sum) { return static_cast<std::int32_t>((sum - packedMg(sum)) >> 32); }

// The square and every square a king on it attacks.
extern Bitboard gKingZone[64];
// Squares strictly ahead on the same file, by colour.
extern Bitboard gForwardFile[2][64];
// Squares strictly ahead on the same and the adjacent files, by colour.
extern Bitboard gPassedSpan[2][64];

// From the twelve Pst.* weights in registry order (EvalWeights::pst).
// Needs the attack tables (king attacks) to be built.
void buildEvalTables(const std::int32_t* pstWeights);

// Static exchange evaluation on a move's target square.
#pragma once

#include <cstdint>

#include "core/types.h"

struct Position;

// True when the exchange the move starts wins at least threshold centipawns
// for the mover, both sides recapturing with their least valuable legal
// piece and free to stop. Piece values are the current middlegame material
// weights (king 20000).
bool seeGe(const Position& pos, Move move, int threshold);

// The value the exchange counts for a piece type, pawn..queen: applyWeights
// passes each middlegame material weight down here whenever it changes.
void setSeePieceValue(int type, std::int32_t value);

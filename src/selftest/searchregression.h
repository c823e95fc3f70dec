// Helpers of the search regression sub-suite (runSearchSelfTests, declared
// with the other search checks in selftest/searchchecks.h).
#pragma once

#include <cstdint>
#include <string>

#include "core/searchtypes.h"
#include "core/types.h"

struct Position;

// A candidate line played from the start position: the blank-separated UCI
// moves up to the first one that is not legal there, with the given score.
PvLine pvLineFromMoves(const std::string& uciMoves, std::int32_t score);

// The score of a root move by a search of its child alone, as the root
// search would see it at `depth`: an empty table, the two keys as the
// history, a full window.
int independentRootMoveScore(const Position& root, Move move, int depth);

// The go worker's adaptive choice of the played line, with its continuity
// across the moves of a game, and the closing line of a chosen line.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/board.h"
#include "core/searchtypes.h"
#include "play/adaptive.h"
#include "uci/state.h"

// The adaptive reset of "ucinewgame" and of switching Adaptive on or off:
// the decision state, its backup and the continuity marks (gFrontEnd.adaptive)
// back to their defaults.
void resetAdaptiveContinuity();

// Game ply of a position: 2 * fullmove + (1 for Black) - 2, capped at 1e9.
std::int32_t gamePly(const Position& pos);

// Uniform draw in [0, 1) from two consecutive 32-bit outputs.
double uniformDraw(std::mt19937& rng);

// Whether the adaptive path chooses the played line: Adaptive on and the
// result has a best move.
bool adaptivePathApplies(const SearchResult& result);

// The adaptive path for the main search's result. `pos` is the game position
// and `gameKeys` its key history. Replaces the result's best move, score and
// principal variation by the chosen line and returns the text to write before
// "bestmove": whole lines, each ending in '\n' (the decision line and the
// closing line, or the fallback line alone). The caller holds gOutputMutex.
std::string playAdaptiveLine(const Position& pos, const std::vector<std::uint64_t>& gameKeys, SearchResult& result,
                             std::mt19937& rng);

// "info depth D score cp S nodes N time T pv m1 m2 ...", with the newline;
// empty for a result without a completed depth (a first depth cut short
// writes a line of its own).
std::string formatClosingLine(const SearchResult& result);

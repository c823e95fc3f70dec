// Helpers of the search regression sub-suite (runSearchSelfTests, declared
// with the other search checks in selftest/searchchecks.h).
#pragma once

#include <cstdint>
#include <string>

#include "core/search.h"

// A candidate line played from the start position: the blank-separated UCI
// moves up to the first one that is not legal there, with the given score.
PvLine pvLineFromMoves(const std::string& uciMoves, std::int32_t score);

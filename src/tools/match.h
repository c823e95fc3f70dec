// The match runner: one of our bots against an external UCI engine over a
// ladder of Elo levels, with a PGN log.
#pragma once

#include "tools/settings.h"

// Exit code: 0 after a match, 2 unknown bot id, 3 opponent not started,
// 4 no "uciok", 5 no "readyok".
int runMatch(const MatchSettings& settings);

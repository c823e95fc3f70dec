// The match runner: one of our bots against an external UCI engine over a
// ladder of Elo levels, with a PGN log.
#pragma once

#include <cstdint>
#include <string>

#include "tools/settings.h"

// Exit code: 0 after a match, 2 unknown bot id, 3 opponent not started
// (also when its program cannot be run), 4 no "uciok", 5 no "readyok", 6 the
// log cannot be written (before the first game when it cannot be created;
// a missing log directory is made first), 7 the opponent engine exited (at
// any point after its start; once the games have begun, the summary and the
// log's trailer count the games it finished). When standard output's reader
// has gone, the match ends at its next console line: the opponent ended and
// the log closed, the process dies of SIGPIPE, or, where SIGPIPE was
// ignored, 1 is returned.
int runMatch(const MatchSettings& settings);

// Where the walk through the levels stands.
struct MatchWalk {
  std::int32_t elo = 0;           // opponent Elo of the next level
  std::int32_t opponentTime = 0;  // opponent ms/move of the next level
  std::int32_t levels = 0;
  std::int32_t wonElo = 0;
  std::int32_t wonMs = 0;
  std::int32_t lostElo = 0;
  std::int32_t lostMs = 0;
  bool anyWon = false;
  bool anyLost = false;
};

MatchWalk startWalk(const MatchSettings& settings);

// Records the level just played (won: score of at least 50 %) and chooses
// the next one; false when the walk ends.
bool stepWalk(MatchWalk& walk, const MatchSettings& settings, bool won);

// logDir/match-<bot>-<startElo>-<maxElo>-<ms>ms.pgn
std::string matchLogName(const MatchSettings& settings);

// The lines after the walk, from the empty line to the closing rule (the
// log name line excluded).
std::string matchSummary(const MatchSettings& settings, const MatchWalk& walk, std::int32_t wins, std::int32_t draws,
                         std::int32_t losses, std::int32_t games, double minutes);

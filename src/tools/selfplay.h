// Self-play: one game inside the process between two bots, one per colour,
// with a readable transcript on standard output and in a log file.
#pragma once

#include <string>

struct Position;

// Plays up to maxPlies plies from the start position, each a search to the
// given depth under the mover's style and Elo handicap. Returns 0 after the
// game, 2 when either bot id names no style. The log is written at the end
// when logPath is not empty and the file can be written; no directory is
// created. Leaves the weights at their defaults.
int runSelfPlay(const std::string& whiteBot, const std::string& blackBot, int maxPlies, int depth,
                const std::string& logPath);

// The same game from another position (the transcript does not show it).
int runSelfPlayFrom(const Position& start, const std::string& whiteBot, const std::string& blackBot, int maxPlies,
                    int depth, const std::string& logPath);

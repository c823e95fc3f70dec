// Self-play: one game inside the process between two bots, one per colour,
// with a readable transcript on standard output and in a log file.
#pragma once

#include <string>

struct Position;

// Plays up to maxPlies plies from the start position, each a search to the
// given depth under the mover's style and Elo handicap. Returns 0 after the
// game, 2 when either bot id names no style, 3 when logPath is not empty and
// the log cannot be written ("cannot write <path>": before the first move
// when the file cannot be created, after the game when a write failed). A
// missing directory of the log is created when its own parent exists.
// Leaves the weights at their defaults.
int runSelfPlay(const std::string& whiteBot, const std::string& blackBot, int maxPlies, int depth,
                const std::string& logPath);

// The same game from another position (the transcript does not show it).
int runSelfPlayFrom(const Position& start, const std::string& whiteBot, const std::string& blackBot, int maxPlies,
                    int depth, const std::string& logPath);

// The UCI command loop. The state it works on is the front end's
// (uci/state.h).
#pragma once

#include <iosfwd>

// Reads command lines until "quit" or the end of input; always 0. A perft or
// bench runs to its end (unless "stop" or "quit" cuts it) before the lines
// read after it run, also when the input ends meanwhile.
int uciLoop(std::istream& in, std::ostream& out);

void printBuildInfo();
void runSanityCheck();

// The UCI command loop. The state it works on is the front end's
// (uci/state.h).
#pragma once

#include <iosfwd>

// Reads command lines until "quit" or the end of input; always 0.
int uciLoop(std::istream& in, std::ostream& out);

void printBuildInfo();
void runSanityCheck();

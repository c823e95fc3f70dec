// The UCI command loop. The state it works on is the front end's
// (uci/state.h).
#pragma once

#include <atomic>
#include <iosfwd>

// Reads command lines until "quit" or the end of input and runs them in the
// order read, as if it carried out each one to its end itself; always 0.
// Once `cut` is set (the library's session end) the loop drops the commands
// it holds and leaves, stopping whatever runs at once.
int uciLoop(std::istream& in, std::ostream& out, const std::atomic<bool>* cut = nullptr);

void printBuildInfo();
void runSanityCheck();

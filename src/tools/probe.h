// The adaptive probe: feeds test cases to the adaptive move choice without
// a search and prints each decision with the state after it.
#pragma once

#include <iosfwd>

// Reads cases from `in` until its end and writes one line per case to `out`.
// Returns 0 at the end of input, 2 at the first malformed case (the lines of
// the cases before it stay written). Touches no engine state.
int adaptiveProbe(std::istream& in, std::ostream& out);

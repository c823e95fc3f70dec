// The evaluation regression sub-suite: attack information, pins, single
// terms and draw scaling on hand-built positions.
#pragma once

#include <ostream>

// Prints one check line per regression check to `out`; true when all passed.
bool runEvalSelfTests(std::ostream& out);

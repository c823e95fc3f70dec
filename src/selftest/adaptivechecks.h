// The adaptive chooser sub-suite: four fixed decisions among five candidate
// moves of the start position.
#pragma once

#include <ostream>

// Prints its four check lines to `out`; true when all passed.
bool runAdaptiveSelfTests(std::ostream& out);

// The built-in self-test: 18 groups of checks, a report line each, and a
// verdict.
#pragma once

#include <string>

// 0 after "RESULT: PASSED", 1 after "RESULT: FAILED (N problem(s))".
int runSelfTest(const std::string& dataDir);

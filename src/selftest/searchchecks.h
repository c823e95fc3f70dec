// Self-test groups on the transposition table, the search, the noisy move
// generator and stored games, and the search regression sub-suite.
#pragma once

#include <ostream>

class SelfTestReport;

void checkTranspositionTable(SelfTestReport& report);     // group 13
void checkSearchResults(SelfTestReport& report);          // group 14
void checkNoisyGeneration(SelfTestReport& report);        // group 17
void checkStoredGames(SelfTestReport& report);            // group 18

// The 45 search regression checks, printed to `out`; true when all passed.
bool runSearchSelfTests(std::ostream& out);

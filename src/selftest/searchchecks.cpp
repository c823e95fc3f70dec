#include "selftest/searchchecks.h"

#include "selftest/report.h"

// Not built yet.
void checkTranspositionTable(SelfTestReport&) {}
void checkSearchResults(SelfTestReport&) {}
void checkNoisyGeneration(SelfTestReport&) {}
void checkStoredGames(SelfTestReport&) {}
bool runSearchSelfTests(std::ostream&) { return true; }

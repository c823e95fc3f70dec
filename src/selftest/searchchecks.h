// Self-test groups on the transposition table, the search, the noisy move
// generator and stored games, and the search regression sub-suite.
#pragma once

#include <array>
#include <atomic>
#include <ostream>
#include <string_view>

class SelfTestReport;

// Four games as UCI move texts separated by blanks, played from the start
// position.
using StoredGameTexts = std::array<std::string_view, 4>;
extern const StoredGameTexts kStoredGames;

// Plies walked from each perft position by the noisy-generation check.
constexpr int kGeneratorWalkPlies = 100;

// One writer of the table stress check: stores and probes 5000 entries of
// one bucket and clears `coherent` when a probe returns a torn entry.
void ttStressWorker(int threadIndex, std::atomic<bool>* coherent);

void checkTranspositionTable(SelfTestReport& report);
void checkSearchResults(SelfTestReport& report);
void checkNoisyGeneration(SelfTestReport& report);
void checkStoredGames(SelfTestReport& report);
// The same on other game texts (the tests replay damaged games).
void checkStoredGameTexts(SelfTestReport& report, const StoredGameTexts& games);

// The 45 search regression checks, printed to `out`; true when all passed.
bool runSearchSelfTests(std::ostream& out);

// The go worker's silent searches: the tracker's analysis of queued moves
// within a budget, the preparation search of "performance prepare", and the
// full-strength scope both run in. Nothing they search is printed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "core/search.h"
#include "core/searchtypes.h"
#include "core/settingsscope.h"

// Analyses queued moves, oldest first, until the deadline, a stop request or
// an empty queue. With `ponder` the game's last move (the guessed reply) is
// left alone. Called by the go worker; uses gUciStopFlag and gGameKeyHistory.
void analysePendingSamples(std::chrono::steady_clock::time_point deadline, bool ponder);

// The same with the stop flag and the game keys passed in.
void analysePendingSamples(std::chrono::steady_clock::time_point deadline, bool ponder, std::atomic<bool>& stopFlag,
                           const std::vector<std::uint64_t>& gameKeys);

// Forces full strength and one thread for silent searches and restores the
// previous strength and thread setting afterwards (a SettingsScope). When
// the strength actually changes, the searches inside run on a small cleared
// table of their own: entries of another strength would mislead them, and
// the user's table keeps its entries.
class FullStrengthScope {
 public:
  FullStrengthScope();
  ~FullStrengthScope();
  FullStrengthScope(const FullStrengthScope&) = delete;
  FullStrengthScope& operator=(const FullStrengthScope&) = delete;

 private:
  bool wasFull_;
  SettingsScope settings_;
  bool ownTable_ = false;
};

// Entries of the silent searches' own table (1 MiB).
constexpr std::uint64_t kSilentTableEntries = std::uint64_t{1} << 16;

// Gives the silent searches' table back (the library's session end); the
// next silent search sizes it again. No search may run.
void releaseSilentTable();

// Analysis budget of a go request in ms; 0 means no analysis.
std::int64_t analysisBudgetMs(const SearchLimits& limits, int sideToMove);

// Before the worker's own search: the tracker's analysis within the budget,
// when Adaptive or LivePerformance is on. `sideToMove` is that of the game
// position.
void runPerformanceAnalysis(const SearchLimits& limits, int sideToMove, bool ponder);

// In place of the worker's own search after "performance prepare": the
// silent MultiPV-3 search of the game position at full strength, its lines
// stored for the tracker. Returns the depth it completed, which the worker
// reports as "info string performance prepared depth N". `limits` has its
// time already reduced by the elapsed time.
int runPerformancePrepare(SearchLimits limits);

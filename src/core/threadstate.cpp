/*
 * Defines each thread's search record and its resets; resetAsNewThread builds on the two narrower
 * clears.
 */
#include "core/threadstate.h"

#include <cstring>

thread_local constinit SearchThreadState tSearch;

ThreadOwnedState& SearchThreadState::bindOwned() {
  thread_local ThreadOwnedState owned;
  // Caching the address lets later owned() calls skip this function.
  owned_ = &owned;
  return owned;
}

void SearchThreadState::clearForNewSearch(bool helper) {
  keyHistory().clear();
  // Assigning through the base type resets that part alone, leaving histories, stack and hooks as
  // they are.
  static_cast<PerSearchState&>(*this) = PerSearchState{.isHelperThread = helper};
}

void SearchThreadState::clearForNewGame() {
  std::memset(quietHistory, 0, sizeof(quietHistory));
  std::memset(continuationHistory, 0, sizeof(continuationHistory));
  std::memset(captureHistory, 0, sizeof(captureHistory));
  std::memset(counterMoves, 0, sizeof(counterMoves));
  for (SearchStackEntry& e : stack) e.clearForNewGame();
}

void SearchThreadState::resetAsNewThread() {
  clearForNewGame();
  clearForNewSearch();
  hooks = SearchTestHooks{};
  rng().seed(kThreadSeedBase);
}

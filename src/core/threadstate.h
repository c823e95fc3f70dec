// A search thread's own state, one record per thread: the tables it learns
// from across searches, what each search sets up, and the test hooks. The
// search reads it at every node, so it is a constant-initialised
// thread_local reached without a guard; the two parts that cannot be built
// at compile time (the generator and the key history) live in a second
// per-thread object that the record binds on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "core/searchtypes.h"
#include "core/types.h"

// Built on the thread's first use, freed when the thread ends.
struct ThreadOwnedState {
  std::mt19937 rng{kThreadSeedBase};
  std::vector<std::uint64_t> keyHistory;  // the game's keys, then the searched line's
};

// Hooks the tests and the self-test set; real searches run with the defaults.
struct SearchTestHooks {
  bool noPruning = false;
  std::int32_t aspirationDelta = 30;
  bool fullWindowRoot = false;
};

// What each search sets up: the driver assigns the whole record at the start
// of a search on the thread, so a field added here is reset with the rest.
struct PerSearchState {
  std::size_t nullBarrier = 0;  // key-history index a repetition may not look behind
  std::size_t rootIndex = 0;    // key-history index of the search root
  std::int32_t selDepth = 0;
  std::int32_t nodeBatch = 0;  // nodes not yet added to gNodeCount
  std::int32_t aspirationResearches = 0;
  std::int32_t quiescenceNodesLeft = 0;  // what the current quiescence search may still visit
  bool isHelperThread = false;
};

struct SearchThreadState : PerSearchState {
  // ---- Survives between searches; clearForNewGame clears it (the stored
  // principal variations of the stack stay). The generator also survives,
  // and only a helper's start reseeds it. ----
  std::int16_t quietHistory[2][64][64] = {};  // side, from, to
  std::int16_t continuationHistory[2048] = {};
  std::int16_t captureHistory[2][6][64][6] = {};  // side, mover, to, captured
  Move counterMoves[2][64][64] = {};              // side, prev from, prev to
  SearchStackEntry stack[kSearchStackSize];

  SearchTestHooks hooks;

  std::mt19937& rng() { return owned().rng; }
  std::vector<std::uint64_t>& keyHistory() { return owned().keyHistory; }
  // Whether the generator and key history have been built on this thread.
  bool ready() const { return owned_ != nullptr; }

  // The per-search part in one step: empty key history, a fresh
  // PerSearchState (counters at zero, no barrier) for a helper or not.
  void clearForNewSearch(bool helper = false);
  // Zero histories and counter moves, and a stack without killers, current
  // moves or static evaluations.
  void clearForNewGame();
  // The state of a thread that has just started: both clears, default
  // hooks, the generator at kThreadSeedBase, not a helper.
  void resetAsNewThread();

 private:
  ThreadOwnedState& owned() { return owned_ != nullptr ? *owned_ : bindOwned(); }
  ThreadOwnedState& bindOwned();
  ThreadOwnedState* owned_ = nullptr;
};

extern thread_local constinit SearchThreadState tSearch;

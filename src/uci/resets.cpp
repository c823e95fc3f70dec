#include "uci/resets.h"

#include "core/search.h"
#include "core/threadstate.h"
#include "core/tt.h"
#include "core/weights.h"
#include "play/strength.h"
#include "uci/adaptiveplay.h"
#include "uci/silentsearch.h"
#include "uci/startup.h"
#include "uci/state.h"
#include "uci/tracker.h"

void resetForNewGame() {
  stopAndWaitForWorker();
  resetSearchTables();
  resetAdaptiveContinuity();
  resetPerformanceTracker();
  gGameKeyHistory.clear();
}

void resetForNewSession() {
  // Nothing of an earlier session may still search; its end stopped the
  // mapping of table pages ahead, which this session's resizes do again.
  stopWorkerAtOnce();
  stopTablePrefault(false);
  // The tracker as the process started it; the new game's reset then counts
  // its revision as in the first session.
  startPerformanceTracker();
  resetForNewGame();
  // Modes, settings, what Adaptive saved, the game, the option table and
  // the catalog, all at once.
  gFrontEnd = FrontEndState{};
  // Default weights at full strength, automatic thread count.
  resetWeights();
  clearEloHandicap();
  gThreadsSetting = 0;
  // A fresh table at generation 1 and this thread's search tables.
  gTranspositionTable.resizeEntries(kTTDefaultEntries);
  tSearch.clearForNewGame();
  gTranspositionTable.generation = 1;
  // The option table and the start position.
  initEngine(0, nullptr);
}

void releaseSessionTables() {
  gTranspositionTable.release();
  releaseSilentTable();
}

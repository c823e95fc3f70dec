/*
 * Holds the front end's one state value, the short names bound to its members, and the calls that
 * stop the go worker. The names are references, so assigning gFrontEnd as a whole shows through
 * them at once. requestStop raises the ordinary stop, stopSearchAtOnce adds the stronger one, and
 * the two worker calls also join.
 */
#include "uci/state.h"

#include <chrono>

#include "core/search.h"
#include "core/tt.h"

namespace {

std::uint32_t clockSeed() {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ns));
}

}  // namespace

FrontEndState gFrontEnd;

Position& gCurrentPosition = gFrontEnd.game.position;
std::vector<std::uint64_t>& gGameKeyHistory = gFrontEnd.game.keys;
bool& gDebugMode = gFrontEnd.debugMode;
bool& gAdaptiveEnabled = gFrontEnd.adaptiveEnabled;
bool& gLivePerformanceEnabled = gFrontEnd.livePerformanceEnabled;
std::int32_t& gMoveOverheadMs = gFrontEnd.moveOverheadMs;
bool& gPreparePending = gFrontEnd.preparePending;
std::vector<UciOption>& gOptionTable = gFrontEnd.optionTable;
std::vector<BotEntry>& gBotCatalog = gFrontEnd.botCatalog;
std::string& gWeightsFilePath = gFrontEnd.weightsFilePath;
AdaptiveState& gAdaptiveState = gFrontEnd.adaptive.state;
AdaptiveState& gAdaptiveStateBackup = gFrontEnd.adaptive.stateBackup;
std::string& gAdaptiveLastFen = gFrontEnd.adaptive.lastFen;
std::int32_t& gAdaptiveLastPly = gFrontEnd.adaptive.lastPly;
std::int32_t& gAdaptiveLastSide = gFrontEnd.adaptive.lastSide;
std::uint64_t& gAdaptiveExpectedKey = gFrontEnd.adaptive.expectedKey;
double& gAdaptiveVarietyDraw = gFrontEnd.adaptive.varietyDraw;
double& gAdaptivePickDraw = gFrontEnd.adaptive.pickDraw;

std::atomic<bool> gUciStopFlag{false};
EngineThread gSearchThread;
std::mt19937 gRng{clockSeed()};

void requestStop() { requestSearchStop(&gUciStopFlag); }

// Without a worker this returns before raising the flag, so no stop request is left over. The
// request must precede the join, or an endless search would block it.
void stopAndWaitForWorker() {
  if (!gSearchThread.joinable()) return;
  requestStop();
  gSearchThread.join();
}

void stopSearchAtOnce() {
  // A resize under way keeps its size but stops mapping its pages ahead.
  stopTablePrefault(true);
  requestStop();
  setSearchStopFlag();
}

// Unlike stopAndWaitForWorker, this raises the flags even when there is no worker to join.
void stopWorkerAtOnce() {
  stopSearchAtOnce();
  if (gSearchThread.joinable()) gSearchThread.join();
}

#include "uci/state.h"

#include <algorithm>
#include <chrono>

namespace {

std::uint32_t clockSeed() {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ns));
}

}  // namespace

bool GameRecord::operator==(const GameRecord& other) const {
  return position.fen() == other.position.fen() && position.key == other.position.key && keys == other.keys;
}

bool AdaptiveSavedSettings::operator==(const AdaptiveSavedSettings& other) const {
  const StrengthLimits& a = strengthLimits;
  const StrengthLimits& b = other.strengthLimits;
  return optionTable == other.optionTable && weights == other.weights &&
         std::equal(std::begin(knowledgePct), std::end(knowledgePct), std::begin(other.knowledgePct)) &&
         a.maxDepth == b.maxDepth && a.nodeLimit == b.nodeLimit && a.evalNoise == b.evalNoise &&
         a.moveNoise == b.moveNoise && a.blunderPct == b.blunderPct && threadsSetting == other.threadsSetting &&
         hashKib == other.hashKib;
}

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
bool gWorkerRunsBench = false;
std::mt19937 gRng{clockSeed()};

void requestStop() { requestSearchStop(&gUciStopFlag); }

void stopAndWaitForWorker() {
  if (!gSearchThread.joinable()) return;
  requestStop();
  gSearchThread.join();
  gWorkerRunsBench = false;
}

void stopWorkerAtOnce() {
  requestStop();
  setSearchStopFlag();
  if (gSearchThread.joinable()) gSearchThread.join();
  gWorkerRunsBench = false;
}

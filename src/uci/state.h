// The front end's state, in one place. Everything the commands change (the
// game, the modes and settings, what Adaptive mode saves and carries from
// move to move, the option table and the bot catalog) is one value,
// FrontEndState, so that a reset assigns it as a whole and a part added
// later cannot be missed. Beside it live the worker of "go" with its stop
// flag and the random generator, which are no values to reset.
//
// The usual names (gCurrentPosition, gAdaptiveEnabled, ...) are references
// into gFrontEnd. The live-performance tracker keeps its own state under its
// own mutex (uci/tracker.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/board.h"
#include "core/searchtypes.h"
#include "core/thread.h"
#include "core/weights.h"
#include "play/adaptive.h"
#include "play/botcatalog.h"

struct UciOption {
  std::string name;  // compared exactly
  std::string type;  // "spin", "check", "combo", "button" or "string"
  std::string defaultValue;
  std::string value;
  std::int32_t min = 0;
  std::int32_t max = 0;
  std::int32_t weightIndex = -1;  // row of kWeightDefs, -1 when not a weight
  std::vector<std::string> vars;  // combo choices in listing order

  bool operator==(const UciOption&) const = default;
};

// The game: the position and the key of every position since the one
// "position" set up. Changed only by the loop's thread while no worker runs.
struct GameRecord {
  Position position = [] {
    Position p;
    p.clear();
    return p;
  }();
  std::vector<std::uint64_t> keys;

  bool operator==(const GameRecord&) const = default;
};

// Taken when Adaptive is switched on, given back when it is switched off.
struct AdaptiveSavedSettings {
  std::vector<UciOption> optionTable;
  std::vector<std::int32_t> weights;
  std::int32_t knowledgePct[kWeightGroupCount] = {};
  StrengthLimits strengthLimits;  // full strength
  std::int32_t threadsSetting = 0;
  std::int64_t hashKib = 32768;

  bool operator==(const AdaptiveSavedSettings&) const = default;
};

// Adaptive continuity: which decision was made last, so that a repeated
// request repeats it and the next move of the same game continues its state.
struct AdaptiveContinuity {
  AdaptiveState state;  // the decision state of the game the engine plays
  AdaptiveState stateBackup;
  std::string lastFen;
  std::int32_t lastPly = -1;
  std::int32_t lastSide = 0;
  std::uint64_t expectedKey = 0;
  double varietyDraw = 1.0;
  double pickDraw = 0.0;

  bool operator==(const AdaptiveContinuity&) const = default;
};

// A bot chosen through the Bot option writes UCI_LimitStrength and UCI_Elo;
// what the user had there (before the bot or set since) comes back when the
// bot is left.
struct BotReplaced {
  bool active = false;
  std::string limitStrength;
  // The user's UCI_Elo from before the bot.
  std::string elo;
  // UCI_LimitStrength or UCI_Elo set while a bot was in force: the user has
  // taken the Elo shown, so the one in force when the bot is left stays (a
  // later bot's included).
  bool eloInForceStays = false;

  bool operator==(const BotReplaced&) const = default;
};

struct FrontEndState {
  GameRecord game;
  bool debugMode = false;
  bool adaptiveEnabled = false;
  bool livePerformanceEnabled = false;
  std::int32_t moveOverheadMs = 50;
  // Set by "performance prepare"; the next "go" takes it over.
  bool preparePending = false;
  // The fixed options (uci/options.h), then one spin per weight in registry
  // order. Built by initEngine; entries are never added or removed
  // afterwards.
  std::vector<UciOption> optionTable;
  std::vector<BotEntry> botCatalog;
  // Path of the last weights file that loaded without error.
  std::string weightsFilePath;
  AdaptiveSavedSettings adaptiveSaved;
  AdaptiveContinuity adaptive;
  BotReplaced bot;

  bool operator==(const FrontEndState&) const = default;
};

extern FrontEndState gFrontEnd;

extern Position& gCurrentPosition;
extern std::vector<std::uint64_t>& gGameKeyHistory;
extern bool& gDebugMode;
extern bool& gAdaptiveEnabled;
extern bool& gLivePerformanceEnabled;
extern std::int32_t& gMoveOverheadMs;
extern bool& gPreparePending;
extern std::vector<UciOption>& gOptionTable;
extern std::vector<BotEntry>& gBotCatalog;
extern std::string& gWeightsFilePath;
extern AdaptiveState& gAdaptiveState;
extern AdaptiveState& gAdaptiveStateBackup;
extern std::string& gAdaptiveLastFen;
extern std::int32_t& gAdaptiveLastPly;
extern std::int32_t& gAdaptiveLastSide;
extern std::uint64_t& gAdaptiveExpectedKey;
extern double& gAdaptiveVarietyDraw;
extern double& gAdaptivePickDraw;

// The front end's stop request; set together with the search's own flag.
extern std::atomic<bool> gUciStopFlag;

// The worker of the last "go", "perft" or "bench"; empty or joinable.
extern EngineThread gSearchThread;

// Seeded once from the monotonic clock; only the go worker draws from it.
extern std::mt19937 gRng;

// Sets gUciStopFlag and the search's stop request.
void requestStop();
// Stops a running worker of any kind and joins it, after it has printed its
// "bestmove". Every command that needs the worker gone calls this, so the
// loop never waits on a search that would end only on "stop".
void stopAndWaitForWorker();
// Both stop flags and the search's own: a running search ends at once, not
// only after its first depth, and a table resize maps no more pages ahead
// (until resetForNewSession). Joins nothing, so any thread may call it (the
// library's destroy, while the session thread owns the worker).
void stopSearchAtOnce();
// stopSearchAtOnce, then joins the worker (the library's session end).
void stopWorkerAtOnce();

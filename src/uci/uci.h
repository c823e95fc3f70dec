// The UCI command loop and the state it owns: the game position with its
// key history, the front end's stop flag, the worker thread of "go" and the
// debug switch.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "core/board.h"
#include "core/thread.h"

// The game. Changed only by the loop's thread while no worker runs.
extern Position gCurrentPosition;
extern std::vector<std::uint64_t> gGameKeyHistory;

// The front end's stop request; set together with the search's own flag.
extern std::atomic<bool> gUciStopFlag;

// The worker of the last "go"; empty or joinable.
extern EngineThread gSearchThread;

extern bool gDebugMode;

// Reads command lines until "quit" or the end of input; always 0.
int uciLoop(std::istream& in, std::ostream& out);

// Sets gUciStopFlag and the search's stop request.
void requestStop();
// Stops a running worker of any kind and joins it, after it has printed its
// "bestmove". Every command that needs the worker gone calls this, so the
// loop never waits on a search that would end only on "stop".
void stopAndWaitForWorker();

void listBots();
void printBuildInfo();
void runSanityCheck();

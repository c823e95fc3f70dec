// "go": the go words become one search request, which a new worker thread
// carries out; the worker prints the closing lines and "bestmove".
#pragma once

#include <atomic>
#include <iosfwd>

#include "core/searchtypes.h"

struct GoTask {
  SearchLimits limits;
  bool prepare = false;  // the silent search of "performance prepare"
  bool ponder = false;
  std::atomic<bool>* started = nullptr;  // set by the worker first thing
};

// The words of a "go" line after "go". Returns once the worker runs.
void handleGo(std::istream& args);

// Body of gSearchThread.
void goWorker(GoTask task);

// The request handleGo would start for these words, without starting it.
GoTask parseGoRequest(std::istream& args);

// "go": the go words become one search request, which a new worker thread
// carries out; the worker prints the closing lines and "bestmove".
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>

#include "core/searchtypes.h"
#include "core/thread.h"

struct GoTask {
  SearchLimits limits;
  bool prepare = false;  // the silent search of "performance prepare"
  bool ponder = false;
  std::atomic<bool>* started = nullptr;  // set by the worker first thing
  // When set, the worker calls it under gOutputMutex just before its last
  // lines.
  std::function<void()> ended;
  // When set, told of the worker's threads: its own, and the main search's
  // helpers.
  ThreadsWatch threadsWatch;
};

// The words of a "go" line after "go": stops a running worker, then reads
// them into the request the next worker carries out (a pending preparation
// search included).
GoTask takeGoRequest(std::istream& args);

// Starts the worker on the request and returns once it runs. When no thread
// can be started it answers "bestmove 0000" (no answer for a preparation
// search) and calls `ended` itself.
void startGoWorker(GoTask task);

// Body of gSearchThread.
void goWorker(GoTask task);

// The request for these words, without stopping or starting anything.
GoTask parseGoRequest(std::istream& args);

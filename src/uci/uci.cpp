#include "uci/uci.h"

#include <chrono>
#include <deque>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>

#include "core/bench.h"
#include "core/eval.h"
#include "core/output.h"
#include "core/perft.h"
#include "core/search.h"
#include "core/see.h"
#include "core/textutil.h"
#include "core/weights.h"
#include "uci/catalog.h"
#include "uci/commandinput.h"
#include "uci/go.h"
#include "uci/options.h"
#include "uci/resets.h"
#include "uci/setoption.h"
#include "uci/startup.h"
#include "uci/state.h"
#include "uci/tracker.h"

void printBuildInfo() {
#if defined(__clang__)
  const int major = __clang_major__, minor = __clang_minor__;
#elif defined(__GNUC__)
  const int major = __GNUC__, minor = __GNUC_MINOR__;
#else
  const int major = 0, minor = 0;
#endif
  std::lock_guard<std::mutex> lock(gOutputMutex);
  std::ostream& out = *gOutputStream;
  out << "info string compiler clang " << major << '.' << minor << '\n';
  out << "info string target android\n";
  out << "info string build " << __DATE__ << ' ' << __TIME__ << '\n';
  out.flush();
}

void runSanityCheck() {
  std::string error;
  if (gCurrentPosition.isConsistent(&error))
    writeLine("info string sanity ok");
  else
    writeLine("info string sanity FAILED: " + error);
}

namespace {

using Clock = std::chrono::steady_clock;

// Depth word of "perft" and "bench": missing gives the default, anything
// below 1 (or no number) gives 1.
int depthArgument(std::istream& args, int missing) {
  std::string word;
  if (!(args >> word)) return missing;
  const int depth = parseIntSaturating(word);
  return depth < 1 ? 1 : depth;
}

void handlePosition(std::istream& args) {
  stopAndWaitForWorker();
  std::string word, keyword, fen;
  args >> word;
  if (word == "startpos") {
    fen = kStartFen;
  } else if (word == "fen") {
    // Up to six fields; "moves" ends a shorter FEN, whose missing clocks
    // take their defaults.
    for (int i = 0; i < 6 && args >> word; ++i) {
      if (word == "moves") {
        keyword = word;
        break;
      }
      fen += word + " ";
    }
  } else {
    return;
  }
  if (keyword.empty()) args >> keyword;

  std::string error;
  if (!gCurrentPosition.setFromFen(fen, &error)) {
    writeLine("info string invalid fen: " + error);
    return;
  }
  const Position start = gCurrentPosition;
  gGameKeyHistory.assign(1, gCurrentPosition.key);
  std::vector<Move> played;
  if (keyword == "moves") {
    while (args >> word) {
      const Move m = gCurrentPosition.parseMove(word);
      if (m == 0) {
        writeLine("info string illegal move: " + word);
        break;
      }
      played.push_back(m);
      gCurrentPosition.applyMove(m);
      gGameKeyHistory.push_back(gCurrentPosition.key);
    }
  }
  feedPerformanceTracker(start, played);
}

void handleEval() {
  // The tracker's silent analysis and the bench change the knowledge
  // percentages for their duration; only then can a running worker disturb
  // the evaluation.
  if (gAdaptiveEnabled || gLivePerformanceEnabled || gWorkerRunsBench) stopAndWaitForWorker();
  const EvalBreakdown e = evaluate(gCurrentPosition);
  std::ostringstream text;
  text << "info string eval total " << e.total << " cp (material " << e.material << ", pst " << e.pst << ", tempo "
       << e.tempo << ", phase " << e.phase << ")\n";
  text << "info string terms:";
  for (int t = 0; t < kEvalTermCount; ++t) text << ' ' << kEvalTermNames[t] << '=' << e.terms[t];
  text << '\n';
  writeLines(text.str());
}

void handleSee(std::istream& args) {
  stopAndWaitForWorker();
  std::string word;
  args >> word;
  // A half-built position from a failed FEN is never searched.
  const Move m = gCurrentPosition.isConsistent() ? gCurrentPosition.parseMove(word) : Move{0};
  if (m == 0) {
    writeLine("info string see invalid move");
    return;
  }
  int lo = -32000, hi = 32000;
  while (lo < hi) {
    const int mid = lo + (hi - lo + 1) / 2;
    if (seeGe(gCurrentPosition, m, mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  writeLine("info string see " + word + " " + std::to_string(lo) + " cp");
}

// Perft and bench run on the worker like a search, so the loop still reads
// "stop" and "quit" while they count: a running worker is stopped first, and
// the task polls gUciStopFlag. The lines read meanwhile wait for the count's
// end (see uciLoop). When no thread can be started the task runs here.
template <typename Task>
void runOnWorker(CommandInput& input, const Task& task) {
  stopAndWaitForWorker();
  gUciStopFlag.store(false, std::memory_order_release);
  const auto count = [&input, task] {
    task();
    input.countEnded();
  };
  input.countStarted();
  try {
    gSearchThread = EngineThread(count);
  } catch (const std::system_error&) {
    count();
  }
}

// Counts on a copy of the game position; the lines are written in one piece
// when the count is complete, so no search output waits for a count.
void perftTask(const Position& pos, int depth) {
  const Clock::time_point start = Clock::now();
  std::ostringstream text;
  std::uint64_t nodes = 0;
  if (pos.isConsistent()) {
    const std::optional<std::uint64_t> counted = perftDivideUnlessStopped(pos, depth, text, gUciStopFlag);
    if (!counted) {
      writeLine("info string perft stopped");
      return;
    }
    nodes = *counted;
  } else {
    text << "\nTotal: 0\n";
  }
  const RunTiming t = timingSince(start, nodes);
  text << "Nodes: " << nodes << "  Time: " << t.ms << " ms  NPS: " << t.nps << '\n';
  writeLines(text.str());
}

void handlePerft(CommandInput& input, std::istream& args) {
  const int depth = depthArgument(args, 1);
  const Position pos = gCurrentPosition;
  runOnWorker(input, [pos, depth] { perftTask(pos, depth); });
}

// "performance prepare" (with Adaptive or LivePerformance on) starts the
// silent preparation search; anything else writes the status line.
void handlePerformanceCommand(std::istream& args) {
  std::string word;
  args >> word;
  if (word == "prepare" && (gAdaptiveEnabled || gLivePerformanceEnabled)) {
    stopAndWaitForWorker();
    gPreparePending = true;
    std::istringstream goWords("movetime 250");
    handleGo(goWords);
    return;
  }
  // Composed under gPerformanceMutex, written after it is released.
  writeLine(performanceStatusLine());
}

void benchTask(int depth) {
  const Clock::time_point start = Clock::now();
  const std::optional<std::uint64_t> nodes = runBenchUnlessStopped(depth, gUciStopFlag);
  if (!nodes) {
    writeLine("info string bench stopped");
    return;
  }
  const RunTiming t = timingSince(start, *nodes);
  writeLine("info string bench depth " + std::to_string(depth) + " nodes " + std::to_string(*nodes) + " time " +
            std::to_string(t.ms) + " ms nps " + std::to_string(t.nps));
}

// The bench uses the global search state; as the worker's task it never
// runs beside a search.
void handleBench(CommandInput& input, std::istream& args) {
  const int depth = depthArgument(args, 10);
  runOnWorker(input, [depth] { benchTask(depth); });
  gWorkerRunsBench = gSearchThread.joinable();
}

// Runs one command line; false after "quit".
bool runCommand(CommandInput& input, const std::string& line) {
  std::istringstream args(line);
  std::string cmd;
  if (!(args >> cmd)) return true;

  if (cmd == "uci") {
    writeLines(formatOptionListing());
  } else if (cmd == "isready") {
    writeLine("readyok");
  } else if (cmd == "ucinewgame") {
    resetForNewGame();
  } else if (cmd == "position") {
    handlePosition(args);
  } else if (cmd == "go") {
    handleGo(args);
  } else if (cmd == "stop" || cmd == "ponderhit") {
    requestStop();
  } else if (cmd == "quit") {
    return false;
  } else if (cmd == "setoption") {
    handleSetOption(args);
  } else if (cmd == "debug") {
    std::string word;
    args >> word;
    gDebugMode = word == "on";
  } else if (cmd == "d") {
    std::lock_guard<std::mutex> lock(gOutputMutex);
    gCurrentPosition.print(*gOutputStream);
    gOutputStream->flush();
  } else if (cmd == "eval") {
    handleEval();
  } else if (cmd == "see") {
    handleSee(args);
  } else if (cmd == "perft") {
    handlePerft(input, args);
  } else if (cmd == "bench") {
    handleBench(input, args);
  } else if (cmd == "compiler") {
    printBuildInfo();
  } else if (cmd == "sanity") {
    runSanityCheck();
  } else if (cmd == "weights") {
    writeLines(formatWeights());
  } else if (cmd == "listbots") {
    listBots();
  } else if (cmd == "performance") {
    // Status line, or the silent preparation search.
    handlePerformanceCommand(args);
  } else {
    writeLine("info string unknown command: " + cmd);
  }
  std::lock_guard<std::mutex> lock(gOutputMutex);
  gOutputStream->flush();
  return true;
}

// Restores the output stream and leaves no worker behind, however the loop
// ends.
class LoopExitGuard {
 public:
  explicit LoopExitGuard(std::ostream* saved) : saved_(saved) {}
  ~LoopExitGuard() {
    stopAndWaitForWorker();
    std::lock_guard<std::mutex> lock(gOutputMutex);
    gOutputStream->flush();
    gOutputStream = saved_;
  }
  LoopExitGuard(const LoopExitGuard&) = delete;
  LoopExitGuard& operator=(const LoopExitGuard&) = delete;

 private:
  std::ostream* saved_;
};

// A line read while a count runs, or while commands wait for its end, waits
// behind them, so that everything runs in the order read, as if the count
// ran here. Only "quit" (the count is cut, the waiting commands are dropped),
// "stop" and "ponderhit" (the count is cut, the waiting commands then run)
// act at once, and "isready" does when nothing waits before it.
bool takeLine(CommandInput& input, std::deque<std::string>& waiting, const std::string& line) {
  std::istringstream words(line);
  std::string cmd;
  words >> cmd;
  const bool counting = input.countRunning();
  const bool now = cmd.empty() || cmd == "quit" || (counting && (cmd == "stop" || cmd == "ponderhit")) ||
                   (waiting.empty() && (!counting || cmd == "isready"));
  if (!now) {
    waiting.push_back(line);
    return true;
  }
  return runCommand(input, line);
}

}  // namespace

int uciLoop(std::istream& in, std::ostream& out) {
  // The input outlives the guard, which joins the worker that marks a
  // count's end in it.
  CommandInput input(in);
  LoopExitGuard guard(gOutputStream);
  {
    std::lock_guard<std::mutex> lock(gOutputMutex);
    gOutputStream = &out;
  }
  std::deque<std::string> waiting;
  std::string line;
  for (;;) {
    if (input.next(line, !waiting.empty())) {
      if (!takeLine(input, waiting, line)) break;
    } else if (waiting.empty()) {
      break;  // the input has ended and no count runs
    } else {
      const std::string next = std::move(waiting.front());
      waiting.pop_front();
      if (!runCommand(input, next)) break;
    }
  }
  return 0;
}

#include "uci/uci.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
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
  // The tracker's silent analysis changes the knowledge percentages for its
  // duration; only then can a running search disturb the evaluation (a
  // bench runs as work, which "eval" waits for).
  if (gAdaptiveEnabled || gLivePerformanceEnabled) stopAndWaitForWorker();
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

// Counts on a copy of the game position; the lines come back in one piece
// when the count is complete, so no search output waits for a count.
std::string perftTask(const Position& pos, int depth) {
  const Clock::time_point start = Clock::now();
  std::ostringstream text;
  std::uint64_t nodes = 0;
  if (pos.isConsistent()) {
    const std::optional<std::uint64_t> counted = perftDivideUnlessStopped(pos, depth, text, gUciStopFlag);
    if (!counted) return "info string perft stopped\n";
    nodes = *counted;
  } else {
    text << "\nTotal: 0\n";
  }
  const RunTiming t = timingSince(start, nodes);
  text << "Nodes: " << nodes << "  Time: " << t.ms << " ms  NPS: " << t.nps << '\n';
  return text.str();
}

std::string benchTask(int depth) {
  const Clock::time_point start = Clock::now();
  const std::optional<std::uint64_t> nodes = runBenchUnlessStopped(depth, gUciStopFlag);
  if (!nodes) return "info string bench stopped\n";
  const RunTiming t = timingSince(start, *nodes);
  return "info string bench depth " + std::to_string(depth) + " nodes " + std::to_string(*nodes) + " time " +
         std::to_string(t.ms) + " ms nps " + std::to_string(t.nps) + "\n";
}

bool isStop(std::string_view cmd) { return cmd == "stop" || cmd == "ponderhit"; }

// Runs the commands in the order read, as if the loop carried out each one
// to its end itself. Work with an end of its own (a perft, a bench, a search
// that is neither infinite nor ponder) runs on the worker so that the loop
// still reads meanwhile, and the lines read then wait for the work's end.
// Only these act before their turn: "stop" and "ponderhit" end the work
// unless a "go" waits before them, "isready" is answered when nothing waits
// before it, and so is "quit" during a search, which it ends. A search
// without an end of its own holds nothing up: a command that needs the
// worker stops it first.
class CommandLoop {
 public:
  CommandLoop(std::istream& in, const std::atomic<bool>* cut) : input_(in), cut_(cut) {}

  void run();

 private:
  bool cut() const { return cut_ != nullptr && cut_->load(std::memory_order_acquire); }
  // Whether the command's turn has come when nothing waits before it: once
  // the running work has ended, unless it is one that ends the work.
  bool due(std::string_view cmd);
  bool goWaits() const;
  // A line just read: run now or left waiting; false after "quit".
  bool take(std::string line);
  // Runs one command line; false after "quit".
  bool runCommand(const std::string& line);

  // Marks work with an end of its own; the worker runs the result before it
  // writes its last lines.
  std::function<void()> workBegins(bool count);
  template <typename Task>
  void runCount(const Task& task);
  void runGo(std::istream& args);
  void handlePerft(std::istream& args);
  void handleBench(std::istream& args);
  void handlePerformance(std::istream& args);

  CommandInput input_;
  std::deque<std::string> waiting_;
  bool countRuns_ = false;  // what the running work is
  const std::atomic<bool>* cut_;
};

void CommandLoop::run() {
  bool inputEnded = false;
  std::string line;
  while (!cut()) {
    // No reply can reach the reader any more: the loop ends as at "quit".
    if (standardOutputLost()) return;
    if (!waiting_.empty() && due(firstWord(waiting_.front()))) {
      line = std::move(waiting_.front());
      waiting_.pop_front();
      if (!runCommand(line)) return;
    } else if (!inputEnded) {
      const CommandInput::Event event = input_.next(line, !waiting_.empty());
      if (event == CommandInput::Event::Line && !take(std::move(line))) return;
      inputEnded = event == CommandInput::Event::InputEnded;
    } else if (waiting_.empty() && !(countRuns_ && input_.working())) {
      // The end of the input has its turn: a search still running is
      // stopped on the way out, a count has finished.
      return;
    } else {
      input_.waitUntilIdle();
    }
  }
}

bool CommandLoop::due(std::string_view cmd) {
  if (!input_.working()) return true;
  return isStop(cmd) || (cmd == "quit" && !countRuns_);
}

bool CommandLoop::goWaits() const {
  return std::any_of(waiting_.begin(), waiting_.end(), [](const std::string& l) { return firstWord(l) == "go"; });
}

bool CommandLoop::take(std::string line) {
  const std::string_view cmd = firstWord(line);
  if (cmd.empty()) return true;
  // A stop with no search waiting before it is meant for the running work.
  if (waiting_.empty() ? due(cmd) || cmd == "isready" : isStop(cmd) && !goWaits()) return runCommand(line);
  waiting_.push_back(std::move(line));
  return true;
}

std::function<void()> CommandLoop::workBegins(bool count) {
  countRuns_ = count;
  input_.workStarted();
  return [this] { input_.workEnded(); };
}

// Perft and bench run on the worker like a search and poll gUciStopFlag, so
// "stop" cuts them; the task returns the lines to write. When no thread can
// be started the task runs here.
template <typename Task>
void CommandLoop::runCount(const Task& task) {
  stopAndWaitForWorker();
  gUciStopFlag.store(false, std::memory_order_release);
  const auto count = [task, ended = workBegins(true)] { writeLines(task(), ended); };
  try {
    gSearchThread = EngineThread(count);
  } catch (const std::system_error&) {
    count();
  }
}

void CommandLoop::runGo(std::istream& args) {
  GoTask task = takeGoRequest(args);
  if (!task.limits.infinite) task.ended = workBegins(false);
  startGoWorker(std::move(task));
}

void CommandLoop::handlePerft(std::istream& args) {
  const int depth = depthArgument(args, 1);
  const Position pos = gCurrentPosition;
  runCount([pos, depth] { return perftTask(pos, depth); });
}

// The bench uses the global search state; as the worker's task it never
// runs beside a search.
void CommandLoop::handleBench(std::istream& args) {
  const int depth = depthArgument(args, 10);
  runCount([depth] { return benchTask(depth); });
}

// "performance prepare" (with Adaptive or LivePerformance on) starts the
// silent preparation search; anything else writes the status line.
void CommandLoop::handlePerformance(std::istream& args) {
  std::string word;
  args >> word;
  if (word == "prepare" && (gAdaptiveEnabled || gLivePerformanceEnabled)) {
    stopAndWaitForWorker();
    gPreparePending = true;
    std::istringstream goWords("movetime 250");
    runGo(goWords);
    return;
  }
  // Composed under gPerformanceMutex, written after it is released.
  writeLine(performanceStatusLine());
}

bool CommandLoop::runCommand(const std::string& line) {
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
    runGo(args);
  } else if (isStop(cmd)) {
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
    handlePerft(args);
  } else if (cmd == "bench") {
    handleBench(args);
  } else if (cmd == "compiler") {
    printBuildInfo();
  } else if (cmd == "sanity") {
    runSanityCheck();
  } else if (cmd == "weights") {
    writeLines(formatWeights());
  } else if (cmd == "listbots") {
    listBots();
  } else if (cmd == "performance") {
    handlePerformance(args);
  } else {
    writeLine("info string unknown command: " + cmd);
  }
  std::lock_guard<std::mutex> lock(gOutputMutex);
  gOutputStream->flush();
  return true;
}

// Restores the output stream and leaves no worker behind, however the loop
// ends; a cut loop stops its search at once.
class LoopExitGuard {
 public:
  LoopExitGuard(std::ostream* saved, const std::atomic<bool>* cut) : saved_(saved), cut_(cut) {}
  ~LoopExitGuard() {
    if (cut_ != nullptr && cut_->load(std::memory_order_acquire))
      stopWorkerAtOnce();
    else
      stopAndWaitForWorker();
    std::lock_guard<std::mutex> lock(gOutputMutex);
    gOutputStream->flush();
    gOutputStream = saved_;
  }
  LoopExitGuard(const LoopExitGuard&) = delete;
  LoopExitGuard& operator=(const LoopExitGuard&) = delete;

 private:
  std::ostream* saved_;
  const std::atomic<bool>* cut_;
};

}  // namespace

int uciLoop(std::istream& in, std::ostream& out, const std::atomic<bool>* cut) {
  // The loop outlives the guard, which joins the worker that marks the end
  // of its work in the loop's input.
  CommandLoop loop(in, cut);
  LoopExitGuard guard(gOutputStream, cut);
  {
    std::lock_guard<std::mutex> lock(gOutputMutex);
    gOutputStream = &out;
  }
  loop.run();
  return 0;
}

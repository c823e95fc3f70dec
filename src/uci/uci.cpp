#include "uci/uci.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <iostream>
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
#include "core/thread.h"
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
std::string perftTask(const Position& pos, int depth, const ThreadsWatch& watch) {
  const Clock::time_point start = Clock::now();
  std::ostringstream text;
  std::uint64_t nodes = 0;
  if (pos.isConsistent()) {
    const std::optional<std::uint64_t> counted =
        perftDivideUnlessStopped(pos, depth, text, gUciStopFlag, effectiveThreadCount(), watch);
    if (!counted) return "info string perft stopped\n";
    nodes = *counted;
  } else {
    text << "\nTotal: 0\n";
  }
  const RunTiming t = timingSince(start, nodes);
  text << "Nodes: " << nodes << "  Time: " << t.ms << " ms  NPS: " << t.nps << '\n';
  return text.str();
}

std::string benchTask(int depth, const ThreadsWatch& watch) {
  const Clock::time_point start = Clock::now();
  const std::optional<std::uint64_t> nodes = runBenchUnlessStopped(depth, gUciStopFlag, watch);
  if (!nodes) return "info string bench stopped\n";
  const RunTiming t = timingSince(start, *nodes);
  return "info string bench depth " + std::to_string(depth) + " nodes " + std::to_string(*nodes) + " time " +
         std::to_string(t.ms) + " ms nps " + std::to_string(t.nps) + "\n";
}

LoopSeams& loopSeams() {
  static LoopSeams seams;
  return seams;
}

bool isStop(std::string_view cmd) { return cmd == "stop" || cmd == "ponderhit"; }

// Runs the commands in the order read, as if the loop carried out each one
// to its end itself. Work with an end of its own (a perft, a bench, a search
// that is neither infinite nor ponder) runs on the worker so that the loop
// still reads meanwhile, and the lines read then wait for the work's end;
// turnOf says which lines act before their turn.
class CommandLoop {
 public:
  CommandLoop(std::istream& in, const std::atomic<bool>* cut)
      : input_(in, !loopSeams().refuseReader, loopSeams().readerTried), cut_(cut) {}

  void run();
  // A reply could not be written (any thread, under gOutputMutex): the loop
  // looks again at once, as at the work's end.
  void replyLost() { input_.wake(); }

 private:
  // What runs on the worker. The loop sets it as it starts the work; the
  // work's end (workEnds) sets None.
  enum class Running {
    None,
    Count,          // a perft or a bench
    Search,         // one with an end of its own, or a stopped one until its bestmove is out
    EndlessSearch,  // "go infinite" or "go ponder" before its stop: holds nothing up
  };
  enum class Turn { Now, Wait, EndSearchAndWait };
  // A line just read, behind every waiting one, or the first waiting line.
  enum class From { Input, Waiting };

  // Why the loop ends, if it does: after the turn of a quit (or of the end
  // of input), once the library cuts the session, or once no reply can reach
  // the reader any more.
  enum class Exit { None, Quit, OutputLost };
  Exit exitNow() const {
    if (quitDone_ || (cut_ != nullptr && cut_->load(std::memory_order_acquire))) return Exit::Quit;
    return standardOutputLost() ? Exit::OutputLost : Exit::None;
  }
  static bool holdsUp(Running running) { return running == Running::Count || running == Running::Search; }
  bool goWaits() const;
  // The last waiting line is a quit; nothing is read after it.
  bool quitWaits() const { return !waiting_.empty() && firstWord(waiting_.back()) == "quit"; }
  // Whether a quit, read now or the last waiting line, ends the running
  // search now: it does unless a go waits before it, whose search it ends
  // once that go runs. Nothing is read after a quit, so every waiting line
  // is before it.
  bool quitEndsSearchNow() const { return !goWaits(); }
  // The turn rule: whether the command runs now or waits its turn, while
  // `running` runs.
  Turn turnOf(std::string_view cmd, From from, Running running) const;
  // The loop has decided to wait for a line or for the running work's end.
  void beforeWait() const;
  // A line just read: run now or left waiting.
  void take(std::string line);
  void runCommand(const std::string& line);
  // "stop" and "ponderhit": ends whatever runs, a count too.
  void stopWork();
  // "quit" and the end of input: ends a running search and spares a count,
  // which finishes first.
  void endSearch();
  // A running endless search becomes a stopped one, which is work until
  // its bestmove is out; returns what runs, read once.
  Running markSearchStopped();

  // Marks what is about to run and returns the callback for its end, which
  // calls workEnds.
  std::function<void()> workBegins(Running what);
  // What the work tells of its threads, which lets the input's reader start
  // only in room they do not need.
  ThreadsWatch threadsWatch() {
    return [this](bool allRunning) { input_.workThreads(allRunning); };
  }
  // The end of the running work, on the worker under gOutputMutex just
  // before its last lines, so that a command run after it writes after
  // them: the go worker calls it as GoTask::ended (startGoWorker on the
  // loop's thread when no worker starts), a count as the beforeWrite of
  // writeLines (on the loop's thread when no worker starts). It takes the
  // input's lock under gOutputMutex; the loop never writes holding that.
  void workEnds();
  template <typename Task>
  void runCount(const Task& task);
  void runGo(std::istream& args);
  void handlePerft(std::istream& args);
  void handleBench(std::istream& args);
  void handlePerformance(std::istream& args);

  CommandInput input_;
  std::deque<std::string> waiting_;
  std::atomic<Running> running_{Running::None};
  bool quitDone_ = false;
  const std::atomic<bool>* cut_;
};

void CommandLoop::run() {
  std::string line;
  for (;;) {
    // What runs is read once a pass and every decision of the pass is taken
    // from it: work that ends after this reading leaves a wake, which the
    // wait below then returns at once. The exit is asked after it, so the
    // last lines of work seen ended are in the check of the output.
    const Running running = running_.load(std::memory_order_acquire);
    if (const Exit exit = exitNow(); exit != Exit::None) {
      // Lost replies stop what runs, as a quit does (the exit guard), but a
      // reader blocked in a read of standard input is left: the program
      // ends without waiting for its input.
      if (exit == Exit::OutputLost) input_.leaveReader();
      return;
    }
    if (!waiting_.empty() && turnOf(firstWord(waiting_.front()), From::Waiting, running) == Turn::Now) {
      line = std::move(waiting_.front());
      waiting_.pop_front();
      runCommand(line);
    } else if (quitWaits()) {
      // The waiting quit is taken again as the lines before it run: once no
      // go waits before it, it ends the search of the last one.
      if (quitEndsSearchNow()) endSearch();
      beforeWait();
      input_.awaitWake();
    } else {
      beforeWait();
      // While anything runs the reader thread reads where it could start, so
      // that a reply lost meanwhile wakes the loop as the work's end does.
      switch (input_.next(line, running != Running::None, !waiting_.empty())) {
        case CommandInput::Event::Line:
          take(std::move(line));
          break;
        case CommandInput::Event::InputEnded:
          take("quit");
          break;
        case CommandInput::Event::Woken:
          break;
      }
    }
  }
}

bool CommandLoop::goWaits() const {
  return std::any_of(waiting_.begin(), waiting_.end(), [](const std::string& l) { return firstWord(l) == "go"; });
}

// The turn rule by command, for a line read while work holds the loop up
// (a count, or a search with an end of its own or a stopped one) or while
// lines wait before it. Otherwise every command runs at once: a "go
// infinite" or "go ponder" holds nothing up.
//
//   command          work holds the loop up     lines wait before it
//   stop, ponderhit  ends the work now          waits when a go waits before
//                                               it, else ends the work now
//   quit             ends a search now and      waits when a go waits before
//                    leaves; behind a count     it, else ends the search now;
//                    it waits for its end       leaves in its turn
//   isready          answered now               waits its turn
//   anything else    waits for the work's end   waits its turn
CommandLoop::Turn CommandLoop::turnOf(std::string_view cmd, From from, Running running) const {
  const bool first = from == From::Waiting || waiting_.empty();
  const bool goBefore = !first && goWaits();
  // Nothing waits before it and no work holds the loop up: its turn has come.
  if (first && !holdsUp(running)) return Turn::Now;
  // A stop with no go waiting before it ends the running work now.
  if (isStop(cmd)) return goBefore ? Turn::Wait : Turn::Now;
  // A quit that ends the running search now leaves then, unless lines wait
  // before it or a count runs, which finish first.
  if (cmd == "quit") {
    if (!quitEndsSearchNow()) return Turn::Wait;
    return first && running != Running::Count ? Turn::Now : Turn::EndSearchAndWait;
  }
  // "isready" read with nothing waiting is answered at once.
  if (cmd == "isready") return from == From::Input && waiting_.empty() ? Turn::Now : Turn::Wait;
  // Any other command waits its turn.
  return Turn::Wait;
}

void CommandLoop::take(std::string line) {
  const std::string_view cmd = firstWord(line);
  if (cmd.empty()) return;
  switch (turnOf(cmd, From::Input, running_.load(std::memory_order_acquire))) {
    case Turn::Now:
      runCommand(line);
      return;
    case Turn::EndSearchAndWait:
      endSearch();
      break;
    case Turn::Wait:
      break;
  }
  waiting_.push_back(std::move(line));
}

CommandLoop::Running CommandLoop::markSearchStopped() {
  Running seen = Running::EndlessSearch;
  if (running_.compare_exchange_strong(seen, Running::Search, std::memory_order_acq_rel)) return Running::Search;
  return seen;
}

void CommandLoop::stopWork() {
  markSearchStopped();
  requestStop();
}

// A search that ends meanwhile needs no stop.
void CommandLoop::endSearch() {
  if (markSearchStopped() == Running::Search) requestStop();
}

std::function<void()> CommandLoop::workBegins(Running what) {
  input_.workBegins();
  running_.store(what, std::memory_order_release);
  return [this] { workEnds(); };
}

void CommandLoop::beforeWait() const {
  if (loopSeams().beforeWait) loopSeams().beforeWait(waiting_.size());
}

void CommandLoop::workEnds() {
  if (loopSeams().workEnding) loopSeams().workEnding();
  running_.store(Running::None, std::memory_order_release);
  input_.wake();
}

// Perft and bench run on the worker like a search and poll gUciStopFlag, so
// "stop" cuts them; the task returns the lines to write. When no thread can
// be started the task runs here.
template <typename Task>
void CommandLoop::runCount(const Task& task) {
  stopAndWaitForWorker();
  gUciStopFlag.store(false, std::memory_order_release);
  const auto count = [task, ended = workBegins(Running::Count)] { writeLines(task(), ended); };
  try {
    gSearchThread = EngineThread(count);
  } catch (const std::system_error&) {
    count();
  }
}

void CommandLoop::runGo(std::istream& args) {
  GoTask task = takeGoRequest(args);
  task.ended = workBegins(task.limits.infinite ? Running::EndlessSearch : Running::Search);
  task.threadsWatch = threadsWatch();
  startGoWorker(std::move(task));
}

void CommandLoop::handlePerft(std::istream& args) {
  const int depth = depthArgument(args, 1);
  const Position pos = gCurrentPosition;
  runCount([pos, depth, watch = threadsWatch()] { return perftTask(pos, depth, watch); });
}

// The bench uses the global search state; as the worker's task it never
// runs beside a search.
void CommandLoop::handleBench(std::istream& args) {
  const int depth = depthArgument(args, 10);
  runCount([depth, watch = threadsWatch()] { return benchTask(depth, watch); });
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

void CommandLoop::runCommand(const std::string& line) {
  std::istringstream args(line);
  std::string cmd;
  if (!(args >> cmd)) return;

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
    stopWork();
  } else if (cmd == "quit") {
    quitDone_ = true;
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
    setOutputLostListener({});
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

void setLoopSeams(LoopSeams seams) { loopSeams() = std::move(seams); }

int uciLoop(std::istream& in, std::ostream& out, const std::atomic<bool>* cut) {
  // The loop outlives the guard, which joins the worker that marks the end
  // of its work in the loop's input and may find a reply lost.
  CommandLoop loop(in, cut);
  LoopExitGuard guard(gOutputStream, cut);
  {
    std::lock_guard<std::mutex> lock(gOutputMutex);
    gOutputStream = &out;
  }
  // Only standard output is looked at for lost replies.
  if (&out == &std::cout) setOutputLostListener([&loop] { loop.replyLost(); });
  loop.run();
  return 0;
}

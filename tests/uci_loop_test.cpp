// The command loop in this process, where its seams let a test choose the
// moment work ends: a line that became due runs without further input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <istream>
#include <mutex>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "core/search.h"
#include "core/thread.h"
#include "core/tt.h"
#include "uci/startup.h"
#include "uci/state.h"
#include "uci/uci.h"

namespace {

// Input that blocks like an open pipe until the test sends more or closes it.
class LineFeed : public std::streambuf {
 public:
  void send(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ += text;
    more_.notify_all();
  }
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    more_.notify_all();
  }

 protected:
  int_type underflow() override {
    std::unique_lock<std::mutex> lock(mutex_);
    more_.wait(lock, [this] { return !pending_.empty() || closed_; });
    if (pending_.empty()) return traits_type::eof();
    current_.swap(pending_);
    pending_.clear();
    setg(current_.data(), current_.data(), current_.data() + current_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::mutex mutex_;
  std::condition_variable more_;
  std::string pending_, current_;
  bool closed_ = false;
};

// Output whose lines a test waits for.
class LineSink : public std::streambuf {
 public:
  // Whether a line equal to `line` came within the deadline; the lines up to
  // it are taken.
  bool waitFor(const std::string& line, std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, deadline, [&] {
      while (!lines_.empty()) {
        const bool match = lines_.front() == line;
        lines_.pop_front();
        if (match) return true;
      }
      return false;
    });
  }
  // The next line starting with `prefix` within the deadline, empty when
  // none came; the lines up to it are taken.
  std::string waitForPrefix(const std::string& prefix, std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    arrived_.wait_for(lock, deadline, [&] {
      while (!lines_.empty()) {
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        if (line.rfind(prefix, 0) == 0) {
          found = std::move(line);
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Whether a line starting with `prefix` came within the deadline, in any
  // order with the others.
  bool sawWithin(const std::string& prefix, std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, deadline, [&] {
      return std::any_of(seen_.begin(), seen_.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    });
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
    const char ch = traits_type::to_char_type(c);
    if (ch != '\n') {
      partial_ += ch;
      return c;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(partial_);
    lines_.push_back(std::move(partial_));
    partial_.clear();
    arrived_.notify_all();
    return c;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> lines_;
  std::vector<std::string> seen_;
  std::string partial_;  // only the writer, under gOutputMutex, touches it
};

// Standard output of this process, as the loop sees it, until lose(): then
// every write to it fails, as on a full disk. std::cout is itself again at
// the end.
class LosableStandardOutput : public std::streambuf {
 public:
  LosableStandardOutput() : saved_(std::cout.rdbuf(this)) {}
  ~LosableStandardOutput() override {
    std::cout.rdbuf(saved_);
    std::cout.clear();
  }
  LosableStandardOutput(const LosableStandardOutput&) = delete;
  LosableStandardOutput& operator=(const LosableStandardOutput&) = delete;

  void lose() { lost_.store(true); }

 protected:
  int_type overflow(int_type c) override { return lost_.load() ? traits_type::eof() : traits_type::not_eof(c); }

 private:
  std::streambuf* saved_;
  std::atomic<bool> lost_{false};
};

// A loop on a thread of its own over a LineFeed and a LineSink (or standard
// output), with the given seams; the input is closed and the loop joined at
// the end.
class LoopRun {
 public:
  explicit LoopRun(LoopSeams seams, bool toStandardOutput = false) {
    setLoopSeams(std::move(seams));
    thread_ = std::thread([this, toStandardOutput] {
      std::istream in(&feed);
      std::ostream out(&sink);
      uciLoop(in, toStandardOutput ? std::cout : out, &cut_);
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
      endedChanged_.notify_all();
    });
  }
  ~LoopRun() {
    feed.close();
    thread_.join();
    setLoopSeams({});
  }
  LoopRun(const LoopRun&) = delete;
  LoopRun& operator=(const LoopRun&) = delete;

  // What the library's session end does: the loop is cut, what runs is
  // stopped at once and a "quit" takes the place of further input.
  void cut() {
    cut_.store(true, std::memory_order_release);
    requestStop();
    setSearchStopFlag();
    feed.send("quit\n");
  }
  bool endsWithin(std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return endedChanged_.wait_for(lock, deadline, [this] { return ended_; });
  }

  LineFeed feed;
  LineSink sink;

 private:
  std::atomic<bool> cut_{false};
  std::mutex mutex_;
  std::condition_variable endedChanged_;
  bool ended_ = false;
  std::thread thread_;
};

// The two ways the loop reads while work runs: a reader thread, or the
// loop itself where no thread can be made.
LoopSeams withReader(bool refused, LoopSeams seams = {}) {
  seams.refuseReader = refused;
  return seams;
}
const char* readerName(bool refused) { return refused ? "no reader thread" : "reader thread"; }

// A process limit as the engine's threads meet it: at most `spare` more
// EngineThreads alive than the work's own `workThreads`, the rest refused.
// It records each try to start the reader, with the threads alive then, and
// every refusal; `ended` and `starting` run as a thread ends and before one
// is asked for.
class ThreadLimit {
 public:
  ThreadLimit(int workThreads, int spare, std::function<void(int alive)> ended = {},
              std::function<void()> starting = {})
      : limit_(workThreads + spare), endedSeam_(std::move(ended)), startingSeam_(std::move(starting)) {
    setThreadSeams({[this](int alive) { return mayStart(alive); },
                    [this](int alive) {
                      if (endedSeam_) endedSeam_(alive);
                    }});
  }
  ~ThreadLimit() { setThreadSeams({}); }
  ThreadLimit(const ThreadLimit&) = delete;
  ThreadLimit& operator=(const ThreadLimit&) = delete;

  // The `n`th start asked for from now on is refused, once.
  void refuseStart(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseAt_ = asked_ + n;
  }

  // For LoopSeams::readerTried, on the thread that tried.
  void readerTried(bool started) {
    std::lock_guard<std::mutex> lock(mutex_);
    tries_.push_back({tAliveAtStart, started});
  }
  // `seams` with each try to start the reader recorded here.
  LoopSeams recordingTries(LoopSeams seams = {}) {
    seams.readerTried = [this](bool started) { readerTried(started); };
    return seams;
  }

  struct Try {
    int alive;  // as the reader was about to start
    bool started;
  };
  std::vector<Try> tries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tries_;
  }
  int refused() {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
  }

 private:
  bool mayStart(int alive) {
    if (startingSeam_) startingSeam_();
    tAliveAtStart = alive;
    std::lock_guard<std::mutex> lock(mutex_);
    if (alive < limit_ && ++asked_ != refuseAt_) return true;
    ++refused_;
    return false;
  }

  const int limit_;
  std::function<void(int)> endedSeam_;
  std::function<void()> startingSeam_;
  std::mutex mutex_;
  std::vector<Try> tries_;
  int refused_ = 0;
  int asked_ = 0;
  int refuseAt_ = -1;
  static thread_local int tAliveAtStart;
};
thread_local int ThreadLimit::tAliveAtStart = -1;

// A reply that is due comes within this; one that waits for further input
// never does.
constexpr std::chrono::milliseconds kReplyDeadline{10000};

// Sends the work lines in turn, `cycles` of them, each with a line behind
// it whose reply must come without further input.
void expectEveryCycleAnswered(LoopRun& loop, const std::vector<std::string>& work, int cycles) {
  for (int cycle = 0; cycle < cycles; ++cycle) {
    const std::string junk = "xjunk" + std::to_string(cycle);
    const std::string& before = work[static_cast<std::size_t>(cycle) % work.size()];
    loop.feed.send(before + "\n" + junk + "\n");
    if (!loop.sink.waitFor("info string unknown command: " + junk, kReplyDeadline)) {
      ADD_FAILURE() << "cycle " << cycle << ": the line after " << before << " waited for further input";
      return;
    }
  }
}

class UciLoopSeams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildEngineTables();
    initEngine(0, nullptr);
  }
  void TearDown() override { gThreadsSetting = 0; }
};

}  // namespace

// The work ends after the loop has decided that the waiting line waits and
// before it waits: the work's end alone must bring the line's turn, with no
// further input.
TEST_F(UciLoopSeams, ALineThatBecameDueRunsWithoutFurtherInput) {
  // Work that never ends by itself here: it ends when the seam ends it.
  for (const bool refused : {false, true})
    for (const char* work : {"perft 9", "go depth 60"}) {
      SCOPED_TRACE(std::string(work) + ", " + readerName(refused));
      std::atomic<bool> ended{false};
      LoopSeams seams;
      // Once a line waits, the work is ended here, in the loop's own wait.
      seams.beforeWait = [&ended](std::size_t waiting) {
        if (waiting == 0 || ended) return;
        ended = true;
        stopAndWaitForWorker();
      };
      LoopRun loop(withReader(refused, std::move(seams)));
      loop.feed.send(std::string(work) + "\nxjunk1\n");
      EXPECT_TRUE(loop.sink.waitFor("info string unknown command: xjunk1", kReplyDeadline));
      EXPECT_TRUE(ended);
      // Work a loop never let the line wait behind is ended here.
      if (!ended) requestStop();
    }
}

// Schedule stress: the loop pauses at random before each wait and the
// worker as its work ends, so that work often ends between the loop's
// decision and its wait. Each cycle's reply must come without more input.
TEST_F(UciLoopSeams, RepliesComeUnderRandomPausesAtTheHandOver) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(readerName(refused));
    std::mt19937 loopRng(20261217), workRng(1217);
    const auto pause = [](std::mt19937& rng) {
      const auto r = static_cast<std::uint32_t>(rng());
      if (r % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(r % 1500));
    };
    LoopSeams seams;
    seams.beforeWait = [&](std::size_t) { pause(loopRng); };
    seams.workEnding = [&] { pause(workRng); };
    LoopRun loop(withReader(refused, std::move(seams)));
    loop.feed.send("setoption name Threads value 1\n");
    const std::vector<std::string> work = {"perft 3", "go depth 2", "go movetime 1", "go infinite\nstop"};
    constexpr int kCycles = 1500;
    expectEveryCycleAnswered(loop, work, kCycles);
  }
}

// Replies are lost only once the loop waits with every line taken: with work
// running and nothing behind it, with lines or a quit waiting behind it, and
// beside an endless search. The loop must end at once, stopping the work
// and running nothing that waited, whatever its input does meanwhile.
TEST_F(UciLoopSeams, AReplyLostWhileTheLoopWaitsEndsIt) {
  for (const char* input : {"go depth 60\n", "go depth 60\ngo depth 60\nisready\n", "go depth 60\ngo depth 60\nquit\n",
                            "go infinite\n", "perft 5\ngo depth 60\nisready\n"}) {
    SCOPED_TRACE(input);
    const auto lines = static_cast<std::size_t>(std::count(input, input + std::strlen(input), '\n'));
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t waits = 0;
    int ends = 0;
    LosableStandardOutput output;
    LoopSeams seams;
    // Each line is taken in a wait of its own; the wait after the last one
    // is where the loop sits with everything taken.
    seams.beforeWait = [&](std::size_t waiting) {
      if (++waits != lines + 1) return;
      EXPECT_EQ(waiting, lines - 1);
      output.lose();
    };
    seams.workEnding = [&] {
      std::lock_guard<std::mutex> lock(mutex);
      ++ends;
      changed.notify_all();
    };
    {
      LoopRun loop(std::move(seams), true);
      loop.feed.send(input);
      std::unique_lock<std::mutex> lock(mutex);
      const bool stopped = changed.wait_for(lock, kReplyDeadline, [&] { return ends > 0; });
      EXPECT_TRUE(stopped) << "the work ran on";
      // A search that waits for nothing but its depth is ended here, so the
      // loop can be joined.
      if (!stopped) requestStop();
    }
    EXPECT_EQ(ends, 1) << "a line that waited ran after the loss";
  }
}

// "stop", "ponderhit", "isready", "quit", the end of input and the
// library's cut reach the loop in every state, with a reader thread or with
// none: beside nothing, a count, a search, an endless search and a ponder.
TEST_F(UciLoopSeams, EveryLineAndEndIsHeardInEveryStateWithOrWithoutAReader) {
  struct State {
    const char* work;
    const char* stop;
    const char* stopped;  // the reply to the stop; empty: none
  };
  const State states[] = {{"", "stop", ""},
                          {"perft 9", "stop", "info string perft stopped"},
                          {"go depth 60", "stop", "bestmove "},
                          {"go infinite", "stop", "bestmove "},
                          {"go ponder", "ponderhit", "bestmove "}};
  enum class End { Stop, Quit, InputEnds, Cut };
  for (const bool refused : {false, true})
    for (const State& state : states)
      for (const End end : {End::Stop, End::Quit, End::InputEnds, End::Cut}) {
        SCOPED_TRACE(std::string(state.work) + ", end " + std::to_string(static_cast<int>(end)) + ", " +
                     readerName(refused));
        const bool count = std::string(state.work).rfind("perft", 0) == 0;
        LoopSeams seams;
        // A count spared by a quit or the end of input ends here once the quit
        // waits for it, as a count's end of its own would.
        seams.beforeWait = [count](std::size_t waiting) {
          if (count && waiting == 1) requestStop();
        };
        LoopRun loop(withReader(refused, std::move(seams)));
        loop.feed.send("setoption name Threads value 1\nposition startpos\n" + std::string(state.work) + "\n");
        // Answered while the work runs.
        loop.feed.send("isready\n");
        EXPECT_TRUE(loop.sink.sawWithin("readyok", kReplyDeadline)) << "not answered while the work runs";
        switch (end) {
          case End::Stop:
            loop.feed.send(std::string(state.stop) + "\nisready\n");
            break;
          case End::Quit:
            loop.feed.send("quit\n");
            break;
          case End::InputEnds:
            loop.feed.close();
            break;
          case End::Cut:
            loop.cut();
            break;
        }
        if (*state.stopped != 0) {
          EXPECT_TRUE(loop.sink.sawWithin(state.stopped, kReplyDeadline));
        }
        if (end == End::Stop) {
          loop.sink.waitFor("readyok", kReplyDeadline);  // the one before the stop
          EXPECT_TRUE(loop.sink.waitFor("readyok", kReplyDeadline)) << "no reply after the stop";
          loop.feed.send("quit\n");
        }
        EXPECT_TRUE(loop.endsWithin(kReplyDeadline)) << "the loop did not end";
        if (end == End::Cut) stopTablePrefault(false);
        // A loop that missed its end is ended here, so that it can be joined.
        requestStop();
        loop.feed.close();
      }
}

// Without a reader thread a reply lost while lines wait for the work's end
// ends the loop at once, as with one; while the loop reads for itself it
// ends at the next line read.
TEST_F(UciLoopSeams, AReplyLostWithoutAReaderEndsTheLoop) {
  struct Row {
    const char* input;
    std::size_t lostAt;  // the loop's wait with this many lines waiting, after the work began
    const char* later;   // sent once the replies are lost
  };
  const Row rows[] = {{"go depth 60\ngo depth 60\nisready\n", 1, ""},
                      {"go depth 60\ngo depth 60\nquit\n", 1, ""},
                      {"perft 5\ngo depth 60\nisready\n", 1, ""},
                      {"go depth 60\n", 0, "isready\n"},
                      {"go infinite\n", 0, "isready\n"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t waits = 0;
    bool lost = false;
    int ends = 0;
    LosableStandardOutput output;
    LoopSeams seams;
    seams.beforeWait = [&](std::size_t waiting) {
      // The first wait reads the work's line.
      if (++waits < 2 || waiting != row.lostAt || lost) return;
      output.lose();
      std::lock_guard<std::mutex> lock(mutex);
      lost = true;
      changed.notify_all();
    };
    seams.workEnding = [&] {
      std::lock_guard<std::mutex> lock(mutex);
      ++ends;
      changed.notify_all();
    };
    {
      LoopRun loop(withReader(true, std::move(seams)), true);
      loop.feed.send(row.input);
      std::unique_lock<std::mutex> lock(mutex);
      if (!changed.wait_for(lock, kReplyDeadline, [&] { return lost; })) {
        ADD_FAILURE() << "the loop never waited with the lines taken";
        requestStop();
        continue;
      }
      lock.unlock();
      loop.feed.send(row.later);
      lock.lock();
      const bool stopped = changed.wait_for(lock, kReplyDeadline, [&] { return ends > 0; });
      EXPECT_TRUE(stopped) << "the work ran on";
      if (!stopped) requestStop();
      lock.unlock();
      EXPECT_TRUE(loop.endsWithin(kReplyDeadline));
    }
    EXPECT_EQ(ends, 1) << "a line that waited ran after the loss";
  }
}

// Under a limit with room for the work's own threads and no more, or one
// more: the reader is tried only once they all run, so no thread of the
// work is ever refused, and with room to spare it starts in the first work
// and stays. Stop and isready are heard either way.
TEST_F(UciLoopSeams, TheReaderTakesOnlyRoomTheWorkDoesNotNeed) {
  struct Work {
    const char* line;
    const char* stopped;  // the reply to its stop
  };
  const Work works[] = {{"go infinite", "bestmove "},
                        {"go depth 60", "bestmove "},
                        {"perft 9", "info string perft stopped"},
                        {"bench 30", "info string bench stopped"}};
  constexpr int kWorksPerSession = 3;
  for (const int threads : {1, 2, 4})
    for (const int spare : {0, 1})
      for (const Work& work : works) {
        SCOPED_TRACE(std::string(work.line) + ", Threads " + std::to_string(threads) + ", room for " +
                     std::to_string(spare) + " more");
        ThreadLimit limit(threads, spare);
        LoopRun loop(limit.recordingTries());
        loop.feed.send("setoption name Threads value " + std::to_string(threads) + "\n");
        for (int i = 0; i < kWorksPerSession; ++i) {
          loop.feed.send(std::string(work.line) + "\nisready\n");
          ASSERT_TRUE(loop.sink.waitFor("readyok", kReplyDeadline)) << "work " << i << ": isready not heard";
          loop.feed.send("stop\n");
          ASSERT_NE(loop.sink.waitForPrefix(work.stopped, kReplyDeadline), "") << "work " << i << ": stop not heard";
        }
        loop.feed.send("quit\n");
        EXPECT_TRUE(loop.endsWithin(kReplyDeadline));

        const std::vector<ThreadLimit::Try> tries = limit.tries();
        ASSERT_FALSE(tries.empty());
        int started = 0;
        for (const ThreadLimit::Try& t : tries) {
          EXPECT_EQ(t.alive, threads) << "the reader was tried while not all of the work's threads ran";
          started += t.started ? 1 : 0;
        }
        EXPECT_EQ(started, spare) << "the reader starts where it has room, once";
        if (spare == 0) {
          EXPECT_GE(tries.size(), static_cast<std::size_t>(kWorksPerSession)) << "not tried at each work";
        } else {
          EXPECT_TRUE(tries.back().started) << "tried again once it ran";
        }
        EXPECT_EQ(limit.refused(), static_cast<int>(tries.size()) - started) << "a thread of the work was refused";
      }
}

// The loop reads what runs, then is held before the input's lock until the
// work has ended and its thread is gone: the room that thread leaves must
// not go to a reader, or the next search finds none for its own thread.
TEST_F(UciLoopSeams, NoReaderStartsOnceTheWorkHasEnded) {
  for (const char* work : {"go movetime 100", "go depth 3", "perft 5"}) {
    SCOPED_TRACE(work);
    gThreadsSetting = 1;
    std::mutex mutex;
    std::condition_variable changed;
    bool workGone = false;
    ThreadLimit limit(1, 0, [&](int alive) {
      std::lock_guard<std::mutex> lock(mutex);
      workGone = alive == 0;
      changed.notify_all();
    });
    LoopSeams seams;
    std::size_t waits = 0;
    seams.beforeWait = [&](std::size_t) {
      // The first wait reads the work's line; the second one has taken the
      // work as running.
      if (++waits != 2) return;
      std::unique_lock<std::mutex> lock(mutex);
      EXPECT_TRUE(changed.wait_for(lock, kReplyDeadline, [&] { return workGone; })) << "the work did not end";
    };
    LoopRun loop(limit.recordingTries(std::move(seams)));
    loop.feed.send(std::string(work) + "\ngo depth 5\n");
    if (std::string(work).rfind("go", 0) == 0) {
      EXPECT_NE(loop.sink.waitForPrefix("bestmove ", kReplyDeadline), "");
    }
    const std::string next = loop.sink.waitForPrefix("bestmove ", kReplyDeadline);
    EXPECT_NE(next, "");
    EXPECT_NE(next, "bestmove 0000") << "the search after the work found no room for its thread";
    for (const ThreadLimit::Try& t : limit.tries()) EXPECT_FALSE(t.started);
    loop.feed.send("quit\n");
    EXPECT_TRUE(loop.endsWithin(kReplyDeadline));
  }
}

// Schedule stress for the reader's start: pauses at random before the loop's
// waits, as work ends, and as threads start and end, under a limit with room
// for the work's two threads and none or one more. No thread of the work
// may be refused, and every reply must come without more input.
TEST_F(UciLoopSeams, TheReaderTakesNoRoomOfTheWorkUnderRandomPauses) {
  for (const int spare : {0, 1}) {
    SCOPED_TRACE("room for " + std::to_string(spare) + " more");
    std::mutex rngMutex;
    std::mt19937 rng(20261218 + spare);
    const auto pause = [&] {
      std::uint32_t r;
      {
        std::lock_guard<std::mutex> lock(rngMutex);
        r = static_cast<std::uint32_t>(rng());
      }
      if (r % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(r % 1500));
    };
    ThreadLimit limit(
        2, spare, [&](int) { pause(); }, pause);
    LoopSeams seams;
    seams.beforeWait = [&](std::size_t) { pause(); };
    seams.workEnding = pause;
    LoopRun loop(limit.recordingTries(std::move(seams)));
    loop.feed.send("setoption name Threads value 2\n");
    const std::vector<std::string> work = {"go depth 3", "perft 4", "go movetime 2", "go infinite\nstop",
                                           "perft 6\nstop"};
    constexpr int kCycles = 400;
    expectEveryCycleAnswered(loop, work, kCycles);
    loop.feed.send("quit\n");
    EXPECT_TRUE(loop.endsWithin(kReplyDeadline));
    int started = 0;
    const std::vector<ThreadLimit::Try> tries = limit.tries();
    for (const ThreadLimit::Try& t : tries) {
      EXPECT_EQ(t.alive, 2) << "the reader was tried while not both of the work's threads ran";
      started += t.started ? 1 : 0;
    }
    EXPECT_LE(started, spare);
    EXPECT_EQ(limit.refused(), static_cast<int>(tries.size()) - started) << "a thread of the work was refused";
  }
}

// A refused start is retried for a while (the room of a thread just ended
// can come back a moment later), so it is asked for once where the answer
// would not change: a search asks for no helper after one is refused, and
// the reader is tried once a work, not again at each line read beside it.
TEST_F(UciLoopSeams, ARefusedStartIsAskedForOnceAWork) {
  {
    SCOPED_TRACE("a search on more threads than the limit has room for");
    ThreadLimit limit(2, 0);
    LoopRun loop(limit.recordingTries());
    loop.feed.send("setoption name Threads value 8\n");
    for (int i = 0; i < 2; ++i) {
      loop.feed.send("go depth 3\n");
      ASSERT_NE(loop.sink.waitForPrefix("bestmove ", kReplyDeadline), "") << "search " << i;
    }
    loop.feed.send("quit\n");
    EXPECT_TRUE(loop.endsWithin(kReplyDeadline));
    EXPECT_EQ(limit.refused(), 2) << "helpers were asked for after one was refused";
    EXPECT_TRUE(limit.tries().empty()) << "the reader was tried beside a search short of a thread";
  }
  {
    SCOPED_TRACE("lines read beside a search where the reader has no room");
    ThreadLimit limit(1, 0);
    LoopRun loop(limit.recordingTries());
    loop.feed.send("setoption name Threads value 1\n");
    for (int work = 0; work < 2; ++work) {
      loop.feed.send("go infinite\n");
      for (int i = 0; i < 5; ++i) {
        loop.feed.send("isready\n");
        ASSERT_TRUE(loop.sink.waitFor("readyok", kReplyDeadline)) << "work " << work << ", isready " << i;
      }
      loop.feed.send("stop\n");
      ASSERT_NE(loop.sink.waitForPrefix("bestmove ", kReplyDeadline), "") << "work " << work;
    }
    loop.feed.send("quit\n");
    EXPECT_TRUE(loop.endsWithin(kReplyDeadline));
    EXPECT_EQ(limit.tries().size(), 2u) << "the reader was not tried once a work";
    EXPECT_EQ(limit.refused(), 2);
  }
}

// A helper refused as the work starts (as where the room of a thread just
// joined frees only a moment later) leaves that work short of a thread: the
// reader is not tried beside it, so that room is the next work's, which
// gets every thread.
TEST_F(UciLoopSeams, NoReaderStartsBesideAWorkShortOfAThread) {
  struct Work {
    const char* line;
    const char* stopped;
  };
  for (const Work& work : {Work{"go infinite", "bestmove "}, Work{"perft 9", "info string perft stopped"},
                           Work{"bench 30", "info string bench stopped"}}) {
    SCOPED_TRACE(work.line);
    ThreadLimit limit(2, 1);
    LoopRun loop(limit.recordingTries());
    loop.feed.send("setoption name Threads value 2\nisready\n");
    ASSERT_TRUE(loop.sink.waitFor("readyok", kReplyDeadline));
    // The work's own thread first, then its helper.
    limit.refuseStart(2);
    for (int i = 0; i < 2; ++i) {
      loop.feed.send(std::string(work.line) + "\nisready\n");
      ASSERT_TRUE(loop.sink.waitFor("readyok", kReplyDeadline)) << "work " << i << ": isready not heard";
      loop.feed.send("stop\n");
      ASSERT_NE(loop.sink.waitForPrefix(work.stopped, kReplyDeadline), "") << "work " << i << ": stop not heard";
      if (i == 0) {
        EXPECT_TRUE(limit.tries().empty()) << "the reader was tried beside a work short of a thread";
      }
    }
    loop.feed.send("quit\n");
    EXPECT_TRUE(loop.endsWithin(kReplyDeadline));
    const std::vector<ThreadLimit::Try> tries = limit.tries();
    ASSERT_EQ(tries.size(), 1u);
    EXPECT_EQ(tries[0].alive, 2);
    EXPECT_TRUE(tries[0].started);
    EXPECT_EQ(limit.refused(), 1) << "a thread of the second work was refused";
  }
}

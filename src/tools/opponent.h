// The opponent of a match: an external UCI engine started as a child
// process, fed through one pipe and read through another. A reader thread
// cuts the child's output (standard output and standard error together)
// into lines and queues them for the match thread. The reader also
// watches the child itself, so its exit is seen even while a process it
// left behind still holds the output pipe open.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "core/fileio.h"
#include "core/thread.h"

// Every wait of the match against its opponent, and the room for what the
// opponent writes in between. The defaults are what a match uses; tests
// shorten them.
struct OpponentTimeouts {
  std::int32_t readyOkMs = 30000;    // "isready" until "readyok"
  std::int32_t uciOkMs = 60000;      // "uci" until "uciok"
  std::int32_t moveGraceMs = 15000;  // beyond the opponent's move time
  std::int32_t writeMs = 5000;       // one command line into the pipe
  // The queued lines not yet taken, each counted with its bookkeeping; room
  // for a few lines of the longest kept length. Read at start.
  std::size_t queueBytes = 4 * kMaxTextLineBytes;
};

extern OpponentTimeouts gOpponentTimeouts;

// How a wait for the opponent ended. Exited: the child has exited or its
// output has ended, and every line it wrote has been taken, so nothing
// more can come. Overflowed: the child wrote more than the queue holds
// while the match took too little of it; the lines queued before were
// taken, those that did not fit are lost.
enum class OpponentReply { Received, TimedOut, Exited, Overflowed };

// One record per match, never copied or moved. The match thread calls
// start once, then send / waitLine / waitFor / waitReadyOk, and stop at the
// end; the reader thread only reads the child's output and queues its lines.
//
// The child runs in a process group of its own, so stop also kills what a
// wrapper script started; both pipe ends of the parent are close-on-exec.
// A line longer than kMaxTextLineBytes keeps its first kMaxTextLineBytes
// bytes; the rest of it, up to its line feed, is dropped.
//
// The queue holds at most queueBytes. A line that does not fit marks an
// overflow: the reader then reads nothing more, so the child blocks on the
// full pipe, until a wait has taken the queued lines and reported the
// overflow. Meanwhile the child's exit is seen only after that report.
class OpponentEngine {
 public:
  OpponentEngine() = default;
  ~OpponentEngine();
  OpponentEngine(const OpponentEngine&) = delete;
  OpponentEngine& operator=(const OpponentEngine&) = delete;

  // Starts the child and the reader. A path with a slash is run unchanged; a
  // name without one runs the executable file of that name in the working
  // directory, and where there is none, is looked up on PATH. No shell, no
  // arguments. False when no pipe or no process could be made, when the name
  // is found in neither, or when the program cannot be run (known at once:
  // the child reports a failed exec).
  bool start(const std::string& path);

  // Writes the command and a line feed to the child, waiting at most writeMs
  // for the pipe to take it; what is not taken by then is dropped. Never
  // raises SIGPIPE (start ignores it in this process).
  void send(const std::string& command);

  using Deadline = std::chrono::steady_clock::time_point;

  // The oldest queued line, waiting for it until the deadline; returns at
  // once when the output has ended and the queue is empty.
  OpponentReply waitLine(std::string& out, Deadline deadline);

  // Takes lines until one satisfies wanted(line), dropping the others.
  template <class Wanted>
  OpponentReply waitFor(std::string& line, Deadline deadline, Wanted wanted) {
    for (;;) {
      const OpponentReply got = waitLine(line, deadline);
      if (got != OpponentReply::Received || wanted(line)) return got;
    }
  }

  // Received when a line equal to "readyok" arrives within readyOkMs.
  OpponentReply waitReadyOk();

  // Drops every queued line (stale answers of an earlier request); an
  // overflow stays marked until a wait reports it.
  void dropQueuedLines();

  // Kills the child's process group, reaps the child, closes the pipes and
  // joins the reader. Harmless when repeated or when nothing was started.
  void stop();

  // True when the reader has ended or was never started: the child's output
  // has ended, or stop has begun.
  bool stopped() const { return !running_.load(); }
  // The child's process id; -1 when there is none.
  std::int32_t pid() const { return pid_; }
  // The room the queued lines take, as counted against queueBytes.
  std::size_t queuedBytes();
  // True from an overflow until a wait has reported it.
  bool overflowed();

 private:
  void readerLoop();
  // Cuts the bytes into lines, continuing the partial line, and queues them.
  void takeBytes(std::string& partial, const char* bytes, std::size_t count);

  EngineThread reader_;
  // Cleared under the mutex when the reader ends or stop begins, so a
  // waiter's predicate cannot miss it.
  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::condition_variable lineAvailable_;
  // The reader waits here while an overflow is marked.
  std::condition_variable roomAvailable_;
  // Guarded by mutex_.
  std::deque<std::string> lines_;
  std::size_t queueLimit_ = 0;
  std::size_t queuedBytes_ = 0;
  bool overflowed_ = false;
  // Touched by the match thread only.
  std::int32_t pid_ = -1;
  std::int32_t writeFd_ = -1;
  // The reader's until stop has joined it.
  std::int32_t readFd_ = -1;
  // Becomes readable when the child exits; -1 where the system offers no
  // process descriptor (then only the end of the output is seen).
  std::int32_t exitFd_ = -1;
  // stop closes the write end; the reader, blocked in poll on the read end
  // as well as on readFd_, wakes at once.
  std::int32_t wakeWriteFd_ = -1;
  std::int32_t wakeReadFd_ = -1;
};

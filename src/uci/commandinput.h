// The UCI loop's input. While work runs on the worker (a perft, a bench or a
// search) the loop still has to read "stop", "isready" and "quit", and it
// has to wake when the work ends. Meanwhile a reader thread reads the lines
// ahead; otherwise the loop reads each line itself, so reading costs the
// same before and after any work. The reader is started only in room the
// work does not need: once the work's own threads all run, and before the
// first of them ends. Where it cannot start the loop reads for itself while
// work runs too, as long as no line waits for the work's end; a read cannot
// be woken, so with lines waiting it waits for that end instead. No line is
// read ahead past a "quit", so nothing is left blocked in a read when the
// loop ends. What runs is the loop's to know: the input only wakes it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/thread.h"

// The first blank-separated word of a command line, empty when it has none.
std::string_view firstWord(std::string_view line);

class CommandInput {
 public:
  // `readerAllowed` false starts no reader thread, as where none can be made;
  // `readerTried`, when set, is told of each try to start it (under the
  // input's lock).
  explicit CommandInput(std::istream& in, bool readerAllowed = true,
                        std::function<void(bool started)> readerTried = {});
  // Ends the reader thread; one still reading a line is waited for, unless
  // the reader was left (leaveReader).
  ~CommandInput();
  CommandInput(const CommandInput&) = delete;
  CommandInput& operator=(const CommandInput&) = delete;

  enum class Event { Line, Woken, InputEnded };

  // Blocks until the next line is there (Line) or the input has ended
  // (InputEnded). With `workRuns` the loop also waits for a wake(), which
  // returns Woken (first, so the lines that waited for the work run before
  // the lines read after it); who reads meanwhile is chooseReading's.
  // `linesWait`: lines wait for the work's end, so the wake must reach the
  // loop.
  Event next(std::string& line, bool workRuns, bool linesWait);
  // The loop is about to start work: its threads have yet to start.
  void workBegins();
  // The work's ThreadsWatch (any thread): all of its threads run, or the
  // first of them is about to end.
  void workThreads(bool allRunning);
  // Blocks until a wake(), with no line read.
  void awaitWake();
  // The running work has ended, or a reply of it was lost (any thread). A
  // wake the loop has not waited for is kept, so it may come late: the loop
  // looks again at what runs. No reader starts after it until the next work.
  void wake();
  // The loop ends with no one left to answer: a reader blocked in a read of
  // standard input is not waited for, so the process can end whatever its
  // input does. The reader keeps the stream and may still read one line
  // from it, so any other stream, which its owner may destroy, is still
  // waited for.
  void leaveReader();

 private:
  // The running work's threads, as its watch tells them.
  enum class WorkThreads {
    Starting,  // not all of them have started yet
    Running,   // all run: the room left is the work's to spare
    Ending,    // one has ended, or the work has, or none runs
  };
  // Who reads the next line while the loop waits.
  enum class Reading {
    ByReader,  // the reader thread
    ByLoop,    // the loop itself
    None,      // nobody: the loop only waits for the wake or the work's threads
  };

  // What the reader thread shares with the loop; a reader that was left
  // keeps it alive until its read returns.
  struct Shared {
    explicit Shared(std::istream& input) : in(input) {}
    // Reads one line with the lock released and queues it, or marks the
    // end of the input, under it.
    void readOneLine(std::unique_lock<std::mutex>& lock);
    // Reads ahead from the loop's first wait for work until it next reads
    // for itself.
    void readerMain();

    std::istream& in;
    std::mutex mutex;
    std::condition_variable loopWakes;
    std::condition_variable readerWakes;
    bool woken = false;
    bool readAhead = false;  // the reader thread reads, for the loop waits for work
    bool reading = false;    // a thread is inside a read of `in`
    bool quitRead = false;
    bool inputEnded = false;
    bool closing = false;
    WorkThreads workThreads = WorkThreads::Ending;
    std::deque<std::string> lines;  // read, not yet taken by the loop
  };

  // Decided under the lock from one look at the shared state; starts the
  // reader where it may, at most once a work: a refused start is retried
  // for a while, which the loop should pay once, not at every line.
  Reading chooseReading(bool workRuns, bool linesWait);
  void startReader();

  std::shared_ptr<Shared> shared_;
  bool readerAllowed_;
  std::function<void(bool started)> readerTried_;
  bool readerTriedForWork_ = false;  // the loop's own
  bool leftReader_ = false;
  EngineThread reader_;
};

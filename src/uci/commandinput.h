// The UCI loop's input. While work runs on the worker (a perft, a bench or a
// search that ends by itself) the loop still has to read "stop", "isready"
// and "quit", and it has to wake when the work ends with commands waiting
// behind it. Meanwhile a reader thread reads the lines ahead; otherwise the
// loop reads each line itself, so reading costs the same before and after
// any work. No line is read ahead past a "quit", so nothing is left blocked
// in a read when the loop ends.
#pragma once

#include <condition_variable>
#include <deque>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

#include "core/thread.h"

// The first blank-separated word of a command line, empty when it has none.
std::string_view firstWord(std::string_view line);

class CommandInput {
 public:
  explicit CommandInput(std::istream& in) : in_(in) {}
  // Ends the reader thread; one still reading a line is waited for.
  ~CommandInput();
  CommandInput(const CommandInput&) = delete;
  CommandInput& operator=(const CommandInput&) = delete;

  enum class Event { Line, WorkEnded, InputEnded };

  // Blocks until the next line is there (Line) or the input has ended
  // (InputEnded, also while work runs); with `wakeWhenIdle`, also until no
  // work runs (WorkEnded).
  Event next(std::string& line, bool wakeWhenIdle);
  // Blocks until no work runs.
  void waitUntilIdle();

  // The loop marks the work before it starts it; the work marks its end.
  void workStarted();
  void workEnded();
  bool working();

 private:
  // Reads one line with the lock released and queues it, or marks the end
  // of the input, under it.
  void readOneLine(std::unique_lock<std::mutex>& lock);
  void readerMain();
  void startReader();

  std::istream& in_;
  std::mutex mutex_;
  std::condition_variable loopWakes_;
  std::condition_variable readerWakes_;
  bool working_ = false;
  bool reading_ = false;  // a thread is inside a read of in_
  bool quitRead_ = false;
  bool inputEnded_ = false;
  bool closing_ = false;
  std::deque<std::string> lines_;  // read, not yet taken by the loop
  EngineThread reader_;
};

// The UCI loop's input. While perft or bench counts on the worker the loop
// still has to read "stop" and "quit", and it has to wake when the count ends
// with commands waiting behind it; a line is read only when the loop asks for
// one, so nothing is left blocked in a read when the loop ends.
#pragma once

#include <condition_variable>
#include <iosfwd>
#include <mutex>
#include <string>

#include "core/thread.h"

class CommandInput {
 public:
  explicit CommandInput(std::istream& in) : in_(in) {}
  // Ends the reader thread; one still reading a line is waited for.
  ~CommandInput();
  CommandInput(const CommandInput&) = delete;
  CommandInput& operator=(const CommandInput&) = delete;

  // Blocks until the next line is read (true) or, with no count running,
  // until there is work without one: `wakeWhenIdle` (commands wait for the
  // count's end) or the end of the input (false). Without a count the loop
  // reads the line itself; during one a reader thread reads it.
  bool next(std::string& line, bool wakeWhenIdle);

  // The loop marks a count before it starts it; the count marks its end.
  void countStarted();
  void countEnded();
  bool countRunning();

 private:
  // Reads one line with the lock released and stores it, or the end of the
  // input, under it.
  void readOneLine(std::unique_lock<std::mutex>& lock);
  void readerMain();
  void startReader();

  std::istream& in_;
  std::mutex mutex_;
  std::condition_variable loopWakes_;
  std::condition_variable readerWakes_;
  bool counting_ = false;
  bool lineWanted_ = false;  // the reader thread is asked for a line
  bool lineReady_ = false;
  bool inputEnded_ = false;
  bool closing_ = false;
  std::string line_;
  EngineThread reader_;
};

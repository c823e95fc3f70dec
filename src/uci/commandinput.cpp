#include "uci/commandinput.h"

#include <istream>
#include <system_error>

CommandInput::~CommandInput() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    readerWakes_.notify_one();
  }
  if (reader_.joinable()) reader_.join();
}

bool CommandInput::next(std::string& line, bool wakeWhenIdle) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (lineReady_) {
      line = std::move(line_);
      line_.clear();
      lineReady_ = false;
      return true;
    }
    if (!counting_ && (wakeWhenIdle || inputEnded_)) return false;
    if (!inputEnded_ && !lineWanted_) {
      if (counting_ && !reader_.joinable()) startReader();
      if (reader_.joinable()) {
        lineWanted_ = true;
        readerWakes_.notify_one();
      } else if (!counting_) {
        readOneLine(lock);
        continue;
      }
      // No reader thread could be started: the line waits for the count.
    }
    loopWakes_.wait(lock);
  }
}

void CommandInput::countStarted() {
  std::lock_guard<std::mutex> lock(mutex_);
  counting_ = true;
}

void CommandInput::countEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  counting_ = false;
  loopWakes_.notify_one();
}

bool CommandInput::countRunning() {
  std::lock_guard<std::mutex> lock(mutex_);
  return counting_;
}

void CommandInput::readOneLine(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  std::string text;
  bool got = false;
  try {
    got = static_cast<bool>(std::getline(in_, text));
  } catch (...) {
    // A stream that fails by throwing ends the input like any failing one.
  }
  lock.lock();
  lineWanted_ = false;
  if (got) {
    line_ = std::move(text);
    lineReady_ = true;
  } else {
    inputEnded_ = true;
  }
  loopWakes_.notify_one();
}

void CommandInput::readerMain() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!inputEnded_) {
    readerWakes_.wait(lock, [this] { return lineWanted_ || closing_; });
    if (closing_) return;
    readOneLine(lock);
  }
}

// Started at the first line wanted during a count, then kept: from then on
// it reads every line, so the stream is never read by two threads.
void CommandInput::startReader() {
  try {
    reader_ = EngineThread([this] { readerMain(); });
  } catch (const std::system_error&) {
    // The loop reads the lines itself, each after the running count.
  }
}

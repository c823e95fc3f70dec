#include "uci/commandinput.h"

#include <istream>
#include <system_error>

std::string_view firstWord(std::string_view line) {
  // The blanks of a stream extraction in the classic locale.
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const std::size_t start = line.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  const std::size_t end = line.find_first_of(kBlanks, start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

CommandInput::~CommandInput() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    readerWakes_.notify_one();
  }
  if (reader_.joinable()) reader_.join();
}

CommandInput::Event CommandInput::next(std::string& line, bool wakeWhenIdle) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The commands that waited for the work run before the lines read after
    // them: a "stop" sent after the work's last line is meant for the next.
    if (!working_ && wakeWhenIdle) return Event::WorkEnded;
    if (!lines_.empty()) {
      line = std::move(lines_.front());
      lines_.pop_front();
      return Event::Line;
    }
    if (inputEnded_) return Event::InputEnded;
    if (!working_) {
      if (!reading_) {
        readOneLine(lock);
        continue;
      }
      // The reader thread is finishing a line it began while work ran.
    } else if (!reader_.joinable()) {
      // When no reader can be started the line waits for the work's end.
      startReader();
    }
    loopWakes_.wait(lock);
  }
}

void CommandInput::waitUntilIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  loopWakes_.wait(lock, [this] { return !working_; });
}

void CommandInput::workStarted() {
  std::lock_guard<std::mutex> lock(mutex_);
  working_ = true;
  readerWakes_.notify_one();
}

void CommandInput::workEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  working_ = false;
  loopWakes_.notify_one();
}

bool CommandInput::working() {
  std::lock_guard<std::mutex> lock(mutex_);
  return working_;
}

void CommandInput::readOneLine(std::unique_lock<std::mutex>& lock) {
  reading_ = true;
  lock.unlock();
  std::string text;
  bool got = false;
  try {
    got = static_cast<bool>(std::getline(in_, text));
  } catch (...) {
    // A stream that fails by throwing ends the input like any failing one.
  }
  lock.lock();
  reading_ = false;
  if (got) {
    if (firstWord(text) == "quit") quitRead_ = true;
    lines_.push_back(std::move(text));
  } else {
    inputEnded_ = true;
  }
  loopWakes_.notify_one();
}

// Reads ahead while work runs: the loop takes the lines as it wakes, many at
// a time when they come fast.
void CommandInput::readerMain() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    readerWakes_.wait(lock, [this] { return closing_ || (working_ && !inputEnded_ && !quitRead_); });
    if (closing_) return;
    readOneLine(lock);
  }
}

// Started when the first work runs, then kept for the next.
void CommandInput::startReader() {
  try {
    reader_ = EngineThread([this] { readerMain(); });
  } catch (const std::system_error&) {
    // The loop reads the lines itself, each after the running work.
  }
}

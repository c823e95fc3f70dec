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

CommandInput::Event CommandInput::next(std::string& line, bool workRuns) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (workRuns && !readAhead_) readerWakes_.notify_one();
  readAhead_ = workRuns;
  for (;;) {
    // The commands that waited for the work run before the lines read after
    // them: a "stop" sent after the work's last line is meant for the next.
    if (workRuns && woken_) {
      woken_ = false;
      return Event::Woken;
    }
    if (!lines_.empty()) {
      line = std::move(lines_.front());
      lines_.pop_front();
      return Event::Line;
    }
    if (inputEnded_) return Event::InputEnded;
    if (!workRuns) {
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

void CommandInput::awaitWake() {
  std::unique_lock<std::mutex> lock(mutex_);
  loopWakes_.wait(lock, [this] { return woken_; });
  woken_ = false;
}

void CommandInput::wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  woken_ = true;
  loopWakes_.notify_one();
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

// Reads ahead from the loop's first wait for work until it next reads for
// itself: the loop takes the lines as it wakes, many at a time when they
// come fast.
void CommandInput::readerMain() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    readerWakes_.wait(lock, [this] { return closing_ || (readAhead_ && !inputEnded_ && !quitRead_); });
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

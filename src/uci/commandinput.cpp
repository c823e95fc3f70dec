#include "uci/commandinput.h"

#include <iostream>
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

CommandInput::CommandInput(std::istream& in, bool readerAllowed, std::function<void(bool started)> readerTried)
    : shared_(std::make_shared<Shared>(in)), readerAllowed_(readerAllowed), readerTried_(std::move(readerTried)) {}

CommandInput::~CommandInput() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->closing = true;
    shared_->readerWakes.notify_one();
  }
  if (!reader_.joinable()) return;
  if (leftReader_)
    reader_.detach();
  else
    reader_.join();
}

CommandInput::Event CommandInput::next(std::string& line, bool workRuns, bool linesWait) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    const Reading reading = chooseReading(workRuns, linesWait);
    const bool readAhead = reading == Reading::ByReader;
    if (readAhead && !s.readAhead) s.readerWakes.notify_one();
    s.readAhead = readAhead;
    // The commands that waited for the work run before the lines read after
    // them: a "stop" sent after the work's last line is meant for the next.
    if (workRuns && s.woken) {
      s.woken = false;
      return Event::Woken;
    }
    if (!s.lines.empty()) {
      line = std::move(s.lines.front());
      s.lines.pop_front();
      return Event::Line;
    }
    if (s.inputEnded) return Event::InputEnded;
    // Unless the reader thread is finishing a line it began while work ran.
    if (reading == Reading::ByLoop && !s.reading) {
      s.readOneLine(lock);
      continue;
    }
    s.loopWakes.wait(lock);
  }
}

CommandInput::Reading CommandInput::chooseReading(bool workRuns, bool linesWait) {
  const WorkThreads threads = shared_->workThreads;
  if (!workRuns) return Reading::ByLoop;
  if (!reader_.joinable() && threads == WorkThreads::Running && !readerTriedForWork_) {
    readerTriedForWork_ = true;
    startReader();
    if (readerTried_) readerTried_(reader_.joinable());
  }
  if (reader_.joinable()) return Reading::ByReader;
  // A read cannot be woken: it would hold back the work's end that waiting
  // lines need, and the start of the work's threads that the reader waits
  // for.
  if (linesWait || threads == WorkThreads::Starting) return Reading::None;
  return Reading::ByLoop;
}

void CommandInput::workBegins() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->workThreads = WorkThreads::Starting;
  readerTriedForWork_ = false;
}

// A loop that waits for the work's threads to start decides again, whether
// they all run or one has already ended.
void CommandInput::workThreads(bool allRunning) {
  Shared& s = *shared_;
  std::lock_guard<std::mutex> lock(s.mutex);
  const WorkThreads before = s.workThreads;
  if (!allRunning)
    s.workThreads = WorkThreads::Ending;
  else if (before == WorkThreads::Starting)
    s.workThreads = WorkThreads::Running;
  if (s.workThreads != before) s.loopWakes.notify_one();
}

void CommandInput::leaveReader() { leftReader_ = &shared_->in == &std::cin; }

void CommandInput::awaitWake() {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.loopWakes.wait(lock, [&s] { return s.woken; });
  s.woken = false;
}

void CommandInput::wake() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->woken = true;
  shared_->workThreads = WorkThreads::Ending;
  shared_->loopWakes.notify_one();
}

void CommandInput::Shared::readOneLine(std::unique_lock<std::mutex>& lock) {
  reading = true;
  lock.unlock();
  std::string text;
  bool got = false;
  try {
    got = static_cast<bool>(std::getline(in, text));
  } catch (...) {
    // A stream that fails by throwing ends the input like any failing one.
  }
  lock.lock();
  reading = false;
  if (got) {
    if (firstWord(text) == "quit") quitRead = true;
    lines.push_back(std::move(text));
  } else {
    inputEnded = true;
  }
  loopWakes.notify_one();
}

// The loop takes the lines as it wakes, many at a time when they come fast.
void CommandInput::Shared::readerMain() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    readerWakes.wait(lock, [this] { return closing || (readAhead && !inputEnded && !quitRead); });
    if (closing) return;
    readOneLine(lock);
  }
}

// Kept, once started, for every later work.
void CommandInput::startReader() {
  if (!readerAllowed_) return;
  try {
    reader_ = EngineThread([shared = shared_] { shared->readerMain(); });
  } catch (const std::system_error&) {
    // The loop reads the lines itself.
  }
}

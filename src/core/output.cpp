/*
 * Serialises the program's text output through one mutex and detects when standard output stops
 * accepting it. Each locked writer checks the stream after writing and, if the failure is not just
 * a departed reader, runs the listener while still holding the mutex.
 */
#include "core/output.h"

#include <poll.h>
#include <unistd.h>

#include <iostream>

std::ostream* gOutputStream = &std::cout;
std::mutex gOutputMutex;

namespace {

std::function<void()> gOutputLostListener;  // guarded by gOutputMutex

// A pipe or socket reports an error or a hang-up once its reader has gone;
// a file or a device reports neither.
bool readerGone() {
  // The zero timeout makes this a pure status query that never waits.
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace

void noteWriteOutcome(const std::ostream& out) {
  // The mutex is not recursive, so the listener must not call the locking functions here. A failed
  // state persists until cleared, so later writes can run it again.
  if (&out == &std::cout && out.fail() && gOutputLostListener && !readerGone()) gOutputLostListener();
}

void setOutputLostListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(gOutputMutex);
  gOutputLostListener = std::move(listener);
}

void writeLine(std::string_view line, bool flush) {
  std::lock_guard<std::mutex> lock(gOutputMutex);
  std::ostream& out = *gOutputStream;
  out << line << '\n';
  if (flush) out.flush();
  noteWriteOutcome(out);
}

void writeLines(std::string_view text, const std::function<void()>& beforeWrite) {
  std::lock_guard<std::mutex> lock(gOutputMutex);
  if (beforeWrite) beforeWrite();
  std::ostream& out = *gOutputStream;
  out << text;
  out.flush();
  noteWriteOutcome(out);
}

void writeSearchLines(std::ostream& out, const std::string& lines) {
  std::lock_guard<std::mutex> lock(gOutputMutex);
  out << lines;
  out.flush();
  noteWriteOutcome(out);
}

bool standardOutputLost() {
  std::lock_guard<std::mutex> lock(gOutputMutex);
  if (gOutputStream != &std::cout) return false;
  // Pushes buffered text out so that a pending failure shows in the test below.
  std::cout.flush();
  return std::cout.fail() && !readerGone();
}

bool standardOutputClosed() { return std::cout.fail() && readerGone(); }

std::streamsize NullBuffer::xsputn(const char*, std::streamsize n) { return n; }

NullBuffer::int_type NullBuffer::overflow(int_type ch) {
  // Returning eof would signal failure, so an eof argument is answered with 0.
  return traits_type::eq_int_type(ch, traits_type::eof()) ? 0 : ch;
}

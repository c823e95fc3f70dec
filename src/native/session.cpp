/*
 * Connects the app's calls with an engine loop on a thread of its own. A call finds the session
 * through a one-slot registry and raises its count of calls, which teardown waits on once the
 * handle is withdrawn. On the session thread uciLoop reads commands through InputLineBuffer, which
 * sleeps until a line is queued, and writes replies through OutputLineBuffer into the output
 * queue. gRegistryMutex guards the slot and the count; the session's own mutex guards the queues
 * and the flags.
 */
#include "native/session.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "uci/resets.h"
#include "uci/startup.h"
#include "uci/state.h"
#include "uci/uci.h"

std::atomic<bool> gSessionActive{false};

namespace {

std::once_flag gEngineTablesOnce;

// The registry: one session at most, so one slot. Lock order: the session
// `mutex` is never taken under gRegistryMutex, nor the other way round.
std::mutex gRegistryMutex;
std::condition_variable gCallLeft;
SessionHandle gLastHandle = 0;
SessionHandle gRegisteredHandle = 0;
EngineSession* gRegisteredSession = nullptr;

}  // namespace

EngineSession::EngineSession() { quitQueue.emplace_back("quit"); }

SessionHandle registerSession(EngineSession* session) noexcept {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  if (++gLastHandle == 0) ++gLastHandle;  // a 32-bit count wrapping
  gRegisteredHandle = gLastHandle;
  gRegisteredSession = session;
  return gRegisteredHandle;
}

EngineSession* unregisterSession(SessionHandle handle) noexcept {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  if (handle == 0 || handle != gRegisteredHandle) return nullptr;
  EngineSession* session = gRegisteredSession;
  gRegisteredHandle = 0;
  gRegisteredSession = nullptr;
  return session;
}

// Call after unregisterSession: while the handle is still known, a new SessionCall could raise the
// count again right after the wait ends.
void waitUntilNoCallInside(EngineSession* session) noexcept {
  std::unique_lock<std::mutex> lock(gRegistryMutex);
  gCallLeft.wait(lock, [session] { return session->callsInside == 0; });
}

SessionCall::SessionCall(SessionHandle handle) noexcept : session(nullptr) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  if (handle == 0 || handle != gRegisteredHandle) return;
  // Still under the lock that checked the handle, so the session cannot be unregistered between
  // the check and the count.
  session = gRegisteredSession;
  ++session->callsInside;
}

SessionCall::~SessionCall() {
  if (session == nullptr) return;
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  if (--session->callsInside == 0) gCallLeft.notify_all();
}

void EngineSession::pushOutputLine(std::string line) {
  std::lock_guard<std::mutex> lock(mutex);
  outputLines.push_back(std::move(line));
  outputAvailable.notify_all();
}

InputLineBuffer::int_type InputLineBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  std::unique_lock<std::mutex> lock(session->mutex);
  // The queue is tested before the flag, so lines already queued when the session closes are still
  // delivered before the stream ends.
  while (session->inputLines.empty()) {
    if (session->closed) return traits_type::eof();
    session->inputAvailable.wait(lock);
  }
  currentLine = std::move(session->inputLines.front());
  session->inputLines.pop_front();
  // The line feed also makes an empty command one character long, so there is a character to
  // return.
  currentLine += '\n';
  char* begin = currentLine.data();
  setg(begin, begin, begin + currentLine.size());
  return traits_type::to_int_type(*begin);
}

OutputLineBuffer::int_type OutputLineBuffer::overflow(int_type c) {
  // A call without a character succeeds; 0 merely differs from eof, which would signal failure.
  if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
  const char ch = traits_type::to_char_type(c);
  if (ch != '\n') {
    pendingLine += ch;
    return c;
  }
  if (!pendingLine.empty() && pendingLine.back() == '\r') pendingLine.pop_back();
  std::string line;
  line.swap(pendingLine);
  session->pushOutputLine(std::move(line));
  return c;
}

void initEngineTablesOnce() { std::call_once(gEngineTablesOnce, buildConstantTables); }

void sessionThreadMain(EngineSession* session) noexcept {
  try {
    initEngineTablesOnce();
    resetForNewSession();
    std::istream in(&session->inputBuffer);
    std::ostream out(&session->outputBuffer);
    uciLoop(in, out, &session->cut);
  } catch (...) {
    // uciLoop has already stopped the worker and restored the output stream
    // on its way out; this also covers a failure before the loop started.
    try {
      stopWorkerAtOnce();
    } catch (...) {
      requestStop();
    }
    try {
      session->pushOutputLine("info string native session failed");
    } catch (...) {
      // Nothing left to report it through; the reader still sees the end.
    }
  }
  releaseSessionTables();
  std::lock_guard<std::mutex> lock(session->mutex);
  // Set after the last output has been queued, so a reader that finds this flag and an empty queue
  // has missed nothing.
  session->finished = true;
  session->outputAvailable.notify_all();
}

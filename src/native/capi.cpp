// The C functions: check the arguments, move lines through the session's
// queues, and let no exception out.
#include <chrono>
#include <cstring>
#include <memory>

#include "native/session.h"
#include "native/tobrak.h"
#include "uci/state.h"

namespace {

SessionHandle handleOf(TobrakSession* session) { return reinterpret_cast<SessionHandle>(session); }

}  // namespace

TobrakSession* tobrak_create(void) noexcept {
  bool expected = false;
  if (!gSessionActive.compare_exchange_strong(expected, true)) return nullptr;
  try {
    auto session = std::make_unique<EngineSession>();
    EngineSession* raw = session.get();
    session->thread = EngineThread([raw] { sessionThreadMain(raw); });
    session.release();
    return reinterpret_cast<TobrakSession*>(registerSession(raw));
  } catch (...) {
    gSessionActive.store(false);
    return nullptr;
  }
}

int tobrak_send(TobrakSession* handle, const char* line) noexcept {
  if (line == nullptr) return -1;
  // Bounded scan: a longer line is refused without reading past its limit.
  const std::size_t length = strnlen(line, kMaxSendLineLength + 1);
  if (length == 0 || length > kMaxSendLineLength || std::memchr(line, '\r', length) != nullptr ||
      std::memchr(line, '\n', length) != nullptr)
    return -1;
  try {
    std::string copy(line, length);
    const SessionCall session(handleOf(handle));
    if (!session) return -1;
    std::lock_guard<std::mutex> lock(session->mutex);
    if (session->closed || session->finished) return 0;
    session->inputLines.push_back(std::move(copy));
    session->inputAvailable.notify_one();
    return 1;
  } catch (...) {
    return -1;
  }
}

int tobrak_read(TobrakSession* handle, char* buffer, int size, int timeout_ms) noexcept {
  if (buffer == nullptr || size <= 0 || timeout_ms < 0) return -1;
  const SessionCall session(handleOf(handle));
  if (!session) return -1;
  try {
    std::unique_lock<std::mutex> lock(session->mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto ready = [&session] { return session->closed || session->finished || !session->outputLines.empty(); };
    if (!session->outputAvailable.wait_until(lock, deadline, ready)) return -2;
    // A closed session is being destroyed: its replies are lost, and the
    // reader has to leave so that destroy can free it.
    if (session->closed || session->outputLines.empty()) return 0;
    const std::string& line = session->outputLines.front();
    if (line.size() >= static_cast<std::size_t>(size)) return -3;
    std::memcpy(buffer, line.data(), line.size());
    buffer[line.size()] = '\0';
    session->outputLines.pop_front();
    return 1;
  } catch (...) {
    // Only a failing platform mutex or condition variable gets here.
    return -1;
  }
}

void tobrak_destroy(TobrakSession* handle) noexcept {
  // From here on every call with the handle is refused; one still inside
  // holds the session until it leaves.
  EngineSession* session = unregisterSession(handleOf(handle));
  if (session == nullptr) return;
  try {
    session->cut.store(true, std::memory_order_release);
    {
      std::lock_guard<std::mutex> lock(session->mutex);
      // The swap drops the unread commands and queues "quit" without
      // allocating; the dropped lines are freed with the session.
      session->inputLines.swap(session->quitQueue);
      session->closed = true;
      session->inputAvailable.notify_all();
      session->outputAvailable.notify_all();
    }
    // Both stop flags: the search's own ends the running search at once (a
    // request alone waits for its first depth) but is cleared by the next
    // search a worker starts; the front end's ends a worker's whole run. A
    // table resize under way (setoption Hash) stops mapping pages ahead.
    stopSearchAtOnce();
    session->thread.join();
  } catch (...) {
    // The session thread may still use the session: it is left alive, and
    // so is the one-session lock.
    return;
  }
  waitUntilNoCallInside(session);
  delete session;
  gSessionActive.store(false);
}

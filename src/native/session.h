// One library session: the two line queues between the app and the engine,
// the stream buffers the UCI loop reads and writes through, and the session
// thread that runs the loop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <streambuf>
#include <string>

#include "core/thread.h"

struct EngineSession;

// The session's command queue as a character stream: blocks until a line is
// queued, hands it out with a line feed, and ends once the session is closed
// and the queue is drained. Used by the session thread only.
class InputLineBuffer : public std::streambuf {
 public:
  explicit InputLineBuffer(EngineSession* owner) : session(owner) {}

 protected:
  int_type underflow() override;

 private:
  EngineSession* session;
  std::string currentLine;  // the line being read, with its line feed
};

// Cuts the engine's output into lines: each line feed queues the text before
// it (without a trailing carriage return); a flush delivers nothing. No lock
// of its own: every writer holds gOutputMutex for a whole line.
class OutputLineBuffer : public std::streambuf {
 public:
  explicit OutputLineBuffer(EngineSession* owner) : session(owner) {}

 protected:
  int_type overflow(int_type c) override;
  int sync() override { return 0; }

 private:
  EngineSession* session;
  std::string pendingLine;  // written since the last line feed
};

// Lock order: gOutputMutex before `mutex` (a writer queues its finished line
// while it holds gOutputMutex); nothing waits for the engine under `mutex`.
struct EngineSession {
  EngineSession();

  void pushOutputLine(std::string line);

  std::mutex mutex;  // both queues and both flags
  std::condition_variable inputAvailable;
  std::condition_variable outputAvailable;
  std::deque<std::string> inputLines;
  std::deque<std::string> outputLines;
  bool closed = false;  // no command accepted any more, reads end
  // Set by destroy before it closes: the loop drops the commands it holds
  // and stops at once whatever runs.
  std::atomic<bool> cut{false};
  bool finished = false;  // the UCI loop has ended
  EngineThread thread;
  InputLineBuffer inputBuffer{this};
  OutputLineBuffer outputBuffer{this};
  // Holds the single line "quit", built here so that closing the session
  // allocates nothing: close swaps it with inputLines.
  std::deque<std::string> quitQueue;
  // Calls of the app inside the library on this session; guarded by the
  // registry's lock, not by `mutex`.
  int callsInside = 0;
};

// What the app holds instead of the session's address: a number that is
// never 0 and never given out twice, so that a handle kept past destroy is
// refused rather than reaching freed memory or a later session that
// happens to sit at the same address.
using SessionHandle = std::uintptr_t;

// Makes the session reachable through a new handle, which it returns.
SessionHandle registerSession(EngineSession* session) noexcept;

// Makes the handle unknown, so that every later call with it is refused,
// and returns its session; null when the handle was not known.
EngineSession* unregisterSession(SessionHandle handle) noexcept;

// Blocks until no call holds the (unregistered) session any more.
void waitUntilNoCallInside(EngineSession* session) noexcept;

// One app call's hold on the session of a handle: while it exists, destroy
// does not free the session. Empty when the handle is not known (any more).
class SessionCall {
 public:
  explicit SessionCall(SessionHandle handle) noexcept;
  ~SessionCall();
  SessionCall(const SessionCall&) = delete;
  SessionCall& operator=(const SessionCall&) = delete;

  explicit operator bool() const { return session != nullptr; }
  EngineSession* operator->() const { return session; }

 private:
  EngineSession* session;
};

// True while a session exists; one per process.
extern std::atomic<bool> gSessionActive;

constexpr std::size_t kMaxSendLineLength = 65536;

// Body of the session thread.
void sessionThreadMain(EngineSession* session) noexcept;

// Once per process: attack tables, Zobrist keys, default weights, the
// reduction table.
void initEngineTablesOnce();

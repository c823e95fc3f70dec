// A thread with a stack size of its own choosing. Platforms differ widely in
// the default (Android gives a new thread about 1 MiB, glibc 8 MiB), and a
// search at its deepest ply must fit on every one, so every thread the engine
// starts asks for kEngineThreadStackBytes explicitly.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

// A search thread measured on x86-64 at -O3 needs about 50 KiB plus 3.2 KiB
// per ply (180 KiB at selective depth 42), some 460 KiB at kMaxPly; this is
// about nine times that, room for sanitizer and debug builds too.
constexpr std::size_t kEngineThreadStackBytes = std::size_t{4} << 20;

// The automatic thread count (a setting of 0) takes at most this many.
constexpr std::int32_t kAutoThreadLimit = 4;

// The most threads a setting may ask for (the Threads option's maximum).
constexpr std::int32_t kMaxThreads = 64;

// The processors this process may run on (its affinity mask where the
// platform has one, else the online processors), 0 when the count cannot be
// read.
std::int32_t usableProcessorCount();
// Threads for a setting: the setting when 1 or more, else
// min(processors, kAutoThreadLimit), and 1 when processors is unknown (0).
std::int32_t threadCountFor(std::int32_t setting, std::int32_t processors);

// Like std::thread: joinable until joined, moved-from objects are empty, and
// destroying or overwriting a joinable thread terminates the process. A
// thread that cannot be started throws std::system_error ("thread
// constructor failed"), a process limit's refusal only once it held for
// about a millisecond and no thread that ended in the last second still
// counts against the limit; an exception leaving the body terminates.
class EngineThread {
 public:
  EngineThread() noexcept = default;

  template <class F, class... Args>
  explicit EngineThread(F&& f, Args&&... args) {
    auto call = [fn = std::forward<F>(f), ... a = std::forward<Args>(args)]() mutable {
      std::invoke(std::move(fn), std::move(a)...);
    };
    start(std::make_unique<BodyOf<decltype(call)>>(std::move(call)), kEngineThreadStackBytes);
  }

  ~EngineThread();
  EngineThread(EngineThread&& other) noexcept;
  EngineThread& operator=(EngineThread&& other) noexcept;
  EngineThread(const EngineThread&) = delete;
  EngineThread& operator=(const EngineThread&) = delete;

  bool joinable() const noexcept { return running_; }
  // Throws std::system_error when the thread is not joinable or the join
  // fails.
  void join();
  // Lets the thread run on unjoined; it is not waited for. Throws
  // std::system_error when the thread is not joinable.
  void detach();

  struct Body {
    virtual ~Body() = default;
    virtual void run() = 0;
  };

  // Starts `body` on a thread with a stack of `stackBytes` (rounded up to what
  // the platform accepts).
  EngineThread(std::unique_ptr<Body> body, std::size_t stackBytes) { start(std::move(body), stackBytes); }

 private:
  template <class Fn>
  struct BodyOf final : Body {
    explicit BodyOf(Fn&& f) : fn(std::move(f)) {}
    void run() override { fn(); }
    Fn fn;
  };

  void start(std::unique_ptr<Body> body, std::size_t stackBytes);

  pthread_t handle_{};
  bool running_ = false;
};

// Told of the threads one piece of work runs on, from whichever of them
// gets there: true once all of them have started, false when one could not
// start or the first of them is about to end. A thread started in between
// takes only room the work does not need.
using ThreadsWatch = std::function<void(bool allRunning)>;

// Runs work(0) .. work(count - 1) at once: index 0 on the calling thread,
// each other index on an EngineThread of its own. An index whose thread
// cannot be started runs on the calling thread afterwards, so every index
// runs exactly once before this returns. `work` must not throw.
void runOnThreads(int count, const std::function<void(int)>& work, const ThreadsWatch& watch = {});

// Seams for tests, empty in the program. `mayStart` is asked before each
// start with the number of EngineThreads alive and refuses it by returning
// false, as a process limit would (std::system_error, EAGAIN); `ended` runs
// on a thread as it ends, after its body, with the number then alive. Set
// them only while no EngineThread runs.
struct ThreadSeams {
  std::function<bool(int alive)> mayStart;
  std::function<void(int alive)> ended;
};
void setThreadSeams(ThreadSeams seams);

#include "core/thread.h"

#include <limits.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

ThreadSeams gSeams;
constexpr int kStartRetries = 5;
constexpr std::chrono::microseconds kStartRetryPause{200};
constexpr std::chrono::microseconds kLongStartRetryPause{1000};
constexpr std::chrono::seconds kEndedThreadPatience{1};
// Counted from before the start until the body has ended.
std::atomic<int> gAlive{0};

// Threads whose bodies have ended, by kernel id. Each still counts against a
// process limit until the kernel has released it, which on a loaded or
// virtual machine can be milliseconds after its join returns.
class EndedThreads {
 public:
  void add(pid_t id) {
    const std::lock_guard lock(mutex_);
    slots_[next_] = {id, Clock::now()};
    next_ = (next_ + 1) % slots_.size();
  }

  // A new thread of ours with the id of one that ended is not that one.
  void forget(pid_t id) {
    const std::lock_guard lock(mutex_);
    for (Slot& slot : slots_)
      if (slot.id == id) slot.id = 0;
  }

  // Whether one that ended within `recent` is still in the kernel's table.
  bool anyStillCounted(Clock::duration recent) {
    const std::lock_guard lock(mutex_);
    const Clock::time_point since = Clock::now() - recent;
    bool any = false;
    for (Slot& slot : slots_) {
      if (slot.id == 0) continue;
      if (slot.ended >= since && ownTaskExists(slot.id))
        any = true;
      else
        slot.id = 0;
    }
    return any;
  }

 private:
  struct Slot {
    pid_t id = 0;
    Clock::time_point ended;
  };

  static bool ownTaskExists(pid_t id) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/task/%d", static_cast<int>(id));
    return ::access(path, F_OK) == 0;
  }

  std::mutex mutex_;
  std::array<Slot, kMaxThreads + 8> slots_{};  // the oldest give way
  std::size_t next_ = 0;
};

constinit EndedThreads gEnded;

// Owns the body until the new thread takes it over.
void* threadEntry(void* arg) noexcept {
  const pid_t self = ::gettid();
  gEnded.forget(self);
  {
    std::unique_ptr<EngineThread::Body> body(static_cast<EngineThread::Body*>(arg));
    body->run();
  }
  gEnded.add(self);
  const int alive = gAlive.fetch_sub(1) - 1;
  if (gSeams.ended) gSeams.ended(alive);
  return nullptr;
}

std::size_t acceptableStackSize(std::size_t bytes) {
  std::size_t minimum = PTHREAD_STACK_MIN;
  if (bytes < minimum) bytes = minimum;
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t p = page > 0 ? static_cast<std::size_t>(page) : 4096;
  return (bytes + p - 1) / p * p;
}

}  // namespace

void EngineThread::start(std::unique_ptr<Body> body, std::size_t stackBytes) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "thread constructor failed");
  rc = pthread_attr_setstacksize(&attr, acceptableStackSize(stackBytes));
  if (rc == 0 && gSeams.mayStart && !gSeams.mayStart(gAlive.load())) rc = EAGAIN;
  // A process limit's refusal is tried again for a millisecond, and then
  // for as long as a thread of ours that ended lately still counted against
  // it just before the refused try.
  for (int retry = 0; rc == 0; ++retry) {
    const bool brief = retry < kStartRetries;
    const bool endedHeldRoom = !brief && gEnded.anyStillCounted(kEndedThreadPatience);
    gAlive.fetch_add(1);
    rc = pthread_create(&handle_, &attr, threadEntry, body.get());
    if (rc == 0) break;
    gAlive.fetch_sub(1);
    if (rc != EAGAIN || (!brief && !endedHeldRoom)) break;
    std::this_thread::sleep_for(brief ? kStartRetryPause : kLongStartRetryPause);
    rc = 0;
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "thread constructor failed");
  body.release();  // the thread owns it now
  running_ = true;
}

EngineThread::~EngineThread() {
  if (running_) std::terminate();
}

EngineThread::EngineThread(EngineThread&& other) noexcept : handle_(other.handle_), running_(other.running_) {
  other.running_ = false;
}

EngineThread& EngineThread::operator=(EngineThread&& other) noexcept {
  if (running_) std::terminate();
  handle_ = other.handle_;
  running_ = other.running_;
  other.running_ = false;
  return *this;
}

void EngineThread::join() {
  if (!running_) throw std::system_error(std::make_error_code(std::errc::invalid_argument), "thread not joinable");
  if (pthread_equal(handle_, pthread_self()))
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur), "thread joins itself");
  const int rc = pthread_join(handle_, nullptr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "thread join failed");
  running_ = false;
}

void EngineThread::detach() {
  if (!running_) throw std::system_error(std::make_error_code(std::errc::invalid_argument), "thread not joinable");
  const int rc = pthread_detach(handle_);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "thread detach failed");
  running_ = false;
}

void runOnThreads(int count, const std::function<void(int)>& work, const ThreadsWatch& watch) {
  const auto oneEnds = [&watch] {
    if (watch) watch(false);
  };
  const auto helperWork = [&work, &oneEnds](int index) {
    work(index);
    oneEnds();
  };
  std::vector<EngineThread> helpers;
  int started = 1;
  try {
    helpers.reserve(static_cast<std::size_t>(count > 1 ? count - 1 : 0));
    for (; started < count; ++started) helpers.emplace_back(helperWork, started);
  } catch (const std::exception&) {
    // The indices left over run here.
  }
  if (watch) watch(started >= count);
  work(0);
  for (int i = started; i < count; ++i) work(i);
  oneEnds();
  for (EngineThread& t : helpers) t.join();
}

void setThreadSeams(ThreadSeams seams) { gSeams = std::move(seams); }

std::int32_t usableProcessorCount() {
#if defined(CPU_COUNT)
  // A process pinned to some cores (taskset, a container's or Android's
  // cpuset) runs its threads on those alone. A mask larger than cpu_set_t
  // fails here and falls back to the online count.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int n = CPU_COUNT(&allowed);
    if (n > 0) return n;
  }
#endif
#if defined(_SC_NPROCESSORS_ONLN)
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::int32_t>(std::min<long>(n, 1 << 20)) : 0;
#else
  return static_cast<std::int32_t>(std::min(std::thread::hardware_concurrency(), 1u << 20));
#endif
}

std::int32_t threadCountFor(std::int32_t setting, std::int32_t processors) {
  if (setting >= 1) return setting;
  if (processors <= 0) return 1;
  return std::min(processors, kAutoThreadLimit);
}

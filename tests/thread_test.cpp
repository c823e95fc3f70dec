#include "core/thread.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::size_t ownStackSize() {
  pthread_attr_t attr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

}  // namespace

// The platform default must not matter: every engine thread gets its size.
TEST(EngineThread, RunsItsBodyOnAStackOfTheRequestedSize) {
  std::size_t seen = 0;
  std::unique_ptr<int> moved = std::make_unique<int>(7);
  int got = 0;
  EngineThread t(
      [&seen, &got](std::unique_ptr<int> p) {
        seen = ownStackSize();
        got = *p;
      },
      std::move(moved));
  ASSERT_TRUE(t.joinable());
  t.join();
  EXPECT_FALSE(t.joinable());
  EXPECT_GE(seen, kEngineThreadStackBytes);
  EXPECT_EQ(got, 7);
}

TEST(EngineThread, MovesLikeStdThread) {
  std::atomic<int> runs{0};
  std::vector<EngineThread> pool;
  for (int i = 0; i < 8; ++i) pool.emplace_back([&runs] { ++runs; });  // reallocation moves them
  EngineThread empty;
  EXPECT_FALSE(empty.joinable());
  empty = std::move(pool.back());
  pool.pop_back();
  EXPECT_TRUE(empty.joinable());
  empty.join();
  for (EngineThread& t : pool) t.join();
  EXPECT_EQ(runs.load(), 8);
  EXPECT_THROW(empty.join(), std::system_error);
}

// Every index runs once, index 0 on the caller and the others beside it.
TEST(EngineThread, RunOnThreadsRunsEveryIndexOnce) {
  for (const int count : {1, 2, 5}) {
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
    std::vector<std::thread::id> where(static_cast<std::size_t>(count));
    runOnThreads(count, [&](int i) {
      ++runs[static_cast<std::size_t>(i)];
      where[static_cast<std::size_t>(i)] = std::this_thread::get_id();
    });
    for (int i = 0; i < count; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << count << " " << i;
    EXPECT_EQ(where[0], std::this_thread::get_id());
    for (int i = 1; i < count; ++i) EXPECT_NE(where[static_cast<std::size_t>(i)], where[0]) << i;
  }
}

namespace {

// Follows the traced `child`, stopped, and each thread it starts to the
// child's end, holding each of its ended threads for `hold` before releasing
// it; the child's wait status.
int followHoldingEndedThreads(pid_t child, std::chrono::milliseconds hold) {
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL);
  ::ptrace(PTRACE_CONT, child, nullptr, nullptr);
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WSTOPPED | __WALL | WNOWAIT) != 0) return -1;
    const pid_t who = info.si_pid;
    const bool stopped = info.si_code == CLD_TRAPPED || info.si_code == CLD_STOPPED;
    if (!stopped && who != child) std::this_thread::sleep_for(hold);
    int status = 0;
    if (::waitpid(who, &status, __WALL) != who) return -1;
    if (WIFSTOPPED(status)) {
      // Tracing's own stops pass no signal on.
      const int sig = WSTOPSIG(status);
      ::ptrace(PTRACE_CONT, who, nullptr, sig == SIGTRAP || sig == SIGSTOP ? 0 : sig);
    } else if (who == child) {
      return status;
    }
  }
}

// Starts many threads one after another, each as the last is joined, in a
// child running as a user of its own with room for one thread beside its
// own; with `traced`, this process traces the child and holds each of its
// threads that ends in the kernel's table for `hold` after its join has
// returned, as a loaded or virtual machine may. The child's exit code: 0
// when every start succeeded, 1 when one was refused, 2 when it could not
// be set up, 3 when it crashed.
int startAfterJoinsUnderALimit(int starts, bool traced, std::chrono::milliseconds hold = {}) {
  constexpr uid_t kUser = 61237;
  const pid_t child = ::fork();
  if (child == 0) {
    if (traced && (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || ::raise(SIGSTOP) != 0)) ::_exit(2);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(2);
    std::error_code ec;
    rlim_t own = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ++own;
    const struct rlimit limit = {own + 1, own + 1};
    if (ec || own == 0 || ::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(2);
    for (int i = 0; i < starts; ++i) {
      try {
        EngineThread t([] {});
        t.join();
      } catch (const std::system_error&) {
        ::_exit(1);
      }
    }
    ::_exit(0);
  }
  if (child < 0) return 2;
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return 2;
  if (traced && WIFSTOPPED(status)) status = followHoldingEndedThreads(child, hold);
  if (status == -1) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

}  // namespace

// A start right after a join finds the room the joined thread leaves,
// though the kernel frees it a moment after the join returns: many times,
// and where the kernel surely keeps it a while.
TEST(EngineThread, AStartRightAfterAJoinFindsTheRoomItLeft) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizer's own thread would take the room";
#endif
#endif
  if (::geteuid() != 0) GTEST_SKIP() << "only root may run a child as a user of its own";
  const int many = startAfterJoinsUnderALimit(20000, false);
  if (many == 2) GTEST_SKIP() << "the child could not run as a user of its own under a limit";
  EXPECT_EQ(many, 0) << "a start was refused";
  const int held = startAfterJoinsUnderALimit(10, true, std::chrono::milliseconds(20));
  if (held == 2) GTEST_SKIP() << "the child could not be traced";
  EXPECT_EQ(held, 0) << "a start was refused while a joined thread was held";
}

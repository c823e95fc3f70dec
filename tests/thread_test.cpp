#include "core/thread.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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

// Under a process limit with room for one thread beside the caller, a start
// right after a join finds the room the joined thread leaves, though the
// kernel frees it a moment after the join returns.
TEST(EngineThread, AStartRightAfterAJoinFindsTheRoomItLeft) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizer's own thread would take the room";
#endif
#endif
  if (::geteuid() != 0) GTEST_SKIP() << "only root may run a child as a user of its own";
  constexpr uid_t kUser = 61237;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(2);
    std::error_code ec;
    rlim_t own = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ++own;
    const struct rlimit limit = {own + 1, own + 1};
    if (ec || own == 0 || ::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(2);
    for (int i = 0; i < 20000; ++i) {
      try {
        EngineThread t([] {});
        t.join();
      } catch (const std::system_error&) {
        ::_exit(1);
      }
    }
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "the child could not run as a user of its own under a limit";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a start was refused";
}

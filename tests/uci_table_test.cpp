// A large table in the real program: once "readyok" has answered a resize
// or a new game, every page of the table is mapped, so a search pays for no
// first touch of them, and a search then stops at once.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "core/tt.h"
#include "uci_driver.h"

using namespace uci_test;

namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// What the process holds in memory, in KiB; -1 when it cannot be read.
long long residentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word)
    if (word == "VmRSS:") {
      long long kib = -1;
      status >> kib;
      return kib;
    }
  return -1;
}

constexpr long long kTableMb = 1024;

}  // namespace

TEST(UciTable, ALargeTableIsMappedBeforeReadyokAndAStopEndsItsSearchAtOnce) {
  // The engine caps a table at what this machine may hold.
  if (ttMaxBytes() < static_cast<std::uint64_t>(kTableMb) << 20) GTEST_SKIP() << "too little memory for a 1 GiB table";
  Session s;
  const long long atStart = residentKib(s.engine.pid());
  if (atStart < 0) GTEST_SKIP() << "cannot read VmRSS in /proc/" << s.engine.pid() << "/status";
  ASSERT_GT(atStart, 0);
  s.engine.ask("setoption name Threads value 1");
  s.engine.ask("setoption name Hash value " + std::to_string(kTableMb));
  // Not a page of it left to fault in.
  EXPECT_GE(residentKib(s.engine.pid()), kTableMb * 1024);
  // A new game clears the table in place, so its pages stay mapped.
  s.engine.ask("ucinewgame");
  EXPECT_GE(residentKib(s.engine.pid()), kTableMb * 1024);

  // A stop right after a new game ends the search at once.
  s.engine.ask("ucinewgame");
  s.engine.ask("position startpos moves e2e4");
  s.engine.send("go infinite");
  bool found = false;
  const Lines first = s.engine.readUntilPrefix("info depth ", &found);
  ASSERT_TRUE(found) << joined(first);
  const Clock::time_point sent = Clock::now();
  s.engine.send("stop");
  const Lines stopped = s.untilBestmove();
  const long long stopMs = msSince(sent);
  ASSERT_TRUE(startsWith(stopped.back(), "bestmove ")) << joined(stopped);
  EXPECT_LT(stopMs, 500) << joined(stopped);
}

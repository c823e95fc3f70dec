// A large table in the real program: once "readyok" has answered a resize
// or a new game, a timed search runs at full speed and stops at once, with
// no first touches of the table's pages left to pay for.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "uci_driver.h"

using namespace uci_test;

namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The node count of the last info line that has one.
long long lastNodes(const Lines& lines) {
  static const std::regex re(R"(.* nodes (\d+) .*)");
  long long nodes = -1;
  std::smatch m;
  for (const std::string& l : lines)
    if (std::regex_match(l, m, re)) nodes = std::stoll(m[1]);
  return nodes;
}

// The fewest nodes a healthy 300 ms search reaches here. A search that pays
// for first touches of the table reaches a few hundred; the sanitizers slow
// every node several times over, so under them the bar is lower.
constexpr long long kMinTimedNodes = kSanitizedBuild ? 1000 : 10000;

}  // namespace

TEST(UciTable, SearchesAfterALargeResizeAndANewGameRunAtFullSpeed) {
  Session s;
  s.engine.ask("setoption name Threads value 1");
  s.engine.ask("setoption name Hash value 1024");
  s.engine.ask("ucinewgame");
  s.engine.ask("position startpos");

  Clock::time_point sent = Clock::now();
  const Lines timed = s.go("go movetime 300");
  const long long timedMs = msSince(sent);
  ASSERT_TRUE(startsWith(timed.back(), "bestmove ")) << joined(timed);
  EXPECT_LT(timedMs, 1000) << joined(timed);
  EXPECT_GT(lastNodes(timed), kMinTimedNodes) << joined(timed);

  // A stop right after a new game ends the search at once.
  s.engine.ask("ucinewgame");
  s.engine.ask("position startpos moves e2e4");
  s.engine.send("go infinite");
  bool found = false;
  const Lines first = s.engine.readUntilPrefix("info depth ", &found);
  ASSERT_TRUE(found) << joined(first);
  sent = Clock::now();
  s.engine.send("stop");
  const Lines stopped = s.untilBestmove();
  const long long stopMs = msSince(sent);
  ASSERT_TRUE(startsWith(stopped.back(), "bestmove ")) << joined(stopped);
  EXPECT_LT(stopMs, 500) << joined(stopped);
}

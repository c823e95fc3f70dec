#include "core/bench.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "search_test_support.h"

namespace {

constexpr int kTestBenchDepth = 5;

// Runs this test binary again with one test selected and returns what it
// printed; empty when the binary cannot be started (e.g. under an emulator).
std::string runSelfWithFilter(const std::string& filter) {
  std::array<char, 4096> path{};
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  std::string command = "'";
  command.append(path.data(), static_cast<std::size_t>(n));
  command += "' --gtest_also_run_disabled_tests --gtest_filter=";
  command += filter;
  command += " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string output;
  std::array<char, 512> buffer{};
  while (fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) output += buffer.data();
  if (pclose(pipe) != 0) return {};
  return output;
}

std::string signatureLines(const std::string& output) {
  std::string lines;
  for (const std::string& line : linesStartingWith(output, "SIGNATURE ")) lines += line + "\n";
  return lines;
}

}  // namespace

TEST(Bench, DepthZeroSearchesNothing) {
  resetSearchState();
  EXPECT_EQ(runBench(0), 0u);
  EXPECT_EQ(runBench(-3), 0u);
}

TEST(Bench, FullStrengthWhateverTheHandicapAndRestoredAfterwards) {
  resetSearchState();
  const std::uint64_t fullStrength = runBench(kTestBenchDepth);
  EXPECT_GT(fullStrength, 0u);

  resetSearchState();
  const StrengthLimits handicap{3, 2000, 40, 50, 20};
  gStrengthLimits = handicap;
  for (int g = 0; g < kWeightGroupCount; ++g) gEvalWeights.knowledgePct[g] = 30 + g;
  const std::uint64_t handicapped = runBench(kTestBenchDepth);
  EXPECT_EQ(handicapped, fullStrength);
  EXPECT_EQ(gStrengthLimits.maxDepth, handicap.maxDepth);
  EXPECT_EQ(gStrengthLimits.nodeLimit, handicap.nodeLimit);
  EXPECT_EQ(gStrengthLimits.evalNoise, handicap.evalNoise);
  EXPECT_EQ(gStrengthLimits.moveNoise, handicap.moveNoise);
  EXPECT_EQ(gStrengthLimits.blunderPct, handicap.blunderPct);
  for (int g = 0; g < kWeightGroupCount; ++g) EXPECT_EQ(gEvalWeights.knowledgePct[g], 30 + g);
  resetSearchState();
}

// A stop request ends the bench without a count, before it starts or while
// it searches, and the strength limits are restored either way.
TEST(BenchThread, AStopRequestEndsItWithoutACount) {
  resetSearchState();
  std::atomic<bool> stop{false};
  EXPECT_EQ(runBenchUnlessStopped(kTestBenchDepth, stop), std::optional<std::uint64_t>(runBench(kTestBenchDepth)));

  const StrengthLimits handicap{3, 2000, 40, 50, 20};
  gStrengthLimits = handicap;
  stop.store(true);
  EXPECT_FALSE(runBenchUnlessStopped(kTestBenchDepth, stop).has_value());
  EXPECT_EQ(gStrengthLimits.nodeLimit, handicap.nodeLimit);

  stop.store(false);
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    requestSearchStop(&stop);
  });
  EXPECT_FALSE(runBenchUnlessStopped(kMaxDepth, stop).has_value());
  stopper.join();
  EXPECT_EQ(gStrengthLimits.nodeLimit, handicap.nodeLimit);
  resetSearchState();
}

// Printed by a child process for the test below.
TEST(Bench, DISABLED_PrintSignature) {
  resetSearchState();
  std::printf("SIGNATURE bench %llu\n", static_cast<unsigned long long>(runBench(kTestBenchDepth)));
  resetSearchState();
  const Position pos = positionFromFen("r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1");
  SearchLimits limits = depthLimits(64);
  limits.nodes = 30000;
  const CapturedSearch s = runTestSearch(pos, limits);
  std::string pv;
  for (const Move move : s.result.pv) {
    pv += ' ';
    pv += moveToUci(move);
  }
  std::printf("SIGNATURE search %llu %s %d %d%s\n", static_cast<unsigned long long>(s.result.nodes),
              moveToUci(s.result.bestMove).c_str(), s.result.score, s.result.depth, pv.c_str());
  for (const std::string& line : linesStartingWith(s.output, "info depth ")) {
    // Everything but the clock-dependent fields.
    const std::string head = line.substr(0, line.find(" nps "));
    const std::string tail = line.substr(line.find(" pv"));
    std::printf("SIGNATURE %s%s\n", head.c_str(), tail.c_str());
  }
}

TEST(Bench, SameCountsInTwoFreshProcesses) {
  const std::string first = signatureLines(runSelfWithFilter("Bench.DISABLED_PrintSignature"));
  if (first.empty()) GTEST_SKIP() << "cannot start a second test process here";
  const std::string second = signatureLines(runSelfWithFilter("Bench.DISABLED_PrintSignature"));
  EXPECT_NE(first.find("SIGNATURE bench "), std::string::npos);
  EXPECT_NE(first.find("SIGNATURE info depth "), std::string::npos);
  EXPECT_EQ(first, second);
}

// The bench total is the search's signature: every target must count the same
// nodes, so an unintended change to the search, or a platform difference in
// it, shows here. Update the figure together with any intended search change.
TEST(Bench, SignatureAtDepthFive) {
  resetSearchState();
  EXPECT_EQ(runBench(kTestBenchDepth), 29724u);
  resetSearchState();
}

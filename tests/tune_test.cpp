#include "tools/tune.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/eval.h"
#include "core/fileio.h"
#include "core/output.h"
#include "core/thread.h"
#include "core/weights.h"
#include "search_test_support.h"
#include "tools/texel.h"
#include "uci_driver.h"
#include "user_namespace.h"

namespace {

std::vector<int> shuffled(int n, std::uint32_t seed) {
  std::vector<int> items(static_cast<std::size_t>(n));
  std::iota(items.begin(), items.end(), 0);
  texelShuffle(items, seed);
  return items;
}

// Expected orders from an independent MT19937 and the same bit-mask draw.
TEST(TexelShuffle, ExactOrderForFixedSizes) {
  EXPECT_EQ(shuffled(10, kTexelShuffleSeed), (std::vector<int>{6, 3, 4, 0, 9, 8, 1, 5, 7, 2}));
  EXPECT_EQ(shuffled(17, 1), (std::vector<int>{5, 12, 14, 11, 13, 16, 3, 7, 8, 10, 2, 0, 6, 15, 4, 9, 1}));
  EXPECT_EQ(shuffled(2, kTexelShuffleSeed), (std::vector<int>{1, 0}));
  EXPECT_EQ(shuffled(1, kTexelShuffleSeed), (std::vector<int>{0}));
  EXPECT_TRUE(shuffled(0, kTexelShuffleSeed).empty());
}

TEST(TexelShuffle, UniformDrawStaysInRangeAndDrawsNothingForZero) {
  std::mt19937 rng(7);
  std::mt19937 twin(7);
  EXPECT_EQ(texelUniform(rng, 0), 0u);
  EXPECT_EQ(rng(), twin());
  for (const std::uint32_t bound : {1u, 2u, 5u, 1000u, 0x80000000u, 0xFFFFFFFFu})
    for (int i = 0; i < 200; ++i) EXPECT_LE(texelUniform(rng, bound), bound);
}

TEST(TexelSplit, ValidationCount) {
  struct Case {
    std::size_t n;
    std::int32_t percent;
    std::size_t expected;
  };
  const Case cases[] = {
      {0, 20, 0},    {4, 20, 0},   {5, 20, 1},  {100, 20, 20},      {99, 20, 19},
      {100, 50, 25}, {100, -5, 0}, {7, 100, 1}, {60000, 20, 12000}, {60000, 2147483647, 15000},
  };
  for (const Case& c : cases) EXPECT_EQ(validationCount(c.n, c.percent), c.expected) << c.n << " " << c.percent;
}

TEST(TexelError, ProbabilityCurveAndCutOffs) {
  EXPECT_DOUBLE_EQ(texelProbability(0, 100), 0.5);
  EXPECT_DOUBLE_EQ(texelProbability(100, 100), 1.0 / (1.0 + std::exp(-1.0)));
  EXPECT_GT(texelProbability(-4000, 100), 0.0);  // x = -40 is still on the curve
  EXPECT_EQ(texelProbability(-4001, 100), 0.0);
  EXPECT_EQ(texelProbability(4001, 100), 1.0);
  EXPECT_DOUBLE_EQ(texelProbability(-250, 150) + texelProbability(250, 150), 1.0);
}

std::vector<TrainingSample> samplesFromFens(const std::vector<std::pair<const char*, double>>& rows) {
  std::vector<TrainingSample> samples;
  for (const auto& [fen, result] : rows) samples.push_back({positionFromFen(fen), result});
  return samples;
}

// Positions a piece short for one side, labelled with that side's loss: a
// signal the material weights can only sharpen, in training and validation
// alike.
std::vector<TrainingSample> materialSamples() {
  // Black's back rank and pawn rank with one piece missing.
  const char* const shortRanks[][2] = {
      {"r1bqkbnr", "pppppppp"}, {"rnbqkb1r", "pppppppp"}, {"rn1qkbnr", "pppppppp"}, {"rnbqk1nr", "pppppppp"},
      {"1nbqkbnr", "pppppppp"}, {"rnbqkbn1", "pppppppp"}, {"rnb1kbnr", "pppppppp"}, {"rnbqkbnr", "ppp1pppp"},
  };
  const auto upper = [](std::string text) {
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
  };
  std::vector<TrainingSample> samples;
  for (const auto& ranks : shortRanks) {
    const std::string back = ranks[0];
    const std::string pawns = ranks[1];
    for (const char* tail : {" w - - 0 1", " b - - 0 1"}) {
      samples.push_back({positionFromFen(back + "/" + pawns + "/8/8/8/8/PPPPPPPP/RNBQKBNR" + tail), 1.0});
      samples.push_back({positionFromFen("rnbqkbnr/pppppppp/8/8/8/8/" + upper(pawns) + "/" + upper(back) + tail), 0.0});
    }
  }
  return samples;
}

TEST(TexelError, ScoresAreTakenFromWhitesView) {
  resetSearchState();
  // A position and its colour mirror with the result mirrored too: the
  // error is the same only when the Black-to-move score is negated.
  const auto white = samplesFromFens({{"r1bqkb1r/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq - 0 1", 0.9}});
  const auto black = samplesFromFens({{"rnb1k1nr/pppp1ppp/5q2/2b1p3/4P3/2N5/PPPP1PPP/R1BQKB1R b KQkq - 0 1", 0.1}});
  ASSERT_NE(evaluate(white[0].pos).total, 0);
  EXPECT_NEAR(texelError(white, 120, 1), texelError(black, 120, 1), 1e-12);
  EXPECT_EQ(texelError({}, 120, 1), 0.0);
}

// Many chunks of samples with uneven results: on any thread count the error
// is the plain loop's figure to the last bit, squares rounded one by one and
// added in sample order (no fused multiply-add, no reordered partial sums).
// Samples of random results over several chunks, the last one part full.
std::vector<TrainingSample> samplesOverChunks() {
  const std::vector<TrainingSample> base = materialSamples();
  std::vector<TrainingSample> samples;
  std::mt19937 rng(11);
  while (samples.size() < 5 * kErrorChunkSamples + 17) {
    TrainingSample sample = base[rng() % base.size()];
    sample.result = static_cast<double>(rng() % 1000) / 999.0;
    samples.push_back(sample);
  }
  return samples;
}

TEST(TexelError, SumIsThePlainInOrderLoopOnAnyThreadCount) {
  resetSearchState();
  const std::vector<TrainingSample> samples = samplesOverChunks();
  // Several K: any one of them rounds the same either way by chance.
  for (const double k : {60.0, 97.0, 137.0, 211.0, 293.0, 401.0, 587.0, 800.0}) {
    double sum = 0.0;
    for (const TrainingSample& sample : samples) {
      const std::int32_t total = evaluate(sample.pos).total;
      const double diff = texelProbability(sample.pos.sideToMove == White ? total : -total, k) - sample.result;
      const volatile double square = diff * diff;  // rounded before it is added
      sum += square;
    }
    const double expected = sum / static_cast<double>(samples.size());
    EXPECT_GT(expected, 0.0);
    for (const int threads : {1, 2, 3, 7, 64})
      EXPECT_EQ(texelError(samples, k, threads), expected) << "K " << k << ", threads " << threads;
  }
}

// A helper that a process limit refuses leaves its chunks to the calling
// thread: the same figure, and no helper left running as it returns.
TEST(TexelError, AHelperRefusedLeavesItsChunksToTheCaller) {
  resetSearchState();
  const std::vector<TrainingSample> samples = samplesOverChunks();
  const double expected = texelError(samples, 137.0, 1);
  for (const int room : {0, 1, 3}) {
    std::atomic<int> asked{0};
    setThreadSeams({[&asked, room](int) { return asked.fetch_add(1) < room; }, {}});
    const double error = texelError(samples, 137.0, 7);
    setThreadSeams({});
    EXPECT_EQ(error, expected) << "room for " << room << " helpers";
    EXPECT_EQ(asked.load(), room + 1) << "room for " << room << " helpers";
  }
}

TEST(TexelKFit, ScanFindsTheMinimumAndStopsAtTheCap) {
  struct Case {
    const char* name;
    std::function<double(double)> error;
    double expectedK;
    double expectedHighest;  // 0: not checked
  };
  const Case cases[] = {
      {"inside the coarse range", [](double k) { return (k - 347) * (k - 347); }, 347, 800},
      {"just below a coarse point", [](double k) { return std::abs(k - 795); }, 795, 820},
      {"far beyond the coarse range", [](double k) { return (k - 900) * (k - 900); }, 900, 920},
      {"falling for ever", [](double k) { return 1.0 / k; }, kTexelMaxK, kTexelMaxK},
      {"flat: the first coarse K stays", [](double) { return 0.25; }, 80, 800},
      {"below the coarse range", [](double k) { return std::abs(k - 61); }, 61, 800},
  };
  for (const Case& c : cases) {
    double lowest = 1e9;
    double highest = 0;
    const KFit fit = fitTexelK([&](double k) {
      lowest = std::min(lowest, k);
      highest = std::max(highest, k);
      return c.error(k);
    });
    EXPECT_EQ(fit.k, c.expectedK) << c.name;
    EXPECT_EQ(fit.error, c.error(c.expectedK)) << c.name;
    EXPECT_GT(lowest, 0) << c.name;
    if (c.expectedHighest > 0) {
      EXPECT_EQ(highest, c.expectedHighest) << c.name;
    }
  }
}

TEST(TexelPasses, WindowAndSteps) {
  struct Case {
    std::int32_t def, lo0, hi0, percent, lo, hi;
  };
  const Case cases[] = {
      {0, -40, 60, 20, -8, 8},         // Pst.RookRank7: the minimum window
      {1225, 0, 2000, 20, 980, 1470},  // Material.Queen.Mg
      {-12, -60, 20, 20, -20, -4},     // a negative default
      {256, 64, 4096, 20, 205, 307},
      {3, 0, 40, 20, 0, 11},         // clipped by the range
      {100, 0, 1600, -50, 92, 108},  // a negative percentage gives the minimum
      {1600, 0, 1600, 2147483647, 0, 1600},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tuningWindow(c.def, c.lo0, c.hi0, c.percent), std::make_pair(c.lo, c.hi)) << c.def << " " << c.percent;
  EXPECT_EQ(tuningStep(0), 8);
  EXPECT_EQ(tuningStep(1), 4);
  EXPECT_EQ(tuningStep(2), 2);
  EXPECT_EQ(tuningStep(3), 1);
  EXPECT_EQ(tuningStep(40), 1);
}

// A synthetic objective: squared distance of every value to its target.
struct QuadraticWalk {
  std::vector<std::int32_t> targets;
  std::vector<std::int32_t> current;
  std::vector<PassReport> reports;
  int trials = 0;

  double error() const {
    double e = 0;
    for (std::size_t i = 0; i < current.size(); ++i) {
      const double d = current[i] - targets[i];
      e += d * d;
    }
    return e;
  }
  double run(std::vector<std::int32_t>& values, const std::vector<TuneParam>& params, int passes) {
    current = values;
    const TuningHooks hooks{[this](int i, std::int32_t v) { current[static_cast<std::size_t>(i)] = v; },
                            [this] {
                              ++trials;
                              return error();
                            },
                            [this](const PassReport& r) { reports.push_back(r); }};
    return runTuningPasses(values, params, passes, 20, error(), hooks);
  }
};

TEST(TexelPasses, WalkKeepsOnlyStrictImprovementsInsideTheWindow) {
  const std::vector<TuneParam> params = {
      {100, 0, 1600},  // window 80..120, target far above
      {0, -40, 60},    // window -8..8, target far above
      {0, 0, 40},      // window 0..8, target below: cannot move
      {50, 0, 100},    // already at its target
      {20, 0, 100},    // target 13
  };
  QuadraticWalk walk{{500, 100, -50, 50, 13}, {}, {}, 0};
  std::vector<std::int32_t> values = {100, 0, 0, 50, 20};
  const double e = walk.run(values, params, 5);
  // 100 -> +8 +4 +2 +1 +1; 0 -> 8 and no further; 20 -> 12 -> (16 worse, 8 worse) -> 14 worse, 10 worse -> 13.
  EXPECT_EQ(values, (std::vector<std::int32_t>{116, 8, 0, 50, 13}));
  EXPECT_EQ(walk.current, values);  // every rejected trial was put back
  EXPECT_EQ(e, walk.error());
  ASSERT_EQ(walk.reports.size(), 5u);
  const int expectedSteps[] = {8, 4, 2, 1, 1};
  const int expectedChanges[] = {3, 1, 1, 2, 1};
  for (int p = 0; p < 5; ++p) {
    EXPECT_EQ(walk.reports[static_cast<std::size_t>(p)].pass, p + 1);
    EXPECT_EQ(walk.reports[static_cast<std::size_t>(p)].step, expectedSteps[p]);
    EXPECT_EQ(walk.reports[static_cast<std::size_t>(p)].changes, expectedChanges[p]) << "pass " << p + 1;
  }
  EXPECT_EQ(walk.reports.back().error, e);
}

TEST(TexelPasses, QuietPassFromTheFourthOnEndsTheWalk) {
  const std::vector<TuneParam> params = {{100, 0, 1600}};
  {
    // 100 -> 108 -> 112 -> 114, then step 1 finds nothing at the target.
    QuadraticWalk walk{{114}, {}, {}, 0};
    std::vector<std::int32_t> values = {100};
    walk.run(values, params, 50);
    EXPECT_EQ(values[0], 114);
    EXPECT_EQ(walk.reports.size(), 4u);
  }
  {
    // Quiet early passes do not end the walk; three passes never use step 1.
    QuadraticWalk walk{{101}, {}, {}, 0};
    std::vector<std::int32_t> values = {100};
    walk.run(values, params, 3);
    EXPECT_EQ(values[0], 100);
    ASSERT_EQ(walk.reports.size(), 3u);
    EXPECT_EQ(walk.reports.back().step, 2);
  }
  {
    QuadraticWalk walk{{0}, {}, {}, 0};
    std::vector<std::int32_t> values = {100};
    EXPECT_EQ(walk.run(values, params, 0), 100.0 * 100.0);
    EXPECT_TRUE(walk.reports.empty());
    EXPECT_EQ(walk.trials, 0);
  }
}

TEST(TexelPasses, ChangesLargestFirst) {
  const std::vector<ParamChange> changes = collectChanges({1, 2, 3, 4, 5, 6}, {1, 7, 0, 4, 10, 1});
  ASSERT_EQ(changes.size(), 4u);
  const std::int32_t expected[4][2] = {{1, 5}, {4, 5}, {5, -5}, {2, -3}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(changes[i].index, expected[i][0]);
    EXPECT_EQ(changes[i].delta, expected[i][1]);
  }
}

// Runs a tuner call with standard output captured.
template <typename Fn>
int captured(std::string& output, Fn&& fn) {
  std::ostringstream capture;
  std::streambuf* saved = std::cout.rdbuf(capture.rdbuf());
  std::ostream* savedSink = gOutputStream;
  gOutputStream = &std::cout;
  const int code = fn();
  gOutputStream = savedSink;
  std::cout.rdbuf(saved);
  output = capture.str();
  return code;
}

bool weightsAreDefaults() {
  for (int i = 0; i < kWeightCount; ++i)
    if (gWeightValues[static_cast<std::size_t>(i)] != kWeightDefs[i].defaultValue) return false;
  return true;
}

TuneSettings quickSettings(const std::string& outFile) {
  TuneSettings settings;
  settings.passes = 1;
  settings.outFile = outFile;
  return settings;
}

std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()) + ".txt")).string();
}

TEST(TexelTuner, NoGamesMeansNoPositions) {
  resetSearchState();
  TuneSettings settings;
  settings.games = 0;
  std::string output;
  EXPECT_EQ(captured(output, [&] { return runTexelTuning(settings); }), 2);
  const std::string rule(65, '=');
  EXPECT_EQ(output, rule +
                        "\n Tobrak Texel tuning\n   self play games : 0 at depth 6\n"
                        "   parameters      : 95\n   output          : data/weights_tuned.txt\n" +
                        rule +
                        "\n  collected 0 positions (0 white wins, 0 black wins, 0 draws)\n"
                        "tune: no positions collected\n");
  EXPECT_TRUE(weightsAreDefaults());
}

TEST(TexelTuner, AcceptedTuningIsWrittenAndLoadsBack) {
  resetSearchState();
  const std::string path = tempPath("tobrak-tuned");
  std::string output;
  ASSERT_EQ(captured(output, [&] { return tuneOnSamples(materialSamples(), quickSettings(path)); }), 0) << output;
  EXPECT_NE(output.find(" split: 26 train / 6 validation\n"), std::string::npos) << output;
  EXPECT_NE(output.find(" pass 1 (step 8): error "), std::string::npos) << output;
  EXPECT_NE(output.find(" biggest changes:\n   "), std::string::npos) << output;
  EXPECT_NE(output.find("\n ACCEPTED, tuned weights written to " + path +
                        "\n use them with: setoption name "
                        "WeightsFile value " +
                        path + "\n"),
            std::string::npos)
      << output;
  EXPECT_FALSE(weightsAreDefaults());  // the tuned weights stay in force

  const std::vector<std::int32_t> tuned = gWeightValues;
  resetWeights();
  std::string message;
  ASSERT_TRUE(loadWeightsFile(path, &message)) << message;
  EXPECT_EQ(gWeightValues, tuned);
  std::filesystem::remove(path);
  resetWeights();
}

TEST(TexelTuner, WriteFailureKeepsTheTunedWeights) {
  for (const std::string& path : {std::string("/dev/full"), tempPath("tobrak-no-dir") + "/tuned.txt"}) {
    resetSearchState();
    std::string output;
    EXPECT_EQ(captured(output, [&] { return tuneOnSamples(materialSamples(), quickSettings(path)); }), 3) << path;
    EXPECT_NE(output.find("tune: cannot write " + path + " (cannot write '" + path + "')\n"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("ACCEPTED"), std::string::npos) << output;
    EXPECT_FALSE(weightsAreDefaults()) << path;
  }
  resetWeights();
}

TEST(TexelTuner, WriteFailingPartWayKeepsTheOldFile) {
  uci_test::TempDir dir;
  const std::string path = dir.write("w.txt", "Misc.Contempt = 7\n");
  const int code = uci_test::runWithFileSizeLimit(1024, [&] {
    resetSearchState();
    std::string output;
    return captured(output, [&] { return tuneOnSamples(materialSamples(), quickSettings(path)); }) == 3;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(uci_test::readFileBytes(path), "Misc.Contempt = 7\n");
  EXPECT_EQ(uci_test::directoryNames(dir.path()), std::vector<std::string>{"w.txt"});
}

// A file the user may write in a shared sticky folder, owned by another user
// (who alone, with the folder's owner, may rename over it): it is written.
TEST(TexelTuner, AStickyFolderTakesTheTunedFileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give files to other users";
  uci_test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  const std::string path = dir.write("w.txt", "Misc.Contempt = 7\n");
  ASSERT_TRUE(uci_test::shareFile(path, uci_test::kOtherUid));
  const int code = uci_test::runUnprivileged(dir.path(), 0, [&] {
    resetSearchState();
    std::string output;
    return captured(output, [&] { return tuneOnSamples(materialSamples(), quickSettings(path)); }) == 0 &&
           output.find("\n ACCEPTED, tuned weights written to " + path + "\n") != std::string::npos;
  });
  if (code == uci_test::kNoUnprivilegedUser) GTEST_SKIP() << "no unprivileged user reaches " << dir.path();
  EXPECT_EQ(code, 0);
  const std::optional<std::string> written = uci_test::readFileBytes(path);
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(written->starts_with("# Tobrak weights file - generated 95 parameters\n")) << *written;
  EXPECT_EQ(uci_test::directoryNames(dir.path()), std::vector<std::string>{"w.txt"});
}

// The tuned file of another account in its shared folder the user may not
// list (mode 1333), tuned in a user namespace without a map (unshare -U),
// where the user and the other account both show as the overflow id: the
// rename is tried in doubt, with its room in place reserved first. On a file
// system that reserves no room only an old file at least as long as the new
// one gives that room; a shorter one is kept as it was.
TEST(TexelTuner, AnUnlistableStickyFolderThatReservesNoRoomKeepsAShortOldFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give files to other users";
  uci_test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (const std::size_t padding : {std::size_t{0}, std::size_t{20000}}) {
    const std::string old = "Misc.Contempt = 7\n" + std::string(padding, '#');
    const std::string path = dir.write(std::to_string(padding) + "/w.txt", old);
    const std::string folder = std::filesystem::path(path).parent_path().string();
    ASSERT_TRUE(uci_test::shareFile(path, uci_test::kOtherUid));
    ASSERT_EQ(::chown(folder.c_str(), uci_test::kOtherUid, uci_test::kOtherUid), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 01333), 0);
    const bool fits = padding > 0;
    const int code = uci_test::runInUserNamespace("", "", [&] {
      setFileSeams({.refuseReservation = true});
      resetSearchState();
      std::string output;
      return captured(output, [&] { return tuneOnSamples(materialSamples(), quickSettings(path)); }) == (fits ? 0 : 3);
    });
    if (code == uci_test::kNoUserNamespace) GTEST_SKIP() << "no user namespace can be made here";
    EXPECT_EQ(code, 0) << padding;
    const std::optional<std::string> written = uci_test::readFileBytes(path);
    ASSERT_TRUE(written.has_value());
    if (fits)
      EXPECT_TRUE(written->starts_with("# Tobrak weights file - generated 95 parameters\n")) << *written;
    else
      EXPECT_EQ(*written, old);
    EXPECT_EQ(uci_test::directoryNames(folder), std::vector<std::string>{"w.txt"}) << padding;
  }
}

TEST(TexelTuner, TooFewSamplesAreAlwaysRejected) {
  resetSearchState();
  std::vector<TrainingSample> samples = materialSamples();
  samples.resize(4);  // no validation sample: 0 before and after
  const std::string path = tempPath("tobrak-rejected");
  std::string output;
  EXPECT_EQ(captured(output, [&] { return tuneOnSamples(samples, quickSettings(path)); }), 4);
  EXPECT_NE(output.find(" split: 4 train / 0 validation\n"), std::string::npos) << output;
  EXPECT_NE(output.find(" validation : 0.000000 -> 0.000000\n"), std::string::npos) << output;
  EXPECT_NE(output.find("\n REJECTED: the tuning did not improve the validation "
                        "set, keeping the\n compiled defaults (a tuning that only helps the training set is "
                        "overfitting)\n"),
            std::string::npos)
      << output;
  EXPECT_TRUE(weightsAreDefaults());
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace

namespace {

TEST(TexelSelfPlay, GameEndsAndSamples) {
  struct Case {
    const char* fen;
    double result;
    std::size_t taken;
  };
  const Case cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1.0, 1},  // mate for White at once
      {"r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", 0.0, 1},  // mate for Black at once
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0.5, 0},     // stalemate: no sample, no search
      {"8/8/8/3k4/8/8/8/R3K3 w - - 97 80", 0.5, 1},   // fifty moves reached before the ply-3 sample
      {"8/8/8/3k4/8/8/8/R3K3 w - - 100 80", 0.5, 0},  // already reached
  };
  for (const Case& c : cases) {
    resetSearchState();
    const Position start = positionFromFen(c.fen);
    std::vector<Position> taken;
    const double result = playOutTrainingGame(start, {start.key}, 2, taken);
    EXPECT_EQ(result, c.result) << c.fen;
    EXPECT_EQ(taken.size(), c.taken) << c.fen;
    if (!taken.empty()) {
      EXPECT_EQ(taken[0].key, start.key) << c.fen;
    }
  }
  // A mate on the last allowed ply decides the game; it is no draw.
  resetSearchState();
  const Position mateInOne = positionFromFen("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
  std::vector<Position> lastPly;
  EXPECT_EQ(playOutTrainingGame(mateInOne, {mateInOne.key}, 2, lastPly, 1), 1.0);
  // In check at ply 0: the game goes on, but without its start position.
  resetSearchState();
  const Position checked = positionFromFen("6k1/5ppp/8/8/8/8/6PP/r5K1 w - - 0 1");
  std::vector<Position> taken;
  playOutTrainingGame(checked, {checked.key}, 1, taken);
  for (const Position& pos : taken) EXPECT_NE(pos.key, checked.key);
}

// Reads the "  game i/n: r, k positions, t total" lines of a run.
struct GameLine {
  std::string result;
  std::size_t positions;
  std::size_t total;
};

std::vector<GameLine> gameLines(const std::string& output, int games) {
  std::vector<GameLine> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    const std::string prefix = "  game " + std::to_string(lines.size() + 1) + "/" + std::to_string(games) + ": ";
    if (line.rfind(prefix, 0) != 0) continue;
    std::istringstream rest(line.substr(prefix.size()));
    GameLine g;
    std::string word;
    rest >> g.result >> g.positions >> word >> g.total;
    if (!g.result.empty() && g.result.back() == ',') g.result.pop_back();
    lines.push_back(g);
  }
  return lines;
}

// A tiny real run on one search thread (so that its games repeat): the
// sample cap holds across games and the written file loads back.
TEST(TexelTuner, ShortRealRunWritesALoadableFile) {
  resetSearchState();
  TuneSettings settings = quickSettings(tempPath("tobrak-real"));
  settings.games = 3;
  settings.depth = 1;
  settings.maxPositions = 50;
  std::string output;
  ASSERT_EQ(captured(output, [&] { return runTexelTuning(settings); }), 0) << output;

  const std::vector<GameLine> lines = gameLines(output, settings.games);
  ASSERT_EQ(lines.size(), 3u) << output;
  std::size_t sum = 0;
  int white = 0, black = 0, draws = 0;
  for (const GameLine& g : lines) {
    sum += g.positions;
    EXPECT_EQ(g.total, std::min<std::size_t>(sum, 50)) << output;
    white += g.result == "1-0";
    black += g.result == "0-1";
    draws += g.result == "1/2";
  }
  ASSERT_GT(sum, 50u) << "the cap is not reached: " << output;
  EXPECT_NE(output.find("  collected 50 positions (" + std::to_string(white) + " white wins, " + std::to_string(black) +
                        " black wins, " + std::to_string(draws) +
                        " draws)\n split: 40 "
                        "train / 10 validation\n K = "),
            std::string::npos)
      << output;
  EXPECT_EQ(white + black + draws, 3);

  const std::vector<std::int32_t> tuned = gWeightValues;
  resetWeights();
  std::string message;
  ASSERT_TRUE(loadWeightsFile(settings.outFile, &message)) << message;
  EXPECT_EQ(gWeightValues, tuned);
  std::filesystem::remove(settings.outFile);
  resetWeights();
}

}  // namespace

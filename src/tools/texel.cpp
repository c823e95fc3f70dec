/*
 * Provides the numeric steps of Texel tuning, which a caller chains: split the samples, fit K,
 * then walk the weights against the error. The error turns each static evaluation into an expected
 * result through the logistic curve and averages the squared distance to the game's result.
 * fitTexelK and runTuningPasses reach the error only through callbacks, so they can run on any
 * error function. The evaluation reads the weights in force, so these must not change while an
 * error is being computed.
 */
#include "tools/texel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "core/eval.h"
#include "core/search.h"
#include "core/thread.h"

namespace {

constexpr int kCoarseKFirst = 80;
constexpr int kCoarseKLast = 800;
constexpr int kCoarseKStep = 20;
constexpr int kFineKReach = 20;
// Percentages give nothing for small weights: 20 percent of a default of 0 is 0, and without this
// minimum such a weight could not move at all.
constexpr std::int32_t kMinWindow = 8;

// Squared error of one sample: the evaluation from White's view against
// the game's result.
double sampleSquare(const TrainingSample& sample, double k) {
  const Position& pos = sample.pos;
  const std::int32_t total = evaluate(pos).total;
  // The total counts for the side to move: 50 with Black to move becomes -50 for White, the view
  // in which the result is stored.
  const double score = pos.sideToMove == White ? total : -total;
  const double diff = texelProbability(score, k) - sample.result;
  return diff * diff;
}

}  // namespace

// Redrawing keeps the values equally likely, where a remainder would favour the low ones. For
// bound 5 the width is 3 and the mask 7, so 6 and 7 are drawn again. More than half of the masked
// values always fit, so the loop is short.
std::uint32_t texelUniform(std::mt19937& rng, std::uint32_t bound) {
  if (bound == 0) return 0;
  const int width = std::bit_width(bound);
  // Shifting a 32-bit one by 32 would be undefined, hence the separate full mask.
  const std::uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << width) - 1u;
  for (;;) {
    const std::uint32_t value = static_cast<std::uint32_t>(rng()) & mask;
    if (value <= bound) return value;
  }
}

// With n = 1000, 20 percent gives 200, while 50 percent gives 500 and is cut to 250. Both
// divisions round down, so fewer than four samples leave the validation list empty.
std::size_t validationCount(std::size_t n, std::int32_t validationPercent) {
  const std::uint64_t percent = validationPercent < 0 ? 0u : static_cast<std::uint64_t>(validationPercent);
  const std::uint64_t byPercent = static_cast<std::uint64_t>(n) * percent / 100u;
  return static_cast<std::size_t>(std::min<std::uint64_t>(byPercent, n / 4));
}

double texelProbability(double score, double k) {
  const double x = score / k;
  // Beyond 40 the exponential is too small to change 1.0 in a double; on the negative side the cut
  // also keeps exp from overflowing. k must not be 0.
  if (x > 40.0) return 1.0;
  if (x < -40.0) return 0.0;
  return 1.0 / (1.0 + std::exp(-x));
}

int texelErrorThreads(std::size_t samples) {
  // Rounds up, so 257 samples make two chunks. An empty list makes none, and the clamp below still
  // returns one thread.
  const std::size_t chunks = (samples + kErrorChunkSamples - 1) / kErrorChunkSamples;
  const int processors = std::clamp(usableProcessorCount(), 1, kMaxThreads);
  return static_cast<int>(std::clamp<std::size_t>(chunks, 1, static_cast<std::size_t>(processors)));
}

double texelError(const std::vector<TrainingSample>& samples, double k, int threads) {
  const std::size_t n = samples.size();
  if (n == 0) return 0.0;
  const std::size_t chunks = (n + kErrorChunkSamples - 1) / kErrorChunkSamples;
  // n is above 0 here, so chunks is at least 1 and the clamp's bounds are in order.
  const std::size_t workers = std::clamp<std::size_t>(threads < 1 ? 1 : static_cast<std::size_t>(threads), 1, chunks);
  double sum = 0.0;
  if (workers == 1) {
    for (const TrainingSample& sample : samples) sum += sampleSquare(sample, k);
    return sum / static_cast<double>(n);
  }
  // The threads only fill in the squares; the sum runs in sample order on
  // this thread, so the figure is the one-thread loop's to the last bit.
  // The weights are only read here: they change between error runs, on the
  // calling thread, before the workers start.
  std::vector<double> squares(n);
  // Worker t takes chunks t, t + stride and so on: of three workers, number 1 takes 1, 4, 7. No
  // element of squares has two writers, so no lock is needed. The last chunk is cut at n.
  const auto squareChunks = [&](std::size_t first, std::size_t stride) {
    for (std::size_t c = first; c < chunks; c += stride) {
      const std::size_t end = std::min(n, (c + 1) * kErrorChunkSamples);
      for (std::size_t i = c * kErrorChunkSamples; i < end; ++i) squares[i] = sampleSquare(samples[i], k);
    }
  };
  // A helper a process limit refuses leaves its chunks to this thread.
  runOnThreads(static_cast<int>(workers), [&](int t) { squareChunks(static_cast<std::size_t>(t), workers); });
  for (const double square : squares) sum += square;
  return sum / static_cast<double>(n);
}

KFit fitTexelK(const std::function<double(double)>& errorAt) {
  // The start error is far above a mean of squares between 0 and 1, so the first coarse K replaces
  // it.
  KFit best{0.0, 1e30};
  for (int k = kCoarseKFirst; k <= kCoarseKLast; k += kCoarseKStep) {
    const double error = errorAt(k);
    if (error < best.error) best = {static_cast<double>(k), error};
  }
  const int coarse = static_cast<int>(best.k);
  int last = std::min(coarse + kFineKReach, kTexelMaxK);
  for (int i = coarse - kFineKReach; i <= last; ++i) {
    if (i <= 0) continue;
    const double error = errorAt(i);
    if (error < best.error) {
      best = {static_cast<double>(i), error};
      // Each gain pushes the end out: with a coarse best of 200 the scan ends at 220, but a gain
      // at 215 moves the end to 235. The max keeps a gain at 185 from pulling it back to 205.
      last = std::min(std::max(last, i + kFineKReach), kTexelMaxK);
    }
  }
  return best;
}

std::pair<std::int32_t, std::int32_t> tuningWindow(std::int32_t defaultValue, std::int32_t minValue,
                                                   std::int32_t maxValue, std::int32_t rangePercent) {
  // Computed in 64 bits, so neither the magnitude of the lowest int32 nor the percentage product
  // overflows. At 20 percent, a default of 100 gives 80 to 120; a default of 10 gives a reach of
  // 2, raised to 8, so 2 to 18.
  const std::int64_t magnitude = std::llabs(std::int64_t{defaultValue});
  std::int64_t r = std::int64_t{rangePercent} * magnitude / 100;
  if (r < kMinWindow) r = kMinWindow;
  const std::int64_t lo = std::max<std::int64_t>(defaultValue - r, minValue);
  const std::int64_t hi = std::min<std::int64_t>(defaultValue + r, maxValue);
  return {static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi)};
}

std::int32_t tuningStep(int pass) {
  static constexpr std::int32_t kSteps[3] = {8, 4, 2};
  return pass >= 0 && pass < 3 ? kSteps[pass] : 1;
}

// On entry, error must be the error of values, and values must already be in force through the
// hooks; otherwise the first comparisons are against the wrong figure.
double runTuningPasses(std::vector<std::int32_t>& values, const std::vector<TuneParam>& params, int passes,
                       std::int32_t rangePercent, double error, const TuningHooks& hooks) {
  const std::size_t count = std::min(values.size(), params.size());
  for (int p = 0; p < passes; ++p) {
    const std::int32_t step = tuningStep(p);
    int changes = 0;
    for (std::size_t j = 0; j < count; ++j) {
      const TuneParam& param = params[j];
      // The window hangs on the default, not on the current value, so repeated passes cannot carry
      // a weight further and further away.
      const auto [lo, hi] = tuningWindow(param.defaultValue, param.minValue, param.maxValue, rangePercent);
      const int index = static_cast<int>(j);
      const std::int64_t v = values[j];
      // Both trials start from the value before this weight's turn, and a gain ends the turn, so a
      // weight moves by at most one step per pass.
      for (const std::int64_t trial : {v + step, v - step}) {
        if (trial < lo || trial > hi) continue;
        const auto value = static_cast<std::int32_t>(trial);
        hooks.setValue(index, value);
        const double trialError = hooks.error();
        if (trialError < error) {
          error = trialError;
          values[j] = value;
          ++changes;
          break;
        }
        // Put back before the next trial, so that each measurement differs from the accepted
        // values in one weight only.
        hooks.setValue(index, static_cast<std::int32_t>(v));
      }
    }
    if (hooks.passDone) hooks.passDone(PassReport{p + 1, step, error, changes});
    // Index 3 is the first pass with step 1. An earlier pass without a change proves little, since
    // a finer step may still gain.
    if (p >= 3 && changes == 0) break;
  }
  return error;
}

std::vector<ParamChange> collectChanges(const std::vector<std::int32_t>& before,
                                        const std::vector<std::int32_t>& after) {
  std::vector<ParamChange> changes;
  const std::size_t count = std::min(before.size(), after.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t delta = std::int64_t{after[i]} - before[i];
    if (delta != 0) changes.push_back({static_cast<std::int32_t>(i), static_cast<std::int32_t>(delta)});
  }
  // Deltas of +5, -7 and -5 at indices 2, 4 and 6 come out as -7, +5, -5: the sign is ignored, and
  // the stable sort keeps index 2 before 6.
  std::stable_sort(changes.begin(), changes.end(), [](const ParamChange& a, const ParamChange& b) {
    return std::llabs(std::int64_t{a.delta}) > std::llabs(std::int64_t{b.delta});
  });
  return changes;
}

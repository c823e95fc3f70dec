// The pure steps of Texel tuning: the seeded shuffle, the validation split,
// the error of a sample list, the fit of the scaling constant K and the
// weight walk. Kept apart from the self-play and the reporting so that each
// step can be checked on a fixed sample set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "core/board.h"

constexpr std::uint32_t kTexelShuffleSeed = 20261030u;

// A position from a self-play game with that game's result from White's
// view: 1 White won, 0.5 draw, 0 Black won.
struct TrainingSample {
  Position pos;
  double result;
};

struct ParamChange {
  std::int32_t index;  // registry index of the weight
  std::int32_t delta;  // tuned value minus the value before tuning
};

// Uniform in 0..bound: the lowest bits of successive generator outputs,
// as many as bound needs, redrawn while above bound. Draws nothing for 0.
std::uint32_t texelUniform(std::mt19937& rng, std::uint32_t bound);

// Fisher-Yates with texelUniform: the exact procedure, not a library
// distribution, so a sample list splits the same way on every platform.
template <typename T>
void texelShuffle(std::vector<T>& items, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::size_t n = items.size();
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const std::uint32_t j = texelUniform(rng, static_cast<std::uint32_t>(n - 1 - k));
    if (j != 0) std::swap(items[k], items[k + j]);
  }
}

// Size of the validation list: the percentage of n (a negative one counts
// as 0), but never more than a quarter.
std::size_t validationCount(std::size_t n, std::int32_t validationPercent);

// Expected result for a White-view score s: the logistic curve of s / k,
// cut to 0 or 1 beyond |s / k| > 40.
double texelProbability(double score, double k);

// Samples per share of work when several threads evaluate. Whatever the
// thread count, the squares are added in sample order on the calling thread,
// so the figure is the same as a plain one-thread loop's.
constexpr std::size_t kErrorChunkSamples = 256;

// Mean squared difference between texelProbability of each sample's static
// evaluation (White's view) and its result; 0 for an empty list. Reads the
// weights in force; threads <= 1 sums on the calling thread.
double texelError(const std::vector<TrainingSample>& samples, double k, int threads);

// Threads worth using for the error of `samples` samples: the online
// processors, no more than there are chunks.
int texelErrorThreads(std::size_t samples);

struct KFit {
  double k;
  double error;
};

// The fine K scan goes on while it improves, but never beyond this K (an
// error that keeps falling as K grows, as with only draws, would not end it).
constexpr int kTexelMaxK = 1000;

// Coarse scan K = 80, 100, ..., 800, then whole numbers from 20 below the
// coarse best up to 20 beyond the best so far (at least 20 beyond the coarse
// best, at most kTexelMaxK). Only a strictly lower error moves the best.
KFit fitTexelK(const std::function<double(double)>& errorAt);

// The walk window of a weight: default +- rangePercent of |default|, at least
// +- 8, clipped to the weight's range.
std::pair<std::int32_t, std::int32_t> tuningWindow(std::int32_t defaultValue, std::int32_t minValue,
                                                   std::int32_t maxValue, std::int32_t rangePercent);

// Step of pass p (from 0): 8, 4, 2, then 1.
std::int32_t tuningStep(int pass);

struct TuneParam {
  std::int32_t defaultValue;
  std::int32_t minValue;
  std::int32_t maxValue;
};

struct PassReport {
  int pass;  // from 1
  std::int32_t step;
  double error;
  int changes;
};

// What the walk changes and measures: setValue puts a value in force,
// error measures the training list with the values in force.
struct TuningHooks {
  std::function<void(int index, std::int32_t value)> setValue;
  std::function<double()> error;
  std::function<void(const PassReport&)> passDone;  // may be empty
};

// The passes: each weight in turn tries value + step, then value - step,
// inside its window, keeping a change only when the error falls strictly.
// From the fourth pass on, a pass without a change ends the walk. values
// holds the values in force and is updated; returns the final error.
double runTuningPasses(std::vector<std::int32_t>& values, const std::vector<TuneParam>& params, int passes,
                       std::int32_t rangePercent, double error, const TuningHooks& hooks);

// The weights that differ, largest |delta| first (ties in index order).
std::vector<ParamChange> collectChanges(const std::vector<std::int32_t>& before,
                                        const std::vector<std::int32_t>& after);

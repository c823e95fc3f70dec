// Texel tuning of the evaluation weights from fixed-depth self-play.
#pragma once

#include <vector>

#include "tools/settings.h"
#include "tools/texel.h"

// Exit code: 0 tuned weights written, 2 no positions collected, 3 the output
// file cannot be written, 4 the tuning was rejected.
int runTexelTuning(const TuneSettings& settings);

// Everything after the self-play: shuffle, split, K fit, passes, the
// validation gate and the file, on a sample list that is not empty.
// Returns 0, 3 or 4 as runTexelTuning does.
int tuneOnSamples(std::vector<TrainingSample> samples, const TuneSettings& settings);

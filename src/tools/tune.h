// Texel tuning of the evaluation weights from fixed-depth self-play.
#pragma once

#include "tools/settings.h"

// Exit code: 0 tuned weights written, 2 no positions collected, 3 the output
// file cannot be written, 4 the tuning was rejected.
int runTexelTuning(const TuneSettings& settings);

// Texel tuning of the evaluation weights from fixed-depth self-play.
#pragma once

#include <cstdint>
#include <vector>

#include "core/board.h"
#include "tools/settings.h"
#include "tools/texel.h"

// Exit code: 0 tuned weights written, 2 no positions collected, 3 the output
// file cannot be written, 4 the tuning was rejected.
int runTexelTuning(const TuneSettings& settings);

// Plays a self-play game on from pos (keys: the game so far, pos
// included) at a fixed depth, without a repetition rule: mate, stalemate,
// the fifty-move clock or maxPlies plies end it. The quiet positions of every
// third ply go to `taken`. Returns the result from White's view.
double playOutTrainingGame(Position pos, std::vector<std::uint64_t> keys, int depth, std::vector<Position>& taken,
                           int maxPlies = 220);

// Everything after the self-play: shuffle, split, K fit, passes, the
// validation gate and the file, on a sample list that is not empty.
// Returns 0, 3 or 4 as runTexelTuning does.
int tuneOnSamples(std::vector<TrainingSample> samples, const TuneSettings& settings);

/*
 * Tunes the evaluation weights on games the engine plays against itself. Quiet positions are
 * labelled with their game's result, shuffled and split into a training and a validation part. The
 * scale K is fitted on the training part, then the passes change the live weights while hooks
 * measure the training error again. The error function reads the global weights, so the order
 * matters: reset, self-play, fit, passes, final check.
 */
#include "tools/tune.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>

#include "core/board.h"
#include "core/output.h"
#include "core/search.h"
#include "core/weights.h"
#include "tools/openings.h"

namespace {

constexpr int kSampleEveryPlies = 3;
constexpr int kFiftyMoveClock = 100;
constexpr int kShownChanges = 15;

// vsnprintf returns the length the full text would have, so a text of 300 characters comes back
// cut to the 255 that fit before the terminator. An encoding error gives an empty string.
__attribute__((format(printf, 1, 2))) std::string formatText(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return {};
  return std::string(
      buffer, static_cast<std::size_t>(length) < sizeof buffer ? static_cast<std::size_t>(length) : sizeof buffer - 1);
}

struct SelfPlayData {
  std::vector<TrainingSample> samples;
  int whiteWins = 0;
  int blackWins = 0;
  int draws = 0;
};

}  // namespace

double playOutTrainingGame(Position pos, std::vector<std::uint64_t> keys, int depth, std::vector<Position>& taken,
                           int maxPlies) {
  NullBuffer discard;
  std::ostream silent(&discard);
  SearchLimits limits;
  limits.depth = depth;
  limits.multiPv = 1;
  limits.moveOverheadMs = 50;

  // A mate or stalemate on the last ply still decides the game.
  const auto finalResult = [&pos]() -> double {
    // Also reached when the plies run out: a side that can still move, or is stalemated, gives a
    // draw. Otherwise the side to move is mated, so Black to move means 1.0.
    if (pos.hasLegalMove() || !pos.inCheck()) return 0.5;
    return pos.sideToMove == Black ? 1.0 : 0.0;
  };
  for (int ply = 0; ply < maxPlies; ++ply) {
    // Tested before the clock, so a mate given by the move that brings the clock to 100 still
    // counts as a win.
    if (!pos.hasLegalMove()) return finalResult();
    if (pos.halfmoveClock >= kFiftyMoveClock) return 0.5;
    // Plies count from the start of the play-out, so 0, 3, 6 and so on are candidates, at most 74
    // in 220 plies. One skipped for a check is not made up on the next ply.
    if (!pos.inCheck() && ply % kSampleEveryPlies == 0) taken.push_back(pos);
    const SearchResult result = searchPosition(pos, limits, keys, silent);
    if (result.bestMove == 0) return 0.5;
    pos.applyMove(result.bestMove);
    keys.push_back(pos.key);
  }
  return finalResult();
}

namespace {

// Game `game` of the self-play: a new game for the search, the start
// position and opening line (game / 2), then the play-out.
double playTrainingGame(int game, int depth, std::vector<Position>& taken) {
  resetSearchTables();
  Position pos;
  pos.clear();
  pos.setFromFen(kStartFen);
  std::vector<std::uint64_t> keys{pos.key};

  // Matched against the legal moves, so a line that no longer fits the
  // board ends the opening instead of corrupting it.
  const auto& openings = toolOpenings();
  // Games 0 and 1 share the first line, 2 and 3 the second; with ten lines, game 20 is back at the
  // first. The list must not be empty, since its size is the divisor.
  for (const std::string& text : openings[static_cast<std::size_t>(game / 2) % openings.size()]) {
    const Move move = pos.parseMove(text);
    if (move == 0) break;
    pos.applyMove(move);
    keys.push_back(pos.key);
  }
  return playOutTrainingGame(pos, std::move(keys), depth, taken);
}

// The games run on the thread setting in force, which is automatic in a
// process started for tuning: the games differ between machines.
SelfPlayData collectSamples(const TuneSettings& settings) {
  SelfPlayData data;
  // A limit of zero or less keeps no samples, which ends the run with code 2.
  const std::size_t cap = settings.maxPositions > 0 ? static_cast<std::size_t>(settings.maxPositions) : 0;
  std::vector<Position> taken;
  for (int g = 0; g < settings.games; ++g) {
    taken.clear();
    const double result = playTrainingGame(g, settings.depth, taken);
    const char* text = "1/2";
    if (result == 1.0) {
      text = "1-0";
      ++data.whiteWins;
    } else if (result == 0.0) {
      text = "0-1";
      ++data.blackWins;
    } else {
      ++data.draws;
    }
    for (const Position& pos : taken) {
      // A full list does not stop the self-play: with a cap of 100 and 90 stored, a game with 30
      // positions adds 10, and later games still count as wins or draws.
      if (data.samples.size() >= cap) break;
      data.samples.push_back({pos, result});
    }
    writeLine("  game " + std::to_string(g + 1) + "/" + std::to_string(settings.games) + ": " + text + ", " +
              std::to_string(taken.size()) + " positions, " + std::to_string(data.samples.size()) + " total");
  }
  return data;
}

void printAccepted(const std::vector<ParamChange>& changes, const std::vector<std::int32_t>& before) {
  std::string text = " biggest changes:\n";
  const std::size_t shown = std::min<std::size_t>(changes.size(), kShownChanges);
  for (std::size_t i = 0; i < shown; ++i) {
    const ParamChange& change = changes[i];
    const std::int32_t old = before[static_cast<std::size_t>(change.index)];
    text += formatText("   %-34s %6d -> %6d  (%+d)\n", kWeightDefs[change.index].name, old, old + change.delta,
                       change.delta);
  }
  writeLines(text);
}

}  // namespace

int tuneOnSamples(std::vector<TrainingSample> samples, const TuneSettings& settings) {
  // Samples arrive in game order, so without the shuffle the validation part would come from the
  // first games alone. The fixed seed repeats the split for the same list.
  texelShuffle(samples, kTexelShuffleSeed);
  const std::size_t held = validationCount(samples.size(), settings.validationPercent);
  const auto split = samples.begin() + static_cast<std::ptrdiff_t>(held);
  // The training list takes over the sample list's storage: only the
  // validation part is copied.
  const std::vector<TrainingSample> validation(samples.begin(), split);
  // Erasing invalidates split, so the validation copy has to come first. With 200 of 1000 samples
  // held back, the other 800 move to the front.
  samples.erase(samples.begin(), split);
  const std::vector<TrainingSample> training = std::move(samples);
  writeLine(" split: " + std::to_string(training.size()) + " train / " + std::to_string(validation.size()) +
            " validation");

  const int trainingThreads = texelErrorThreads(training.size());
  const int validationThreads = texelErrorThreads(validation.size());
  // K is fitted before any weight changes and then stays fixed, so the errors before and after the
  // passes are measured on the same scale.
  const KFit fit = fitTexelK([&](double k) { return texelError(training, k, trainingThreads); });
  const double validationBefore = texelError(validation, fit.k, validationThreads);
  writeLines(formatText(" K = %.0f cp, train error %.6f, validation error %.6f\n", fit.k, fit.error, validationBefore));

  const std::vector<std::int32_t> before = gWeightValues;
  std::vector<TuneParam> params;
  params.reserve(kWeightCount);
  for (const WeightDef& def : kWeightDefs) params.push_back({def.defaultValue, def.minValue, def.maxValue});
  std::vector<std::int32_t> values = before;
  // The first hook writes a trial value into the live weights and the second measures the training
  // error with them. They hold references to locals here, so they must not outlive this call.
  const TuningHooks hooks{
      [](int index, std::int32_t value) { setWeightValue(index, value); },
      [&] { return texelError(training, fit.k, trainingThreads); },
      [](const PassReport& report) {
        writeLines(formatText(" pass %d (step %d): error %.6f, %d parameters changed\n", report.pass, report.step,
                              report.error, report.changes));
      },
  };
  const double tunedError = runTuningPasses(values, params, settings.passes, settings.rangePercent, fit.error, hooks);

  // This comparison and the validation below read the live weights, not the local values, so the
  // passes must leave their final choice there.
  const std::vector<ParamChange> changes = collectChanges(before, gWeightValues);
  const double validationAfter = texelError(validation, fit.k, validationThreads);
  writeLines(formatText("\n train      : %.6f -> %.6f\n", fit.error, tunedError) +
             formatText(" validation : %.6f -> %.6f\n", validationBefore, validationAfter) +
             formatText(" %d of %d parameters changed\n", static_cast<int>(changes.size()), kWeightCount));

  // Written as a negation so that an equal error, or one that is not a number, is rejected too.
  if (!(validationAfter < validationBefore)) {
    writeLines(
        " REJECTED: the tuning did not improve the validation set, keeping the\n"
        " compiled defaults (a tuning that only helps the training set is overfitting)\n");
    resetWeights();
    return 4;
  }

  printAccepted(changes, before);
  const std::string& out = settings.outFile;
  std::string message;
  // Unlike a rejection, a failed write leaves the tuned weights live in this process.
  if (!saveWeightsFile(out, &message)) {
    writeLine("tune: cannot write " + out + " (" + message + ")");
    return 3;
  }
  writeLines("\n ACCEPTED, tuned weights written to " + out + "\n use them with: setoption name WeightsFile value " +
             out +
             "\n                setoption name ReloadWeights\n"
             " and measure them: tobrak --match <engine> 1320 50 6 1000 2800 v2800-ausgeglichen reports 8 0 " +
             out +
             "\n (the style profiles in src/play/botdata are absolute values; a tuned\n"
             "  baseline has to be folded into them to reach the bots)\n");
  return 0;
}

int runTexelTuning(const TuneSettings& settings) {
  const std::string rule(65, '=');
  writeLines(rule + "\n Tobrak Texel tuning\n   self play games : " + std::to_string(settings.games) + " at depth " +
             std::to_string(settings.depth) + "\n   parameters      : " + std::to_string(kWeightCount) +
             "\n   output          : " + settings.outFile + "\n" + rule + "\n");
  // Self-play and the K fit have to start from the defaults, whatever weights were set earlier.
  resetWeights();

  SelfPlayData data = collectSamples(settings);
  writeLine("  collected " + std::to_string(data.samples.size()) + " positions (" + std::to_string(data.whiteWins) +
            " white wins, " + std::to_string(data.blackWins) + " black wins, " + std::to_string(data.draws) +
            " draws)");
  if (data.samples.empty()) {
    writeLine("tune: no positions collected");
    return 2;
  }
  return tuneOnSamples(std::move(data.samples), settings);
}

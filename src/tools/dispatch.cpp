/*
 * Maps the first command-line word to a tool, reads that tool's positional arguments into a
 * settings struct and returns the tool's exit code. The argument readers share one small
 * bounds-checked view of argv and take their fallbacks from the default-constructed settings, so a
 * default is kept in one place. They start no tool themselves, which lets them be called apart
 * from runToolCommand. A result of -1 means that no tool was named and the caller should carry on.
 */
#include "tools/dispatch.h"

#include <algorithm>
#include <iostream>
#include <string_view>

#include "core/fileio.h"
#include "core/output.h"
#include "core/textutil.h"
#include "selftest/selftest.h"
#include "tools/datagen.h"
#include "tools/match.h"
#include "tools/probe.h"
#include "tools/selfplay.h"
#include "tools/tune.h"
#include "uci/datafiles.h"

const char* const kMatchUsage =
    "usage: tobrak --match <opponent.exe> [startElo] [step] [games/level] [ms/move] [maxElo] [ourBot] [logDir] "
    "[levels|up] [oppMs] [weightsFile] [ourThreads]\n"
    "example: tobrak --match C:/engines/stockfish18.exe 2300 50 4 1000 2800 v2800-ausgeglichen reports\n"
    "  the tool starts at startElo and walks towards the level where the\n"
    "  score is 50 % (down as well as up). 'up' forces a pure ascending\n"
    "  ladder, a number sets the maximum number of levels (default 12).\n"
    "  oppMs limits the opponent's time per move (Stockfish cannot be\n"
    "  limited below Elo 1320, less time is the only way further down).\n";

namespace {

// The positional arguments after the tool word.
class ToolArgs {
 public:
  // Keeps the pointer without copying, so argv has to outlive the object. The accessors go through
  // at(), which covers a null argv, an index out of range and a null entry.
  ToolArgs(int argc, char** argv) : argc_(argc), argv_(argv) {}

  // Argument i, or null when the vector does not reach it.
  const char* at(int i) const { return argv_ != nullptr && i >= 0 && i < argc_ ? argv_[i] : nullptr; }
  bool has(int i) const { return at(i) != nullptr; }
  std::string text(int i, const std::string& fallback) const { return has(i) ? at(i) : fallback; }
  // An empty text counts as absent: an empty directory would mean the root.
  std::string nonEmpty(int i, const std::string& fallback) const { return has(i) && *at(i) != '\0' ? at(i) : fallback; }
  // The fallback is for an absent argument; an empty text still goes to the parser.
  std::int32_t number(int i, std::int32_t fallback) const { return has(i) ? parseIntSaturating(at(i)) : fallback; }

 private:
  int argc_;
  char** argv_;
};

}  // namespace

// Passing each field as its own fallback leaves the struct's default in place when the argument is
// missing. The indices are the tool's command-line order, so a new argument belongs at the end.
TuneSettings tuneSettingsFromArgs(int argc, char** argv) {
  const ToolArgs args(argc, argv);
  TuneSettings s;
  s.games = args.number(2, s.games);
  s.depth = args.number(3, s.depth);
  s.passes = args.number(4, s.passes);
  s.outFile = args.text(5, s.outFile);
  s.rangePercent = args.number(6, s.rangePercent);
  return s;
}

std::optional<MatchSettings> matchSettingsFromArgs(int argc, char** argv) {
  const ToolArgs args(argc, argv);
  if (!args.has(2)) return std::nullopt;
  MatchSettings s;
  s.opponentPath = args.at(2);
  s.startElo = args.number(3, s.startElo);
  s.eloStep = args.number(4, s.eloStep);
  s.gamesPerLevel = args.number(5, s.gamesPerLevel);
  s.msPerMove = args.number(6, s.msPerMove);
  s.maxElo = args.number(7, s.maxElo);
  s.ourBot = args.text(8, s.ourBot);
  s.logDir = args.text(9, s.logDir);
  // One position serves two meanings. "up" switches to the ascending ladder and leaves maxLevels
  // at its default; other text is read as a level count and raised to at least 1, so "0" still
  // plays one level.
  if (args.has(10)) {
    if (std::string_view(args.at(10)) == "up")
      s.ascending = true;
    else
      s.maxLevels = std::max(args.number(10, s.maxLevels), 1);
  }
  // Zero or a negative time is dropped, because a positive opponentMs is what tells the match that
  // the opponent's time is fixed.
  if (args.has(11)) {
    const std::int32_t ms = args.number(11, 0);
    if (ms > 0) s.opponentMs = ms;
  }
  s.weightsFile = args.text(12, s.weightsFile);
  // Just the lower bound is applied here; runMatch clamps to kMaxThreads as well.
  s.ourThreads = std::max(args.number(13, s.ourThreads), 0);
  return s;
}

std::string genDataDirFromArgs(int argc, char** argv) { return ToolArgs(argc, argv).nonEmpty(2, "data"); }

std::string selfTestDataDirFromArgs(int argc, char** argv) {
  const ToolArgs args(argc, argv);
  // A folder named by the user is taken without a look inside, so a wrong path shows up in the
  // checks instead of being replaced by another folder. The searches below run when no folder was
  // given.
  if (args.has(2) && *args.at(2) != '\0') return args.at(2);
  if (isReadableRegularFile("data/bots.txt")) return "data";
  const std::optional<std::string> dir = programDirectory(args.text(0, ""));
  // Kept in a variable because it is both a candidate and the last resort: when no folder holds
  // bots.txt, the caller still gets a path to print and to hand to the checks.
  const std::string started = dir ? *dir + "/data" : "data";
  if (isReadableRegularFile(started + "/bots.txt")) return started;
  // A link or a start by name through PATH: the data shipped with the program.
  return ownDataFolderHolding("bots.txt").value_or(started);
}

SelfPlaySettings selfPlaySettingsFromArgs(int argc, char** argv) {
  const ToolArgs args(argc, argv);
  SelfPlaySettings s;
  s.whiteBot = args.text(2, s.whiteBot);
  s.blackBot = args.text(3, s.blackBot);
  s.maxPlies = args.number(4, s.maxPlies);
  s.depth = args.number(5, s.depth);
  s.logPath = args.text(6, s.logPath);
  return s;
}

int runToolCommand(int argc, char** argv) {
  // Tested first because the word is read from argv[1] directly. The view into argv needs no copy,
  // as argv lives as long as the program.
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) return -1;
  const std::string_view word = argv[1];

  if (word == "--tune") return runTexelTuning(tuneSettingsFromArgs(argc, argv));

  if (word == "--match") {
    const std::optional<MatchSettings> settings = matchSettingsFromArgs(argc, argv);
    // A match without an opponent ends here with the usage text and exit code 1, before runMatch
    // changes weights or starts a process.
    if (!settings) {
      writeLines(kMatchUsage);
      return 1;
    }
    return runMatch(*settings);
  }

  if (word == "--gen-data") {
    const std::string dir = genDataDirFromArgs(argc, argv);
    std::string message;
    const int written = generateDataFiles(dir, &message);
    if (written < 0) {
      writeLine("gen-data failed: " + message);
      return 1;
    }
    writeLine("wrote " + std::to_string(written) + " data files to " + dir);
    return 0;
  }

  if (word == "--selftest") {
    const std::string dir = selfTestDataDirFromArgs(argc, argv);
    writeLines("data dir: " + dir + "\n\n");
    return runSelfTest(dir);
  }

  if (word == "--selfplay") {
    const SelfPlaySettings s = selfPlaySettingsFromArgs(argc, argv);
    return runSelfPlay(s.whiteBot, s.blackBot, s.maxPlies, s.depth, s.logPath);
  }

  if (word == "--adaptive-probe") return adaptiveProbe(std::cin, std::cout);

  // An unknown word is not reported here. The caller has to tell -1 apart from a tool's own exit
  // code.
  return -1;
}

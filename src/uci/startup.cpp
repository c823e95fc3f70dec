/*
 * Builds the engine's tables, fills the front end's state and runs the simple command-line
 * options. buildEngineTables resets the weights, so it belongs before initEngine, which may load a
 * weights file over them. handleCommandLine works on the state both leave behind, and its perft
 * and bench runs take a start time first and let timingSince turn it into milliseconds and speed.
 */
#include "uci/startup.h"

#include <chrono>
#include <cstdint>
#include <string>

#include "core/alphabeta.h"
#include "core/attacks.h"
#include "core/bench.h"
#include "core/board.h"
#include "core/output.h"
#include "core/search.h"
#include "core/textutil.h"
#include "core/tt.h"
#include "core/weights.h"
#include "uci/catalog.h"
#include "uci/datafiles.h"
#include "uci/options.h"
#include "uci/state.h"
#include "uci/weightsfile.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Milliseconds are cut, not rounded, and a run below one of them reports speed 0, which also keeps
// the division from a zero divisor. 5000000 nodes in 2500 ms give 2000000 nodes per second.
RunTiming timingSince(Clock::time_point start, std::uint64_t nodes) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  const std::uint64_t ms = static_cast<std::uint64_t>(ns / 1000000);
  return {ms, ns < 1000000 ? 0 : nodes * 1000 / ms};
}

void buildConstantTables() {
  initRulesTables();
  resetWeights();
  initReductionTable();
}

void buildEngineTables() {
  buildConstantTables();
  initTranspositionTable();
}

void initEngine(int argc, char** argv) {
  if (argc >= 1 && argv != nullptr && argv[0] != nullptr) gBaseDirectory = programDirectory(argv[0]).value_or(".");
  buildOptionTable();
  gCurrentPosition.setFromFen(kStartFen);
  // Emptied first, so that a repeated call that finds no bots.txt leaves no entries of an earlier
  // one.
  gBotCatalog.clear();

  loadDefaultWeightsFile();
  const std::string botsPath = findDataFile("bots.txt");
  if (!botsPath.empty()) gBotCatalog = readBotCatalogFile(botsPath);
}

#ifndef TOBRAK_LIBRARY  // the program's command line; the library has none
namespace {

std::string timingText(Clock::time_point start, std::uint64_t nodes) {
  const RunTiming t = timingSince(start, nodes);
  return std::to_string(t.ms) + " ms  nps " + std::to_string(t.nps);
}

}  // namespace

// Also lists options that handleCommandLine does not take, such as --selfplay and --tune; for
// those it returns false.
std::string usageText() {
  std::string text = std::string(kEngineName) + " - UCI chess engine\n";
  text +=
      "\n"
      "usage: tobrak [option]\n"
      "  (no option)                 start the UCI protocol loop\n"
      "  --perft <depth>             run perft from the start position\n"
      "  --bench <depth>             run the internal benchmark\n"
      "  --bot <id>                  preselect a bot profile (see data/bots.txt)\n"
      "  --list-bots                 print the bot catalog as UCI info lines\n"
      "  --weights                   print all weight values\n"
      "  --gen-data [dir]            write the data files (weights, styles, bots)\n"
      "  --selftest [dir]            run the built-in test suite\n"
      "  --selfplay <a> <b> <moves> <depth> [log]\n"
      "                              play a game between two bot profiles\n"
      "  --match <engine.exe> [startElo] [step] [games] [ms] [maxElo] [bot] [dir] [levels] [oppMs]\n"
      "                              play against another UCI engine and measure Elo\n"
      "  --tune [games] [depth] [passes] [outFile]\n"
      "                              Texel tuning: self play data, then fit the weights\n"
      "\n";
  return text;
}

// True means that the option was recognised, not that it had an effect: --bot without an id
// changes nothing and still gives true. Without a depth, --perft uses 5 and --bench 10.
bool handleCommandLine(int argc, char** argv) {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) return false;
  const std::string option = argv[1];
  const char* next = argc > 2 ? argv[2] : nullptr;

  if (option == "-h" || option == "--help") {
    writeLines(usageText());
  } else if (option == "--perft") {
    const int depth = next != nullptr ? parseIntSaturating(next) : 5;
    // Perft counts from gCurrentPosition, so the start position is set again here, before the
    // clock starts, and stays in place afterwards.
    gCurrentPosition.setFromFen(kStartFen);
    const Clock::time_point start = Clock::now();
    const std::uint64_t nodes = gCurrentPosition.perft(depth, effectiveThreadCount());
    writeLine("perft(" + std::to_string(depth) + ") = " + std::to_string(nodes) + "  time " + timingText(start, nodes));
  } else if (option == "--bench") {
    const int depth = next != nullptr ? parseIntSaturating(next) : 10;
    const Clock::time_point start = Clock::now();
    const std::uint64_t nodes = runBench(depth);
    writeLine("bench(" + std::to_string(depth) + ") = " + std::to_string(nodes) + " nodes  time " +
              timingText(start, nodes));
  } else if (option == "--bot") {
    if (next != nullptr) selectBot(next);
  } else if (option == "--weights") {
    writeLines(formatWeights());
  } else if (option == "--list-bots") {
    listBots();
  } else {
    return false;
  }
  return true;
}
#endif  // TOBRAK_LIBRARY

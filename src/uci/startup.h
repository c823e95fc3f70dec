// Program start-up: the engine tables in their fixed order, what the front
// end sets up before the first command and the command-line options that are
// not tools.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Attack tables, Zobrist keys, default weights and the reduction table, in
// this order.
void buildConstantTables();
// buildConstantTables, then a transposition table of 2^21 empty entries at
// generation 0.
void buildEngineTables();

// Prepares the front end: the program directory from argv[0] (when given),
// the option table, the start position, and from the data files (none in
// the library) the default weights and the bot catalog.
void initEngine(int argc, char** argv);

#ifndef TOBRAK_LIBRARY  // the program's command line; the library has none
// Runs "-h"/"--help", "--perft", "--bench", "--bot", "--weights" or
// "--list-bots"; false when the first argument is none of them.
bool handleCommandLine(int argc, char** argv);

std::string usageText();
#endif

// Time of a perft or bench run and its speed: whole ms, and nodes per second
// (0 below one millisecond).
struct RunTiming {
  std::uint64_t ms;
  std::uint64_t nps;
};
RunTiming timingSince(std::chrono::steady_clock::time_point start, std::uint64_t nodes);

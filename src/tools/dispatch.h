// The command-line tools. main offers them the command line before the UCI
// front end exists.
#pragma once

#include <optional>
#include <string>

#include "tools/settings.h"

// Runs the tool named by the first argument and returns its exit code
// (0 or more); -1 when the first argument names no tool.
int runToolCommand(int argc, char** argv);

// The readings of the command line behind each tool. Arguments are counted
// as in argv (1 is the tool word); an argument that is absent, null or, for
// the directories, empty takes its default.

TuneSettings tuneSettingsFromArgs(int argc, char** argv);

// Nothing when argument 2, the opponent, is missing.
std::optional<MatchSettings> matchSettingsFromArgs(int argc, char** argv);

// Argument 2, else "data".
std::string genDataDirFromArgs(int argc, char** argv);

// Argument 2; else "data" when data/bots.txt opens from the working
// directory; else the directory of argument 0 followed by "/data" ("data"
// when argument 0 has no directory part) when its bots.txt opens; else the
// data folder beside the program's own file (/proc/self/exe) when its
// bots.txt opens; else the folder from argument 0 all the same.
std::string selfTestDataDirFromArgs(int argc, char** argv);

struct SelfPlaySettings {
  std::string whiteBot = "v1200-furchtsam";
  std::string blackBot = "v1200-stier";
  int maxPlies = 60;
  int depth = 5;
  std::string logPath = "reports/selfplay.txt";
};

SelfPlaySettings selfPlaySettingsFromArgs(int argc, char** argv);

// The seven lines "--match" prints without an opponent.
extern const char* const kMatchUsage;

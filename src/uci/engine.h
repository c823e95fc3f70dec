// What the UCI front end sets up before the first command: the option table
// that "uci" lists and "setoption" changes, the bot catalog, the program
// directory with the data-file lookup, and the weights-file loader that
// reports in "info string" lines.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// Name and version, shown by the usage text and by "id name".
extern const char* const kEngineName;
extern const char* const kEngineAuthor;

struct UciOption {
  std::string name;  // compared exactly
  std::string type;  // "spin", "check", "combo", "button" or "string"
  std::string defaultValue;
  std::string value;
  std::int32_t min = 0;
  std::int32_t max = 0;
  std::int32_t weightIndex = -1;  // row of kWeightDefs, -1 when not a weight
  std::vector<std::string> vars;  // combo choices in listing order
};

// The 18 fixed options, then one spin per weight in registry order. Rebuilt
// by initEngine; entries are never added or removed afterwards.
extern std::vector<UciOption> gOptionTable;

constexpr int kFixedOptionCount = 18;

struct BotEntry {
  std::string id;
  std::string style;
  std::string displayName;
  std::string tags;
  std::int32_t elo = 0;
};

extern std::vector<BotEntry> gBotCatalog;

// Program directory ("." until initEngine runs); read by findDataFile.
extern std::string gBaseDirectory;

// The text before the last "/" or "\\" of a program path; nothing when the
// path has neither.
std::optional<std::string> programDirectory(const std::string& programPath);
// Path of the last weights file that loaded without error.
extern std::string gWeightsFilePath;
// False in the library build: no data-file lookup at all.
extern bool gDataFilesEnabled;

#ifdef TOBRAK_LIBRARY  // the library looks up no data file, whatever it is asked
inline constexpr bool kDataFileLookup = false;
#else
inline constexpr bool kDataFileLookup = true;
#endif

// Prepares the front end. With useDataFiles false (the library) no data
// file is looked up: the weights stay at their defaults and the catalog
// stays empty.
void initEngine(int argc, char** argv, bool useDataFiles = true);

// First of <base>/data/<name>, <base>\data\<name>, data/<name>, <name> that
// is a regular file open for reading; empty when none is (or data files are
// disabled).
std::string findDataFile(const std::string& name);

UciOption* findOption(const std::string& name);

// Value of every weight option := the weight's current value.
void syncWeightOptions();

// Loads a weights file and reports the outcome as "info string" lines.
void loadWeightsFileAndReport(const std::string& path);

// Reads a bot catalog in the format of bots.txt; unreadable lines are
// passed over.
std::vector<BotEntry> readBotCatalog(std::istream& in);

// The reply to "uci": id lines, one line per option, "uciok".
std::string formatOptionListing();

// Applies a bot of the catalog (style and Elo handicap), stores UCI_Elo,
// Style and UCI_LimitStrength and writes the reply lines.
void selectBot(const std::string& id);

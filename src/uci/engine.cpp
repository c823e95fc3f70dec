/*
 * Holds the option table, the bot catalog and the data-file lookup of the UCI front end.
 * initEngine fixes the base directory first, because findDataFile builds its paths from it, and
 * builds the option table before any weights load, because syncWeightOptions can only write into
 * rows that exist. Later changes to the weights, by a file or by a bot, are copied back into the
 * table the same way. The listing and the lookups then read these globals directly, without a
 * lock.
 */
#include "uci/engine.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <sstream>

#include "core/board.h"
#include "core/fileio.h"
#include "core/output.h"
#include "core/search.h"
#include "core/textutil.h"
#include "core/weights.h"
#include "uci/setoption.h"
#include "play/style.h"
#include "uci/uci.h"

const char* const kEngineName = "Tobrak 0.8.6";
const char* const kEngineAuthor = "Jonte K. Halvestrom";

std::vector<UciOption> gOptionTable;
std::vector<BotEntry> gBotCatalog;
std::string gBaseDirectory = ".";
std::string gWeightsFilePath;
bool gDataFilesEnabled = true;

namespace {

// The default is copied before it is moved into the current value, so both start equal; swapping
// those two lines would leave the default empty.
UciOption makeOption(const char* name, const char* type, std::string defaultValue, std::int32_t min = 0,
                     std::int32_t max = 0, std::vector<std::string> vars = {}) {
  UciOption o;
  o.name = name;
  o.type = type;
  o.defaultValue = defaultValue;
  o.value = std::move(defaultValue);
  o.min = min;
  o.max = max;
  o.vars = std::move(vars);
  return o;
}

// Rows are pushed in the order the listing prints them: 13 settings, 5 buttons, then the weights.
// Clearing the table invalidates pointers handed out by findOption.
void buildOptionTable() {
  gOptionTable.clear();
  gOptionTable.reserve(kFixedOptionCount + kWeightCount);
  // The listed default for Threads is the effective count at the moment the table is built, so it
  // can differ between machines or settings.
  const std::string threads = std::to_string(effectiveThreadCount());
  gOptionTable.push_back(makeOption("Hash", "spin", "32", 1, 4096));
  gOptionTable.push_back(makeOption("Threads", "spin", threads, 0, 64));
  gOptionTable.push_back(makeOption("MultiPV", "spin", "1", 1, 5));
  gOptionTable.push_back(makeOption("Adaptive", "check", "false"));
  gOptionTable.push_back(makeOption("LivePerformance", "check", "false"));
  gOptionTable.push_back(makeOption("Ponder", "check", "false"));
  UciOption overhead = makeOption("Move Overhead", "spin", "50", 0, 5000);
  // Only the current value follows gMoveOverheadMs; the listing goes on showing 50 as the default.
  overhead.value = std::to_string(gMoveOverheadMs);
  gOptionTable.push_back(overhead);
  gOptionTable.push_back(makeOption("UCI_LimitStrength", "check", "false"));
  gOptionTable.push_back(makeOption("UCI_Elo", "spin", "2800", 700, 3000));
  gOptionTable.push_back(
      makeOption("Style", "combo", "Normal", 0, 0, {"Fortress", "Stone", "Normal", "Fire", "Thunder"}));
  gOptionTable.push_back(makeOption("Boldness", "spin", "30", 10, 50));
  gOptionTable.push_back(makeOption("Bot", "string", "<empty>"));
  gOptionTable.push_back(makeOption("WeightsFile", "string", "<empty>"));
  for (const char* button : {"Clear Hash", "ReloadWeights", "ResetWeights", "ShowWeights", "ListBots"})
    gOptionTable.push_back(makeOption(button, "button", ""));
  for (int i = 0; i < kWeightCount; ++i) {
    const WeightDef& w = kWeightDefs[i];
    UciOption o = makeOption(w.name, "spin", std::to_string(w.defaultValue), w.minValue, w.maxValue);
    // This index ties the row to its weight. syncWeightOptions skips rows that keep the initial
    // -1.
    o.weightIndex = i;
    gOptionTable.push_back(std::move(o));
  }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

namespace {

// One catalog line; nothing for a comment, a blank or an unreadable line.
std::optional<BotEntry> parseBotLine(std::string line) {
  // The cut is made before quotes are looked at, so a "#" inside a quoted display name also ends
  // the line.
  const std::size_t hash = line.find('#');
  if (hash != std::string::npos) line.erase(hash);
  std::size_t b = 0, e = line.size();
  while (b < e && isBlank(line[b])) ++b;
  while (e > b && isBlank(line[e - 1])) --e;
  if (b == e) return std::nullopt;
  std::istringstream words(line.substr(b, e - b));
  BotEntry bot;
  if (!(words >> bot.id)) return std::nullopt;
  // The Elo is read like a stream integer: a sign and digits, the word
  // going on after them (saturating instead of failing on overflow).
  std::string number;
  // After the last word peek gives end-of-file, which is neither a sign nor a digit, so a line
  // with only an id leaves the number empty and is dropped below.
  words >> std::ws;
  if (words.peek() == '+' || words.peek() == '-') number += static_cast<char>(words.get());
  while (std::isdigit(words.peek())) number += static_cast<char>(words.get());
  // Rejects a missing number and a lone sign. A word such as "1500fire" passes: the Elo is 1500
  // and the style is read from the rest, "fire".
  if (number.empty() || !std::isdigit(static_cast<unsigned char>(number.back()))) return std::nullopt;
  bot.elo = parseIntSaturating(number);
  if (!(words >> bot.style)) return std::nullopt;
  words >> std::ws;
  // The quoted name is optional and may hold spaces. Without a closing quote it takes the rest of
  // the line and the tags stay empty.
  if (words.peek() == '"') {
    words.get();
    std::getline(words, bot.displayName, '"');
  }
  // Tags are a single word, and a failed read here still leaves a valid entry.
  words >> bot.tags;
  // The id stands in for a missing name, so selectBot has a text to hand out for each bot.
  if (bot.displayName.empty()) bot.displayName = bot.id;
  return bot;
}

// The catalog file; what was read before a line or the file went beyond its
// bound is kept.
std::vector<BotEntry> readBotCatalogFile(const std::string& path) {
  std::vector<BotEntry> bots;
  TextFileReader in(path);
  std::string line;
  while (in.nextLine(line))
    if (std::optional<BotEntry> bot = parseBotLine(std::move(line))) bots.push_back(std::move(*bot));
  return bots;
}

}  // namespace

// Keeps the order of the lines and does not merge duplicate ids; selectBot takes the first match.
// Moving the line into the parser is fine because getline empties the string before it fills it
// again.
std::vector<BotEntry> readBotCatalog(std::istream& in) {
  std::vector<BotEntry> bots;
  std::string line;
  while (std::getline(in, line))
    if (std::optional<BotEntry> bot = parseBotLine(std::move(line))) bots.push_back(std::move(*bot));
  return bots;
}

std::string findDataFile(const std::string& name) {
  // Either switch alone stops the lookup: the build constant, or the flag that initEngine sets.
  if (!kDataFileLookup || !gDataFilesEnabled) return {};
  // The order decides which copy wins: a file beside the program hides one in the working
  // directory. The last two paths are relative, so their result holds only while the working
  // directory stays the same.
  const std::string candidates[] = {gBaseDirectory + "/data/" + name, gBaseDirectory + "\\data\\" + name,
                                    "data/" + name, name};
  for (const std::string& path : candidates)
    if (isReadableRegularFile(path)) return path;
  return {};
}

// Either separator counts, whichever comes last: "bin/tobrak" gives "bin", and "/tobrak" gives an
// empty text, from which findDataFile still forms "/data/...".
std::optional<std::string> programDirectory(const std::string& programPath) {
  const std::size_t sep = programPath.find_last_of("/\\");
  if (sep == std::string::npos) return std::nullopt;
  return programPath.substr(0, sep);
}

// Can be called again: the table is rebuilt, the position set to the start and the catalog emptied
// before the early return, so no old bots remain when data files are off.
void initEngine(int argc, char** argv, bool useDataFiles) {
  gDataFilesEnabled = kDataFileLookup && useDataFiles;
  if (argc >= 1 && argv != nullptr && argv[0] != nullptr) gBaseDirectory = programDirectory(argv[0]).value_or(".");
  buildOptionTable();
  gCurrentPosition.setFromFen(kStartFen);
  gBotCatalog.clear();
  if (!gDataFilesEnabled) return;

  const std::string weightsPath = findDataFile("weights_default.txt");
  // The path is remembered only after a successful load. A missing or failing file is passed over
  // silently here, unlike in loadWeightsFileAndReport.
  if (!weightsPath.empty() && loadWeightsFile(weightsPath)) {
    gWeightsFilePath = weightsPath;
    syncWeightOptions();
  }
  const std::string botsPath = findDataFile("bots.txt");
  if (!botsPath.empty()) gBotCatalog = readBotCatalogFile(botsPath);
}

// The pointer leads into gOptionTable and holds until the table is next rebuilt. An unknown name
// gives nullptr, which callers have to check.
UciOption* findOption(const std::string& name) {
  for (UciOption& o : gOptionTable)
    if (o.name == name) return &o;
  return nullptr;
}

// Touches current values only; the defaults, and with them the listing, stay as built.
void syncWeightOptions() {
  for (UciOption& o : gOptionTable)
    if (o.weightIndex >= 0) o.value = std::to_string(weight_value(kWeightDefs[o.weightIndex].name));
}

// On failure the remembered path and the option rows stay as they were. A message can also
// accompany a success and then gets a line of its own.
void loadWeightsFileAndReport(const std::string& path) {
  std::string message;
  if (loadWeightsFile(path, &message)) {
    gWeightsFilePath = path;
    syncWeightOptions();
    writeLine("info string weights loaded from " + path);
    if (!message.empty()) writeLine("info string " + message);
  } else {
    writeLine("info string weights error: " + message);
  }
}

// Prints the default, not the current value, as in "option name Hash type spin default 32 min 1
// max 4096". Buttons have no value and end after their type.
std::string formatOptionListing() {
  std::string text = std::string("id name ") + kEngineName + "\nid author " + kEngineAuthor + "\n";
  for (const UciOption& o : gOptionTable) {
    text += "option name " + o.name + " type " + o.type;
    if (o.type != "button") {
      text += " default " + o.defaultValue;
      if (o.type == "spin") text += " min " + std::to_string(o.min) + " max " + std::to_string(o.max);
      for (const std::string& v : o.vars) text += " var " + v;
    }
    text += '\n';
  }
  text += "uciok\n";
  return text;
}

// The lookup passed to applyBot returns a pointer into gBotCatalog, so the catalog must not change
// during the call.
void selectBot(const std::string& id) {
  const BotSelection sel = applyBot(id, gBotCatalog.size(), [](const std::string& botIdText) -> const std::string* {
    for (const BotEntry& bot : gBotCatalog)
      if (bot.id == botIdText) return &bot.displayName;
    return nullptr;
  });
  // Without a style no bot was applied: the options keep their values and only the reply lines go
  // out.
  if (sel.style != nullptr) {
    syncWeightOptions();
    if (UciOption* o = findOption("UCI_Elo")) o->value = std::to_string(sel.elo);
    if (UciOption* o = findOption("Style")) o->value = sel.style->name;
    if (UciOption* o = findOption("UCI_LimitStrength")) o->value = "true";
  }
  for (const std::string& line : sel.lines) writeLine(line);
}

/*
 * Turns the compiled-in weight, style, strength and bot tables into five text files and writes
 * them to a directory as one set. Each formatter builds a whole file in memory, on a stream bound
 * to the classic locale, and the writer pairs formatters with file names by index. Style overrides
 * are checked against the weight registry first; then the files are staged and at last committed
 * together. bots.json repeats much of what the style, Elo and bot files hold, so a field added to
 * one of those formatters may be wanted in the JSON as well.
 */
#include "tools/datagen.h"

#include <cmath>
#include <locale>
#include <ostream>
#include <sstream>
#include <vector>

#include "core/fileio.h"
#include "core/weights.h"
#include "play/strength.h"
#include "play/style.h"

// The position ties each name to its formatter in generateDataFiles. Reordering one array without
// the other would put a correct text under the wrong file name.
const std::array<const char*, 5> kDataFileNames = {"weights_default.txt", "styles.txt", "elo_profile.txt", "bots.txt",
                                                   "bots.json"};

namespace {

// The files are byte-exact on every target: numbers never pass through a
// locale, and the one decimal is formatted from whole tenths.
std::ostringstream textStream() {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  return out;
}

// The blunder percentage with exactly one decimal ("11.0", "7.8", "0.3").
std::string oneDecimal(double value) {
  // Rounds to whole tenths, halves away from zero: 7.8 gives 78 and so "7.8", 0.25 gives 3 and so
  // "0.3". The sign is written apart from the digits because -5 tenths has a whole part of 0,
  // which would lose the minus; -0.04 rounds to 0 tenths and prints without one.
  const long long tenths = std::llround(value * 10.0);
  const long long whole = (tenths < 0 ? -tenths : tenths) / 10;
  const long long digit = (tenths < 0 ? -tenths : tenths) % 10;
  return (tenths < 0 ? "-" : "") + std::to_string(whole) + "." + std::to_string(digit);
}

// A JSON string: a backslash before each backslash and double quote.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Adds quotes, colon and blank but does no escaping, so a name passed here has to be free of
// quotes and backslashes.
std::string key(const char* name) { return std::string("\"") + name + "\": "; }

std::string weightsDefaultText() {
  std::ostringstream out = textStream();
  out << "# Tobrak weights - every parameter of the engine\n"
         "# Format: Name = value      (comments start with # or ;)\n"
         "# Reload at runtime: setoption name ReloadWeights\n"
         "\n";
  // Takes the default from the table, not the value in force, so a style or weights file applied
  // earlier in the process does not leak into the output.
  for (const WeightDef& def : kWeightDefs) out << formatWeightLine(def, def.defaultValue) << '\n';
  return out.str();
}

std::string stylesText() {
  std::ostringstream out = textStream();
  out << "# Tobrak style profiles - five levels of boldness\n"
         "# 1 = Fortress ... 5 = Thunder\n"
         "\n";
  for (const StyleProfile& p : kStyleProfiles) {
    out << "[style." << p.id << "]\n"
        << "# level = " << p.level << '\n'
        << "# name  = " << p.name << '\n'
        << "# desc  = " << p.desc << '\n';
    // Just the overrides of the style are listed; a weight missing from a section is one the style
    // does not set.
    for (const StyleWeight& w : p.weights) out << w.name << " = " << w.value << '\n';
    out << '\n';
  }
  return out.str();
}

std::string eloProfileText() {
  std::ostringstream out = textStream();
  out << "# Tobrak strength handicap per Elo level\n"
         "# Knowledge.<term> = start:full  (Elo where the term switches on / is complete)\n"
         "\n";
  for (const int elo : eloLevels()) {
    const EloLimits l = eloLimitsFor(elo);
    out << "[elo." << elo << "]\n"
        << "MaxDepth = " << l.maxDepth << '\n'
        << "NodeLimit = " << l.nodeLimit << '\n'
        << "MoveError = " << l.moveError << '\n'
        << "BlunderPct = " << oneDecimal(l.blunderPct) << '\n'
        << "NpsTarget = " << l.npsTarget << '\n'
        << "MoveNoise = " << l.moveNoise << '\n';
    // The knowledge ramps do not depend on the level: the same lines are repeated in each section,
    // and the Elo bounds inside them say where a term starts and is complete.
    for (const KnowledgeRamp& r : kKnowledgeCurve)
      out << "Knowledge." << r.term << " = " << r.start << ':' << r.full << '\n';
    out << '\n';
  }
  return out.str();
}

std::string botsText() {
  std::ostringstream out = textStream();
  out << "# Tobrak bot catalog - id elo style \"display name\" tags\n"
         "\n";
  // One row per pair of level and style, with the style changing fastest. botsJsonText nests its
  // loops the same way, so both catalogs list the bots in the same order.
  for (const int elo : eloLevels()) {
    for (const StyleProfile& p : kStyleProfiles)
      out << botId(elo, p.id) << ' ' << elo << ' ' << p.id << " \"" << botDisplayName(elo, p) << "\" " << p.tags
          << '\n';
  }
  return out.str();
}

std::string botsJsonText() {
  std::ostringstream out = textStream();
  // Fetched once, so that botCount, the eloProfile entries and the bots loop below agree on the
  // same levels. botCount is the product of the two sizes because the bots loop visits each pair
  // once.
  const std::vector<int> levels = eloLevels();
  out << "{\n"
      << ' ' << key("version") << 1 << ",\n"
      << ' ' << key("engine") << jsonString("Tobrak") << ",\n"
      << ' ' << key("eloRange") << '{' << key("min") << kMinElo << ", " << key("max") << kMaxElo << ", " << key("step")
      << kEloStep << "},\n"
      << ' ' << key("botCount") << levels.size() * kStyleProfiles.size() << ",\n"
      << ' ' << key("styleCount") << kStyleProfiles.size() << ",\n";

  // The four collections open with " [" or " {" after the key's ": " (two
  // blanks), unlike the values that follow their key directly.
  out << ' ' << key("styles") << " [\n";
  for (std::size_t i = 0; i < kStyleProfiles.size(); ++i) {
    const StyleProfile& p = kStyleProfiles[i];
    out << "  {" << key("id") << jsonString(p.id) << ", " << key("level") << p.level << ", " << key("name")
        << jsonString(p.name) << ", " << key("desc") << jsonString(p.desc) << ", " << key("tags");
    writeJsonTagArray(out, p.tags);
    out << ", " << key("weights") << '{';
    for (std::size_t w = 0; w < p.weights.size(); ++w)
      out << (w > 0 ? ", " : "") << key(p.weights[w].name) << p.weights[w].value;
    // JSON allows no comma after the last element, so the index decides whether one follows.
    out << "}}" << (i + 1 < kStyleProfiles.size() ? "," : "") << '\n';
  }
  out << " ],\n";

  out << ' ' << key("eloProfile") << " [\n";
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const EloLimits l = eloLimitsFor(levels[i]);
    out << "  {" << key("elo") << levels[i] << ", " << key("MaxDepth") << l.maxDepth << ", " << key("NodeLimit")
        << l.nodeLimit << ", " << key("MoveError") << l.moveError << ", " << key("BlunderPct")
        << oneDecimal(l.blunderPct) << ", " << key("NpsTarget") << l.npsTarget << ", " << key("MoveNoise")
        << l.moveNoise << '}' << (i + 1 < levels.size() ? "," : "") << '\n';
  }
  out << " ],\n";

  out << ' ' << key("knowledge") << " {";
  for (std::size_t i = 0; i < kKnowledgeCurve.size(); ++i) {
    const KnowledgeRamp& r = kKnowledgeCurve[i];
    out << (i > 0 ? ", " : "") << key(r.term) << '{' << key("start") << r.start << ", " << key("full") << r.full << '}';
  }
  out << "},\n";

  out << ' ' << key("bots") << " [\n";
  // With two nested loops the last entry is awkward to detect, so the separator goes before each
  // entry except the first. The line break after the last entry therefore comes with the closing
  // bracket.
  bool first = true;
  for (const int elo : levels) {
    for (const StyleProfile& p : kStyleProfiles) {
      if (!first) out << ",\n";
      first = false;
      out << "  {" << key("id") << '"' << botId(elo, p.id) << "\", " << key("elo") << elo << ", " << key("style") << '"'
          << p.id << "\", " << key("styleLevel") << p.level << ", " << key("styleName") << jsonString(p.name) << ", "
          << key("display") << jsonString(botDisplayName(elo, p)) << ", " << key("tags");
      writeJsonTagArray(out, p.tags);
      out << '}';
    }
  }
  out << "\n ]\n"
      << "}\n";
  return out.str();
}

}  // namespace

// Example: "a,,b," is cut at positions 1, 2 and 4 into "a", an empty piece and "b"; start is then
// 5, the length of the text, and the loop ends with ["a", "", "b"].
void writeJsonTagArray(std::ostream& out, const std::string& tags) {
  out << '[';
  std::size_t start = 0;
  bool first = true;
  while (start < tags.size()) {
    std::size_t comma = tags.find(',', start);
    // Without a further comma the end of the text acts as one: the last piece runs up to it, and
    // start moves past the end.
    if (comma == std::string::npos) comma = tags.size();
    out << (first ? "" : ", ") << jsonString(tags.substr(start, comma - start));
    first = false;
    // Past a final comma the loop ends: it adds no empty piece.
    start = comma + 1;
  }
  out << ']';
}

bool styleOverridesKnown(std::span<const StyleProfile> profiles, std::string* message) {
  for (const StyleProfile& p : profiles) {
    for (const StyleWeight& w : p.weights) {
      // The search stops at the first unknown name, so message describes one problem even when
      // there are more. Profiles without overrides pass.
      if (findWeightIndex(w.name) >= 0) continue;
      if (message) *message = std::string("style '") + p.id + "' uses unknown weight '" + w.name + "'";
      return false;
    }
  }
  return true;
}

int generateDataFiles(const std::string& dir, std::string* message) {
  // Checked before formatting, because stylesText and botsJsonText would copy a misspelt weight
  // name into the files without noticing.
  if (!styleOverridesKnown(kStyleProfiles, message)) return -1;
  using Formatter = std::string (*)();
  // Same order as kDataFileNames; both arrays have five entries and are walked with one index.
  const std::array<Formatter, 5> formatters = {weightsDefaultText, stylesText, eloProfileText, botsText, botsJsonText};
  // The five files are one set: all are staged before any replaces its old
  // file, so a failure (a full disk) leaves the old set whole.
  FileReplacement files;
  // Shared by staging and commit. It asks for the failed path when it is called, so the message
  // names the file of the step that just failed.
  const auto fail = [&] {
    if (message) *message = "cannot write " + files.failedPath();
    return -1;
  };
  // The path is dir, a slash and the name, so an empty dir would point at the file system root.
  // genDataDirFromArgs replaces an empty argument with "data" for that reason.
  for (std::size_t i = 0; i < kDataFileNames.size(); ++i)
    if (!files.stage(dir + "/" + kDataFileNames[i], formatters[i]())) return fail();
  if (!files.commit()) return fail();
  return static_cast<int>(kDataFileNames.size());
}

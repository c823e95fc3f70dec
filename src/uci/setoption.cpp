/*
 * Turns a setoption line into a changed setting. Each declaration carries a handler and flags, and
 * handleSetOption uses the flags to decide what happens before the handler runs: refusal while
 * Adaptive is on, storing the text, resetting what depends on strength. Handlers act on the shared
 * globals for weights, strength, threads and table, and some read other options' text back. Two
 * modes replace user settings and must return them: Adaptive through gFrontEnd.adaptiveSaved, a
 * bot through gFrontEnd.bot. A handler that changes a setting in either mode therefore also has to
 * update what is saved.
 */
#include "uci/setoption.h"

#include <algorithm>
#include <bit>
#include <istream>
#include <sstream>
#include <string_view>
#include <utility>

#include "core/board.h"
#include "core/output.h"
#include "core/search.h"
#include "core/searchtypes.h"
#include "core/textutil.h"
#include "core/thread.h"
#include "core/timeman.h"
#include "core/tt.h"
#include "core/weights.h"
#include "play/strength.h"
#include "play/style.h"
#include "uci/adaptiveplay.h"
#include "uci/catalog.h"
#include "uci/datafiles.h"
#include "uci/options.h"
#include "uci/state.h"
#include "uci/tracker.h"
#include "uci/weightsfile.h"

namespace {

std::uint64_t tableBytes() { return gTranspositionTable.sizeBytes(); }

// Whole megabytes, rounded down: a table of 512 KiB reads "0".
std::string tableMbText() { return std::to_string(tableBytes() >> 20); }

// Resizes the table to `entries` (rounded down to a power of two). When that
// much cannot be allocated the table gets the most it can, at least its old
// size where possible, and the reply says so.
void resizeTableReporting(std::uint64_t entries, const std::string& wanted) {
  const std::uint64_t oldEntries = gTranspositionTable.entryCount();
  const std::uint64_t target = ttTargetEntries(entries, ttMaxBytes());
  // Compares with the request after its own rounding, so that rounding alone is not reported as a
  // machine limit. 100 MB asks for 6,553,600 entries, which round down to 4,194,304 (64 MB); the
  // line appears only when the target is below that.
  if (target < std::bit_floor(std::max(entries, kTTMinEntries)))
    writeLine("info string hash " + wanted + " exceeds this machine, limited");
  const std::uint64_t got = gTranspositionTable.resizeEntries(target);
  if (got >= target) return;
  // The failed request may have left a smaller table than before, so the old size is asked for
  // again. The reply below reads the size from the table itself and so holds whatever this second
  // attempt obtained.
  if (got < oldEntries) gTranspositionTable.resizeEntries(oldEntries);
  writeLine("info string hash " + wanted + " cannot be allocated, using " + tableMbText() + " MB");
}

// Empties the table and has the tracker queue the game it follows again.
void strengthReset() {
  // Entries stored under the former weights or strength must not answer later searches.
  gTranspositionTable.clear();
  std::string fen;
  std::vector<Move> moves;
  {
    // Copied before the tracker is reset, so the replay does not depend on what the reset leaves
    // behind. The inner block releases the mutex before any tracker function is called.
    std::lock_guard<std::mutex> lock(gPerformanceMutex);
    fen = gStoredGameFen;
    moves = gStoredGameMoves;
  }
  resetPerformanceTracker();
  // No game is being followed, so the tracker just stays reset.
  if (fen.empty()) return;
  Position start;
  start.clear();
  if (start.setFromFen(fen)) feedPerformanceTracker(start, moves);
}

// Keeps a change made while Adaptive is on: adaptiveOff copies the saved table over the live one
// and would otherwise bring back the older text. With Adaptive off the write has no lasting
// effect, since adaptiveOn saves the table anew.
void setSavedOptionValue(const std::string& name, const std::string& value) {
  for (UciOption& o : gFrontEnd.adaptiveSaved.optionTable)
    if (o.name == name) {
      o.value = value;
      return;
    }
}

// An option that is not in the table gives an empty string, so a comparison with "true" counts it
// as off.
std::string optionValue(const char* name) {
  const UciOption* o = findOption(name);
  return o != nullptr ? o->value : std::string();
}

// UCI_Elo is stored as typed and listed up to 3000, so its text is limited here at each use rather
// than when stored.
int limitStrengthElo(const std::string& text) { return std::clamp(parseIntSaturating(text), kMinElo, kMaxElo); }

void afterModeChange() {
  resetAdaptiveContinuity();
  resetSearchTables();
  resetPerformanceTracker();
}

void adaptiveOn() {
  // A second "on" must not save again, or Adaptive's own settings would replace the user's.
  if (gAdaptiveEnabled) return;
  AdaptiveSavedSettings& saved = gFrontEnd.adaptiveSaved;
  // Copied before the option below becomes "true": the saved table still says "false", and
  // adaptiveOff relies on that to show the mode as off.
  saved.optionTable = gOptionTable;
  saved.weights.clear();
  for (int i = 0; i < kWeightCount; ++i) saved.weights.push_back(weightValueAt(i));
  std::copy(std::begin(gEvalWeights.knowledgePct), std::end(gEvalWeights.knowledgePct), saved.knowledgePct);
  saved.strengthLimits = gStrengthLimits;
  // The table's real size, which can differ from the Hash text: "100" stands beside a table of 64
  // MB, saved as 65536 KiB.
  saved.hashKib = static_cast<std::int64_t>(tableBytes() / 1024);

  applyStyle("Fire");
  clearEloHandicap();
  // The setting, not the option's text: that holds the start-up count.
  saved.threadsSetting = replaceThreadsSetting(0);
  resizeTableReporting(kTTDefaultEntries, "32 MB");
  gAdaptiveEnabled = true;
  if (UciOption* o = findOption("Adaptive")) o->value = "true";
  syncWeightOptions();
  writeLine("info string Adaptive on: full strength, five candidates, fixed attack profile, hash " +
            std::to_string(tableBytes() / 1024) + " KiB, threads " + std::to_string(effectiveThreadCount()));
  afterModeChange();
}

void adaptiveOff() {
  if (!gAdaptiveEnabled) return;
  const AdaptiveSavedSettings& saved = gFrontEnd.adaptiveSaved;
  // The values are written directly and take effect together through applyWeights. The second
  // bound keeps the loop inside the saved list if that is shorter.
  for (int i = 0; i < kWeightCount && i < static_cast<int>(saved.weights.size()); ++i)
    gWeightValues[i] = clampWeight(i, saved.weights[i]);
  applyWeights();
  // Copied after applyWeights, so that the saved percentages stand whatever that call sets.
  std::copy(std::begin(saved.knowledgePct), std::end(saved.knowledgePct), gEvalWeights.knowledgePct);
  gStrengthLimits = saved.strengthLimits;
  restoreThreadsSetting(saved.threadsSetting);
  const std::uint64_t kib = static_cast<std::uint64_t>(std::max<std::int64_t>(saved.hashKib, 1));
  // 64 entries per KiB, the same scale as the 65536 per MB in setHash: 65536 KiB gives 4,194,304
  // entries.
  resizeTableReporting(kib * 64, std::to_string(kib) + " KiB");
  // Replaces every option's text at once, Adaptive's own included. Move Overhead and
  // LivePerformance keep changes made meanwhile because their handlers wrote them into the saved
  // table too.
  gOptionTable = saved.optionTable;
  gAdaptiveEnabled = false;
  writeLine("info string Adaptive off: previous settings restored");
  afterModeChange();
}

// The number of a spin, limited to the option's bounds.
std::int32_t spinValue(const UciOption& option, const std::string& value) {
  return std::clamp(parseIntSaturating(value), option.min, option.max);
}

// The option's text is written by adaptiveOn and adaptiveOff, not here, so a value that is neither
// word leaves it untouched.
void setAdaptive(UciOption&, const std::string& value) {
  if (value == "true")
    adaptiveOn();
  else if (value == "false")
    adaptiveOff();
  else
    writeLine("info string Adaptive expects true or false");
}

void setLivePerformance(UciOption& option, const std::string& value) {
  if (value != "true" && value != "false") {
    writeLine("info string LivePerformance expects true or false");
    return;
  }
  // Either mode counts as active, and the tracker is reset only when the two together change.
  // Turning LivePerformance on while Adaptive is on keeps what was gathered; turning it on with
  // both off starts afresh.
  const bool wasActive = gAdaptiveEnabled || gLivePerformanceEnabled;
  gLivePerformanceEnabled = value == "true";
  option.value = value;
  setSavedOptionValue(option.name, value);
  if ((gAdaptiveEnabled || gLivePerformanceEnabled) != wasActive) resetPerformanceTracker();
}

void setMoveOverhead(UciOption& option, const std::string& value) {
  gMoveOverheadMs = spinValue(option, value);
  option.value = std::to_string(gMoveOverheadMs);
  // adaptiveOff does not restore gMoveOverheadMs, so without this the listed text would go back
  // while the setting stayed.
  setSavedOptionValue(option.name, option.value);
}

// The listed maximum holds on 64-bit machines; smaller ones get less.
void setHash(UciOption& option, const std::string& value) {
  const std::int32_t asked = parseIntSaturating(value);
  // The upper bound is the one for this address space, not the listed option.max. On 64 bits 6000
  // becomes 4096 with a message, while 0 becomes 1 without one.
  const std::int32_t mb = std::clamp(asked, option.min, kMaxHashMb);
  option.value = std::to_string(mb);
  if (asked > kMaxHashMb) writeLine("info string hash limited to " + std::to_string(kMaxHashMb) + " MB");
  resizeTableReporting(static_cast<std::uint64_t>(mb) * 65536, std::to_string(mb) + " MB");
  if (gDebugMode) writeLine("info string hash " + tableMbText() + " MB");
}

// 0 selects the automatic count. Only the setting is limited to the bounds; the option keeps the
// text as sent, and the reply names the count in effect.
void setThreads(UciOption& option, const std::string& value) {
  gThreadsSetting = spinValue(option, value);
  writeLine("info string threads " + std::to_string(effectiveThreadCount()));
}

void setMultiPv(UciOption& option, const std::string& value) {
  // Stored after limiting, so whoever reads the option later finds a number within its bounds.
  option.value = std::to_string(spinValue(option, value));
}

// Read where it is used ("go", the worker).
void storeOnly(UciOption&, const std::string&) {}

void setStyle(UciOption& option, const std::string& value) {
  const StyleProfile* profile = findStyle(value);
  if (profile != nullptr && applyStyle(value)) {
    // The profile's own spelling of its name replaces the text that was sent.
    option.value = profile->name;
    syncWeightOptions();
    writeLine(std::string("info string style ") + profile->name + " applied (" +
              std::to_string(profile->weights.size()) + " weights set)");
  } else {
    writeLine("info string unknown style: " + value);
  }
}

std::vector<std::string> styleNames() {
  std::vector<std::string> names;
  for (const StyleProfile& p : kStyleProfiles) names.emplace_back(p.name);
  return names;
}

void setBoldness(UciOption&, const std::string& value) {
  applyBoldness(parseIntSaturating(value));
  syncWeightOptions();
  writeLine("info string boldness " + value + " (10 = Fortress ... 50 = Thunder)");
}

void applyLimitStrength(int elo) {
  applyEloHandicap(elo);
  syncWeightOptions();
}

// While a bot is in force the user's UCI_Elo or UCI_LimitStrength takes the
// Elo shown: leaving the bot keeps the Elo then in force.
void keepEloInForceAtBotEnd() {
  // leaveBot reads this flag to decide whether the earlier UCI_Elo comes back.
  if (gFrontEnd.bot.active) gFrontEnd.bot.eloInForceStays = true;
}

void setElo(UciOption&, const std::string& value) {
  keepEloInForceAtBotEnd();
  // With the limit off, the number just stays in the option, where handleSetOption has put it.
  // applyStrengthOptions picks it up once UCI_LimitStrength becomes true.
  if (optionValue("UCI_LimitStrength") != "true") {
    if (gDebugMode) writeLine("info string UCI_Elo stored; set UCI_LimitStrength true to apply it");
    return;
  }
  const int elo = limitStrengthElo(value);
  applyLimitStrength(elo);
  const EloLimits l = eloLimitsFor(elo);
  writeLine("info string elo " + std::to_string(elo) + " -> depth " + std::to_string(l.maxDepth) + ", nodes " +
            std::to_string(l.nodeLimit) + ", eval noise " + std::to_string(l.moveError / 2) + ", move noise " +
            std::to_string(l.moveNoise) + ", blunder " + formatBlunderPct(l.blunderPct) + "%");
}

// The strength UCI_LimitStrength and UCI_Elo ask for, applied; says which.
std::string applyStrengthOptions() {
  // Works from the options' text, so callers must have stored the new values before calling.
  if (optionValue("UCI_LimitStrength") == "true") {
    const int elo = limitStrengthElo(optionValue("UCI_Elo"));
    applyLimitStrength(elo);
    return "strength limited to " + std::to_string(elo) + " elo";
  }
  clearEloHandicap();
  syncWeightOptions();
  return "full strength";
}

void setLimitStrength(UciOption&, const std::string& value) {
  // This copy is what leaveBot writes back, so the user's latest choice has to replace the one
  // saved when the bot was selected.
  if (gFrontEnd.bot.active) gFrontEnd.bot.limitStrength = value;
  // The reply names the bot's Elo: that is the strength the user now sees.
  keepEloInForceAtBotEnd();
  writeLine("info string " + applyStrengthOptions());
}

// Changes the text only; the option's handler does not run.
void setOptionValue(const char* name, const std::string& value) {
  if (UciOption* o = findOption(name)) o->value = value;
}

// Style and handicap undone: the start-up weights, and the strength of the
// user's own UCI_LimitStrength and UCI_Elo.
void leaveBot() {
  if (!gFrontEnd.bot.active) {
    writeLine("info string no bot selected");
    return;
  }
  // Takes the saved values and marks the bot as left in one step.
  const BotReplaced replaced = std::exchange(gFrontEnd.bot, BotReplaced{});
  setOptionValue("UCI_LimitStrength", replaced.limitStrength);
  if (!replaced.eloInForceStays) setOptionValue("UCI_Elo", replaced.elo);
  if (UciOption* style = findOption("Style")) style->value = style->defaultValue;
  // Weights come first and strength last: applyStrengthOptions then works on the start-up weights,
  // using the option texts restored above.
  resetWeights();
  loadDefaultWeightsFile();
  writeLine("info string bot off: " + applyStrengthOptions());
}

// An empty value (python-chess sends none) or the listed default leaves
// the bot.
void setBot(UciOption&, const std::string& value) {
  if (value.empty() || value == "<empty>") {
    leaveBot();
    return;
  }
  // Read before selectBot can change these options. It is kept only if no bot was active: going
  // from one bot to a second keeps the first record, so leaving returns to the user's own values
  // and not to the first bot's.
  BotReplaced before{.active = true, .limitStrength = optionValue("UCI_LimitStrength"), .elo = optionValue("UCI_Elo")};
  if (selectBot(value) && !gFrontEnd.bot.active) gFrontEnd.bot = std::move(before);
}

void setWeightsFile(UciOption&, const std::string& value) {
  if (value != "<empty>") loadWeightsFileAndReport(value);
}

void clearHash(UciOption&, const std::string&) {
  gTranspositionTable.clear();
  writeLine("info string hash cleared (" + tableMbText() + " MB)");
}

void reloadWeights(UciOption&, const std::string&) {
  // The path in gWeightsFilePath goes first; the default data file is looked for only when that is
  // empty.
  std::string path = gWeightsFilePath;
  if (path.empty()) path = findDataFile("weights_default.txt");
  if (path.empty())
    writeLine("info string no weights file found");
  else
    loadWeightsFileAndReport(path);
}

void resetWeightsToDefaults(UciOption&, const std::string&) {
  resetWeights();
  syncWeightOptions();
  writeLine("info string weights reset to defaults");
}

void showWeights(UciOption&, const std::string&) { writeLines(formatWeights()); }

void listBotsOption(UciOption&, const std::string&) { listBots(); }

// Serves every weight: the table entry's weightIndex tells which one is meant.
void setWeight(UciOption& option, const std::string& value) {
  setWeightValue(option.weightIndex, parseIntSaturating(value));
}

// A function rather than a literal, because the count is known only at run time; this is why
// Threads declares no default text.
std::string threadsText() { return std::to_string(effectiveThreadCount()); }

std::string moveOverheadText() { return std::to_string(gMoveOverheadMs); }

// In listing order.
constexpr OptionDecl kFixedOptions[] = {
    {.name = "Hash",
     .type = "spin",
     .defaultValue = "32",
     .min = 1,
     .max = kHashOptionMaxMb,
     .onChange = setHash,
     .ownValue = true},
    {.name = "Threads",
     .type = "spin",
     .defaultValue = nullptr,
     .min = 0,
     .max = kMaxThreads,
     .startValue = threadsText,
     .onChange = setThreads},
    {.name = "MultiPV",
     .type = "spin",
     .defaultValue = "1",
     .min = 1,
     .max = kMaxMultiPv,
     .onChange = setMultiPv,
     .ownValue = true},
    {.name = "Adaptive",
     .type = "check",
     .defaultValue = "false",
     .onChange = setAdaptive,
     .whileAdaptive = true,
     .ownValue = true},
    {.name = "LivePerformance",
     .type = "check",
     .defaultValue = "false",
     .onChange = setLivePerformance,
     .whileAdaptive = true,
     .ownValue = true},
    {.name = "Ponder", .type = "check", .defaultValue = "false", .onChange = storeOnly},
    {.name = "Move Overhead",
     .type = "spin",
     .defaultValue = "50",
     .min = 0,
     .max = kMaxMoveOverheadMs,
     .startValue = moveOverheadText,
     .onChange = setMoveOverhead,
     .whileAdaptive = true,
     .ownValue = true},
    {.name = "UCI_LimitStrength",
     .type = "check",
     .defaultValue = "false",
     .onChange = setLimitStrength,
     .strength = true},
    {.name = "UCI_Elo",
     .type = "spin",
     .defaultValue = "2800",
     .min = kMinElo,
     .max = 3000,  // listed above kMaxElo; the handicap clamps to it
     .onChange = setElo,
     .strength = true},
    {.name = "Style",
     .type = "combo",
     .defaultValue = "Normal",
     .choices = styleNames,
     .onChange = setStyle,
     .strength = true},
    {.name = "Boldness",
     .type = "spin",
     .defaultValue = "30",
     .min = kMinBoldness,
     .max = kMaxBoldness,
     .onChange = setBoldness,
     .strength = true},
    {.name = "Bot", .type = "string", .defaultValue = "<empty>", .onChange = setBot, .strength = true},
    {.name = "WeightsFile", .type = "string", .defaultValue = "<empty>", .onChange = setWeightsFile, .strength = true},
    {.name = "Clear Hash", .type = "button", .onChange = clearHash},
    {.name = "ReloadWeights", .type = "button", .onChange = reloadWeights, .strength = true},
    {.name = "ResetWeights", .type = "button", .onChange = resetWeightsToDefaults, .strength = true},
    {.name = "ShowWeights", .type = "button", .onChange = showWeights},
    {.name = "ListBots", .type = "button", .onChange = listBotsOption},
};

// Every entry needs a handler and a default or start value, bounds belong to spins alone, and
// choices are required for a combo and barred for check, button and string. Buttons name neither
// value, so one of the two must be non-null by default in OptionDecl.
constexpr bool wellDeclared(const OptionDecl& d) {
  const std::string_view type = d.type;
  if (d.onChange == nullptr || (d.defaultValue == nullptr && d.startValue == nullptr)) return false;
  if (type == "spin") return d.min <= d.max;
  if (d.min != 0 || d.max != 0) return false;
  if (type == "combo") return d.choices != nullptr;
  return d.choices == nullptr && (type == "check" || type == "button" || type == "string");
}

// Options are looked up by name, so two entries sharing one would be ambiguous. Wrapping one side
// in a string_view compares the text, not the pointers.
constexpr bool namesDistinct() {
  for (std::size_t i = 0; i < std::size(kFixedOptions); ++i)
    for (std::size_t j = i + 1; j < std::size(kFixedOptions); ++j)
      if (std::string_view(kFixedOptions[i].name) == kFixedOptions[j].name) return false;
  return true;
}

// Checked at compile time: a malformed or duplicate entry stops the build.
static_assert(std::ranges::all_of(kFixedOptions, wellDeclared));
static_assert(namesDistinct());

struct NameAndValue {
  std::string name;
  std::string value;
};

// One word skipped ("name"), the words up to "value" form the name, the
// words after it the value; each joined by single blanks.
NameAndValue parseNameAndValue(std::istream& args) {
  NameAndValue nv;
  std::string word;
  args >> word;
  bool inValue = false;
  while (args >> word) {
    // Only the first "value" separates; later ones belong to the value. "name Move Overhead value
    // 100" gives "Move Overhead" and "100", while "name Clear Hash" leaves the value empty.
    if (!inValue && word == "value") {
      inValue = true;
      continue;
    }
    std::string& target = inValue ? nv.value : nv.name;
    if (!target.empty()) target += ' ';
    target += word;
  }
  return nv;
}

}  // namespace

std::span<const OptionDecl> fixedOptions() { return kFixedOptions; }

// One declaration shared by the weight options, hence the empty name. It is not part of
// kFixedOptions, so the checks above do not cover it. Being marked as strength, each weight change
// also runs strengthReset.
constinit const OptionDecl kWeightOption{.name = "", .type = "spin", .onChange = setWeight, .strength = true};

void handleSetOption(std::istream& args) {
  const NameAndValue nv = parseNameAndValue(args);
  const OptionDecl* decl = findOptionDecl(nv.name);
  // Tested before the worker is stopped, so a refused option does not disturb a running search.
  // Unknown names get this reply as well while Adaptive is on.
  if (gAdaptiveEnabled && (decl == nullptr || !decl->whileAdaptive)) {
    writeLine("info string Adaptive active: ignored option " + nv.name);
    return;
  }
  // Handlers resize the table and rewrite weights, which a running search would still be using.
  stopAndWaitForWorker();
  UciOption* option = findOption(nv.name);
  if (option == nullptr || decl == nullptr) {
    if (gDebugMode) writeLine("info string unknown option: " + nv.name);
    return;
  }
  // Stored before the handler runs, because setLimitStrength reads its new value back from the
  // table. Options marked ownValue write their own checked text instead, and buttons hold none.
  if (!decl->ownValue && option->type != "button") option->value = nv.value;
  if (decl->strength) strengthReset();
  decl->onChange(*option, nv.value);
}

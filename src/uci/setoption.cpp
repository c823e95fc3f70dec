#include "uci/setoption.h"

#include <algorithm>
#include <bit>
#include <istream>
#include <sstream>

#include "core/board.h"
#include "core/output.h"
#include "core/search.h"
#include "core/textutil.h"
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

std::string tableMbText() { return std::to_string(tableBytes() >> 20); }

// Resizes the table to `entries` (rounded down to a power of two). When that
// much cannot be allocated the table gets the most it can, at least its old
// size where possible, and the reply says so.
void resizeTableReporting(std::uint64_t entries, const std::string& wanted) {
  const std::uint64_t oldEntries = gTranspositionTable.entryCount();
  const std::uint64_t target = ttTargetEntries(entries, ttMaxBytes());
  if (target < std::bit_floor(std::max(entries, kTTMinEntries)))
    writeLine("info string hash " + wanted + " exceeds this machine, limited");
  const std::uint64_t got = gTranspositionTable.resizeEntries(target);
  if (got >= target) return;
  if (got < oldEntries) gTranspositionTable.resizeEntries(oldEntries);
  writeLine("info string hash " + wanted + " cannot be allocated, using " + tableMbText() + " MB");
}

bool isStrengthOption(const UciOption& o) {
  if (o.weightIndex >= 0) return true;
  static const char* const kNames[] = {"Style",       "Boldness",      "Bot",         "UCI_Elo", "UCI_LimitStrength",
                                       "WeightsFile", "ReloadWeights", "ResetWeights"};
  for (const char* n : kNames)
    if (o.name == n) return true;
  return false;
}

// Empties the table and has the tracker queue the game it follows again.
void strengthReset() {
  gTranspositionTable.clear();
  std::string fen;
  std::vector<Move> moves;
  {
    std::lock_guard<std::mutex> lock(gPerformanceMutex);
    fen = gStoredGameFen;
    moves = gStoredGameMoves;
  }
  resetPerformanceTracker();
  if (fen.empty()) return;
  Position start;
  start.clear();
  if (start.setFromFen(fen)) feedPerformanceTracker(start, moves);
}

void setSavedOptionValue(const std::string& name, const std::string& value) {
  for (UciOption& o : gFrontEnd.adaptiveSaved.optionTable)
    if (o.name == name) {
      o.value = value;
      return;
    }
}

std::string optionValue(const char* name) {
  const UciOption* o = findOption(name);
  return o != nullptr ? o->value : std::string();
}

int limitStrengthElo(const std::string& text) { return std::clamp(parseIntSaturating(text), kMinElo, kMaxElo); }

void afterModeChange() {
  resetAdaptiveContinuity();
  resetSearchTables();
  resetPerformanceTracker();
}

void adaptiveOn() {
  if (gAdaptiveEnabled) return;
  AdaptiveSavedSettings& saved = gFrontEnd.adaptiveSaved;
  saved.optionTable = gOptionTable;
  saved.weights.clear();
  for (int i = 0; i < kWeightCount; ++i) saved.weights.push_back(weight_value(kWeightDefs[i].name));
  std::copy(std::begin(gEvalWeights.knowledgePct), std::end(gEvalWeights.knowledgePct), saved.knowledgePct);
  saved.strengthLimits = gStrengthLimits;
  saved.threadsSetting = parseIntSaturating(optionValue("Threads"));
  saved.hashKib = static_cast<std::int64_t>(tableBytes() / 1024);

  applyStyle("Fire");
  clearEloHandicap();
  gThreadsSetting = 0;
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
  for (int i = 0; i < kWeightCount && i < static_cast<int>(saved.weights.size()); ++i)
    gWeightValues[i] = std::clamp(saved.weights[i], kWeightDefs[i].minValue, kWeightDefs[i].maxValue);
  applyWeights();
  std::copy(std::begin(saved.knowledgePct), std::end(saved.knowledgePct), gEvalWeights.knowledgePct);
  gStrengthLimits = saved.strengthLimits;
  gThreadsSetting = std::clamp(saved.threadsSetting, 0, 64);
  const std::uint64_t kib = static_cast<std::uint64_t>(std::max<std::int64_t>(saved.hashKib, 1));
  resizeTableReporting(kib * 64, std::to_string(kib) + " KiB");
  gOptionTable = saved.optionTable;
  gAdaptiveEnabled = false;
  writeLine("info string Adaptive off: previous settings restored");
  afterModeChange();
}

void setLivePerformance(UciOption& option, const std::string& value) {
  if (value != "true" && value != "false") {
    writeLine("info string LivePerformance expects true or false");
    return;
  }
  const bool wasActive = gAdaptiveEnabled || gLivePerformanceEnabled;
  gLivePerformanceEnabled = value == "true";
  option.value = value;
  setSavedOptionValue(option.name, value);
  if ((gAdaptiveEnabled || gLivePerformanceEnabled) != wasActive) resetPerformanceTracker();
}

void setHash(UciOption& option, const std::string& value) {
  const std::int32_t asked = parseIntSaturating(value);
  const std::int32_t mb = std::clamp(asked, 1, kMaxHashMb);
  option.value = std::to_string(mb);
  if (asked > kMaxHashMb) writeLine("info string hash limited to " + std::to_string(kMaxHashMb) + " MB");
  resizeTableReporting(static_cast<std::uint64_t>(mb) * 65536, std::to_string(mb) + " MB");
  if (gDebugMode) writeLine("info string hash " + tableMbText() + " MB");
}

void setStyle(UciOption& option, const std::string& value) {
  const StyleProfile* profile = findStyle(value);
  if (profile != nullptr && applyStyle(value)) {
    option.value = profile->name;
    syncWeightOptions();
    writeLine(std::string("info string style ") + profile->name + " applied (" +
              std::to_string(profile->weights.size()) + " weights set)");
  } else {
    writeLine("info string unknown style: " + value);
  }
}

void applyLimitStrength(int elo) {
  applyEloHandicap(elo);
  syncWeightOptions();
}

void setElo(const std::string& value) {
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

void setLimitStrength(const std::string& value) {
  if (value == "true") {
    const int elo = limitStrengthElo(optionValue("UCI_Elo"));
    applyLimitStrength(elo);
    writeLine("info string strength limited to " + std::to_string(elo) + " elo");
  } else {
    clearEloHandicap();
    syncWeightOptions();
    writeLine("info string full strength");
  }
}

void reloadWeights() {
  std::string path = gWeightsFilePath;
  if (path.empty()) path = findDataFile("weights_default.txt");
  if (path.empty())
    writeLine("info string no weights file found");
  else
    loadWeightsFileAndReport(path);
}

void resetWeights() {
  for (int i = 0; i < kWeightCount; ++i) gWeightValues[i] = kWeightDefs[i].defaultValue;
  applyWeights();
  syncWeightOptions();
  writeLine("info string weights reset to defaults");
}

// The option's own effect, once its value is stored.
void applyOption(UciOption& option, const std::string& value) {
  const std::string& name = option.name;
  if (option.weightIndex >= 0) {
    const WeightDef& w = kWeightDefs[option.weightIndex];
    gWeightValues[option.weightIndex] = std::clamp(parseIntSaturating(value), w.minValue, w.maxValue);
    applyWeights();
  } else if (name == "Threads") {
    gThreadsSetting = std::clamp(parseIntSaturating(value), 0, 64);
    writeLine("info string threads " + std::to_string(effectiveThreadCount()));
  } else if (name == "WeightsFile") {
    if (value != "<empty>") loadWeightsFileAndReport(value);
  } else if (name == "Bot") {
    selectBot(value);
  } else if (name == "Style") {
    setStyle(option, value);
  } else if (name == "Boldness") {
    applyBoldness(parseIntSaturating(value));
    syncWeightOptions();
    writeLine("info string boldness " + value + " (10 = Fortress ... 50 = Thunder)");
  } else if (name == "UCI_Elo") {
    setElo(value);
  } else if (name == "UCI_LimitStrength") {
    setLimitStrength(value);
  } else if (name == "Clear Hash") {
    gTranspositionTable.clear();
    writeLine("info string hash cleared (" + tableMbText() + " MB)");
  } else if (name == "ReloadWeights") {
    reloadWeights();
  } else if (name == "ResetWeights") {
    resetWeights();
  } else if (name == "ShowWeights") {
    writeLines(formatWeights());
  } else if (name == "ListBots") {
    listBots();
  }
}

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

bool allowedWhileAdaptive(const std::string& name) {
  return name == "LivePerformance" || name == "Move Overhead" || name == "Adaptive";
}

}  // namespace

void handleSetOption(std::istream& args) {
  const NameAndValue nv = parseNameAndValue(args);
  if (gAdaptiveEnabled && !allowedWhileAdaptive(nv.name)) {
    writeLine("info string Adaptive active: ignored option " + nv.name);
    return;
  }
  stopAndWaitForWorker();
  UciOption* option = findOption(nv.name);
  if (option == nullptr) {
    if (gDebugMode) writeLine("info string unknown option: " + nv.name);
    return;
  }
  const std::string& value = nv.value;

  if (option->name == "MultiPV") {
    option->value = std::to_string(std::clamp(parseIntSaturating(value), 1, 5));
  } else if (option->name == "Move Overhead") {
    gMoveOverheadMs = std::clamp(parseIntSaturating(value), 0, 5000);
    option->value = std::to_string(gMoveOverheadMs);
    setSavedOptionValue(option->name, option->value);
  } else if (option->name == "Adaptive") {
    if (value == "true")
      adaptiveOn();
    else if (value == "false")
      adaptiveOff();
    else
      writeLine("info string Adaptive expects true or false");
  } else if (option->name == "LivePerformance") {
    setLivePerformance(*option, value);
  } else if (option->name == "Hash") {
    setHash(*option, value);
  } else {
    if (option->type != "button") option->value = value;
    if (isStrengthOption(*option)) strengthReset();
    applyOption(*option, value);
  }
}

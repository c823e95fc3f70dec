#include "uci/options.h"

#include "core/search.h"
#include "core/weights.h"

const char* const kEngineName = "Tobrak 0.8.6";
const char* const kEngineAuthor = "Jonte K. Halvestrom";

namespace {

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

}  // namespace

void buildOptionTable() {
  gOptionTable.clear();
  gOptionTable.reserve(kFixedOptionCount + kWeightCount);
  const std::string threads = std::to_string(effectiveThreadCount());
  gOptionTable.push_back(makeOption("Hash", "spin", "32", 1, 4096));
  gOptionTable.push_back(makeOption("Threads", "spin", threads, 0, 64));
  gOptionTable.push_back(makeOption("MultiPV", "spin", "1", 1, 5));
  gOptionTable.push_back(makeOption("Adaptive", "check", "false"));
  gOptionTable.push_back(makeOption("LivePerformance", "check", "false"));
  gOptionTable.push_back(makeOption("Ponder", "check", "false"));
  UciOption overhead = makeOption("Move Overhead", "spin", "50", 0, 5000);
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
    o.weightIndex = i;
    gOptionTable.push_back(std::move(o));
  }
}

UciOption* findOption(const std::string& name) {
  for (UciOption& o : gOptionTable)
    if (o.name == name) return &o;
  return nullptr;
}

void syncWeightOptions() {
  for (UciOption& o : gOptionTable)
    if (o.weightIndex >= 0) o.value = std::to_string(weight_value(kWeightDefs[o.weightIndex].name));
}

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

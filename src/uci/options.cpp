/*
 * Turns the option declarations into the rows of gOptionTable and answers lookups and the "uci"
 * listing from them. Fixed options come from fixedOptions(), weight rows from kWeightDefs, and all
 * weights share kWeightOption as their declaration.
 */
#include "uci/options.h"

#include "core/weights.h"

const char* const kEngineName = "Tobrak " TOBRAK_VERSION;
const char* const kEngineAuthor = "Jonte K. Halvestrom";

namespace {

UciOption makeOption(const OptionDecl& decl) {
  UciOption o;
  o.name = decl.name;
  o.type = decl.type;
  // A declaration without a default must supply startValue, which is called here unchecked.
  o.defaultValue = decl.defaultValue != nullptr ? std::string(decl.defaultValue) : decl.startValue();
  // With both given, the listing shows the declared default while the option starts at the other
  // value.
  o.value = decl.startValue != nullptr ? decl.startValue() : o.defaultValue;
  o.min = decl.min;
  o.max = decl.max;
  if (decl.choices != nullptr) o.vars = decl.choices();
  return o;
}

}  // namespace

// Fixed options are searched first, so one would hide a weight of the same name.
const OptionDecl* findOptionDecl(const std::string& name) {
  for (const OptionDecl& d : fixedOptions())
    if (name == d.name) return &d;
  return findWeightIndex(name) >= 0 ? &kWeightOption : nullptr;
}

// Clearing the table invalidates pointers from findOption.
void buildOptionTable() {
  gOptionTable.clear();
  gOptionTable.reserve(fixedOptions().size() + kWeightCount);
  for (const OptionDecl& d : fixedOptions()) gOptionTable.push_back(makeOption(d));
  for (int i = 0; i < kWeightCount; ++i) {
    const WeightDef& w = kWeightDefs[i];
    UciOption o;
    o.name = w.name;
    o.type = kWeightOption.type;
    o.defaultValue = std::to_string(w.defaultValue);
    o.value = o.defaultValue;
    o.min = w.minValue;
    o.max = w.maxValue;
    o.weightIndex = i;
    gOptionTable.push_back(std::move(o));
  }
}

UciOption* findOption(const std::string& name) {
  for (UciOption& o : gOptionTable)
    if (o.name == name) return &o;
  return nullptr;
}

// Only weight rows have an index of 0 or more.
void syncWeightOptions() {
  for (UciOption& o : gOptionTable)
    if (o.weightIndex >= 0) o.value = std::to_string(weightValueAt(o.weightIndex));
}

// Lists defaults, never current values; buttons show only their type.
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

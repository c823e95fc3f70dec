// The option table that "uci" lists and "setoption" changes (the table
// itself is gOptionTable, uci/state.h), and the declarations it is built
// from: each option once, with its type, default, bounds and effect.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "uci/state.h"

// Name and version (TOBRAK_VERSION, the project's version that CMake passes
// on), shown by the usage text and by "id name".
extern const char* const kEngineName;
extern const char* const kEngineAuthor;

// What setting an option does, with the worker stopped: `option` is its row
// in gOptionTable, `value` the text after "value".
using OptionEffect = void (*)(UciOption& option, const std::string& value);

struct OptionDecl {
  const char* name;
  const char* type;  // "spin", "check", "combo", "button" or "string"
  // nullptr: startValue gives the default as well.
  const char* defaultValue = "";
  std::int32_t min = 0;
  std::int32_t max = 0;
  std::vector<std::string> (*choices)() = nullptr;  // a combo's, in listing order
  std::string (*startValue)() = nullptr;            // when it is not the default
  OptionEffect onChange = nullptr;
  // The strength reset (empty table, tracked game queued again) runs first.
  bool strength = false;
  // Can be set while Adaptive is on; every other option is refused then.
  bool whileAdaptive = false;
  // onChange stores the value itself; otherwise the text is stored before
  // it runs (a button stores nothing).
  bool ownValue = false;
};

// The fixed options in listing order, declared beside their effects
// (uci/setoption.cpp).
std::span<const OptionDecl> fixedOptions();

// The effect and flags of every weight option; its name, default and bounds
// are those of its kWeightDefs row.
extern const OptionDecl kWeightOption;

// Declaration of the option with exactly this name (kWeightOption for a
// weight), or nullptr.
const OptionDecl* findOptionDecl(const std::string& name);

// gOptionTable := the fixed options at their start values, then one spin per
// weight at its default.
void buildOptionTable();

UciOption* findOption(const std::string& name);

// Value of every weight option := the weight's current value.
void syncWeightOptions();

// The reply to "uci": id lines, one line per option, "uciok".
std::string formatOptionListing();

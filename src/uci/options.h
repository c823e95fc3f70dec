// The option table that "uci" lists and "setoption" changes (the table
// itself is gOptionTable, uci/state.h).
#pragma once

#include <string>

#include "uci/state.h"

// Name and version, shown by the usage text and by "id name".
extern const char* const kEngineName;
extern const char* const kEngineAuthor;

constexpr int kFixedOptionCount = 18;

// gOptionTable := the 18 fixed options at their defaults (Threads at the
// automatic count, Move Overhead at gMoveOverheadMs), then one spin per
// weight at its default.
void buildOptionTable();

UciOption* findOption(const std::string& name);

// Value of every weight option := the weight's current value.
void syncWeightOptions();

// The reply to "uci": id lines, one line per option, "uciok".
std::string formatOptionListing();

// "setoption": option parsing, the refusal of most options while Adaptive is
// on, and the effect of every option, with the save and restore of the
// settings around Adaptive mode.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/search.h"
#include "core/weights.h"
#include "uci/engine.h"

extern bool gAdaptiveEnabled;
extern bool gLivePerformanceEnabled;
extern std::int32_t gMoveOverheadMs;

// Taken when Adaptive is switched on, given back when it is switched off.
extern std::vector<UciOption> gSavedOptionTable;
extern std::vector<std::int32_t> gSavedWeights;
extern std::int32_t gSavedKnowledgePct[kWeightGroupCount];
extern StrengthLimits gSavedStrengthLimits;
extern std::int32_t gSavedThreadsSetting;
extern std::int64_t gSavedHashKib;

// Largest table the Hash option asks for; smaller where the address space
// is 32 bits.
constexpr std::int32_t kMaxHashMb = sizeof(void*) >= 8 ? 4096 : 1024;

// The rest of a "setoption" line (after the word "setoption").
void handleSetOption(std::istream& args);

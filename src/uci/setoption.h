// "setoption": option parsing, the refusal of most options while Adaptive is
// on, and the effect of every option, with the save and restore of the
// settings around Adaptive mode.
#pragma once

#include <cstdint>
#include <iosfwd>

// The Hash option's listed maximum, and the largest table it asks for:
// smaller where the address space is 32 bits.
constexpr std::int32_t kHashOptionMaxMb = 4096;
constexpr std::int32_t kMaxHashMb = sizeof(void*) >= 8 ? kHashOptionMaxMb : 1024;

// The rest of a "setoption" line (after the word "setoption").
void handleSetOption(std::istream& args);

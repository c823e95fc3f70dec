// Number parsing shared by everything that reads numbers from outside
// (files, UCI commands, command line).
#pragma once

#include <cstdint>
#include <string_view>

// Reads like atoi (leading whitespace, optional sign, decimal digits, the
// rest ignored; no digits gives 0) but saturates at the int32 limits
// instead of overflowing.
std::int32_t parseIntSaturating(std::string_view text);

// The same for 64-bit values.
std::int64_t parseInt64Saturating(std::string_view text);

#include "core/textutil.h"

#include <limits>

namespace {

bool isAtoiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Leading integer of text, clamped to [lo, hi]. Accumulates as a negative
// number so that the most negative value is reachable without overflow.
std::int64_t parseClamped(std::string_view text, std::int64_t lo, std::int64_t hi) {
  std::size_t i = 0;
  while (i < text.size() && isAtoiSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::int64_t limit = negative ? lo : -hi;  // both <= 0
  std::int64_t acc = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (saturated) continue;
    const int digit = text[i] - '0';
    // acc * 10 - digit < limit, without computing it (division truncates
    // toward zero, which is the ceiling for these non-positive values).
    if (acc < (limit + digit) / 10) {
      saturated = true;
      acc = limit;
      continue;
    }
    acc = acc * 10 - digit;
  }
  return negative ? acc : -acc;
}

}  // namespace

std::int32_t parseIntSaturating(std::string_view text) {
  return static_cast<std::int32_t>(
      parseClamped(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int64_t parseInt64Saturating(std::string_view text) {
  return parseClamped(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

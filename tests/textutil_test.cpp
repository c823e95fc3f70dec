/*
 * Pins the two saturating integer parsers: after leading blanks and one optional sign, digits are
 * read up to the first other character, no digits give 0, and values out of range stop at the
 * type's limits.
 */
#include "core/textutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

TEST(Textutil, ParseIntReadsLikeAtoiAndSaturates) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // The long row of zeros before a 1 shows that saturation depends on the value, not on the number
  // of digits.
  const struct {
    std::string_view text;
    std::int32_t value;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"- 5", 0},
      {"0x10", 0},
      {"42", 42},
      {"  \t\n\v\f\r42abc", 42},
      {"-17", -17},
      {"+5", 5},
      {"007", 7},
      {"12 34", 12},
      {"2147483647", kMax},
      {"2147483648", kMax},
      {"-2147483648", kMin},
      {"-2147483649", kMin},
      {"99999999999999999999999999", kMax},
      {"-99999999999999999999999999", kMin},
      {"00000000000000000000000000001", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIntSaturating(c.text), c.value) << '"' << c.text << '"';
}

TEST(Textutil, ParseInt64Saturates) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // 2^32 would come out as 0 if cut to 32 bits.
  EXPECT_EQ(parseInt64Saturating("4294967296"), 4294967296LL);
  EXPECT_EQ(parseInt64Saturating(" -12x"), -12);
  EXPECT_EQ(parseInt64Saturating("9223372036854775807"), kMax);
  // One past the maximum, the first value that saturates.
  EXPECT_EQ(parseInt64Saturating("9223372036854775808"), kMax);
  EXPECT_EQ(parseInt64Saturating("-9223372036854775808"), kMin);
  EXPECT_EQ(parseInt64Saturating("-9223372036854775809"), kMin);
  EXPECT_EQ(parseInt64Saturating("x1"), 0);
}

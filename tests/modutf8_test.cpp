#include "native/modutf8.h"

#include <gtest/gtest.h>

#include <string>

// What the library's JNI read turns a reply line into before Java sees it.
TEST(ModifiedUtf8, ValidTextStaysAndEveryOtherByteIsReplaced) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Row {
    std::string in, out;
  } rows[] = {
      {"info string readyok", "info string readyok"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC"},                                        // two- and three-byte
      {"\xC0\x80", "\xC0\x80"},                                  // the NUL of modified UTF-8
      {"\xED\xA0\xBD\xED\xB8\x80", "\xED\xA0\xBD\xED\xB8\x80"},  // an encoded pair stays
      {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},          // U+1F600 as its pair
      {"\xF4\x8F\xBF\xBF", "\xED\xAF\xBF\xED\xBF\xBF"},          // U+10FFFF
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\x80", r},  // a lone continuation byte
      {"\xC3", r},  // cut off at the end
      {"\xC3"
       "A",
       r + "A"},                            // no continuation
      {"\xC1\x81", r + r},                  // overlong two-byte
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte
      {"\xF0\x8F\xBF\xBF", r + r + r + r},  // overlong four-byte
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", r + r + r + r + r},
      {std::string("a\0b", 3), "a" + r + "b"},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(toModifiedUtf8(row.in), row.out) << row.in;
}

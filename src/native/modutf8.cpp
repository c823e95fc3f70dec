/*
 * Scans the bytes once from the left. Each step copies a well-formed sequence, rewrites a
 * four-byte one or replaces a single byte. The length tests stand before the reads they guard, so
 * a sequence cut off by the end of the text falls to the replacement branch.
 */
#include "native/modutf8.h"

#include <cstdint>

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

void appendThreeByte(std::string& out, std::uint32_t unit) {
  out += static_cast<char>(0xE0 | (unit >> 12));
  out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (unit & 0x3F));
}

constexpr std::uint32_t kReplacement = 0xFFFD;

}  // namespace

std::string toModifiedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < n) {
    const unsigned char c = at(i);
    if (c >= 0x01 && c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (c >= 0xC0 && c < 0xE0 && i + 1 < n && isContinuation(at(i + 1)) &&
               (c >= 0xC2 || (c == 0xC0 && at(i + 1) == 0x80))) {
      out.append(text.substr(i, 2));
      i += 2;
    } else if (c >= 0xE0 && c < 0xF0 && i + 2 < n && isContinuation(at(i + 1)) && isContinuation(at(i + 2)) &&
               (c != 0xE0 || at(i + 1) >= 0xA0)) {
      out.append(text.substr(i, 3));
      i += 3;
    } else if (c >= 0xF0 && c < 0xF5 && i + 3 < n && isContinuation(at(i + 1)) && isContinuation(at(i + 2)) &&
               isContinuation(at(i + 3)) && (c != 0xF0 || at(i + 1) >= 0x90) && (c != 0xF4 || at(i + 1) < 0x90)) {
      const std::uint32_t cp = (std::uint32_t{c} & 0x07) << 18 | (std::uint32_t{at(i + 1)} & 0x3F) << 12 |
                               (std::uint32_t{at(i + 2)} & 0x3F) << 6 | (std::uint32_t{at(i + 3)} & 0x3F);
      // The 20 bits left after the subtraction are split ten and ten: U+1F600 gives v = 0xF600,
      // hence D83D and DE00.
      const std::uint32_t v = cp - 0x10000;
      appendThreeByte(out, 0xD800 | (v >> 10));
      appendThreeByte(out, 0xDC00 | (v & 0x3FF));
      i += 4;
    } else {
      // A stray byte (also an embedded NUL, which Java would cut at).
      appendThreeByte(out, kReplacement);
      // Skips one byte, not the whole broken sequence, so the next byte is judged afresh: E2 82 41
      // gives two replacements and then "A".
      ++i;
    }
  }
  return out;
}

// Java strings are made from modified UTF-8, which engine output need not be
// (file names, names read from a weights file, raw input echoed back).
#pragma once

#include <string>
#include <string_view>

// The text as valid modified UTF-8: valid UTF-8 stays as it is (also the
// two-byte NUL C0 80 and three-byte surrogates), a four-byte sequence becomes
// its surrogate pair of two three-byte sequences, and every byte that starts
// no valid sequence becomes U+FFFD.
std::string toModifiedUtf8(std::string_view text);

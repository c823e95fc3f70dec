// The data files that ship next to the program, written from the compiled-in
// tables: weights_default.txt, styles.txt, elo_profile.txt, bots.txt and
// bots.json.
#pragma once

#include <array>
#include <iosfwd>
#include <span>
#include <string>

#include "play/botdata.h"

// The five file names in the order they are written.
extern const std::array<const char*, 5> kDataFileNames;

// Writes the five files into dir (which must exist; nothing is created).
// Returns 5, or -1 with the reason in message: an override naming no weight
// (before any file is touched) or "cannot write <path>".
int generateDataFiles(const std::string& dir, std::string* message = nullptr);

// False, with "style '<id>' uses unknown weight '<name>'" in message, at the
// first override that names no registry weight.
bool styleOverridesKnown(std::span<const StyleProfile> profiles, std::string* message = nullptr);

// A JSON array of the comma-separated tags: pieces kept as they are (an
// empty piece gives ""), a trailing comma adds nothing, no text gives [].
void writeJsonTagArray(std::ostream& out, const std::string& tags);

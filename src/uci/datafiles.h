// Where the front end finds its data files: next to the program, then in
// the working directory.
#pragma once

#include <optional>
#include <string>

// Program directory ("." until initEngine runs); read by findDataFile.
extern std::string gBaseDirectory;

#ifdef TOBRAK_LIBRARY  // the library looks up no data file, whatever it is asked
inline constexpr bool kDataFileLookup = false;
#else
inline constexpr bool kDataFileLookup = true;
#endif

// The text before the last "/" or "\\" of a program path; nothing when the
// path has neither.
std::optional<std::string> programDirectory(const std::string& programPath);

// First of <base>/data/<name>, <base>\data\<name>, data/<name>, <name> that
// is a regular file open for reading; empty when none is (or in the
// library).
std::string findDataFile(const std::string& name);

// Where the program finds its data files: next to the program as started,
// in the working directory, then next to the program's own file.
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

// The "data" folder beside the running program's own file (its real path,
// links followed) when <name> in it is a regular file open for reading;
// nothing otherwise, where the system does not tell, or in the library.
// Started by a bare name through PATH or through a link, argv[0] leads to
// no data; the running program still knows where it lives. The last look of
// findDataFile and of the self-test's folder.
std::optional<std::string> ownDataFolderHolding(const std::string& name);

// First of <base>/data/<name>, <base>\data\<name>, data/<name>, <name> and
// <running program's folder>/data/<name> that is a regular file open for
// reading; empty when none is (or in the library).
std::string findDataFile(const std::string& name);

#include "uci/datafiles.h"

#include "core/fileio.h"

std::string gBaseDirectory = ".";

std::string findDataFile(const std::string& name) {
  if (!kDataFileLookup) return {};
  const std::string candidates[] = {gBaseDirectory + "/data/" + name, gBaseDirectory + "\\data\\" + name,
                                    "data/" + name, name};
  for (const std::string& path : candidates)
    if (isReadableRegularFile(path)) return path;
  return {};
}

std::optional<std::string> programDirectory(const std::string& programPath) {
  const std::size_t sep = programPath.find_last_of("/\\");
  if (sep == std::string::npos) return std::nullopt;
  return programPath.substr(0, sep);
}

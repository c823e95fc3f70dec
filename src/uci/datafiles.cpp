/*
 * Finds data files by trying the base directory, the working directory and finally the data folder
 * beside the running program. With kDataFileLookup off, both lookups find nothing.
 */
#include "uci/datafiles.h"

#include <filesystem>
#include <system_error>

#include "core/fileio.h"

std::string gBaseDirectory = ".";

namespace {

// Folder of the running program's own file (its real path, links
// followed); nothing where the system does not tell.
std::optional<std::string> runningProgramDirectory() {
  // The link exists on Linux; elsewhere the read sets ec instead of throwing, and the caller goes
  // without this folder.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute()) return std::nullopt;
  return exe.parent_path().string();
}

}  // namespace

std::optional<std::string> ownDataFolderHolding(const std::string& name) {
  if (!kDataFileLookup) return std::nullopt;
  const std::optional<std::string> own = runningProgramDirectory();
  if (!own) return std::nullopt;
  const std::string folder = *own + "/data";
  if (!isReadableRegularFile(folder + "/" + name)) return std::nullopt;
  return folder;
}

std::string findDataFile(const std::string& name) {
  if (!kDataFileLookup) return {};
  // The first readable file wins, so a copy under the base directory hides one in the working
  // directory.
  const std::string candidates[] = {gBaseDirectory + "/data/" + name, gBaseDirectory + "\\data\\" + name,
                                    "data/" + name, name};
  for (const std::string& path : candidates)
    if (isReadableRegularFile(path)) return path;
  if (const std::optional<std::string> own = ownDataFolderHolding(name)) return *own + "/" + name;
  return {};
}

std::optional<std::string> programDirectory(const std::string& programPath) {
  // Accepts both separators: "bin/engine" gives "bin", while a bare "engine" names no directory.
  const std::size_t sep = programPath.find_last_of("/\\");
  if (sep == std::string::npos) return std::nullopt;
  return programPath.substr(0, sep);
}

#include "uci/datafiles.h"

#include <filesystem>
#include <system_error>

#include "core/fileio.h"

std::string gBaseDirectory = ".";

std::string findDataFile(const std::string& name) {
  if (!kDataFileLookup) return {};
  const std::string candidates[] = {gBaseDirectory + "/data/" + name, gBaseDirectory + "\\data\\" + name,
                                    "data/" + name, name};
  for (const std::string& path : candidates)
    if (isReadableRegularFile(path)) return path;
  // Started by a bare name through PATH or through a link, argv[0] holds no
  // folder of the program; the running image still knows where it lives.
  if (const std::optional<std::string> own = runningProgramDirectory()) {
    const std::string path = *own + "/data/" + name;
    if (isReadableRegularFile(path)) return path;
  }
  return {};
}

std::optional<std::string> runningProgramDirectory() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute()) return std::nullopt;
  return exe.parent_path().string();
}

std::optional<std::string> programDirectory(const std::string& programPath) {
  const std::size_t sep = programPath.find_last_of("/\\");
  if (sep == std::string::npos) return std::nullopt;
  return programPath.substr(0, sep);
}

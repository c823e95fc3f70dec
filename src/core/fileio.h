// Reading and writing the files the engine and its tools are given by
// name. A path is read only when it names a regular file: a FIFO, a device
// such as /dev/zero or a directory is refused at once instead of blocking the
// caller or feeding it without end. Reading is bounded by a line length and a
// file size far beyond any real file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kMaxTextLineBytes = std::size_t{1} << 20;       // 1 MiB
inline constexpr std::uint64_t kMaxTextFileBytes = std::uint64_t{64} << 20;  // 64 MiB

// True when the path (after its symbolic links) is a regular file that opens
// for reading.
bool isReadableRegularFile(const std::string& path);

// Closes fd when it is open and marks it closed (-1); harmless when repeated.
void closeFd(int& fd);

// A text file read line by line, like std::getline: lines without their line
// feed, a last line without one included. A UTF-8 byte-order mark at the
// start of the file (as some editors write one) is not part of the first
// line.
class TextFileReader {
 public:
  explicit TextFileReader(const std::string& path);
  ~TextFileReader();
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  // False when the path is missing, not a regular file or not readable.
  bool isOpen() const { return opened_; }

  // The next line; false at the end of the file and when reading stops on a
  // fault (then error() says which, naming the file).
  bool nextLine(std::string& line);

  // Empty unless reading stopped on a fault: a line or the file beyond its
  // bound, or a read error.
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string message);

  std::string path_;
  int fd_ = -1;
  bool opened_ = false;
  bool ended_ = false;
  bool atStart_ = true;
  std::uint64_t bytesRead_ = 0;
  std::int64_t lineNumber_ = 0;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::string error_;
};

// A file written piece by piece. The first failure (open or write) sticks:
// later writes do nothing, and ok() tells the caller. Opening does not wait
// for a FIFO without a reader.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates or empties the file. With createDirectory a missing directory
  // of the file is made first (one level: its own parent must exist).
  bool open(const std::string& path, bool createDirectory = false);
  bool write(std::string_view text);
  // Closes the file; false when any step since open failed.
  bool close();

  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
};

// Files given new contents together. Each text is staged in a new file
// beside its target (a name no other process picks), flushed and closed;
// commit renames them over their targets only once every one was staged
// whole, so a failure anywhere leaves every old file as it was.
//
// What a target allows:
// - a symbolic link is followed (the link stays); a dangling one gets the
//   file it names created;
// - a file that exists but does not open for writing (its permissions, a
//   read-only file system, a directory, a FIFO without a reader) is refused;
// - a replaced file keeps its mode, and its owner and group where this
//   process may set them;
// - a file that is not regular (a device, a FIFO) cannot be replaced and is
//   written directly at commit;
// - a file whose folder takes no new file, or would refuse the rename over
//   it (a sticky folder such as /tmp where the user owns neither the file
//   nor the folder, or where a user namespace does not map the file's owner
//   or group), is rewritten in place at commit.
//   Its room is made sure at staging: a text past the file size limit, or
//   one the disk has no room for, is refused there; where the file system
//   cannot reserve room, only a text no longer than the old file is taken.
//   Staging changes no byte and no length of the file.
// - a file in a sticky folder that shows as the user's, where that may be
//   an owner from outside shown as the overflow id (a user namespace) and
//   the folder does not open to ask the kernel (the user may not list it),
//   is staged for a rename with room reserved for it in place too, as for
//   a file rewritten in place; where that room cannot be made sure, it
//   fails at staging with the staged file removed. A rename refused at
//   commit has the file rewritten in place then, into that room.
// Commit writes the devices and FIFOs first, then the in-place files (each
// over its old bytes, cut to its new length last), then renames. So a full
// disk or a file size limit leaves every old file whole and the set all
// old; only a fault the staging cannot foresee can leave the set part new:
// an I/O error while a file is rewritten in place, or a rename that fails
// other than by the refusal a rename in doubt is ready for (the folder
// changed since staging, a fault of the disk). A crash during the in-place
// writes can too, and leave the file being written with the old one's tail
// behind its new text.
class FileReplacement {
 public:
  FileReplacement() = default;
  // Removes whatever was staged and not committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False when the target may not be written or its text could not be
  // staged; failedPath() then names it and nothing of it stays behind.
  bool stage(const std::string& path, std::string_view text);
  // False at the first target that fails (failedPath() names it).
  bool commit();

  const std::string& failedPath() const { return failedPath_; }

 private:
  enum class Write { Rename, Direct, InPlace };
  struct Entry {
    std::string path;    // as given
    std::string target;  // after the links
    Write write = Write::Rename;
    std::string tempPath;  // Rename: the staged file
    int fd = -1;           // Direct, InPlace: the target, open for writing
    off_t oldSize = 0;     // InPlace, inPlaceIfRefused: its length when staged
    std::string text;      // Direct, InPlace: what commit writes
    // Rename: whether the kernel was not asked; the target stays open, and
    // a refused rename has the text written in place.
    bool inPlaceIfRefused = false;
  };
  bool fail(const std::string& path);
  // The text written to a new file beside the target (old: the target's
  // stat, null when it does not exist yet).
  static bool stageRename(Entry& e, const struct stat* old, std::string_view text);
  // The target's room for the text made sure; commit writes over it.
  static bool stageInPlace(Entry& e, const struct stat& old, std::size_t length);

  std::vector<Entry> entries_;
  std::string failedPath_;
};

// Replaces the file with the text, or creates it: a replacement of one file.
bool replaceTextFile(const std::string& path, std::string_view text);

// A seam for the tests, empty in the program: with refuseReservation no
// room is reserved in any file, as on a file system that cannot reserve it
// (EOPNOTSUPP: NFSv3, many FUSE file systems). Set it only while no file is
// staged.
struct FileSeams {
  bool refuseReservation = false;
};
void setFileSeams(FileSeams seams);

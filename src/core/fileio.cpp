#include "core/fileio.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr std::size_t kReadChunkBytes = 64 * 1024;

// Non-blocking, so that a FIFO without a writer cannot hold the open; the
// opened descriptor, not the path, is then checked, so a link swapped in
// between does not slip through.
int openRegularFile(const std::string& path, struct stat& info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

namespace {

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool startsWithByteOrderMark(const char* bytes, std::size_t size) {
  return size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0;
}

// The file a path names after its symbolic links, also when the last link
// dangles (the file it would create). A relative link is taken from the
// folder of the link, as the kernel takes it.
bool followLinks(const std::string& path, std::string& target) {
  constexpr int kMaxLinks = 40;
  target = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISLNK(info.st_mode)) return true;
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return false;
    std::string link(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = target.find_last_of('/');
    if (link[0] != '/' && slash != std::string::npos) link = target.substr(0, slash + 1) + link;
    target = std::move(link);
  }
  return false;
}

// Opening for writing asks the kernel the one question that matters (mode,
// owner, ACLs, a read-only mount, root's override); non-blocking so that a
// FIFO without a reader fails at once. Writes then block as usual.
int openForWriting(const std::string& path, int extraFlags = 0) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extraFlags, 0666);
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the user namespace of this process maps an id of the kind ("uid"
// or "gid") that stat or geteuid shows. An id from outside shows as the
// overflow id (65534), which the namespace may map too (a container's own
// nobody): that id counts only where the map holds every id (the first
// namespace). Without /proc the namespace is taken as the first, as a chroot
// is.
bool idIsMapped(unsigned id, const std::string& kind) {
  TextFileReader overflow("/proc/sys/kernel/overflow" + kind);
  std::string line;
  if (id != (overflow.nextLine(line) ? std::strtoull(line.c_str(), nullptr, 10) : 65534)) return true;
  TextFileReader map("/proc/self/" + kind + "_map");
  std::uint64_t count = 0;
  while (map.nextLine(line)) {
    unsigned long long inside = 0, outside = 0, length = 0;
    if (std::sscanf(line.c_str(), "%llu %llu %llu", &inside, &outside, &length) == 3) count += length;
  }
  return !map.isOpen() || count == std::numeric_limits<std::uint32_t>::max();
}

// Whether the kernel takes this process for the owner of the open file, or
// lets CAP_FOWNER stand for it (only where the namespace maps the owner):
// O_NOATIME is allowed to them alone, and setting it changes nothing.
bool ownerOrCapable(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NOATIME) != 0) return false;
  [[maybe_unused]] const int restored = ::fcntl(fd, F_SETFL, flags);
  return true;
}

// The owner first: a change of owner clears the set-id bits of the mode.
bool keepOwnerAndMode(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Not root: the file becomes ours, in the old group when we belong to it.
    [[maybe_unused]] const int groupKept = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// The folder a file is in, as a path that names it.
std::string folderOf(const std::string& file) {
  const std::size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// What the kernel will say to a rename over an existing file, known before
// anything changes; Unknown where only the kernel could tell and cannot be
// asked.
enum class RenameOver { Allowed, Refused, Unknown };

// In a sticky folder (/tmp, a shared folder) the kernel lets a file be
// replaced only by its owner, the folder's owner or a process with
// CAP_FOWNER, even when the file itself is writable by all. An id the
// namespace maps shows as itself, so an owner shown as our id is us. In a
// user namespace (a rootless container) an owner from outside shows as the
// overflow id, which may be ours too, and the capability counts only for a
// file whose owner and group are mapped: there the kernel is asked about the
// owner (of the file open as fd, and of the folder, which must open for
// reading to be asked), the map about the group. The kernel asks for the
// file-system uid, which is the effective one here.
RenameOver renameMayReplace(const std::string& target, const struct stat& old, int fd) {
  const std::string folderPath = folderOf(target);
  struct stat folder {};
  // A folder stat cannot see is left to the file made beside the target.
  if (::stat(folderPath.c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0) return RenameOver::Allowed;
  const uid_t self = ::geteuid();
  if ((old.st_uid == self || folder.st_uid == self) && idIsMapped(self, "uid")) return RenameOver::Allowed;
  const bool ownerOrCap = ownerOrCapable(fd);
  if (ownerOrCap && (old.st_uid == self || idIsMapped(old.st_gid, "gid"))) return RenameOver::Allowed;
  if (folder.st_uid != self) return RenameOver::Refused;
  // A folder the user may not list does not open, and cannot be asked.
  const int dir = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return RenameOver::Unknown;
  const bool folderOurs = ownerOrCapable(dir);
  ::close(dir);
  return folderOurs ? RenameOver::Allowed : RenameOver::Refused;
}

// A new file beside target: a dot name with the process id and a counter,
// opened exclusively, so neither another process nor another thread of this
// one can be handed the same file.
int createTempBeside(const std::string& target, std::string& tempPath) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  // Short enough that a long target name cannot push it past NAME_MAX.
  const std::string base = target.substr(dir.size(), 64);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = dir + "." + base + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

FileSeams& fileSeams() {
  static FileSeams seams;
  return seams;
}

// Makes sure a file rewritten in place has room for its new text before any
// file of its set changes: within the file size limit, and reserved on the
// disk past the file's end with its length and bytes unchanged (which
// posix_fallocate does not keep: it lengthens the file, and its fallback
// writes zeros into it). A file system that cannot reserve is sure only of
// the bytes the file already has.
bool reserveInPlace(int fd, const struct stat& old, std::size_t length) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && length > limit.rlim_cur) return false;
  if (length == 0) return true;
  int result;
  do {
    if (fileSeams().refuseReservation) {
      errno = EOPNOTSUPP;
      result = -1;
    } else {
      result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
    }
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  return (errno == EOPNOTSUPP || errno == ENOSYS) && length <= static_cast<std::uint64_t>(old.st_size);
}

// Writes the text over what the file holds and closes it; a file rewritten
// in place is cut to the text's length last.
bool writeOverAndClose(int& fd, std::string_view text, bool inPlace) {
  bool ok = writeAll(fd, text);
  if (inPlace) ok = ok && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  fd = -1;
  return ok;
}

}  // namespace

bool isReadableRegularFile(const std::string& path) {
  struct stat info {};
  int fd = openRegularFile(path, info);
  const bool readable = fd >= 0;
  closeFd(fd);
  return readable;
}

TextFileReader::TextFileReader(const std::string& path) : path_(path) {
  struct stat info {};
  fd_ = openRegularFile(path, info);
  opened_ = fd_ >= 0;
  if (!opened_) return;
  if (static_cast<std::uint64_t>(info.st_size) > kMaxTextFileBytes) {
    fail("'" + path_ + "' is larger than " + std::to_string(kMaxTextFileBytes) + " bytes");
    return;
  }
  buffer_.resize(kReadChunkBytes);
}

TextFileReader::~TextFileReader() { closeFd(fd_); }

bool TextFileReader::fail(std::string message) {
  error_ = std::move(message);
  ended_ = true;
  closeFd(fd_);
  buffer_ = {};
  return false;
}

bool TextFileReader::nextLine(std::string& line) {
  line.clear();
  if (ended_ || fd_ < 0) return false;
  bool any = false;
  for (;;) {
    const char* const start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* const feed = std::memchr(start, '\n', available);
    const std::size_t take =
        feed == nullptr ? available : static_cast<std::size_t>(static_cast<const char*>(feed) - start);
    if (line.size() + take > kMaxTextLineBytes)
      return fail("line " + std::to_string(lineNumber_ + 1) + " of '" + path_ + "' is longer than " +
                  std::to_string(kMaxTextLineBytes) + " bytes");
    line.append(start, take);
    any = any || available > 0;
    if (feed != nullptr) {
      begin_ += take + 1;
      ++lineNumber_;
      return true;
    }
    begin_ = end_ = 0;

    ssize_t n;
    do {
      n = ::read(fd_, buffer_.data(), buffer_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail("cannot read '" + path_ + "'");
    if (n == 0) {
      ended_ = true;
      closeFd(fd_);
      if (!any) return false;
      ++lineNumber_;
      return true;
    }
    bytesRead_ += static_cast<std::uint64_t>(n);
    // The size seen at the open does not bind a file that grows (or one of
    // /proc, which reports none).
    if (bytesRead_ > kMaxTextFileBytes)
      return fail("'" + path_ + "' is larger than " + std::to_string(kMaxTextFileBytes) + " bytes");
    end_ = static_cast<std::size_t>(n);
    // A regular file's first read returns more than three bytes unless the
    // file is that short.
    if (atStart_ && startsWithByteOrderMark(buffer_.data(), end_)) begin_ = 3;
    atStart_ = false;
  }
}

OutputFile::~OutputFile() { closeFd(fd_); }

bool OutputFile::open(const std::string& path, bool createDirectory) {
  closeFd(fd_);
  path_ = path;
  if (createDirectory) {
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      const std::string dir = path.substr(0, slash);
      struct stat info {};
      if (::stat(dir.c_str(), &info) != 0) ::mkdir(dir.c_str(), 0777);
    }
  }
  fd_ = openForWriting(path, O_CREAT | O_TRUNC);
  ok_ = fd_ >= 0;
  return ok_;
}

bool OutputFile::write(std::string_view text) {
  if (ok_ && !writeAll(fd_, text)) ok_ = false;
  return ok_;
}

bool OutputFile::close() {
  if (fd_ >= 0 && ::close(fd_) != 0) ok_ = false;
  fd_ = -1;
  return ok_;
}

FileReplacement::~FileReplacement() {
  for (Entry& e : entries_) {
    // Not written: the room reserved past its end goes back, its length
    // and bytes as they were.
    if ((e.write == Write::InPlace || e.inPlaceIfRefused) && e.fd >= 0) {
      [[maybe_unused]] const int kept = ::ftruncate(e.fd, e.oldSize);
    }
    closeFd(e.fd);
    if (!e.tempPath.empty()) ::unlink(e.tempPath.c_str());
  }
}

bool FileReplacement::fail(const std::string& path) {
  failedPath_ = path;
  return false;
}

bool FileReplacement::stage(const std::string& path, std::string_view text) {
  Entry e;
  e.path = path;
  if (path.empty() || !followLinks(path, e.target)) return fail(path);
  e.fd = openForWriting(e.target);
  if (e.fd < 0 && errno != ENOENT) return fail(path);
  struct stat old {};
  if (e.fd >= 0 && ::fstat(e.fd, &old) != 0) {
    closeFd(e.fd);
    return fail(path);
  }
  const bool exists = e.fd >= 0;
  bool staged = true;
  if (exists && !S_ISREG(old.st_mode)) {
    e.write = Write::Direct;
  } else {
    const RenameOver rename = exists ? renameMayReplace(e.target, old, e.fd) : RenameOver::Allowed;
    if (rename == RenameOver::Refused) {
      // A rename the folder would refuse is known now, before any file of
      // the set changes. The target was opened without O_CREAT, so
      // fs.protected_regular does not refuse another user's file here.
      staged = stageInPlace(e, old, text.size());
    } else {
      // Where the kernel could not be asked, commit tries the rename and
      // writes in place only when it is refused, into room reserved now: a
      // disk that fills meanwhile must not tear the file. Without that room
      // the entry fails here, while every file of the set is old, and not at
      // a refused rename after the renames before it went through.
      e.inPlaceIfRefused = rename == RenameOver::Unknown;
      staged = stageRename(e, exists ? &old : nullptr, text);
      e.oldSize = old.st_size;
      if (staged && e.inPlaceIfRefused && e.write == Write::Rename && !reserveInPlace(e.fd, old, text.size())) {
        ::unlink(e.tempPath.c_str());
        e.tempPath.clear();
        staged = false;
      }
    }
  }
  if (!staged) {
    closeFd(e.fd);
    return fail(path);
  }
  if (e.write != Write::Rename || e.inPlaceIfRefused) e.text = text;
  entries_.push_back(std::move(e));
  return true;
}

bool FileReplacement::stageRename(Entry& e, const struct stat* old, std::string_view text) {
  const int temp = createTempBeside(e.target, e.tempPath);
  if (temp < 0) {
    // A folder that takes no new file has its existing files rewritten in
    // place.
    const bool folderRefuses = errno == EACCES || errno == EPERM;
    e.tempPath.clear();
    return old != nullptr && folderRefuses && stageInPlace(e, *old, text.size());
  }
  if (!e.inPlaceIfRefused) closeFd(e.fd);
  // A full disk or a file size limit shows at the write, a delayed write
  // error at the flush or the close; none of them may reach the target.
  bool ok = (old == nullptr || keepOwnerAndMode(temp, *old)) && writeAll(temp, text) && ::fsync(temp) == 0;
  ok = ::close(temp) == 0 && ok;
  if (!ok) {
    ::unlink(e.tempPath.c_str());
    e.tempPath.clear();
  }
  return ok;
}

bool FileReplacement::stageInPlace(Entry& e, const struct stat& old, std::size_t length) {
  e.write = Write::InPlace;
  e.oldSize = old.st_size;
  return reserveInPlace(e.fd, old, length);
}

bool FileReplacement::commit() {
  // A device or a FIFO may still refuse its text: it goes first, while
  // every file of the set is old. An in-place text is sure of its room; it
  // overwrites the old bytes and cuts what is left of them only at the end.
  for (const Write kind : {Write::Direct, Write::InPlace}) {
    for (Entry& e : entries_) {
      if (e.write != kind) continue;
      if (!writeOverAndClose(e.fd, e.text, kind == Write::InPlace)) return fail(e.path);
    }
  }
  for (Entry& e : entries_) {
    if (e.write != Write::Rename) continue;
    if (::rename(e.tempPath.c_str(), e.target.c_str()) != 0) {
      if (!e.inPlaceIfRefused || errno != EPERM) return fail(e.path);
      // The staged file's room goes to the target's new text.
      ::unlink(e.tempPath.c_str());
      e.tempPath.clear();
      if (!writeOverAndClose(e.fd, e.text, true)) return fail(e.path);
    }
    e.tempPath.clear();
    closeFd(e.fd);
  }
  entries_.clear();
  return true;
}

bool replaceTextFile(const std::string& path, std::string_view text) {
  FileReplacement replacement;
  return replacement.stage(path, text) && replacement.commit();
}

void setFileSeams(FileSeams seams) { fileSeams() = seams; }

// Reading given files only when they are regular files, within bounds, and
// writing files with every failure seen.
#include "core/fileio.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "uci_driver.h"
#include "user_namespace.h"

using uci_test::readFileBytes;
using uci_test::TempDir;

namespace {

struct ReadOutcome {
  bool opened = false;
  std::vector<std::string> lines;
  std::string error;
};

ReadOutcome readAll(const std::string& path) {
  ReadOutcome r;
  TextFileReader in(path);
  r.opened = in.isOpen();
  std::string line;
  while (in.nextLine(line)) r.lines.push_back(line);
  r.error = in.error();
  EXPECT_FALSE(in.nextLine(line));  // an ended reader stays ended
  return r;
}

}  // namespace

TEST(FileRead, LinesAsGetlineCutsThem) {
  TempDir dir;
  using Lines = std::vector<std::string>;
  const std::pair<std::string, Lines> cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\n\nb", {"a\r", "", "b"}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
      // One byte-order mark at the very start is dropped, nothing else.
      {"\xEF\xBB\xBF"
       "a\nb",
       {"a", "b"}},
      {"\xEF\xBB\xBF", {}},
      {"\xEF\xBB\xBF\n", {""}},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", {"\xEF\xBB\xBFx"}},
      {"a\n\xEF\xBB\xBF"
       "b",
       {"a",
        "\xEF\xBB\xBF"
        "b"}},
      {"\xEF\xBB", {"\xEF\xBB"}},
  };
  for (const auto& [text, lines] : cases) {
    const std::string path = dir.write("f.txt", text);
    const ReadOutcome r = readAll(path);
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.lines, lines) << text;
    EXPECT_EQ(r.error, "");
  }
  // Lines across the reader's chunks, and one exactly at the bound.
  const std::string big = std::string(100000, 'a') + "\n" + std::string(kMaxTextLineBytes, 'b') + "\nc";
  const ReadOutcome r = readAll(dir.write("big.txt", big));
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0].size(), 100000u);
  EXPECT_EQ(r.lines[1], std::string(kMaxTextLineBytes, 'b'));
  EXPECT_EQ(r.lines[2], "c");
  EXPECT_EQ(r.error, "");
}

TEST(FileRead, OnlyRegularFilesOpen) {
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.path() + "/zero";
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string file = dir.write("file.txt", "x\n");
  const std::string link = dir.path() + "/link";
  std::filesystem::create_symlink(file, link);

  for (const std::string& path :
       {fifo, zero, dir.path(), dir.path() + "/missing", std::string(), std::string("/dev/null")}) {
    EXPECT_FALSE(isReadableRegularFile(path)) << path;
    const ReadOutcome r = readAll(path);
    EXPECT_FALSE(r.opened) << path;
    EXPECT_TRUE(r.lines.empty()) << path;
    EXPECT_EQ(r.error, "") << path;
  }
  for (const std::string& path : {file, link}) {
    EXPECT_TRUE(isReadableRegularFile(path)) << path;
    EXPECT_EQ(readAll(path).lines, std::vector<std::string>{"x"}) << path;
  }
}

TEST(FileRead, BoundsStopTheReadingWithTheFileNamed) {
  TempDir dir;
  const std::string longLine = dir.write("long.txt", "first\n" + std::string(kMaxTextLineBytes + 1, 'x') + "\nlast\n");
  ReadOutcome r = readAll(longLine);
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.lines, std::vector<std::string>{"first"});
  EXPECT_EQ(r.error, "line 2 of '" + longLine + "' is longer than 1048576 bytes");

  // Without a line feed at the end the bound holds all the same.
  const std::string endless = dir.write("endless.txt", std::string(kMaxTextLineBytes + 1, 'x'));
  EXPECT_EQ(readAll(endless).error, "line 1 of '" + endless + "' is longer than 1048576 bytes");

  // Refused by its size before a byte is read (sparse: no disk is used).
  const std::string huge = dir.write("huge.txt", "a\n");
  std::filesystem::resize_file(huge, kMaxTextFileBytes + 1);
  r = readAll(huge);
  EXPECT_TRUE(r.opened);
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(r.error, "'" + huge + "' is larger than 67108864 bytes");
}

TEST(FileWrite, EveryFailureIsSeen) {
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO without a reader fails at once instead of waiting for one.
  for (const std::string& path : {dir.path(), dir.path() + "/no/such/f.txt", fifo, std::string()}) {
    OutputFile out;
    EXPECT_FALSE(out.open(path, true)) << path;
    EXPECT_FALSE(out.write("x")) << path;
    EXPECT_FALSE(out.close()) << path;
    EXPECT_FALSE(replaceTextFile(path, "x")) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/no"));

  if (std::filesystem::exists("/dev/full")) {
    // Opens, then takes no byte: the failure sticks.
    OutputFile full;
    EXPECT_TRUE(full.open("/dev/full"));
    EXPECT_FALSE(full.write("x"));
    EXPECT_FALSE(full.ok());
    EXPECT_FALSE(full.close());
    EXPECT_FALSE(replaceTextFile("/dev/full", "x"));
  }
}

TEST(FileWrite, WritesAndMakesOneMissingDirectory) {
  TempDir dir;
  const std::string path = dir.path() + "/reports/log.txt";
  OutputFile out;
  EXPECT_FALSE(OutputFile().open(path));  // only when asked
  ASSERT_TRUE(out.open(path, true));
  EXPECT_EQ(out.path(), path);
  EXPECT_TRUE(out.write("one\n"));
  EXPECT_TRUE(out.write(std::string(200000, 'x')));
  EXPECT_TRUE(out.close());
  EXPECT_EQ(readFileBytes(path), "one\n" + std::string(200000, 'x'));
}

TEST(FileReplace, NewOrReplacedFileKeepsLinksAndPermissions) {
  TempDir dir;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const std::string fresh = dir.path() + "/fresh.txt";
  ASSERT_TRUE(replaceTextFile(fresh, "one\n"));
  EXPECT_EQ(readFileBytes(fresh), "one\n");
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

  ASSERT_EQ(::chmod(fresh.c_str(), 0640), 0);
  ASSERT_TRUE(replaceTextFile(fresh, "two\n"));
  EXPECT_EQ(readFileBytes(fresh), "two\n");
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // Through a link the file it names is replaced; the link stays a link.
  const std::string link = dir.path() + "/link.txt";
  std::filesystem::create_symlink(fresh, link);
  ASSERT_TRUE(replaceTextFile(link, "three\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readFileBytes(fresh), "three\n");
  EXPECT_EQ(uci_test::directoryNames(dir.path()), (std::vector<std::string>{"fresh.txt", "link.txt"}));

  // A relative name is replaced in the working directory.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_TRUE(replaceTextFile("fresh.txt", "four\n"));
  std::filesystem::current_path(cwd);
  EXPECT_EQ(readFileBytes(fresh), "four\n");
}

TEST(FileReplace, FailedWriteLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string path = dir.write("data.txt", "old contents\n");
  // Cut off part-way, as on a full disk.
  const std::string text(20000, 'n');
  EXPECT_EQ(uci_test::runWithFileSizeLimit(4096, [&] { return replaceTextFile(path, text); }), 1);
  EXPECT_EQ(readFileBytes(path), "old contents\n");
  EXPECT_EQ(uci_test::directoryNames(dir.path()), std::vector<std::string>{"data.txt"});

  EXPECT_EQ(uci_test::runWithFileSizeLimit(40000, [&] { return replaceTextFile(path, text); }), 0);
  EXPECT_EQ(readFileBytes(path), text);
  EXPECT_EQ(uci_test::directoryNames(dir.path()), std::vector<std::string>{"data.txt"});
}

// A device or a FIFO cannot be replaced by a rename: it is written as it is.
TEST(FileReplace, WhatIsNoRegularFileIsWrittenDirectly) {
  EXPECT_TRUE(replaceTextFile("/dev/null", "x\n"));

  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(replaceTextFile(fifo, "through\n"));
  char bytes[16] = {};
  const ssize_t got = ::read(reader, bytes, sizeof bytes);
  ::close(reader);
  EXPECT_EQ(std::string(bytes, got > 0 ? static_cast<std::size_t>(got) : 0), "through\n");
  EXPECT_EQ(uci_test::directoryNames(dir.path()), std::vector<std::string>{"fifo"});
}

TEST(FileReplace, ADanglingLinkGetsItsFileCreated) {
  TempDir dir;
  const std::string d = dir.path();
  std::filesystem::create_directory(d + "/sub");
  struct Case {
    std::string link, to, file;
  };
  const Case cases[] = {
      {d + "/absolute", d + "/sub/a.txt", d + "/sub/a.txt"},
      // A relative link is read from the folder it is in, not the working
      // directory; a chain is followed to its end.
      {d + "/sub/up", "../b.txt", d + "/b.txt"},
      {d + "/chain", "sub/up", d + "/b.txt"},
  };
  for (const Case& c : cases) {
    std::filesystem::create_symlink(c.to, c.link);
    EXPECT_TRUE(replaceTextFile(c.link, c.link + "\n")) << c.link;
    EXPECT_TRUE(std::filesystem::is_symlink(c.link)) << c.link;
    EXPECT_EQ(readFileBytes(c.file), c.link + "\n") << c.link;
  }
  // A loop of links names no file.
  std::filesystem::create_symlink("loop2", d + "/loop1");
  std::filesystem::create_symlink("loop1", d + "/loop2");
  EXPECT_FALSE(replaceTextFile(d + "/loop1", "x"));
  EXPECT_EQ(uci_test::directoryNames(d),
            (std::vector<std::string>{"absolute", "b.txt", "chain", "loop1", "loop2", "sub"}));
}

// Root may write any file, as it may open any for writing, so a read-only
// file of another user is replaced too; it stays theirs, read-only.
TEST(FileReplace, AReplacedFileKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempDir dir;
  const std::string path = dir.write("theirs.txt", "old\n");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  for (const mode_t mode : {mode_t{02640}, mode_t{0444}}) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(replaceTextFile(path, "new\n")) << std::oct << mode;
    EXPECT_EQ(readFileBytes(path), "new\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
  }
  EXPECT_EQ(uci_test::directoryNames(dir.path()), std::vector<std::string>{"theirs.txt"});
}

TEST(FileReplace, AFileTheUserMayNotWriteIsRefused) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string path = dir.write("readonly.txt", "old\n");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const int code = uci_test::runUnprivileged(dir.path(), 0, [&] { return replaceTextFile(path, "new\n"); });
  if (code == uci_test::kNoUnprivilegedUser) GTEST_SKIP() << "no unprivileged user reaches " << dir.path();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(readFileBytes(path), "old\n");
  EXPECT_EQ(uci_test::directoryNames(dir.path()), std::vector<std::string>{"readonly.txt"});
}

// Where no file can be made beside the target, the target itself is
// rewritten: the same file, shorter text included; a text past the file
// size limit is refused before the file changes.
TEST(FileReplace, AFolderThatTakesNoNewFileHasItsFilesWrittenInPlace) {
  TempDir dir;
  const std::string path = dir.write("w.txt", "old contents\n");
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  const int code = uci_test::runUnprivileged(dir.path(), 0, [&] {
    return replaceTextFile(path, "new\n") && !replaceTextFile(dir.path() + "/fresh.txt", "x");
  });
  const std::optional<std::string> written = readFileBytes(path);
  const int cut =
      uci_test::runUnprivileged(dir.path(), 8, [&] { return replaceTextFile(path, std::string(100, 'n')); });
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  if (code == uci_test::kNoUnprivilegedUser) GTEST_SKIP() << "no unprivileged user reaches " << dir.path();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(written, "new\n");
  EXPECT_EQ(cut, 1);
  EXPECT_EQ(readFileBytes(path), "new\n");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(uci_test::directoryNames(dir.path()), std::vector<std::string>{"w.txt"});
}

// A full disk: an in-place text longer than the old one finds no room and is
// refused with the file whole; one that fits in the old bytes is written.
// Needs a small file system of its own, which only root may mount.
TEST(FileReplace, AFullDiskRefusesAnInPlaceTextBeforeTheFileChanges) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may mount a small file system";
  constexpr int kNoMount = 3;
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string mount = dir.path() + "/small";
  std::filesystem::create_directory(mount);
  const std::string path = mount + "/w.txt";
  const int code = uci_test::runInChild({}, [&] {
    // In a mount namespace of its own, so the mount ends with the child.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0)
      ::_exit(kNoMount);
    const std::string old = "old contents\n";
    {
      std::ofstream(path) << old;
      std::ofstream filler(mount + "/filler");
      const std::string block(4096, 'f');
      while (filler << block && filler.flush()) {
      }
    }
    if (::chmod(path.c_str(), 0666) != 0 || ::chmod(mount.c_str(), 0555) != 0) return false;
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return false;
    const bool refused = !replaceTextFile(path, std::string(20000, 'n')) && readFileBytes(path) == old;
    return refused && replaceTextFile(path, "new\n") && readFileBytes(path) == "new\n";
  });
  if (code == kNoMount) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(code, 0);
}

// In a sticky folder (/tmp, a shared data folder) only the owner of a file
// or of the folder may rename over it, however writable the file: another
// user's file is rewritten in place, so no rename is left to be refused.
// Whether the user may list the folder changes nothing; root, and anyone in
// a folder that is not sticky, may rename over any file.
TEST(FileReplace, InAStickyFolderAFileNoRenameMayReplaceIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give files to other users";
  using uci_test::kOtherUid;
  using uci_test::kUnprivilegedUid;
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  struct Case {
    uid_t folderOwner, fileOwner;
    bool inPlace;
    mode_t folderMode = 01777;
    bool asRoot = false;
  };
  const Case cases[] = {
      {0, kOtherUid, true},
      {0, kUnprivilegedUid, false},
      {kUnprivilegedUid, kOtherUid, false},
      {kUnprivilegedUid, kOtherUid, false, 01333},
      {0, kOtherUid, true, 01333},
      {0, kUnprivilegedUid, false, 01333},
      {0, kOtherUid, false, 0777},
      {kOtherUid, kOtherUid, false, 01333, true},
      {0, kOtherUid, false, 01333, true},
  };
  for (const Case& c : cases) {
    std::ostringstream what;
    what << c.folderOwner << " " << c.fileOwner << " " << std::oct << c.folderMode << (c.asRoot ? " root" : "");
    const std::string path = dir.write(std::to_string(&c - cases) + "/f.txt", "old contents\n");
    const std::string folder = std::filesystem::path(path).parent_path().string();
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    ASSERT_TRUE(uci_test::shareFile(path, c.fileOwner));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const auto replace = [&] { return replaceTextFile(path, "new\n"); };
    const int code = c.asRoot ? uci_test::runInChild({}, replace) : uci_test::runUnprivileged(folder, 0, replace);
    if (code == uci_test::kNoUnprivilegedUser) GTEST_SKIP() << "no unprivileged user reaches " << folder;
    EXPECT_EQ(code, 0) << what.str();
    EXPECT_EQ(readFileBytes(path), "new\n") << what.str();
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace) << what.str();
    // A file the user renamed over becomes the user's; root keeps the owner.
    EXPECT_EQ(after.st_uid, c.inPlace || c.asRoot ? c.fileOwner : kUnprivilegedUid) << what.str();
    EXPECT_EQ(uci_test::directoryNames(folder), std::vector<std::string>{"f.txt"}) << what.str();
  }
}

// In a user namespace (a rootless container, a sandbox) the process holds
// CAP_FOWNER, which the kernel lets count only for a file whose owner and
// group are mapped there; stat shows an id from outside as the overflow id,
// which may also be an id of the namespace. Where a rename would be refused
// the file is written in place. A folder shown as the user's is asked about
// only where the id may be the overflow id; one that cannot be asked (the
// user may not list it) has the rename tried.
TEST(FileReplace, InAUserNamespaceOnlyAMappedOwnerLetsARenameThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give files to other users";
  using uci_test::kOtherUid;
  using uci_test::kUnprivilegedUid;
  const std::string self = std::to_string(kUnprivilegedUid);
  const std::string asRoot = "0 " + self + " 1\n";  // unshare -r
  const std::string otherToo = asRoot + "1 " + std::to_string(kOtherUid) + " 1\n";
  const std::string overflowToAThird = asRoot + "65534 65532 1\n";
  const std::string asItself = self + " " + self + " 1\n";  // unshare --map-current-user
  struct Case {
    const char* what;
    std::string uidMap, gidMap;
    mode_t folderMode;
    uid_t folderOwner, fileOwner;
    bool inPlace;
    uid_t ownerAfter;
    std::optional<gid_t> folderGroup = std::nullopt;  // the owner's when none
  };
  const Case cases[] = {
      {"another user's file", asRoot, asRoot, 01777, 0, kOtherUid, true, kOtherUid},
      {"the user's own file", asRoot, asRoot, 01777, 0, kUnprivilegedUid, false, kUnprivilegedUid},
      {"the folder the user's", asRoot, asRoot, 01777, kUnprivilegedUid, kOtherUid, false, kUnprivilegedUid},
      {"owner and group mapped", otherToo, otherToo, 01777, 0, kOtherUid, false, kOtherUid},
      {"owner mapped, group not", otherToo, asRoot, 01777, 0, kOtherUid, true, kOtherUid},
      {"owner mapped, group shown as the mapped overflow id", otherToo, overflowToAThird, 01777, 0, kOtherUid, true,
       kOtherUid},
      {"the overflow id mapped to a third user", overflowToAThird, overflowToAThird, 01777, 0, kOtherUid, true,
       kOtherUid},
      {"the user mapped as the overflow id", asItself, asItself, 01777, 0, kOtherUid, true, kOtherUid},
      {"the user's own file, mapped as the overflow id", asItself, asItself, 01777, 0, kUnprivilegedUid, false,
       kUnprivilegedUid},
      {"no map", "", "", 01777, 0, kOtherUid, true, kOtherUid},
      {"the folder the user's, not listable, its group not mapped", asRoot, asRoot, 01333, kUnprivilegedUid, kOtherUid,
       false, kUnprivilegedUid, kOtherUid},
      {"the user's own file, another's folder not listable", asRoot, asRoot, 01333, kOtherUid, kUnprivilegedUid, false,
       kUnprivilegedUid},
      {"another user's file, another's folder not listable", asRoot, asRoot, 01333, 0, kOtherUid, true, kOtherUid},
      {"the folder the user's, not listable, its group not mapped, mapped as the overflow id", asItself, asItself,
       01333, kUnprivilegedUid, kOtherUid, false, kUnprivilegedUid, kOtherUid},
      {"another's folder not listable, mapped as the overflow id", asItself, asItself, 01333, kOtherUid, kOtherUid,
       true, kOtherUid},
      {"the folder the user's, not listable, no map", "", "", 01333, kUnprivilegedUid, kOtherUid, false,
       kUnprivilegedUid},
      // Renamed over; an owner outside cannot be given to the new file.
      {"not sticky", asRoot, asRoot, 0777, 0, kOtherUid, false, kUnprivilegedUid},
  };
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (const Case& c : cases) {
    const std::string path = dir.write(std::to_string(&c - cases) + "/f.txt", "old contents\n");
    const std::string folder = std::filesystem::path(path).parent_path().string();
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderGroup.value_or(c.folderOwner)), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    ASSERT_TRUE(uci_test::shareFile(path, c.fileOwner));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const int code = uci_test::runInUserNamespace(c.uidMap, c.gidMap, [&] { return replaceTextFile(path, "new\n"); });
    if (code == uci_test::kNoUserNamespace) GTEST_SKIP() << "no user namespace can be made here";
    EXPECT_EQ(code, 0) << c.what;
    EXPECT_EQ(readFileBytes(path), "new\n") << c.what;
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace) << c.what;
    EXPECT_EQ(after.st_uid, c.ownerAfter) << c.what;
    EXPECT_EQ(after.st_gid, c.ownerAfter) << c.what;
    EXPECT_EQ(after.st_mode & 07777, 0666u) << c.what;
    EXPECT_EQ(uci_test::directoryNames(folder), std::vector<std::string>{"f.txt"}) << c.what;
  }
}

// Where the kernel cannot be asked whether a rename will go through (the
// folder does not open, the user shows as the overflow id) and it is then
// refused, the text goes in place into room reserved when it was staged: a
// disk that fills before the commit must not tear the file.
TEST(FileReplace, ARenameTriedInDoubtHasItsInPlaceRoomReservedFirst) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give files to other users";
  using uci_test::kOtherUid;
  using uci_test::kUnprivilegedUid;
  const std::string self = std::to_string(kUnprivilegedUid);
  const std::string asItself = self + " " + self + " 1\n";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string path = dir.write("shared/f.txt", "old contents\n");
  const std::string folder = std::filesystem::path(path).parent_path().string();
  ASSERT_EQ(::chown(folder.c_str(), kOtherUid, kOtherUid), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 01333), 0);
  ASSERT_TRUE(uci_test::shareFile(path, kOtherUid));
  const std::string text(256 * 1024, 'n');
  {
    const int probe = ::open((dir.path() + "/probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(probe, 0);
    const bool reserves = ::fallocate(probe, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
    ::close(probe);
    if (!reserves) GTEST_SKIP() << "this file system reserves no room ahead";
  }
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const int code = uci_test::runInUserNamespace(asItself, asItself, [&] {
    {
      // A set that fails after the file was staged gives its room back.
      FileReplacement failing;
      if (!failing.stage(path, text) || failing.stage(folder + "/missing/f.txt", text)) return false;
    }
    struct stat back {};
    if (::stat(path.c_str(), &back) != 0 || back.st_blocks > before.st_blocks) return false;
    FileReplacement replacement;
    struct stat staged {};
    return replacement.stage(path, text) && ::stat(path.c_str(), &staged) == 0 &&
           static_cast<std::uint64_t>(staged.st_blocks) * 512 >= text.size() && replacement.commit();
  });
  if (code == uci_test::kNoUserNamespace) GTEST_SKIP() << "no user namespace can be made here";
  EXPECT_EQ(code, 0) << "no room reserved in place before the commit, or none given back after a failed set";
  EXPECT_EQ(readFileBytes(path), text);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, kOtherUid);
}

// On a file system that reserves no room (NFSv3, many FUSE ones) a rename
// tried in doubt has room in place only for a text no longer than the old
// file. A longer one fails at staging, before any file of the set changes,
// whether the kernel would have let the rename through or not; a shorter one
// is replaced as anywhere. The user's own file beside it, staged first, is
// renamed over without any room reserved.
TEST(FileReplace, ARenameTriedInDoubtWithoutRoomInPlaceFailsAtStaging) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give files to other users";
  using uci_test::kOtherUid;
  using uci_test::kUnprivilegedUid;
  const std::string self = std::to_string(kUnprivilegedUid);
  const std::string asItself = self + " " + self + " 1\n";
  const std::string old = "old contents\n";
  const std::string longer = "new contents, longer than the old\n";
  struct Case {
    const char* what;
    std::string map;
    uid_t folderOwner;
    gid_t folderGroup;
    std::string text;
    bool inPlace;  // when replaced
  };
  const Case cases[] = {
      {"another's folder, no map", "", kOtherUid, kOtherUid, longer, true},
      {"another's folder, no map, a shorter text", "", kOtherUid, kOtherUid, "new\n", true},
      {"another's folder, mapped as the overflow id", asItself, kOtherUid, kOtherUid, longer, true},
      {"another's folder, mapped as the overflow id, a shorter text", asItself, kOtherUid, kOtherUid, "new\n", true},
      {"the folder the user's, no map", "", kUnprivilegedUid, kOtherUid, longer, false},
      {"the folder the user's, no map, a shorter text", "", kUnprivilegedUid, kOtherUid, "new\n", false},
  };
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (const Case& c : cases) {
    const std::string path = dir.write(std::to_string(&c - cases) + "/f.txt", old);
    const std::string own = dir.write(std::to_string(&c - cases) + "/own.txt", old);
    const std::string folder = std::filesystem::path(path).parent_path().string();
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 01333), 0);
    ASSERT_TRUE(uci_test::shareFile(path, kOtherUid));
    ASSERT_TRUE(uci_test::shareFile(own, kUnprivilegedUid));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const bool fits = c.text.size() <= old.size();
    const int code = uci_test::runInUserNamespace(c.map, c.map, [&] {
      setFileSeams({.refuseReservation = true});
      FileReplacement files;
      const bool replaced = files.stage(own, c.text) && files.stage(path, c.text) && files.commit();
      return replaced == fits && (fits || files.failedPath() == path);
    });
    if (code == uci_test::kNoUserNamespace) GTEST_SKIP() << "no user namespace can be made here";
    EXPECT_EQ(code, 0) << c.what;
    EXPECT_EQ(readFileBytes(path), fits ? c.text : old) << c.what;
    EXPECT_EQ(readFileBytes(own), fits ? c.text : old) << c.what;
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, !fits || c.inPlace) << c.what;
    EXPECT_EQ(uci_test::directoryNames(folder), (std::vector<std::string>{"f.txt", "own.txt"})) << c.what;
  }
}

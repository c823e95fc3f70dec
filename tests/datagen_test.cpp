// The data files, generated in-process and compared with the checked-in
// data/ directory: the same bytes on every target.
#include "tools/datagen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/fileio.h"
#include "core/weights.h"
#include "uci/catalog.h"
#include "uci_driver.h"
#include "user_namespace.h"

using uci_test::TempDir;

namespace {

std::optional<std::string> readFile(const std::string& path) { return uci_test::readFileBytes(path); }

std::string shippedFile(const char* name) { return std::string(TOBRAK_SOURCE_DIR) + "/data/" + name; }

// Runs the generator as a user without privilege, within the file size
// limit (0 = none): 0 when it writes all five, or, with a failing file
// named, when it stops at that one.
int generateUnprivileged(const std::string& dir, std::uint64_t limit, const std::string& failing) {
  return uci_test::runUnprivileged(dir, limit, [&] {
    std::string message;
    const int written = generateDataFiles(dir, &message);
    return failing.empty() ? written == 5 : written == -1 && message == "cannot write " + dir + "/" + failing;
  });
}

// The folder holds the five shipped files and nothing else, each kept by
// its owner.
void expectShippedSetOwnedBy(const std::string& dir, const std::vector<uid_t>& owners) {
  for (std::size_t i = 0; i < kDataFileNames.size(); ++i) {
    const std::string path = dir + "/" + kDataFileNames[i];
    EXPECT_TRUE(readFile(path) == readFile(shippedFile(kDataFileNames[i]))) << kDataFileNames[i] << " is not new";
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, owners[i]) << kDataFileNames[i];
  }
  std::vector<std::string> names(kDataFileNames.begin(), kDataFileNames.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(uci_test::directoryNames(dir), names);
}

std::string tagArray(const std::string& tags) {
  std::ostringstream out;
  writeJsonTagArray(out, tags);
  return out.str();
}

}  // namespace

TEST(DataFiles, GeneratedFilesEqualTheShippedOnesByteForByte) {
  TempDir dir;
  std::string message = "untouched";
  ASSERT_EQ(generateDataFiles(dir.path(), &message), 5);
  EXPECT_EQ(message, "untouched");
  for (const char* name : kDataFileNames) {
    const std::optional<std::string> made = readFile(dir.path() + "/" + name);
    const std::optional<std::string> shipped = readFile(shippedFile(name));
    ASSERT_TRUE(made.has_value()) << name;
    ASSERT_TRUE(shipped.has_value()) << "data/" << name << " is not checked in";
    EXPECT_TRUE(*made == *shipped) << "data/" << name << " differs from what --gen-data writes";
    EXPECT_EQ(made->find('\r'), std::string::npos) << name;
    EXPECT_EQ(made->back(), '\n') << name;
  }
  // A second run over the first gives the same bytes.
  const std::string before = *readFile(dir.path() + "/bots.json");
  ASSERT_EQ(generateDataFiles(dir.path()), 5);
  EXPECT_EQ(*readFile(dir.path() + "/bots.json"), before);
}

TEST(DataFiles, AFailedWriteLeavesEveryOldFileWhole) {
  TempDir dir;
  for (const char* name : kDataFileNames) dir.write(name, std::string("old ") + name + "\n");
  // The third file (elo_profile.txt, about 32 kB) is the first over the
  // limit; the two before it fit, and still the set stays the old one.
  constexpr std::uint64_t kLimit = 8000;
  EXPECT_EQ(uci_test::runWithFileSizeLimit(kLimit,
                                           [&] {
                                             std::string message;
                                             return generateDataFiles(dir.path(), &message) == -1 &&
                                                    message == "cannot write " + dir.path() + "/elo_profile.txt";
                                           }),
            0);
  for (const char* name : kDataFileNames)
    EXPECT_EQ(readFile(dir.path() + "/" + name), "old " + std::string(name) + "\n") << name;
  std::vector<std::string> names(kDataFileNames.begin(), kDataFileNames.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(uci_test::directoryNames(dir.path()), names);
}

// A folder the user may not add to, with the five files the user's own:
// they are rewritten in place, and a limit that any of them passes stops the
// run before any of them changes. The old files are longer than most of the
// new ones, so a written file is cut to its new length.
TEST(DataFiles, FilesRewrittenInPlaceStayTheOldSetOnAFailure) {
  TempDir dir;
  std::vector<std::string> old;
  for (const char* name : kDataFileNames) {
    old.push_back("old " + std::string(name) + "\n" + std::string(40000, 'x') + "\n");
    ASSERT_EQ(::chmod(dir.write(name, old.back()).c_str(), 0666), 0);
  }
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  // About 3.5, 2, 32, 12 and 43 kB: the first file over 2048 bytes, the
  // third over 4096.
  const int first = generateUnprivileged(dir.path(), 2048, "weights_default.txt");
  const int third = generateUnprivileged(dir.path(), 4096, "elo_profile.txt");
  std::vector<std::optional<std::string>> afterFailure;
  for (const char* name : kDataFileNames) afterFailure.push_back(readFile(dir.path() + "/" + name));
  const int whole = generateUnprivileged(dir.path(), 0, "");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  if (first == uci_test::kNoUnprivilegedUser) GTEST_SKIP() << "no unprivileged user reaches " << dir.path();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(third, 0);
  EXPECT_EQ(whole, 0);
  for (std::size_t i = 0; i < kDataFileNames.size(); ++i) {
    EXPECT_EQ(afterFailure[i], old[i]) << kDataFileNames[i];
    EXPECT_EQ(readFile(dir.path() + "/" + kDataFileNames[i]), readFile(shippedFile(kDataFileNames[i])))
        << kDataFileNames[i];
  }
  std::vector<std::string> names(kDataFileNames.begin(), kDataFileNames.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(uci_test::directoryNames(dir.path()), names);
}

TEST(DataFiles, TheEngineReadsTheShippedFilesBack) {
  std::ifstream catalog(shippedFile("bots.txt"));
  const std::vector<BotEntry> bots = readBotCatalog(catalog);
  ASSERT_EQ(bots.size(), 215u);
  EXPECT_EQ(bots.front().id, "v700-fortress");
  EXPECT_EQ(bots.front().displayName, "Maus 700");
  EXPECT_EQ(bots.front().tags, "defensive,solid,drawish");
  EXPECT_EQ(bots[2].id, "v700-normal");
  EXPECT_EQ(bots[2].tags, "balanced");
  EXPECT_EQ(bots.back().id, "v2800-thunder");
  EXPECT_EQ(bots.back().elo, 2800);
  EXPECT_EQ(bots.back().style, "thunder");
  EXPECT_EQ(bots.back().displayName, "Bulle 2800");

  // The default weights file gives the registry defaults, without an error.
  for (int i = 0; i < kWeightCount; ++i) setWeightValue(i, kWeightDefs[i].minValue);
  std::string message;
  EXPECT_TRUE(loadWeightsFile(shippedFile("weights_default.txt"), &message)) << message;
  for (int i = 0; i < kWeightCount; ++i)
    EXPECT_EQ(gWeightValues[i], kWeightDefs[i].defaultValue) << kWeightDefs[i].name;
  resetWeights();
}

TEST(DataFiles, WorkedLinesOfEachFile) {
  TempDir dir;
  ASSERT_EQ(generateDataFiles(dir.path()), 5);
  const std::string weights = *readFile(dir.path() + "/weights_default.txt");
  EXPECT_EQ(weights.substr(0, weights.find("Material.Pawn.Eg")),
            "# Tobrak weights - every parameter of the engine\n"
            "# Format: Name = value      (comments start with # or ;)\n"
            "# Reload at runtime: setoption name ReloadWeights\n"
            "\n"
            "Material.Pawn.Mg = 100   # 0..1600\n");
  EXPECT_NE(weights.find("\nPst.KnightRim = -12   # -60..20\n"), std::string::npos);

  const std::string styles = *readFile(dir.path() + "/styles.txt");
  EXPECT_NE(styles.find("\n[style.fire]\n# level = 4\n# name  = Fire\n"
                        "# desc  = Sucht den Koenigsangriff, meidet Damentausch\nMisc.Contempt = 15\n"),
            std::string::npos);
  EXPECT_NE(styles.find("\n[style.normal]\n# level = 3\n# name  = Normal\n"
                        "# desc  = Referenzstil, alle Gewichte auf Standard\n\n[style.fire]"),
            std::string::npos);

  const std::string elo = *readFile(dir.path() + "/elo_profile.txt");
  EXPECT_NE(elo.find("\n[elo.700]\nMaxDepth = 2\nNodeLimit = 5000\nMoveError = 90\nBlunderPct = 11.0\n"
                     "NpsTarget = 800\nMoveNoise = 31\nKnowledge.Material.Pawn = 700:800\n"),
            std::string::npos);
  EXPECT_NE(elo.find("\nKnowledge.Group.Pst = 700:1700\n"), std::string::npos);
  EXPECT_NE(elo.find("\nBlunderPct = 0.3\n"), std::string::npos);

  const std::string bots = *readFile(dir.path() + "/bots.txt");
  EXPECT_EQ(bots.substr(0, bots.find("v700-normal")),
            "# Tobrak bot catalog - id elo style \"display name\" tags\n"
            "\n"
            "v700-fortress 700 fortress \"Maus 700\" defensive,solid,drawish\n"
            "v700-stone 700 stone \"Fels 700\" solid,positional\n");

  const std::string json = *readFile(dir.path() + "/bots.json");
  EXPECT_EQ(json.substr(0, json.find("  {\"id\": \"fortress\"")),
            "{\n"
            " \"version\": 1,\n"
            " \"engine\": \"Tobrak\",\n"
            " \"eloRange\": {\"min\": 700, \"max\": 2800, \"step\": 50},\n"
            " \"botCount\": 215,\n"
            " \"styleCount\": 5,\n"
            " \"styles\":  [\n");
  EXPECT_NE(json.find("\n  {\"id\": \"normal\", \"level\": 3, \"name\": \"Normal\", "
                      "\"desc\": \"Referenzstil, alle Gewichte auf Standard\", \"tags\": [\"balanced\"], "
                      "\"weights\": {}},\n"),
            std::string::npos);
  EXPECT_NE(json.find("\n ],\n \"eloProfile\":  [\n"
                      "  {\"elo\": 700, \"MaxDepth\": 2, \"NodeLimit\": 5000, \"MoveError\": 90, "
                      "\"BlunderPct\": 11.0, \"NpsTarget\": 800, \"MoveNoise\": 31},\n"),
            std::string::npos);
  EXPECT_NE(json.find("\n \"knowledge\":  {\"Material.Pawn\": {\"start\": 700, \"full\": 800}, "), std::string::npos);
  EXPECT_NE(json.find("\n \"bots\":  [\n  {\"id\": \"v700-fortress\", \"elo\": 700, \"style\": \"fortress\", "
                      "\"styleLevel\": 1, \"styleName\": \"Fortress\", \"display\": \"Maus 700\", "
                      "\"tags\": [\"defensive\", \"solid\", \"drawish\"]},\n"),
            std::string::npos);
  EXPECT_EQ(json.substr(json.size() - 9), "\"]}\n ]\n}\n");
}

TEST(DataFiles, TagArrays) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "[]"},
      {"solo", "[\"solo\"]"},
      {"a,b", "[\"a\", \"b\"]"},
      {"a,,b", "[\"a\", \"\", \"b\"]"},
      {"a,b,", "[\"a\", \"b\"]"},
      {",", "[\"\"]"},
      {" a ,b", "[\" a \", \"b\"]"},
      {"say \"hi\",back\\slash", "[\"say \\\"hi\\\"\", \"back\\\\slash\"]"},
  };
  for (const auto& [tags, json] : cases) EXPECT_EQ(tagArray(tags), json) << tags;
}

TEST(DataFiles, AStyleOverrideNamingNoWeightStopsBeforeAnyFile) {
  const StyleProfile profiles[] = {
      {"good", 1, "Good", "", "", {{"Misc.Contempt", 1}}},
      {"bad", 2, "Bad", "", "", {{"Misc.Contempt", 1}, {"misc.contempt", 2}, {"Also.Unknown", 3}}},
  };
  std::string message;
  EXPECT_FALSE(styleOverridesKnown(profiles, &message));
  EXPECT_EQ(message, "style 'bad' uses unknown weight 'misc.contempt'");
  EXPECT_TRUE(styleOverridesKnown(kStyleProfiles, &message));
}

TEST(DataFiles, AFileThatCannotBeWrittenStopsTheRun) {
  TempDir dir;
  std::string message;
  // A missing directory is not created.
  const std::string missing = dir.path() + "/missing";
  EXPECT_EQ(generateDataFiles(missing, &message), -1);
  EXPECT_EQ(message, "cannot write " + missing + "/weights_default.txt");
  EXPECT_FALSE(std::filesystem::exists(missing));

  // A directory in the place of the third file: none of the five is written.
  std::filesystem::create_directory(dir.path() + "/elo_profile.txt");
  EXPECT_EQ(generateDataFiles(dir.path(), &message), -1);
  EXPECT_EQ(message, "cannot write " + dir.path() + "/elo_profile.txt");
  EXPECT_EQ(uci_test::directoryNames(dir.path()), std::vector<std::string>{"elo_profile.txt"});
  EXPECT_EQ(generateDataFiles(dir.path()), -1);  // no message wanted
}

TEST(DataFiles, AWriteThatFailsIsNoSuccess) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  std::filesystem::create_symlink("/dev/full", dir.path() + "/styles.txt");
  std::string message;
  EXPECT_EQ(generateDataFiles(dir.path(), &message), -1);
  EXPECT_EQ(message, "cannot write " + dir.path() + "/styles.txt");
  // Found only at the write, and still before any other file is in place.
  EXPECT_EQ(uci_test::directoryNames(dir.path()), std::vector<std::string>{"styles.txt"});
}

// A shared sticky folder (/tmp, a data folder of mode 1777) with the five
// files writable by all, two the user's and three another user's: the user
// may not rename over those three, so they are written in place, and the
// set is all old after a failure and all new after a run.
TEST(DataFiles, ASharedStickyFolderGetsAWholeSet) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give files to other users";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  std::vector<std::string> old;
  std::vector<uid_t> owners;
  for (const char* name : kDataFileNames) {
    old.push_back("old " + std::string(name) + "\n");
    owners.push_back(old.size() == 1 || old.size() == 4 ? uci_test::kUnprivilegedUid : uci_test::kOtherUid);
    ASSERT_TRUE(uci_test::shareFile(dir.write(name, old.back()), owners.back()));
  }
  // The third file, to be written in place, is past the limit: refused
  // while staging, after two files were staged.
  const int cut = generateUnprivileged(dir.path(), 4096, "elo_profile.txt");
  std::vector<std::optional<std::string>> afterFailure;
  for (const char* name : kDataFileNames) afterFailure.push_back(readFile(dir.path() + "/" + name));
  const int whole = generateUnprivileged(dir.path(), 0, "");
  if (cut == uci_test::kNoUnprivilegedUser) GTEST_SKIP() << "no unprivileged user reaches " << dir.path();
  EXPECT_EQ(cut, 0);
  EXPECT_EQ(whole, 0);
  for (std::size_t i = 0; i < kDataFileNames.size(); ++i) EXPECT_EQ(afterFailure[i], old[i]) << kDataFileNames[i];
  expectShippedSetOwnedBy(dir.path(), owners);
}

// The shared sticky folder as a rootless container sees it: the program,
// run by a user in a namespace of its own (unshare -U -r), holds CAP_FOWNER
// there, which does not reach the three files of an owner the namespace does
// not map, so they too are written in place.
TEST(DataFiles, ASharedStickyFolderGetsAWholeSetInAUserNamespace) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give files to other users";
  TempDir dir;
  TempDir log;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  ASSERT_EQ(::chmod(log.path().c_str(), 0777), 0);
  std::vector<uid_t> owners;
  for (const char* name : kDataFileNames) {
    owners.push_back(owners.size() < 2 ? uci_test::kUnprivilegedUid : uci_test::kOtherUid);
    ASSERT_TRUE(uci_test::shareFile(dir.write(name, "old " + std::string(name) + "\n"), owners.back()));
  }
  const std::string binary = uci_test::binaryWithoutData();
  const std::string output = log.path() + "/output";
  const std::string asRoot = "0 " + std::to_string(uci_test::kUnprivilegedUid) + " 1\n";
  const int code = uci_test::runInUserNamespace(asRoot, asRoot, [&] {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) return false;
    ::execl(binary.c_str(), binary.c_str(), "--gen-data", dir.path().c_str(), static_cast<char*>(nullptr));
    return false;
  });
  if (code == uci_test::kNoUserNamespace) GTEST_SKIP() << "no user namespace can be made here";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(readFile(output), "wrote 5 data files to " + dir.path() + "\n");
  expectShippedSetOwnedBy(dir.path(), owners);
}

// Another account's shared folder the user may not list (mode 1333), run in
// a user namespace without a map (unshare -U), where the user and the other
// account both show as the overflow id: a rename over the other account's
// three files is tried in doubt, with their room in place reserved first.
// On a file system that reserves no room only old files at least as long as
// the new ones give that room: shorter ones stop the run at the first of the
// three with the set all old, longer ones let the whole set through.
TEST(DataFiles, AnUnlistableStickyFolderThatReservesNoRoomGetsAWholeSet) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give files to other users";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  std::vector<uid_t> owners;
  for (std::size_t i = 0; i < kDataFileNames.size(); ++i)
    owners.push_back(i < 2 ? uci_test::kUnprivilegedUid : uci_test::kOtherUid);
  for (const std::size_t padding : {std::size_t{0}, std::size_t{50000}}) {
    const std::string folder = dir.path() + "/" + std::to_string(padding);
    std::vector<std::string> old;
    for (std::size_t i = 0; i < kDataFileNames.size(); ++i) {
      old.push_back("old " + std::string(kDataFileNames[i]) + "\n" + std::string(padding, 'x'));
      const std::string path = dir.write(std::to_string(padding) + "/" + kDataFileNames[i], old.back());
      ASSERT_TRUE(uci_test::shareFile(path, owners[i]));
    }
    ASSERT_EQ(::chown(folder.c_str(), uci_test::kOtherUid, uci_test::kOtherUid), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 01333), 0);
    const bool fits = padding > 0;
    const int code = uci_test::runInUserNamespace("", "", [&] {
      setFileSeams({.refuseReservation = true});
      std::string message;
      const int written = generateDataFiles(folder, &message);
      return fits ? written == 5 : written == -1 && message == "cannot write " + folder + "/elo_profile.txt";
    });
    if (code == uci_test::kNoUserNamespace) GTEST_SKIP() << "no user namespace can be made here";
    EXPECT_EQ(code, 0) << padding;
    if (fits) {
      expectShippedSetOwnedBy(folder, owners);
      continue;
    }
    for (std::size_t i = 0; i < kDataFileNames.size(); ++i)
      EXPECT_TRUE(readFile(folder + "/" + kDataFileNames[i]) == old[i]) << kDataFileNames[i] << " is not old";
    std::vector<std::string> names(kDataFileNames.begin(), kDataFileNames.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(uci_test::directoryNames(folder), names);
  }
}

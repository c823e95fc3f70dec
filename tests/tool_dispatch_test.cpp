// The dispatcher's reading of the command line, in-process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/dispatch.h"
#include "uci_driver.h"

namespace {

// An argv of "tobrak", the tool word and the given arguments.
class Argv {
 public:
  // The pointers are taken from words_ after the move, not from the parameter, because they must
  // point into the strings this object owns. words_ must not change afterwards: a reallocation
  // would leave them dangling. The extra nullptr gives argv[argc] its standard terminator, and
  // argc() does not count it.
  Argv(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string& w : words_) pointers_.push_back(w.data());
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// Puts two words in front, so the first element of args becomes argv[2]. The Argv dies on return,
// so the settings must own any text they keep.
TuneSettings tune(std::vector<std::string> args) {
  args.insert(args.begin(), {"tobrak", "--tune"});
  Argv a(std::move(args));
  return tuneSettingsFromArgs(a.argc(), a.argv());
}

// Same shift as in tune: the opponent path lands at index 2, and the twelve arguments of the
// longest call below fill indexes 2 to 13.
std::optional<MatchSettings> match(std::vector<std::string> args) {
  args.insert(args.begin(), {"tobrak", "--match"});
  Argv a(std::move(args));
  return matchSettingsFromArgs(a.argc(), a.argv());
}

// Runs in a fresh working directory and goes back afterwards.
class InTempDir {
 public:
  // The old directory is saved in the initialiser list, before the body changes it.
  InTempDir() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  // The destructor body runs before the members are destroyed, so the process has already left the
  // temporary directory when dir_ goes away.
  ~InTempDir() { std::filesystem::current_path(previous_); }
  const uci_test::TempDir& dir() const { return dir_; }

 private:
  uci_test::TempDir dir_;
  std::filesystem::path previous_;
};

}  // namespace

TEST(ToolDispatch, WordsThatNameNoToolLeaveTheEngineToStart) {
  // The tool word must match exactly: a different case, a single dash, a longer or shorter word
  // and a trailing space all give -1.
  for (const char* word : {"--Tune", "-tune", "--selfplayer", "--gen", "--match ", "", "--perft", "uci"}) {
    Argv a({"tobrak", word, "5"});
    EXPECT_EQ(runToolCommand(a.argc(), a.argv()), -1) << word;
  }
  Argv none({"tobrak"});
  EXPECT_EQ(runToolCommand(none.argc(), none.argv()), -1);
  // A null argv, or a null entry at index 1, must give -1 even though argc promises a word there.
  EXPECT_EQ(runToolCommand(3, nullptr), -1);
  char program[] = "tobrak";
  char* nullWord[] = {program, nullptr};
  EXPECT_EQ(runToolCommand(2, nullWord), -1);
}

TEST(ToolDispatch, TuneSettings) {
  const TuneSettings defaults = tune({});
  EXPECT_EQ(defaults.games, 60);
  EXPECT_EQ(defaults.depth, 6);
  EXPECT_EQ(defaults.passes, 5);
  EXPECT_EQ(defaults.maxPositions, 60000);
  EXPECT_EQ(defaults.rangePercent, 20);
  EXPECT_EQ(defaults.validationPercent, 20);
  EXPECT_EQ(defaults.outFile, "data/weights_tuned.txt");

  const TuneSettings two = tune({"10", "4"});
  EXPECT_EQ(two.games, 10);
  EXPECT_EQ(two.depth, 4);
  EXPECT_EQ(two.passes, 5);
  EXPECT_EQ(two.outFile, "data/weights_tuned.txt");

  // Numbers read like atoi but saturate; no other check.
  const TuneSettings all = tune({" +7x", "abc", "99999999999", "out.txt", "-99999999999", "ignored"});
  // Blanks and a plus sign are skipped and reading stops at the x, giving 7; "abc" has no digits
  // and gives 0.
  EXPECT_EQ(all.games, 7);
  EXPECT_EQ(all.depth, 0);
  EXPECT_EQ(all.passes, 2147483647);
  EXPECT_EQ(all.outFile, "out.txt");
  // Written as a subtraction because 2147483648 does not fit in an int, so the lowest int has no
  // direct literal.
  EXPECT_EQ(all.rangePercent, -2147483647 - 1);
  // The sixth argument is read by no setting, so maxPositions keeps its default.
  EXPECT_EQ(all.maxPositions, 60000);
}

TEST(ToolDispatch, MatchSettings) {
  EXPECT_FALSE(match({}).has_value());

  const std::optional<MatchSettings> only = match({"/bin/opp"});
  // ASSERT ends the test here, so the dereferences below never touch an empty optional.
  ASSERT_TRUE(only.has_value());
  EXPECT_EQ(only->opponentPath, "/bin/opp");
  EXPECT_EQ(only->ourBot, "v2800-ausgeglichen");
  EXPECT_EQ(only->startElo, 2300);
  EXPECT_EQ(only->eloStep, 50);
  EXPECT_EQ(only->maxElo, 2800);
  EXPECT_EQ(only->gamesPerLevel, 4);
  EXPECT_EQ(only->msPerMove, 1000);
  EXPECT_EQ(only->opponentMs, 0);
  EXPECT_EQ(only->maxPlies, 220);
  EXPECT_EQ(only->logDir, "reports");
  EXPECT_EQ(only->maxLevels, 12);
  EXPECT_FALSE(only->ascending);
  EXPECT_EQ(only->weightsFile, "");
  EXPECT_EQ(only->ourThreads, 0);

  const std::optional<MatchSettings> full =
      match({"opp", "1500", "100", "2", "250", "2000", "v1500-fire", "logs", "3", "80", "w.txt", "2"});
  ASSERT_TRUE(full.has_value());
  // The command line order differs from the field order: maxElo follows msPerMove, and ourBot
  // comes after both.
  EXPECT_EQ(full->startElo, 1500);
  EXPECT_EQ(full->eloStep, 100);
  EXPECT_EQ(full->gamesPerLevel, 2);
  EXPECT_EQ(full->msPerMove, 250);
  EXPECT_EQ(full->maxElo, 2000);
  EXPECT_EQ(full->ourBot, "v1500-fire");
  EXPECT_EQ(full->logDir, "logs");
  EXPECT_EQ(full->maxLevels, 3);
  EXPECT_EQ(full->opponentMs, 80);
  EXPECT_EQ(full->weightsFile, "w.txt");
  EXPECT_EQ(full->ourThreads, 2);

  // Argument 10 ("up" or levels), 11 (oppMs, kept above 0), 13 (threads, at least 0).
  struct Case {
    const char* levels;
    const char* oppMs;
    const char* threads;
    int maxLevels;
    bool ascending;
    int opponentMs;
    int ourThreads;
  };
  // Levels are raised to at least 1, so "0", "-7" and the unreadable "Up" all give 1. Only the
  // exact word "up" switches to ascending, and it leaves maxLevels at its default of 12.
  const Case cases[] = {
      {"up", "-5", "-3", 12, false, 0, 0},
      {"0", "0", "0", 1, false, 0, 0},
      {"1", "1", "1", 1, false, 1, 1},
      {"-7", "x", "99999999999", 1, false, 0, 2147483647},
      {"Up", "99999999999", "-99999999999", 1, false, 2147483647, 0},
      {"up ", "", "", 1, false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::optional<MatchSettings> s =
        match({"opp", "2300", "50", "4", "1000", "2800", "v2800-normal", "reports", c.levels, c.oppMs, "", c.threads});
    ASSERT_TRUE(s.has_value());
    const bool up = std::string(c.levels) == "up";
    EXPECT_EQ(s->ascending, up) << c.levels;
    EXPECT_EQ(s->maxLevels, up ? 12 : c.maxLevels) << c.levels;
    EXPECT_EQ(s->opponentMs, c.opponentMs) << c.oppMs;
    EXPECT_EQ(s->ourThreads, c.ourThreads) << c.threads;
  }
}

TEST(ToolDispatch, SelfPlaySettings) {
  Argv bare({"tobrak", "--selfplay"});
  const SelfPlaySettings d = selfPlaySettingsFromArgs(bare.argc(), bare.argv());
  EXPECT_EQ(d.whiteBot, "v1200-furchtsam");
  EXPECT_EQ(d.blackBot, "v1200-stier");
  EXPECT_EQ(d.maxPlies, 60);
  EXPECT_EQ(d.depth, 5);
  EXPECT_EQ(d.logPath, "reports/selfplay.txt");

  Argv full({"tobrak", "--selfplay", "a", "b", "-3", "99999999999", ""});
  const SelfPlaySettings s = selfPlaySettingsFromArgs(full.argc(), full.argv());
  EXPECT_EQ(s.whiteBot, "a");
  EXPECT_EQ(s.blackBot, "b");
  // Unlike the match settings, a negative number passes through unchanged here.
  EXPECT_EQ(s.maxPlies, -3);
  EXPECT_EQ(s.depth, 2147483647);
  EXPECT_EQ(s.logPath, "");  // an empty log path means no log
}

TEST(ToolDispatch, GenDataDirectoryEmptyCountsAsAbsent) {
  for (const auto& [args, dir] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"tobrak", "--gen-data"}, "data"},
           {{"tobrak", "--gen-data", ""}, "data"},
           {{"tobrak", "--gen-data", "out dir", "x"}, "out dir"},
       }) {
    Argv a(args);
    EXPECT_EQ(genDataDirFromArgs(a.argc(), a.argv()), dir) << args.size();
  }
}

TEST(ToolDispatch, SelfTestDataDirectory) {
  InTempDir cwd;
  struct Case {
    std::vector<std::string> args;  // from argument 0
    const char* withoutCatalog;     // no data/bots.txt in the working directory
    const char* withCatalog;
  };
  // A non-empty argument wins even over a catalog. Otherwise a catalog in the working directory
  // selects "data", and without one the program path is cut at its last slash or backslash:
  // "a\b/tobrak" gives "a\b" plus "/data". A path with no separator gives plain "data".
  const Case cases[] = {
      {{"/opt/x/tobrak", "--selftest", "mine"}, "mine", "mine"},
      {{"/opt/x/tobrak", "--selftest", ""}, "/opt/x/data", "data"},
      {{"/opt/x/tobrak", "--selftest"}, "/opt/x/data", "data"},
      {{"/tobrak", "--selftest"}, "/data", "data"},
      {{"C:\\x\\tobrak.exe", "--selftest"}, "C:\\x/data", "data"},
      {{"a\\b/tobrak", "--selftest"}, "a\\b/data", "data"},
      {{"tobrak", "--selftest"}, "data", "data"},
      {{"", "--selftest"}, "data", "data"},
  };
  // The pass without a catalog must come first, since the file written in the second pass stays in
  // place.
  for (const bool catalog : {false, true}) {
    if (catalog) cwd.dir().write("data/bots.txt", "v700-normal 700 normal\n");
    for (const Case& c : cases) {
      Argv a(c.args);
      EXPECT_EQ(selfTestDataDirFromArgs(a.argc(), a.argv()), catalog ? c.withCatalog : c.withoutCatalog)
          << c.args[0] << " catalog " << catalog;
    }
  }
  // An absent argument 0 counts as empty text.
  char word[] = "--selftest";
  char* noProgram[] = {nullptr, word, nullptr};
  // With the catalog still there the answer would be "data" whatever argument 0 held, so it is
  // removed to reach the program path branch.
  cwd.dir().remove("data/bots.txt");
  EXPECT_EQ(selfTestDataDirFromArgs(2, noProgram), "data");
}

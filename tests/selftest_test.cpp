// The self-test's runner and report, and the groups of checks it runs:
// counting, the verdict, exceptions, the data files and the line counts.
#include "selftest/selftest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/board.h"
#include "core/search.h"
#include "core/weights.h"
#include "play/botdata.h"
#include "play/strength.h"
#include "play/style.h"
#include "selftest/adaptivechecks.h"
#include "selftest/evalregression.h"
#include "selftest/evalstylechecks.h"
#include "selftest/report.h"
#include "selftest/rulechecks.h"
#include "uci/startup.h"
#include "uci_driver.h"
#include "weight_testutil.h"

using uci_test::splitLines;
using uci_test::startsWith;
using uci_test::TempDir;

namespace {

// The state the program is in when it runs the self-test.
class SelfTest : public ::testing::Test {
 protected:
  // The current thread setting is saved before 0 overwrites it, so TearDown can hand the next test
  // the value this one found. The weights are not saved here, because TearDown resets them to
  // their defaults instead of restoring them.
  void SetUp() override {
    buildEngineTables();
    clearEloHandicap();
    savedThreads_ = gThreadsSetting;
    gThreadsSetting = 0;
  }
  // Runs after a failed ASSERT too, so a test may call setWeightValue and leave early without
  // cleaning up. Nothing it set reaches the next test.
  void TearDown() override {
    gThreadsSetting = savedThreads_;
    resetWeights();
  }

 private:
  std::int32_t savedThreads_ = 0;
};

// std::cout into a string for the lifetime of the object.
class CaptureCout {
 public:
  // Swaps the buffer and keeps the old one in a single step, since rdbuf(new) returns the buffer
  // it replaces.
  CaptureCout() : saved_(std::cout.rdbuf(text_.rdbuf())) {}
  // The old buffer goes back before text_ is destroyed. Otherwise std::cout would keep a pointer
  // into a dead string stream, and the next write would use it.
  ~CaptureCout() { std::cout.rdbuf(saved_); }
  CaptureCout(const CaptureCout&) = delete;
  CaptureCout& operator=(const CaptureCout&) = delete;
  std::vector<std::string> lines() const { return splitLines(text_.str()); }

 private:
  // Must stay declared before saved_. Members are initialised in declaration order, and the
  // initialiser of saved_ already uses the buffer of text_.
  std::ostringstream text_;
  std::streambuf* saved_;
};

// Keeps the order of the report, so comparing the result with an expected list checks the sequence
// of the failures as well as their text.
std::vector<std::string> failLines(const std::vector<std::string>& lines) {
  std::vector<std::string> fails;
  for (const std::string& l : lines)
    if (startsWith(l, "FAIL  ")) fails.push_back(l);
  return fails;
}

// The four files the data check opens, with a catalog of `bots` bot lines.
void writeDataFiles(const TempDir& dir, int bots, const std::string& eol = "\n") {
  // The header is followed by an empty line. With "\r\n" as eol that line still holds a carriage
  // return once the text is split at "\n", which is the blank line the data check has to pass
  // over.
  std::string catalog = "# Tobrak bot catalog - id elo style \"display name\" tags" + eol + eol;
  int written = 0;
  for (const int elo : eloLevels())
    for (const StyleProfile& p : kStyleProfiles)
      if (written++ < bots)
        catalog += botId(elo, p.id) + " " + std::to_string(elo) + " " + p.id + " \"" + botDisplayName(elo, p) + "\" " +
                   p.tags + eol;
  dir.write("bots.txt", catalog);
  dir.write("styles.txt", "# Tobrak style profiles - five levels of boldness\n");
  dir.write("elo_profile.txt", "# Tobrak strength handicap per Elo level\n");
  dir.write("weights_default.txt", "# Tobrak weights - every parameter of the engine\n");
}

// Returns the report as lines. The runner's exit code is handed out only when the caller passes a
// pointer for it.
std::vector<std::string> runGroups(const std::vector<SelfTestGroup>& groups, int* code = nullptr) {
  std::ostringstream out;
  const int result = runSelfTestGroups(groups, out);
  if (code) *code = result;
  return splitLines(out.str());
}

}  // namespace

TEST(SelfTestReport, AnExceptionInACheckIsAFailedLineWithItsMessage) {
  std::ostringstream out;
  SelfTestReport report(out);
  // The return type is spelled out because the body only throws; without it the lambda would be
  // deduced to return void and would not be a check with a result.
  report.run("throws", []() -> bool { throw std::runtime_error("boom"); });
  report.run("passes", [] { return true; });
  // An int is not a std::exception and has no message, so the line says "unknown". The label
  // passed to runWithText appears only when the check throws; when it returns, as in the next
  // call, the outcome's own text is printed and the label is dropped.
  report.runWithText("valued check", []() -> CheckOutcome { throw 7; });
  report.runWithText("unused", [] { return CheckOutcome{false, "valued check = 3"}; });
  EXPECT_FALSE(report.guard("group", [] { throw std::bad_alloc(); }));
  // A guarded group that does not throw prints no line, which is why "quiet group" is missing from
  // the expected text.
  EXPECT_TRUE(report.guard("quiet group", [] {}));
  report.detail("why");
  EXPECT_EQ(out.str(),
            "FAIL  throws (exception: boom)\n"
            "ok    passes\n"
            "FAIL  valued check (exception: unknown)\n"
            "FAIL  valued check = 3\n"
            "FAIL  group (exception: std::bad_alloc)\n"
            "      why\n");
  // Three exceptions and one false outcome make 4. The detail line is printed without being
  // counted.
  EXPECT_EQ(report.failures(), 4);
}

TEST_F(SelfTest, RunnerCountsItsFailedLinesAndGivesTheVerdict) {
  const auto pass = [](SelfTestReport& r) { r.record(true, "a"); };
  const auto fail = [](SelfTestReport& r) { r.record(false, "b"); };
  // A sub-suite's own failures count once, through the runner's line on it.
  const auto subSuite = [](SelfTestReport& r) {
    r.run("sub-suite", [&] {
      // The inner report writes to the same stream but has its own failure counter. Its three FAIL
      // lines are therefore visible in the output, while the outer report counts only the one line
      // that run() adds for the false result.
      SelfTestReport own(r.out());
      for (int i = 0; i < 3; ++i) own.record(false, "inner");
      return own.failures() == 0;
    });
  };
  const auto throws = [](SelfTestReport& r) {
    r.record(true, "before");
    // Changes a weight just before the throw, so the group has no chance to put it back. The last
    // expectation of the test finds the default 15 again, which shows that the run restores the
    // weights even then.
    setWeightValue(WeightId("Threats.Pinned").index, 0);
    throw std::runtime_error("lost");
  };
  const struct {
    std::vector<SelfTestGroup> groups;
    int code;
    std::string verdict;
    // Includes the blank line and the verdict, so a run without groups has 2. The sub-suite row
    // has three inner lines, the line on the sub-suite, "b", the blank line and the verdict, which
    // makes 7, although only 2 problems count.
    std::size_t lines;
  } cases[] = {
      {{}, 0, "RESULT: PASSED", 2},
      {{{"p", pass}, {"p", pass}}, 0, "RESULT: PASSED", 4},
      {{{"p", pass}, {"f", fail}}, 1, "RESULT: FAILED (1 problem(s))", 4},
      {{{"s", subSuite}, {"f", fail}}, 1, "RESULT: FAILED (2 problem(s))", 7},
      {{{"t", throws}, {"p", pass}}, 1, "RESULT: FAILED (1 problem(s))", 5},
  };
  for (const auto& c : cases) {
    int code = -1;
    const std::vector<std::string> lines = runGroups(c.groups, &code);
    EXPECT_EQ(code, c.code) << c.verdict;
    // Has to be an ASSERT, because the next checks index from the end of the vector and would read
    // out of bounds on a report that is too short.
    ASSERT_EQ(lines.size(), c.lines) << c.verdict;
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), c.verdict);
  }
  // The group that threw keeps its earlier line, and the next group runs.
  const std::vector<std::string> lines = runGroups({{"the group", throws}, {"p", pass}});
  EXPECT_EQ(lines[0], "ok    before");
  EXPECT_EQ(lines[1], "FAIL  the group (exception: lost)");
  EXPECT_EQ(lines[2], "ok    a");
  EXPECT_EQ(weight_value(WeightId("Threats.Pinned")), 15) << "the weights are back at their defaults";
}

// The ranks are reversed, the case of pieces and castling letters is swapped, and an en passant
// square moves to the opposite rank, so d6 becomes d3. The odd rows fix the lenient cases: unknown
// castling letters are dropped, a side other than "w" becomes "w", an incomplete en passant square
// becomes "-", and missing clocks are filled in. The ranks themselves are not validated, but fewer
// than four fields give an empty string.
TEST(SelfTestMirror, SwapsColoursAndResetsTheClocks) {
  const struct {
    const char* fen;
    const char* mirrored;
  } cases[] = {
      {kStartFen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b kqKQ - 0 1"},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
       "rnbqk2r/ppp1nNpp/8/2b5/8/2P5/PP1pBPPP/RNBQ1K1R b kq - 0 1"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", "4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 b x - 5 9", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"4k3/8/8/8/8/8/8/4K3 ? Kz d", "4k3/8/8/8/8/8/8/4K3 w k - 0 1"},
      {"8//8 w - -", "8//8 b - - 0 1"},
      {"8/8/8/8/8/8/8/8 w -", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mirrorFen(c.fen), c.mirrored) << c.fen;
}

TEST_F(SelfTest, EveryGroupPassesWithItsLineCount) {
  TempDir dir;
  writeDataFiles(dir, 215);
  const std::vector<SelfTestGroup> groups = selfTestGroups(dir.path());
  // The table below indexes into this vector, so a different number of groups has to stop the test
  // here.
  ASSERT_EQ(groups.size(), 18u);
  // Group number and lines when every check passes; the groups 12 to 14, 17
  // and 18 are checked with the search checks.
  const struct {
    int group;
    std::size_t lines;
  } cases[] = {{1, 26}, {2, 1}, {3, 1},  {4, 3},  {5, 3},  {6, 5},  {7, 4},
               {8, 1},  {9, 6}, {10, 3}, {11, 3}, {15, 7}, {16, 18}};
  for (const auto& c : cases) {
    std::ostringstream out;
    SelfTestReport report(out);
    // Groups are numbered from 1, the vector from 0. Each group gets a fresh report, so its line
    // and failure counts are not mixed with those of the group before.
    groups[c.group - 1].run(report);
    const std::vector<std::string> lines = splitLines(out.str());
    EXPECT_EQ(report.failures(), 0) << "group " << c.group << "\n" << out.str();
    EXPECT_EQ(lines.size(), c.lines) << "group " << c.group << "\n" << out.str();
    for (const std::string& l : lines) EXPECT_TRUE(startsWith(l, "ok    ")) << "group " << c.group << ": " << l;
  }
  // The groups put back every weight they changed.
  for (int i = 0; i < kWeightCount; ++i)
    EXPECT_EQ(gWeightValues[i], kWeightDefs[i].defaultValue) << kWeightDefs[i].name;

  // The adaptive suite writes to a stream of its own choice of report and answers with a bool, so
  // it is run directly and only its verdict and its 4 lines are checked.
  std::ostringstream out;
  EXPECT_TRUE(runAdaptiveSelfTests(out));
  EXPECT_EQ(splitLines(out.str()).size(), 4u);
}

TEST_F(SelfTest, LinesCarryTheirFigures) {
  std::ostringstream out;
  SelfTestReport report(out);
  // All three checks write into one report, so the order of these calls fixes the order of the
  // expected lines: one from the board, five from the style tables, then those of the evaluation.
  checkBoardSanity(report);
  checkStyleTables(report);
  checkEvalTerms(report);
  const std::vector<std::string> lines = splitLines(out.str());
  const std::vector<std::string> expected = {
      "ok    board sanity + Zobrist key over 200 plies",
      "ok    five style profiles (5)",
      "ok    43 Elo levels 700..2800 step 50 (43)",
      "ok    bot catalog size = styles x levels (215)",
      "ok    bot ids resolve back to Elo level and style",
      "ok    Elo handicap is monotone (stronger level never gets weaker limits)",
  };
  ASSERT_GE(lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
  // Only the start of the line is compared, which leaves the measured value free to change with
  // the evaluation.
  EXPECT_TRUE(startsWith(lines[expected.size()], "ok    eval material: extra knight = "));
}

TEST_F(SelfTest, DataFileCountsAndMissingFiles) {
  enum Replace { Keep, Remove, Fifo, ZeroLink, Rewrite };
  std::string unreadableBots;
  // As many lines as the full catalog has bots, none of them a valid entry. A check that merely
  // counted lines would report 215 and pass, while the catalog reader finds 0.
  for (int i = 0; i < 215; ++i) unreadableBots += "x\n";
  const struct {
    int bots;
    const char* eol;
    Replace replace;
    const char* file;
    // The exact FAIL lines in report order; an empty list means that all four files pass.
    std::vector<std::string> fails;
    std::string text = {};  // the file's new text for Rewrite
  } cases[] = {
      {215, "\n", Keep, nullptr, {}},
      {214, "\n", Keep, nullptr, {"FAIL  data/bots.txt contains 214 bots (expected 215)"}},
      // Read as the catalog reads them: a blank line that holds its
      // carriage return is no bot, nor is a line without an Elo.
      {214, "\r\n", Keep, nullptr, {"FAIL  data/bots.txt contains 214 bots (expected 215)"}},
      {215, "\r\n", Keep, nullptr, {}},
      {215, "\n", Rewrite, "bots.txt", {"FAIL  data/bots.txt contains 0 bots (expected 215)"}, unreadableBots},
      // Start-up refuses a weights file with a line that is no setting; one
      // it accepts is read without changing the weights in force.
      {215, "\n", Rewrite, "weights_default.txt", {"FAIL  data/weights_default.txt is readable"}, "Material 120\n"},
      {215, "\n", Rewrite, "weights_default.txt", {}, "Material.Pawn.Mg = 120\nNo.Such.Weight = 1\n"},
      {215, "\n", Remove, "elo_profile.txt", {"FAIL  data/elo_profile.txt is readable"}},
      {215, "\n", Remove, "bots.txt", {"FAIL  data/bots.txt contains -1 bots (expected 215)"}},
      {215, "\n", Remove, "weights_default.txt", {"FAIL  data/weights_default.txt is readable"}},
      // No regular file: refused at once, not read (a FIFO would block, the
      // device would never end).
      {215, "\n", Fifo, "bots.txt", {"FAIL  data/bots.txt contains -1 bots (expected 215)"}},
      {215, "\n", ZeroLink, "bots.txt", {"FAIL  data/bots.txt contains -1 bots (expected 215)"}},
      {215, "\n", Fifo, "styles.txt", {"FAIL  data/styles.txt is readable"}},
      {215, "\n", ZeroLink, "weights_default.txt", {"FAIL  data/weights_default.txt is readable"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeDataFiles(dir, c.bots, c.eol);
    // The regular file has to go first, since mkfifo fails and create_symlink throws when the path
    // already exists. For Remove this is the whole change.
    if (c.replace != Keep) dir.remove(c.file);
    // The Keep rows have no file name, and building a string from a null pointer is undefined,
    // hence the fallback to "". The path is not used in those rows.
    const std::string path = dir.path() + "/" + (c.file ? c.file : "");
    if (c.replace == Fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    // The link leads to a character device that delivers zero bytes without end, so a check that
    // simply read to the end of the file would hang.
    if (c.replace == ZeroLink) std::filesystem::create_symlink("/dev/zero", path);
    if (c.replace == Rewrite) dir.write(c.file, c.text);
    std::ostringstream out;
    SelfTestReport report(out);
    checkDataFiles(report, dir.path());
    const std::vector<std::string> lines = splitLines(out.str());
    // Each of the four files gets its line whatever happened to the others, so one bad file does
    // not cut the report short.
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_EQ(failLines(lines), c.fails) << out.str();
    // One row sets this weight to 120 in a weights file that is accepted. Still finding 100 shows
    // that the file was parsed without being applied.
    EXPECT_EQ(weight_value(WeightId("Material.Pawn.Mg")), 100) << out.str();
  }
}

// A catalog passes only when it holds each bot of the tables once, with the
// Elo and style its id names, and nothing else; the line counts the entries
// the catalog reader takes, as listbots shows them. A bot lost, changed,
// added or doubled fails, whatever line took its place.
TEST_F(SelfTest, CatalogThatLostABotFailsTheDataCheck) {
  const std::optional<std::string> shipped = uci_test::readFileBytes(std::string(TOBRAK_SOURCE_DIR) + "/data/bots.txt");
  ASSERT_TRUE(shipped);
  const std::string line1200 = "v1200-thunder 1200 thunder \"Stier 1200\" bold,sacrificial,gambit\n";
  const std::string line1250 = "v1250-thunder 1250 thunder \"Stier 1250\" bold,sacrificial,gambit\n";
  // The lambda below relies on this line being present: with npos as the position, replace would
  // throw std::out_of_range instead of producing a test catalog.
  ASSERT_NE(shipped->find(line1200), std::string::npos);
  // Works on a fresh copy each time, so every row differs from the shipped catalog by its own
  // change alone. An empty replacement removes the bot.
  const auto replaced = [&](const std::string& with) {
    std::string text = *shipped;
    return text.replace(text.find(line1200), line1200.size(), with);
  };
  // A rewrite in place cut short by a crash: the new text over an old file
  // that was longer, whose tail is still there.
  const std::string old = "# " + std::string(3000, '-') + "\n" + *shipped;
  // The comment line put in front of the old file is 3003 bytes long, so the part that sticks out
  // past the new text is the last 3003 bytes of the catalog once more. The reader finds 52 further
  // entries in it, and 215 + 52 gives the 267 expected below.
  const std::string torn = *shipped + old.substr(shipped->size());
  std::vector<std::string> lines = uci_test::splitLines(*shipped);
  std::reverse(lines.begin(), lines.end());
  std::string reversed;
  for (const std::string& line : lines) reversed += line + "\n";
  const struct {
    const char* name;
    std::string catalog;
    bool passes;
    // Kept apart from `passes` because a right count is not enough. With the 1250 line in place of
    // the 1200 line there are still 215 entries, yet one bot is missing and another is there
    // twice.
    int entries;
  } cases[] = {
      {"shipped", *shipped, true, 215},
      {"in another order", reversed, true, 215},
      // Passed over by the reader, so no entry.
      {"comments, blank and unreadable lines",
       "# more\n\n   \t\n" + replaced(line1200.substr(0, line1200.size() - 1) + "  # a note\r\n") + "x\n#\n", true,
       215},
      {"a bot lost", replaced(""), false, 214},
      {"another bot's line in its place", replaced(line1250), false, 215},
      {"Elo of another level", replaced("v1200-thunder 2800 thunder \"Stier 1200\" bold\n"), false, 215},
      {"another style", replaced("v1200-thunder 1200 fire \"Stier 1200\" bold\n"), false, 215},
      {"an id of no style", replaced("v1200-storm 1200 thunder \"Stier 1200\" bold\n"), false, 215},
      {"an Elo of no level", replaced("") + "v9999-thunder 9999 thunder \"Stier 9999\" bold\n", false, 215},
      {"an extra bot", *shipped + "v1300-custom 1300 fire \"Mein Bot\" bold\n", false, 216},
      {"a bot twice", *shipped + line1200, false, 216},
      {"a bot twice, once with another Elo", *shipped + "v700-stone 900 stone \"Fels 700\" solid,positional\n", false,
       216},
      {"torn", torn, false, 267},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Writes a complete set first and then replaces the catalog, so the other three files are
    // present and the row differs in bots.txt only.
    writeDataFiles(dir, 215);
    dir.write("bots.txt", c.catalog);
    std::ostringstream out;
    SelfTestReport report(out);
    checkDataFiles(report, dir.path());
    // The catalog line is the first one of the data check, so index 0 is the line under test.
    EXPECT_EQ(splitLines(out.str())[0], std::string(c.passes ? "ok    " : "FAIL  ") + "data/bots.txt contains " +
                                            std::to_string(c.entries) + " bots (expected 215)")
        << c.name;
  }
}

// The counts of the style, level and bot tables are of the entries that
// hold up, so a faulty table fails the lines that name it.
TEST_F(SelfTest, StyleTableCountsComeFromTheTables) {
  const std::vector<StyleProfile> profiles(kStyleProfiles.begin(), kStyleProfiles.end());
  const std::vector<int> levels = eloLevels();
  std::vector<StyleProfile> doubled = profiles;  // fire in thunder's place
  // The list still has five entries but only four different styles. The count is therefore 4, and
  // the bots that hold up are 4 x 43 = 172 instead of 215.
  doubled[4] = profiles[3];
  const std::vector<StyleProfile> four(profiles.begin(), profiles.end() - 1);
  std::vector<int> gap = levels;  // 1200 missing, 2850 beyond the range
  // Index 10 is 700 + 10 x 50 = 1200. Together with the appended 2850 the list keeps its length of
  // 43, but from index 10 on each level sits one place too early, so only the first 10 count. The
  // bots lose one level: 42 x 5 = 210.
  gap.erase(gap.begin() + 10);
  gap.push_back(2850);
  const struct {
    const char* name;
    // References, not copies: the vectors above have to outlive the table, so they are named
    // locals and not temporaries.
    const std::vector<StyleProfile>& profiles;
    const std::vector<int>& levels;
    std::vector<std::string> fails;
  } cases[] = {
      {"copies of the tables", profiles, levels, {}},
      {"a style twice",
       doubled,
       levels,
       {"FAIL  five style profiles (4)", "FAIL  bot catalog size = styles x levels (172)"}},
      {"four styles", four, levels, {"FAIL  five style profiles (4)"}},
      {"a level missing",
       profiles,
       gap,
       {"FAIL  43 Elo levels 700..2800 step 50 (10)", "FAIL  bot catalog size = styles x levels (210)",
        "FAIL  bot ids resolve back to Elo level and style"}},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    SelfTestReport report(out);
    // Takes the tables as arguments, which lets faulty ones be checked without touching the
    // engine's own.
    checkStyleTablesOf(report, c.profiles, c.levels);
    EXPECT_EQ(splitLines(out.str()).size(), 5u) << c.name;
    EXPECT_EQ(failLines(splitLines(out.str())), c.fails) << c.name << "\n" << out.str();
  }
}

// The fortress check holds only while material alone is far ahead: with
// worthless pawns and a cheap bishop it has nothing to show.
TEST_F(SelfTest, LazyMaterialFortressNeedsTheMaterialLead) {
  const WeightSetting weights[] = {
      {"Material.Pawn.Mg", 0}, {"Material.Pawn.Eg", 0}, {"Material.Bishop.Mg", 200}, {"Material.Bishop.Eg", 200}};
  for (const auto& [id, value] : weights) setWeightValue(id.index, value);
  std::ostringstream out;
  EXPECT_FALSE(runEvalSelfTests(out));
  EXPECT_EQ(failLines(splitLines(out.str())),
            std::vector<std::string>{"FAIL  lazy material cannot bypass a recognised fortress"});
  // The sub-suite must leave this group weight at 100 even though one of its checks has failed.
  EXPECT_EQ(weight_value(WeightId("Group.Material")), 100);
}

TEST_F(SelfTest, UnreadableSharedExchangeMoveFailsItsThreeChecks) {
  std::ostringstream out;
  SelfTestReport report(out);
  // "e4" names only a target square, so it cannot be read as a move from one square to another.
  // The three checks that share the move fail, while the other three of the six lines still pass.
  checkExchange(report, "e4");
  const std::vector<std::string> lines = splitLines(out.str());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(failLines(lines), (std::vector<std::string>{"FAIL  SEE: a free pawn is worth a pawn",
                                                        "FAIL  SEE: a defended pawn is an even trade",
                                                        "FAIL  SEE: a hanging queen is captured"}));
  EXPECT_EQ(report.failures(), 3);
}

TEST_F(SelfTest, RegressionSubSuitesReportEveryCheckWhenOneFails) {
  // Raises a single weight so that exactly one check fails. The 17 lines counted below show that
  // the sub-suites carry on after that failure.
  setWeightValue(WeightId("Drawish.RookMinorVsRook").index, 100);
  std::ostringstream out;
  EXPECT_FALSE(runEvalSelfTests(out));
  const std::vector<std::string> lines = splitLines(out.str());
  EXPECT_EQ(lines.size(), 17u);
  EXPECT_EQ(failLines(lines),
            (std::vector<std::string>{
                "FAIL  RB versus R from calibration has modest winning chances, not a five-pawn bonus"}));
}

TEST_F(SelfTest, FullRunWithoutDataFilesFailsOnlyTheDataChecks) {
  int code = -1;
  std::vector<std::string> lines;
  {
    CaptureCout capture;
    code = runSelfTest("/nonexistent");
    lines = capture.lines();
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(failLines(lines),
            (std::vector<std::string>{"FAIL  data/bots.txt contains -1 bots (expected 215)",
                                      "FAIL  data/styles.txt is readable", "FAIL  data/elo_profile.txt is readable",
                                      "FAIL  data/weights_default.txt is readable"}));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "");
  // The 4 problems are the four data files, so each other group has passed without needing the
  // data directory.
  EXPECT_EQ(lines.back(), "RESULT: FAILED (4 problem(s))");
}

TEST_F(SelfTest, FullRunWithTheDataFilesPasses) {
  TempDir dir;
  writeDataFiles(dir, 215);
  int code = -1;
  std::vector<std::string> lines;
  {
    CaptureCout capture;
    code = runSelfTest(dir.path());
    lines = capture.lines();
  }
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(failLines(lines).empty());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "ok    perft startpos d1 = 20");
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines.back(), "RESULT: PASSED");
  // The runner's lines on the sub-suites follow the sub-suites' own lines.
  const auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  EXPECT_LT(at("ok    adaptive grace period preserves full-strength moves"), at("ok    adaptive chooser regressions"));
  EXPECT_LT(at("ok    queen and rook attack retains king danger into the endgame phase"),
            at("ok    usable defence and absolute pin regressions"));
  // Needed because an absent line gets the index lines.size() and would still satisfy the
  // comparison above. This makes sure that the line is really there.
  EXPECT_LT(at("ok    usable defence and absolute pin regressions"), static_cast<std::ptrdiff_t>(lines.size()));
}

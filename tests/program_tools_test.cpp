// The command-line tools and the shipped data, run as a real process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/board.h"
#include "test_init.h"
#include "tools/datagen.h"
#include "uci_driver.h"

using namespace uci_test;

namespace {

// The program started under its own path (so that it finds the data files
// the build puts next to it), working in `cwd`.
RunResult runTool(const std::string& cwd, std::vector<std::string> args, const std::string& input = "") {
  ProcessOptions o;
  o.workDir = cwd;
  o.args = std::move(args);
  return runProgram(o, input);
}

std::string readFile(const std::string& path) { return readFileBytes(path).value_or("<unreadable>"); }

// The file `name` in dir holds the bytes of the checked-in data/ file.
void expectShippedFile(const std::string& dir, const char* name) {
  const std::optional<std::string> shipped = readFileBytes(std::string(TOBRAK_SOURCE_DIR) + "/data/" + name);
  ASSERT_TRUE(shipped.has_value()) << "data/" << name << " is not checked in";
  EXPECT_TRUE(readFileBytes(dir + "/" + name) == shipped) << dir << "/" << name;
}

std::string joined(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += lines[i] + "\n";
  return text;
}

// --- self-play -------------------------------------------------------------

struct Transcript {
  std::vector<std::string> header;  // the four lines before the blank line
  std::vector<std::string> plies;
  std::vector<std::string> tail;  // from the blank line after the plies on
};

// Splits a transcript and checks what holds for every game: the ply lines'
// form and numbering, legal moves, and a summary that repeats them.
Transcript checkTranscript(const std::string& output) {
  Transcript t;
  const std::vector<std::string> lines = splitLines(output);
  EXPECT_GE(lines.size(), 9u) << output;
  if (lines.size() < 9) return t;
  t.header.assign(lines.begin(), lines.begin() + 4);
  EXPECT_EQ(lines[4], "");
  std::size_t i = 5;
  while (i < lines.size() && !lines[i].empty() && !startsWith(lines[i], "game over")) t.plies.push_back(lines[i++]);
  if (i < lines.size() && startsWith(lines[i], "game over")) ++i;
  t.tail.assign(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end());

  ensureTablesInitialised();
  Position pos;
  pos.setFromFen(kStartFen);
  const std::regex plyLine(R"((\d+)\. ([wb]) ([a-h][1-8][a-h][1-8][qrbn]?)   score (-?\d+) cp   depth (\d+))");
  std::string moves, lastScore = "0";
  for (std::size_t n = 0; n < t.plies.size(); ++n) {
    std::smatch m;
    if (!std::regex_match(t.plies[n], m, plyLine)) {
      ADD_FAILURE() << "ply line: " << t.plies[n];
      return t;
    }
    EXPECT_EQ(m[1], std::to_string(n / 2 + 1)) << t.plies[n];
    EXPECT_EQ(m[2], n % 2 == 0 ? "w" : "b") << t.plies[n];
    const Move move = pos.parseMove(m[3]);
    EXPECT_NE(move, 0) << "illegal: " << t.plies[n];
    if (move == 0) return t;
    pos.applyMove(move);
    moves += (moves.empty() ? "" : " ") + m[3].str();
    lastScore = m[4];
  }
  EXPECT_GE(t.tail.size(), 4u) << output;
  if (t.tail.size() < 4) return t;
  EXPECT_EQ(t.tail[0], "");
  EXPECT_EQ(t.tail[1], "moves (UCI): " + moves);
  EXPECT_EQ(t.tail[3], "last score: " + lastScore + " cp");
  return t;
}

}  // namespace

TEST(ProgramTools, SelfPlayWithTheDefaults) {
  TempDir cwd;  // without reports/: it is made for the log
  const RunResult r = runTool(cwd.path(), {"--selfplay"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.output.ends_with("\n\nlog: reports/selfplay.txt\n")) << r.output;
  const Transcript t = checkTranscript(r.output);
  EXPECT_EQ(t.header,
            (std::vector<std::string>{"mode       : built-in self play (in process)",
                                      "Bot weiss  : v1200-furchtsam  (Fortress, level 1)",
                                      "Bot schwarz: v1200-stier  (Thunder, level 5)", "Modus      : depth 5"}));
  EXPECT_LE(t.plies.size(), 60u);
  ASSERT_EQ(t.tail.size(), 6u) << r.output;
  if (t.plies.size() == 60u) {
    EXPECT_EQ(t.tail[2], "status: move limit reached");
  }
  const std::vector<std::string> lines = splitLines(r.output);
  EXPECT_EQ(readFile(cwd.path() + "/reports/selfplay.txt"), joined(lines, 0, lines.size() - 2));
}

TEST(ProgramTools, SelfPlayLogRepeatsTheTranscript) {
  TempDir cwd;
  std::filesystem::create_directory(cwd.path() + "/reports");
  const RunResult r = runTool(cwd.path(), {"--selfplay", "v1200-angriffslustig", "v5000-fire", "6", "3"});
  EXPECT_EQ(r.exitCode, 0);
  const Transcript t = checkTranscript(r.output);
  ASSERT_EQ(t.plies.size(), 6u) << r.output;
  EXPECT_EQ(t.header[1], "Bot weiss  : v1200-angriffslustig  (Fire, level 4)");
  EXPECT_EQ(t.header[2], "Bot schwarz: v5000-fire  (Fire, level 4)");
  // A malformed Elo plays at 2800, where depth 3 is not capped.
  EXPECT_TRUE(t.plies[1].ends_with("   depth 3")) << t.plies[1];
  ASSERT_EQ(t.tail.size(), 6u) << r.output;
  EXPECT_EQ(t.tail[2], "status: move limit reached");
  EXPECT_EQ(t.tail[4], "");
  EXPECT_EQ(t.tail[5], "log: reports/selfplay.txt");
  // The log holds every line before the blank line and "log: ".
  const std::vector<std::string> lines = splitLines(r.output);
  EXPECT_EQ(readFile(cwd.path() + "/reports/selfplay.txt"), joined(lines, 0, lines.size() - 2));

  // A handicap caps the depth: at Elo 700 no search goes beyond 2. On a
  // loaded machine the handicap's small budget may even cut the first depth
  // short (depth 0, a move still played).
  const RunResult weak = runTool(cwd.path(), {"--selfplay", "v700-fire", "v700-stone", "4", "3", "weak.txt"});
  EXPECT_EQ(weak.exitCode, 0);
  for (const std::string& ply : checkTranscript(weak.output).plies)
    EXPECT_TRUE(ply.ends_with("   depth 2") || ply.ends_with("   depth 1") || ply.ends_with("   depth 0")) << ply;
  EXPECT_TRUE(weak.output.ends_with("\n\nlog: weak.txt\n")) << weak.output;
  EXPECT_TRUE(std::filesystem::exists(cwd.path() + "/weak.txt"));
}

TEST(ProgramTools, SelfPlayEdges) {
  TempDir cwd;
  std::filesystem::create_directory(cwd.path() + "/reports");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* output;  // exactly
  };
  const char* const header =
      "mode       : built-in self play (in process)\n"
      "Bot weiss  : v1200-furchtsam  (Fortress, level 1)\n"
      "Bot schwarz: v1200-stier  (Thunder, level 5)\n";
  const Case cases[] = {
      {{"--selfplay", "nobot", "v1200-stier"}, 2, "unknown bot id: nobot / v1200-stier\n"},
      {{"--selfplay", "v1200-stier", "v1200-"}, 2, "unknown bot id: v1200-stier / v1200-\n"},
      {{"--selfplay", "x", "y", "0", "1", "any.txt"}, 2, "unknown bot id: x / y\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = runTool(cwd.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1];
    EXPECT_EQ(r.output, c.output) << c.args[1];
  }
  // An unknown id writes no log.
  EXPECT_FALSE(std::filesystem::exists(cwd.path() + "/reports/selfplay.txt"));
  EXPECT_FALSE(std::filesystem::exists(cwd.path() + "/any.txt"));

  // No ply; the empty log path writes no file and no "log: " line.
  const std::string noPly = std::string(header) +
                            "Modus      : depth 7\n"
                            "\n"
                            "\n"
                            "moves (UCI): \n"
                            "status: move limit reached\n"
                            "last score: 0 cp\n";
  for (const char* plies : {"0", "-5", "none"}) {
    const RunResult r = runTool(cwd.path(), {"--selfplay", "v1200-furchtsam", "v1200-stier", plies, "7", ""});
    EXPECT_EQ(r.exitCode, 0) << plies;
    EXPECT_EQ(r.output, noPly) << plies;
  }
}

// The log is found unwritable before the first move: a search to depth 99
// would not end in time. The deadline is a second beyond the program's own
// start-up, timed on a run that ends at once.
TEST(ProgramTools, SelfPlayLogThatCannotBeWritten) {
  TempDir cwd;
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  EXPECT_EQ(runTool(cwd.path(), {"--selfplay", "nobot", "nobot"}).exitCode, 2);
  // A search at depth 99 takes far longer than the margin, which only has
  // to cover a loaded machine.
  const auto deadline = Clock::now() - start + std::chrono::seconds(5);
  const std::string header =
      "mode       : built-in self play (in process)\n"
      "Bot weiss  : v2800-normal  (Normal, level 3)\n"
      "Bot schwarz: v2800-normal  (Normal, level 3)\n"
      "Modus      : depth 99\n"
      "\n";
  struct Case {
    std::string log;
    std::string output;  // before the "cannot write" line
    std::uint64_t fileSizeLimit = 0;
  };
  const Case cases[] = {
      {"no/dir/log.txt", ""},  // a missing directory whose parent is missing too
      {cwd.path(), ""},        // a directory
      {"/proc/self/x/log.txt", ""},
      {"/dev/full", header},    // opens, but takes no byte
      {"log.txt", header, 64},  // the header is past the file size limit
  };
  for (const Case& c : cases) {
    if (c.log == "/dev/full" && !std::filesystem::exists(c.log)) continue;
    ProcessOptions o;
    o.workDir = cwd.path();
    o.args = {"--selfplay", "v2800-normal", "v2800-normal", "60", "99", c.log};
    o.fileSizeLimit = c.fileSizeLimit;
    start = Clock::now();
    UciDriver d(o);
    d.closeInput();
    const int code =
        d.waitExit(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline).count()));
    if (code == UciDriver::kTimedOut) d.kill();
    EXPECT_LT(Clock::now() - start, deadline) << c.log;
    EXPECT_EQ(code, 3) << c.log;
    EXPECT_EQ(d.remainingOutput(), c.output + "cannot write " + c.log + "\n") << c.log;
  }
  EXPECT_FALSE(std::filesystem::exists(cwd.path() + "/no"));
}

// --- data files --------------------------------------------------------------

TEST(ProgramTools, GenData) {
  TempDir cwd;
  // Without a directory (or with an empty one) the files go to data/ of the
  // working directory, never to the root.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--gen-data"}, std::vector<std::string>{"--gen-data", ""}}) {
    const RunResult missing = runTool(cwd.path(), args);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.output, "gen-data failed: cannot write data/weights_default.txt\n");
  }
  std::filesystem::create_directory(cwd.path() + "/data");
  const RunResult r = runTool(cwd.path(), {"--gen-data", ""});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "wrote 5 data files to data\n");
  for (const char* name : kDataFileNames) expectShippedFile(cwd.path() + "/data", name);

  // Over the old files, with room for the first two only: none is replaced,
  // and nothing is left beside them.
  for (const char* name : kDataFileNames) cwd.write(std::string("data/") + name, "old\n");
  ProcessOptions limited;
  limited.workDir = cwd.path();
  limited.args = {"--gen-data", "data"};
  limited.fileSizeLimit = 4096;
  const RunResult cut = runProgram(limited, "");
  EXPECT_EQ(cut.exitCode, 1);
  EXPECT_EQ(cut.output, "gen-data failed: cannot write data/elo_profile.txt\n");
  for (const char* name : kDataFileNames) EXPECT_EQ(readFile(cwd.path() + "/data/" + name), "old\n") << name;
  EXPECT_EQ(directoryNames(cwd.path() + "/data").size(), kDataFileNames.size());

  const std::string absent = cwd.path() + "/absent";
  const RunResult failed = runTool(cwd.path(), {"--gen-data", absent});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.output, "gen-data failed: cannot write " + absent + "/weights_default.txt\n");
  EXPECT_FALSE(std::filesystem::exists(absent));
}

TEST(ProgramData, TheBuildPutsTheShippedFilesNextToTheProgram) {
  const std::string dataDir = std::filesystem::path(TOBRAK_BINARY).parent_path().string() + "/data";
  for (const char* name : kDataFileNames) expectShippedFile(dataDir, name);

  // Started from anywhere, the program finds them: every bot is there and
  // the Bot option takes its name from the catalog.
  TempDir cwd;
  const RunResult r = runTool(cwd.path(), {},
                              "listbots\n"
                              "setoption name Bot value v1500-fire\n"
                              "setoption name Bot value v2800-thunder\n");
  EXPECT_EQ(r.exitCode, 0);
  const std::vector<std::string> lines = splitLines(r.output);
  ASSERT_EQ(lines.size(), 216u + 4u) << r.output;
  EXPECT_EQ(lines[0], "info string bot v700-fortress 700 fortress \"Maus 700\" defensive,solid,drawish");
  EXPECT_EQ(lines[214], "info string bot v2800-thunder 2800 thunder \"Bulle 2800\" bold,sacrificial,gambit");
  EXPECT_EQ(lines[215], "info string bots 215");
  EXPECT_EQ(lines[216], "info string bot v1500-fire elo 1500 style fire name \"Sturm 1500\"");
  EXPECT_EQ(lines[218], "info string bot v2800-thunder elo 2800 style thunder name \"Bulle 2800\"");
}

// --- the other tools' dispatch -------------------------------------------------

TEST(ProgramTools, MatchWithoutOpponentPrintsItsUsage) {
  TempDir cwd;
  const RunResult r = runTool(cwd.path(), {"--match"});
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> lines = splitLines(r.output);
  ASSERT_EQ(lines.size(), 7u) << r.output;
  EXPECT_EQ(lines[0],
            "usage: tobrak --match <opponent.exe> [startElo] [step] [games/level] [ms/move] [maxElo] [ourBot] "
            "[logDir] [levels|up] [oppMs] [weightsFile] [ourThreads]");
  EXPECT_EQ(lines[6], "  limited below Elo 1320, less time is the only way further down).");
}

TEST(ProgramTools, TuneWithoutGamesCollectsNothing) {
  TempDir cwd;
  const RunResult r = runTool(cwd.path(), {"--tune", "0"});
  EXPECT_EQ(r.exitCode, 2);
  const std::vector<std::string> lines = splitLines(r.output);
  ASSERT_GE(lines.size(), 3u) << r.output;
  EXPECT_EQ(lines[1], " Tobrak Texel tuning");
  EXPECT_EQ(lines.back(), "tune: no positions collected");
}

TEST(ProgramTools, SelfTestFindsTheDataNextToTheProgram) {
  // No data/ in the working directory: the program's own directory serves.
  TempDir cwd;
  const RunResult r = runTool(cwd.path(), {"--selftest"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> lines = splitLines(r.output);
  ASSERT_EQ(lines.size(), 153u) << r.output;
  EXPECT_EQ(lines[0].rfind("data dir: ", 0), 0u);
  EXPECT_EQ(lines.back(), "RESULT: PASSED");
}

TEST(ProgramTools, SelfTestWithoutDataFailsOnlyTheDataChecks) {
  TempDir cwd;
  const RunResult r = runTool(cwd.path(), {"--selftest", "/nonexistent"});
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> lines = splitLines(r.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "data dir: /nonexistent");
  std::vector<std::string> failed;
  for (const std::string& line : lines)
    if (line.rfind("FAIL  ", 0) == 0) failed.push_back(line);
  EXPECT_EQ(failed.size(), 4u) << r.output;
  EXPECT_EQ(lines.back(), "RESULT: FAILED (4 problem(s))");
}

TEST(ProgramTools, WordsThatNameNoToolStartTheEngine) {
  TempDir cwd;
  for (const char* word : {"--Tune", "-tune", "--selfplayer", "--adaptive-probe2"}) {
    const RunResult r = runTool(cwd.path(), {word}, "isready\n");
    EXPECT_EQ(r.exitCode, 0) << word;
    EXPECT_EQ(r.output, "readyok\n") << word;
  }
}

// --- adaptive probe -------------------------------------------------------------

namespace {

const char* const kStartLine = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n";
const char* const kCandidates =
    "e2e4 70 1 e2e4\n"
    "d2d4 40 1 d2d4\n"
    "g1f3 0 1 g1f3\n"
    "c2c4 -30 1 c2c4\n"
    "b1c3 -60 1 b1c3\n";
const char* const kExampleCase =
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"
    "16 0 0 -1 0 -999 -1 0 0 0 0 1 0 5\n"
    "e2e4 70 1 e2e4\n"
    "d2d4 40 1 d2d4\n"
    "g1f3 0 1 g1f3\n"
    "c2c4 -30 1 c2c4\n"
    "b1c3 -60 1 b1c3\n";
const char* const kExampleLine = "2 ausgleich -70 0 -1 0 0 -1 0 -999 -1 0 0 0\n";

RunResult probe(const std::string& input) {
  TempDir cwd;
  return runTool(cwd.path(), {"--adaptive-probe", "ignored"}, input);
}

std::string repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

}  // namespace

TEST(ProgramProbe, DecisionLines) {
  const RunResult example = probe(kExampleCase);
  EXPECT_EQ(example.exitCode, 0);
  EXPECT_EQ(example.output, kExampleLine);

  struct Case {
    const char* name;
    std::string input;
    std::string output;
  };
  const std::string knightShuffle = repeated("g1f3 g8f6 f3g1 f6g8 ", 32);  // 128 legal moves
  const Case cases[] = {
      {"empty input", "", ""},
      {"blank lines only", "\n  \n\t\n\n", ""},
      // A pending decision rates the reply: 70 + (-70) <= 30 records a 1.
      {"pending", std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 1 -70 0 1 0 5\n" + kCandidates,
       "2 ausgleich -70 0 100 0 0 -1 0 -999 -1 0 0 1 1\n"},
      {"two cases, blank lines and CR line ends",
       std::string("\n\n") + kExampleCase + "\r\n" + kStartLine + "0 0 0 -1 0 -999 -1 0 0 0 2 1 0 5 1 0\r\n" +
           kCandidates,
       std::string(kExampleLine) + "0 eroeffnung -70 -70 50 0 0 -1 0 -999 -1 0 -70 2 1 0\n"},
      {"the limits themselves",
       std::string(kStartLine) + "16 1 0 -1 0 -999 -1 0 0 0 100 0.5 0 256" + repeated(" 7", 100) + "\n" +
           repeated("e2e4 0 128 " + knightShuffle + "\n", 256),
       "0 halten 0 0 100 1 0 -1 0 -999 -1 1 0 100" + repeated(" 1", 100) + "\n"},
      // The int32 limits themselves; the score 2147483647 ranks as a mate.
      {"int32 limits",
       std::string(kStartLine) + "2147483647 0 -2147483648 -1 0 -2147483648 -1 +2147483647 0 0 0 1 0 1\n"
                                 "e2e4 2147483647 0\n",
       "0 volle_staerke -1073826323 -1073826323 -1 0 -2147483648 -1 0 -2147483648 -1 2147483647 -1073826323 0\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = probe(c.input);
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_EQ(r.output, c.output) << c.name;
  }
}

TEST(ProgramProbe, AMalformedCaseEndsTheProbeWithTwo) {
  const std::string state = "16 0 0 -1 0 -999 -1 0 0 0 0 1 0 5\n";
  const std::string fivePlusBit = "16 0 0 -1 0 -999 -1 0 0 0 1 1 0 5 1\n";
  struct Case {
    const char* name;
    std::string input;  // after a good case, whose line stays printed
  };
  const Case cases[] = {
      // A good case after the malformed one is not reached.
      {"refused FEN", "not a fen\n" + state + kCandidates + kExampleCase},
      {"no state line", kStartLine},
      {"state field no number", std::string(kStartLine) + "16 0 0 x 0 -999 -1 0 0 0 0 1 0 5\n" + kCandidates},
      {"state field with trailing text",
       std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 0 1 0 5x\n" + kCandidates},
      {"holdMode 2", std::string(kStartLine) + "16 2 0 -1 0 -999 -1 0 0 0 0 1 0 5\n" + kCandidates},
      {"pending -1", std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 -1 0 0 1 0 5\n" + kCandidates},
      {"nbits 101",
       std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 101 1 0 5" + repeated(" 1", 101) + "\n" + kCandidates},
      {"nbits -1", std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 -1 1 0 5\n" + kCandidates},
      {"fewer bits than nbits", std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 2 1 0 5 1\n" + kCandidates},
      {"bit no number", std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 1 1 0 5 yes\n" + kCandidates},
      {"draw no number", std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 0 one 0 5\n" + kCandidates},
      {"draw not finite", std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 0 1 nan 5\n" + kCandidates},
      {"nCandidates 0", std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 0 1 0 0\n"},
      {"nCandidates 257",
       std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 0 1 0 257\n" + repeated("e2e4 0 0\n", 257)},
      {"state line too short", std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 0 1\n" + kCandidates},
      {"candidate line missing", std::string(kStartLine) + fivePlusBit + "e2e4 70 1 e2e4\n"},
      {"illegal candidate move", std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 0 1 0 1\ne2e5 0 0\n"},
      {"score no number", std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 0 1 0 1\ne2e4 high 0\n"},
      {"variation length 129", std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 0 1 0 1\ne2e4 0 129 " +
                                   repeated("g1f3 g8f6 f3g1 f6g8 ", 32) + "g1f3\n"},
      {"variation length -1", std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 0 1 0 1\ne2e4 0 -1\n"},
      {"variation shorter than its length",
       std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 0 1 0 1\ne2e4 0 2 e2e4\n"},
      {"variation move illegal where played",
       std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 0 1 0 1\ne2e4 0 2 e2e4 e2e4\n"},
      // Every integer field beyond int32 (cut to 32 bits, 4294967297 would
      // read as 1).
      {"game ply 2147483648", std::string(kStartLine) + "2147483648 0 0 -1 0 -999 -1 0 0 0 0 1 0 5\n" + kCandidates},
      {"helpCount -2147483649",
       std::string(kStartLine) + "16 0 -2147483649 -1 0 -999 -1 0 0 0 0 1 0 5\n" + kCandidates},
      {"holdMode 4294967297", std::string(kStartLine) + "16 4294967297 0 -1 0 -999 -1 0 0 0 0 1 0 5\n" + kCandidates},
      {"nbits 4294967297", std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 4294967297 1 0 5 1\n" + kCandidates},
      {"nCandidates 4294967297",
       std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 0 1 0 4294967297\n" + kCandidates},
      {"bit 99999999999999999999",
       std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 1 1 0 5 99999999999999999999\n" + kCandidates},
      {"score 2147483648", std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 0 1 0 1\ne2e4 2147483648 0\n"},
      {"variation length 4294967297",
       std::string(kStartLine) + "16 0 0 -1 0 -999 -1 0 0 0 0 1 0 1\ne2e4 0 4294967297 e2e4\n"},
      // A line beyond 1 MiB is refused before it is used, a blank one too.
      {"line beyond 1 MiB", std::string((1 << 20) + 1, ' ') + "\n" + kExampleCase},
  };
  for (const Case& c : cases) {
    const RunResult r = probe(std::string(kExampleCase) + c.input);
    EXPECT_EQ(r.exitCode, 2) << c.name;
    EXPECT_EQ(r.output, kExampleLine) << c.name;
  }
}

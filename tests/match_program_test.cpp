// The match runner against real child processes: scripted fake opponents
// (small shell scripts), and one short match against Debian's stockfish.
// Every suite here spawns programs, so all are named Program*.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/fileio.h"
#include "core/search.h"
#include "core/thread.h"
#include "core/weights.h"
#include "play/strength.h"
#include "tools/match.h"
#include "tools/matchgame.h"
#include "tools/opponent.h"
#include "uci/startup.h"
#include "uci_driver.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A scratch directory for scripts and logs, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tobrak-match-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

  // An executable /bin/sh script with the body.
  std::string script(const std::string& name, const std::string& body) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file) << "#!/bin/sh\n" << body;
    ::chmod(file.c_str(), 0755);
    return file;
  }

 private:
  std::string path_;
};

// Shortens the waits of the opponent for one test.
class ShortTimeouts {
 public:
  explicit ShortTimeouts(int waitMs = 5000, int graceMs = 2000) : saved_(gOpponentTimeouts) {
    gOpponentTimeouts.readyOkMs = waitMs;
    gOpponentTimeouts.uciOkMs = waitMs;
    gOpponentTimeouts.moveGraceMs = graceMs;
    gOpponentTimeouts.writeMs = waitMs;
  }
  ~ShortTimeouts() { gOpponentTimeouts = saved_; }

 private:
  OpponentTimeouts saved_;
};

// A UCI opponent in shell: answers "uci" and "isready", and every "go"
// with `goReply` (printf format text; empty: no answer at all).
std::string fakeEngine(const TempDir& dir, const std::string& goReply, const std::string& isreadyReply = "readyok\\n",
                       const std::string& name = "fake.sh") {
  return dir.script(name,
                    "while read -r line; do\n"
                    "  case \"$line\" in\n"
                    "    uci) printf 'id name Fake 1\\noption name Hash type spin\\nuciok\\n' ;;\n"
                    "    isready) printf '" +
                        isreadyReply +
                        "' ;;\n"
                        "    go*) printf '" +
                        goReply +
                        "' ;;\n"
                        "    quit) exit 0 ;;\n"
                        "  esac\n"
                        "done\n");
}

// The next line, waiting up to ms for it.
bool nextLine(OpponentEngine& engine, std::string& line, int ms = 10000) {
  return engine.waitLine(line, Clock::now() + std::chrono::milliseconds(ms)) == OpponentReply::Received;
}

// The process id the child's script echoes first (its "echo $!"), -1 when
// no such line comes.
pid_t echoedPid(OpponentEngine& engine) {
  std::string line;
  return nextLine(engine, line) ? static_cast<pid_t>(std::stol(line)) : -1;
}

// Every line until the child has ended its output.
std::vector<std::string> drain(OpponentEngine& engine) {
  std::vector<std::string> got;
  std::string line;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (engine.waitLine(line, deadline) == OpponentReply::Received) got.push_back(line);
  return got;
}

// The descriptors this process holds open.
std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* const dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
  fds.erase(::dirfd(dir));
  ::closedir(dir);
  return fds;
}

// Process state letter from /proc, or 0 when the process is gone.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

bool processGone(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    const char state = processState(pid);
    if (state == 0 || state == 'Z' || state == 'X') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

TEST(ProgramOpponent, SplitsLinesAsTheyArrive) {
  TempDir dir;
  ShortTimeouts timeouts(30000);
  const std::set<int> before = openDescriptors();
  OpponentEngine engine;
  ASSERT_TRUE(engine.start(dir.script("lines.sh",
                                      "printf 'a\\r\\nb\\r\\r\\n\\nc\\n'\n"
                                      "echo to-stderr >&2\n"
                                      "printf 'spl'; sleep 0.2; printf 'it\\n'\n"
                                      "printf 'no line feed'\n")));
  EXPECT_EQ(drain(engine), (std::vector<std::string>{"a", "b\r", "", "c", "to-stderr", "split"}));
  // The output has ended: every wait returns at once, whatever its deadline.
  EXPECT_TRUE(engine.stopped());
  const auto start = Clock::now();
  std::string line;
  EXPECT_EQ(engine.waitLine(line, Clock::now() + std::chrono::seconds(60)), OpponentReply::Exited);
  EXPECT_EQ(engine.waitReadyOk(), OpponentReply::Exited);
  EXPECT_EQ(engine.waitFor(line, Clock::now() + std::chrono::seconds(60), [](const std::string&) { return true; }),
            OpponentReply::Exited);
  EXPECT_LT(msSince(start), 10000);
  engine.stop();
  EXPECT_EQ(engine.pid(), -1);
  EXPECT_EQ(openDescriptors(), before);
}

// Where no thread can read it (a process limit), the opponent cannot be
// played: the start fails with the child ended and every descriptor closed,
// and a later start with room goes through.
TEST(ProgramOpponent, AStartWithoutRoomForItsReaderFails) {
  TempDir dir;
  const std::string script = dir.script("quiet.sh", "exec sleep 30\n");
  const std::set<int> before = openDescriptors();
  OpponentEngine engine;
  setThreadSeams({[](int) { return false; }, {}});
  const bool started = engine.start(script);
  setThreadSeams({});
  EXPECT_FALSE(started);
  EXPECT_EQ(engine.pid(), -1);
  EXPECT_EQ(openDescriptors(), before);
  ASSERT_TRUE(engine.start(script));
  EXPECT_GT(engine.pid(), 0);
  engine.stop();
  EXPECT_EQ(openDescriptors(), before);
}

TEST(ProgramOpponent, SilentChildTimesOut) {
  TempDir dir;
  ShortTimeouts timeouts(400);
  OpponentEngine engine;
  ASSERT_TRUE(engine.start(dir.script("silent.sh", "exec sleep 30\n")));
  std::string line;
  auto start = Clock::now();
  EXPECT_EQ(engine.waitLine(line, Clock::now() + std::chrono::milliseconds(100)), OpponentReply::TimedOut);
  EXPECT_GE(msSince(start), 90);
  start = Clock::now();
  EXPECT_EQ(engine.waitReadyOk(), OpponentReply::TimedOut);
  EXPECT_GE(msSince(start), 390);
  EXPECT_FALSE(engine.stopped());
}

TEST(ProgramOpponent, ReadyOkMustMatchExactly) {
  TempDir dir;
  ShortTimeouts timeouts(1500);
  OpponentEngine engine;
  ASSERT_TRUE(engine.start(dir.script("ready.sh",
                                      "read -r line\n"
                                      "printf 'info string x\\nreadyok \\nReadyOK\\nreadyok\\nafter\\n'\n"
                                      "read -r line\n"
                                      "printf 'readyok \\nREADYOK\\n'\n"
                                      "exec sleep 30\n")));
  engine.send("isready");
  EXPECT_EQ(engine.waitReadyOk(), OpponentReply::Received);
  std::string line;
  ASSERT_TRUE(nextLine(engine, line));
  EXPECT_EQ(line, "after");
  engine.send("isready");
  EXPECT_EQ(engine.waitReadyOk(), OpponentReply::TimedOut);
}

namespace {

// Paths that name no program that can run: a missing file, a file without
// execute permission, a directory, an executable file of no known format.
std::vector<std::string> unrunnablePrograms(const TempDir& dir) {
  const std::string plain = dir.path() + "/plain.txt";
  std::ofstream(plain) << "uciok\n";
  const std::string garbage = dir.path() + "/garbage";
  std::ofstream(garbage) << "\x01\x02 not a program\n";
  ::chmod(garbage.c_str(), 0755);
  return {dir.path() + "/no-such-engine", plain, dir.path(), garbage};
}

}  // namespace

TEST(ProgramOpponent, ProgramThatCannotRunIsRefusedAtOnce) {
  TempDir dir;
  for (const std::string& path : unrunnablePrograms(dir)) {
    const std::set<int> before = openDescriptors();
    OpponentEngine engine;
    const auto start = Clock::now();
    EXPECT_FALSE(engine.start(path)) << path;
    EXPECT_LT(msSince(start), 1000) << path;
    EXPECT_EQ(engine.pid(), -1);
    EXPECT_TRUE(engine.stopped());
    EXPECT_EQ(openDescriptors(), before) << path;
  }
}

TEST(ProgramOpponent, StopKillsAWrapperAndItsChildren) {
  TempDir dir;
  ShortTimeouts timeouts;
  OpponentEngine engine;
  // Not exec: the shell stays, and its child holds the pipes too.
  ASSERT_TRUE(engine.start(dir.script("wrapper.sh", "sleep 60 &\necho $!\nwait\n")));
  const pid_t grandchild = echoedPid(engine);
  ASSERT_GT(grandchild, 0);
  engine.stop();
  EXPECT_TRUE(processGone(grandchild));
  engine.stop();  // harmless again
}

TEST(ProgramOpponent, StopReturnsWhileAnEscapedChildHoldsThePipe) {
  TempDir dir;
  ShortTimeouts timeouts;
  pid_t escaped = -1;
  {
    OpponentEngine engine;
    // setsid leaves the process group: the kill cannot reach it, the reader
    // must notice the stop on its own.
    ASSERT_TRUE(engine.start(dir.script("escape.sh", "setsid sleep 60 &\necho $!\nexec sleep 60\n")));
    escaped = echoedPid(engine);
    ASSERT_GT(escaped, 0);
    engine.stop();
    EXPECT_TRUE(engine.stopped());
  }
  if (escaped > 0) ::kill(escaped, SIGKILL);
}

// The child exits while the helper it started still holds the output pipe:
// the exit is seen at once, what the child wrote before it is delivered, and
// stop ends the helper with the child's group.
TEST(ProgramOpponent, ExitIsSeenWhileAHelperHoldsThePipe) {
  if (processState(::getpid()) == 0) GTEST_SKIP() << "cannot read a process's state in /proc/PID/stat";
  TempDir dir;
  ShortTimeouts timeouts;
  OpponentEngine engine;
  ASSERT_TRUE(engine.start(dir.script("leaves.sh", "sleep 60 &\necho $!\nprintf 'last\\n'\nexit 0\n")));
  const pid_t helper = echoedPid(engine);
  ASSERT_GT(helper, 0);
  std::string line;
  ASSERT_TRUE(nextLine(engine, line));
  EXPECT_EQ(line, "last");
  EXPECT_EQ(engine.waitLine(line, Clock::now() + std::chrono::seconds(10)), OpponentReply::Exited);
  EXPECT_TRUE(engine.stopped());
  const char state = processState(helper);  // the exit alone leaves the helper
  EXPECT_TRUE(state != 0 && state != 'Z' && state != 'X') << state;
  engine.stop();
  EXPECT_TRUE(processGone(helper));
}

// A line keeps its first kMaxTextLineBytes bytes; the rest up to its line
// feed is dropped, and the next line comes whole.
TEST(ProgramOpponent, LongLinesAreCutAtTheBound) {
  TempDir dir;
  ShortTimeouts timeouts;
  const std::string bound = std::to_string(kMaxTextLineBytes);
  const std::string threeMiB = std::to_string(3 * kMaxTextLineBytes);
  const auto xs = [](const std::string& count) { return "head -c " + count + " /dev/zero | tr '\\0' x; "; };
  OpponentEngine engine;
  ASSERT_TRUE(engine.start(dir.script("long.sh", xs(bound) + "printf '\\r\\n'\n" +  // whole, without the CR
                                                     xs(bound) + "printf 'y\\r\\n'\n" + xs(threeMiB) +
                                                     "printf '\\nafter\\n'\n" + xs(threeMiB) + "\n")));
  const std::vector<std::string> got = drain(engine);
  ASSERT_EQ(got.size(), 4u);
  const std::string full(kMaxTextLineBytes, 'x');
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(got[i] == full) << i << ": " << got[i].size() << " bytes";
  EXPECT_EQ(got[3], "after");
}

// The match takes nothing while the child floods: the queue fills up to its
// bound and no further. A drop keeps the overflow for the next wait, which
// reports it; reading then goes on.
TEST(ProgramOpponent, FloodStopsAtTheQueueBound) {
  TempDir dir;
  ShortTimeouts timeouts;
  constexpr std::size_t kBound = 64 * 1024;
  gOpponentTimeouts.queueBytes = kBound;
  OpponentEngine engine;
  // About 500 KB: far beyond the bound and the pipe together.
  ASSERT_TRUE(engine.start(dir.script("flood.sh",
                                      "x=$(head -c 5000 /dev/zero | tr '\\0' x)\n"
                                      "i=0; while [ $i -lt 100 ]; do printf 'info string %s\\n' \"$x\"; "
                                      "i=$((i+1)); done\n"
                                      "exec yes end\n")));
  std::size_t most = 0;
  for (int i = 0; i < 4000 && !engine.overflowed(); ++i) {
    most = std::max(most, engine.queuedBytes());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(engine.overflowed()) << engine.queuedBytes() << " bytes queued";
  most = std::max(most, engine.queuedBytes());
  EXPECT_LE(most, kBound);
  EXPECT_GT(most, kBound / 2);
  engine.dropQueuedLines();
  EXPECT_TRUE(engine.overflowed());
  std::string line;
  EXPECT_EQ(engine.waitLine(line, Clock::now() + std::chrono::seconds(10)), OpponentReply::Overflowed);
  // Reading goes on: whatever overflows again, a wait after a report takes
  // a line, so the lines after the flood come.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  OpponentReply got;
  while ((got = engine.waitLine(line, deadline)) == OpponentReply::Overflowed ||
         (got == OpponentReply::Received && line != "end"))
    EXPECT_LE(engine.queuedBytes(), kBound);
  EXPECT_EQ(got, OpponentReply::Received);
  EXPECT_EQ(line, "end");
}

TEST(ProgramOpponent, NeverStartedAndRepeatedStops) {
  OpponentEngine engine;
  engine.stop();
  engine.stop();
  EXPECT_EQ(engine.pid(), -1);
  EXPECT_TRUE(engine.stopped());
}

TEST(ProgramOpponent, WritesAreBoundedAndSurviveAGoneChild) {
  TempDir dir;
  ShortTimeouts timeouts(300);
  OpponentEngine engine;
  // Never reads: the pipe fills and a blocking write would hang.
  ASSERT_TRUE(engine.start(dir.script("deaf.sh", "exec sleep 30\n")));
  const std::string big(1 << 20, 'x');
  engine.send(big);
  engine.stop();

  // A child that has exited: the write fails with EPIPE, not a signal.
  OpponentEngine gone;
  ASSERT_TRUE(gone.start(dir.script("gone.sh", "exit 0\n")));
  EXPECT_TRUE(drain(gone).empty());
  for (int i = 0; i < 10; ++i) gone.send("isready");
  SUCCEED();
}

TEST(ProgramOpponent, ChildGetsDefaultSigpipeAndNoForeignPipes) {
  if (openDescriptors().empty()) GTEST_SKIP() << "cannot list a process's descriptors in /proc/self/fd";
  TempDir dir;
  ShortTimeouts timeouts;
  const std::set<int> before = openDescriptors();
  OpponentEngine first;
  ASSERT_TRUE(first.start(dir.script("idle.sh", "exec sleep 30\n")));
  // The second child must hold none of the first one's descriptors (known
  // by what they open: a number may be the shell's own), and must not
  // inherit the ignored SIGPIPE of this process.
  std::set<std::string> firsts;
  for (const int fd : openDescriptors())
    if (before.count(fd) == 0) firsts.insert(fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string());
  ASSERT_FALSE(firsts.empty());
  OpponentEngine second;
  ASSERT_TRUE(second.start(dir.script("check.sh",
                                      "for fd in /proc/self/fd/*; do readlink \"$fd\"; done\n"
                                      "grep SigIgn /proc/self/status\n")));
  std::vector<std::string> got = drain(second);
  ASSERT_FALSE(got.empty());
  const std::string status = got.back();
  got.pop_back();
  for (const std::string& target : got) EXPECT_EQ(firsts.count(target), 0u) << target;
  const std::string mask = status.substr(status.find_last_of(" \t") + 1);
  EXPECT_EQ(std::stoull(mask, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << status;
}

class ProgramMatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const bool ready = (buildEngineTables(), true);
    (void)ready;
  }
  void SetUp() override { savedThreads_ = gThreadsSetting; }
  void TearDown() override {
    resetWeights();
    clearEloHandicap();
    gThreadsSetting = savedThreads_;
    ::unsetenv("TOBRAK_MATCH_SEED");
    forgetMatchSeed();
  }

  // runMatch with its console output captured.
  static int run(const MatchSettings& s, std::string& output) {
    std::ostringstream captured;
    std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
    const int code = runMatch(s);
    std::cout.rdbuf(saved);
    output = captured.str();
    return code;
  }

  static std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // One quick level of one game, logged into the temp dir.
  static MatchSettings quick(const TempDir& dir, const std::string& opponent) {
    MatchSettings s;
    s.opponentPath = opponent;
    s.ourBot = "v1500-fire";
    s.gamesPerLevel = 1;
    s.msPerMove = 20;
    s.opponentMs = 10;
    s.maxPlies = 2;
    s.maxLevels = 1;
    s.logDir = dir.path();
    s.ourThreads = 1;
    return s;
  }

 private:
  int savedThreads_ = 0;
};

TEST_F(ProgramMatch, ExitCodes) {
  TempDir dir;
  ShortTimeouts timeouts(500);
  std::string out;

  MatchSettings unknown = quick(dir, fakeEngine(dir, "bestmove h7h6\\n"));
  unknown.ourBot = "v2800";
  EXPECT_EQ(run(unknown, out), 2);
  EXPECT_EQ(out, "match: unknown bot id 'v2800' (see --list-bots)\n");

  const MatchSettings noUci = quick(dir, dir.script("mute.sh", "exec sleep 30\n"));
  EXPECT_EQ(run(noUci, out), 4);
  EXPECT_NE(out.find("\nmatch: opponent did not answer 'uci'\n"), std::string::npos) << out;

  // A slow start must not pass for a missing "uciok" here.
  gOpponentTimeouts.uciOkMs = 10000;
  const MatchSettings noReady = quick(dir, fakeEngine(dir, "", "", "noready.sh"));
  EXPECT_EQ(run(noReady, out), 5);
  EXPECT_NE(out.find("   id name Fake 1\nmatch: opponent did not answer 'isready'\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("option name"), std::string::npos);

  // No descriptors left for the pipes.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit few = saved;
  few.rlim_cur = 3;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  const int code = run(quick(dir, "/bin/sh"), out);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(code, 3);
  EXPECT_NE(out.find("\nmatch: cannot start opponent engine '/bin/sh'\n"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(matchLogName(quick(dir, "/bin/sh"))));
}

TEST_F(ProgramMatch, BannerGameLinesSummaryAndLog) {
  TempDir dir;
  ShortTimeouts timeouts;
  MatchSettings s = quick(dir, fakeEngine(dir, "info depth 1\\nbestmove h7h6 ponder a2a3\\n"));
  s.ourThreads = 100;
  std::string out;
  ASSERT_EQ(run(s, out), 0);
  EXPECT_EQ(gThreadsSetting, 64);
  const std::string rule(65, '=');
  EXPECT_EQ(out.substr(0, out.find("   id name")),
            rule + "\n Tobrak match\n   us      : v1500-fire  (style 'fire', Elo profile 1500)\n   opponent: " +
                s.opponentPath +
                "\n   levels  : start 2300, step 50, 1 games/level, 20 ms/move (opponent 10 ms)\n"
                "   mode    : single level (opponent time fixed at 10 ms), at most 1 levels\n" +
                rule + "\n");
  EXPECT_NE(out.find("\n--- level: opponent Elo 2300 with 10 ms/move (we play 20 ms) ---\n"), std::string::npos);
  // The opponent's command is shown by its last 40 characters.
  EXPECT_TRUE(std::regex_search(out, std::regex("\n      ply 1  white  us [a-h][1-8][a-h][1-8] \\(score -?[0-9]+, "
                                                "depth [0-9]+\\)  legal\n"
                                                "      ply 2  black  sf \\(\\.\\.\\.[^)]{40}\\) -> bestmove h7h6 "
                                                "ponder a2a3  legal\n")))
      << out;
  EXPECT_TRUE(std::regex_search(
      out, std::regex("\n  game 1/1  \\[00:0[0-9]\\]  we play white, opening 1 -> (WIN|DRAW) \\(8 plies, "
                      "adjudicated: (material up|equal)\\)\n")))
      << out;
  EXPECT_NE(out.find(" match log: " + matchLogName(s) + "\n"), std::string::npos);

  const std::string pgn = readFile(matchLogName(s));
  EXPECT_EQ(pgn.rfind("[Event \"Tobrak vs opponent\"]\n[Site \"local\"]\n[Date \"local\"]\n"
                      "[TimeControl \"20 ms/move\"]\n[OurBot \"v1500-fire\"]\n[Opponent \"" +
                          s.opponentPath + "\"]\n\n[Round \"2300.1\"]\n[White \"v1500-fire\"]\n[Black \"opponent\"]\n",
                      0),
            0u)
      << pgn;
  EXPECT_TRUE(
      std::regex_search(pgn, std::regex("\n\ne2e4 e7e5 g1f3 b8c6 f1b5 a7a6 [a-h1-8]{4} h7h6 (1-0|1/2-1/2)\n\n; overall "
                                        "\\+[01] =[01] -0, winnable up to SF Elo 2300 with 10 ms, "
                                        "lost from SF Elo 0 with 0 ms\n$")))
      << pgn;
}

// With the match's own waits: a program that cannot run must not pass for
// a silent opponent.
TEST_F(ProgramMatch, UnrunnableOpponentEndsTheMatchAtOnce) {
  TempDir dir;
  for (const std::string& path : unrunnablePrograms(dir)) {
    const MatchSettings s = quick(dir, path);
    std::string out;
    const auto start = Clock::now();
    EXPECT_EQ(run(s, out), 3) << path;
    EXPECT_LT(msSince(start), 1000) << path;
    EXPECT_TRUE(out.ends_with(std::string(65, '=') + "\nmatch: cannot start opponent engine '" + path + "'\n")) << out;
    EXPECT_FALSE(fs::exists(matchLogName(s)));
  }
}

// An opponent that exits is noticed at once, whichever wait it leaves and
// whether or not a helper it started still holds its output, and the match
// ends with its own code. The waits keep their real lengths: a dead opponent
// must not be waited out. Once the games have begun, the summary and the
// log's trailer count the games it finished; the game it left is neither
// scored nor logged.
TEST_F(ProgramMatch, OpponentThatExitsEndsTheMatch) {
  struct Case {
    const char* name;
    int ready;  // exits at this isready, or at this go (0: never)
    int go;
    bool helper;  // leaves a helper behind that holds its output
    int games;
    std::string consoleBefore;  // the line before "match: opponent engine exited"
    int finished;               // -1: no summary, no log (the handshake failed)
  };
  const Case cases[] = {
      {"true", 0, 0, false, 1, std::string(65, '='), -1},
      {"ready.sh", 1, 0, true, 1, "   id name Fake 1", -1},
      {"level.sh", 2, 0, false, 1, "   id name Fake 1", 0},
      {"go1.sh", 0, 1, false, 4, "      ply 2  black  sf EXITED", 0},
      {"go2.sh", 0, 2, false, 2, "      ply 1  white  sf EXITED", 1},
      {"go3.sh", 0, 3, true, 3, "      ply 2  black  sf EXITED", 2},
  };
  TempDir dir;
  const std::string rule(65, '=');
  for (const Case& c : cases) {
    const std::string helperFile = dir.path() + "/" + c.name + ".helper";
    // Answers the handshake, exits where the case says, and otherwise plays
    // h7h6.
    const std::string body = std::string(c.helper ? "sleep 60 &\necho $! >" + helperFile + "\n" : "") +
                             "r=0; g=0\n"
                             "while read -r line; do\n"
                             "  case \"$line\" in\n"
                             "    uci) printf 'id name Fake 1\\nuciok\\n' ;;\n"
                             "    isready) r=$((r+1)); [ $r -eq " +
                             std::to_string(c.ready) +
                             " ] && exit 0; printf 'readyok\\n' ;;\n"
                             "    go*) g=$((g+1)); [ $g -eq " +
                             std::to_string(c.go) +
                             " ] && exit 0; printf 'bestmove h7h6\\n' ;;\n"
                             "  esac\n"
                             "done\n";
    MatchSettings s = quick(dir, c.ready == 0 && c.go == 0 ? std::string("/bin/true") : dir.script(c.name, body));
    s.gamesPerLevel = c.games;
    s.logDir = dir.path() + "/" + c.name + ".d";
    std::string out;
    const auto start = Clock::now();
    EXPECT_EQ(run(s, out), 7) << c.name << "\n" << out;
    EXPECT_LT(msSince(start), 10000) << c.name;
    const std::string cut = c.consoleBefore + "\nmatch: opponent engine exited\n";
    EXPECT_EQ(out.find(">>> level"), std::string::npos) << out;
    EXPECT_EQ(out.find("game " + std::to_string(c.finished + 1) + "/"), std::string::npos) << out;
    if (c.finished > 0) {
      EXPECT_NE(out.find("game " + std::to_string(c.finished) + "/"), std::string::npos) << out;
    }
    if (c.helper) {
      const std::string pid = readFile(helperFile);
      ASSERT_FALSE(pid.empty()) << c.name;
      EXPECT_TRUE(processGone(static_cast<pid_t>(std::stol(pid)))) << c.name;
    }

    EXPECT_EQ(fs::exists(matchLogName(s)), c.finished >= 0) << c.name;
    if (c.finished < 0) {
      EXPECT_TRUE(out.ends_with(cut)) << c.name << "\n" << out;
      continue;
    }
    // The walk took no level: the cut one counts only by its finished games.
    const std::string games = std::to_string(c.finished);
    const std::string summary = cut + "\n" + rule + "\n overall: \\+[0-9] =[0-9] -0   " + games +
                                " games   score [0-9.]+ %\n" + (c.finished > 0 ? " verdict: [^\n]*\n" : "") +
                                " no level was played\n \\(0 levels, step 50, " + std::to_string(c.games) +
                                " games per level, opponent Elo range 2300\\.\\.2800\\)\n" + rule +
                                "\n match log: [^\n]*\n$";
    EXPECT_TRUE(std::regex_search(out, std::regex(summary))) << c.name << "\n" << out;
    EXPECT_TRUE(out.ends_with(" match log: " + matchLogName(s) + "\n")) << out;

    const std::string pgn = readFile(matchLogName(s));
    std::size_t records = 0;
    for (std::size_t at = pgn.find("[Round "); at != std::string::npos; at = pgn.find("[Round ", at + 1)) ++records;
    EXPECT_EQ(records, static_cast<std::size_t>(c.finished)) << pgn;
    EXPECT_TRUE(std::regex_search(pgn, std::regex("\n; match cut: opponent engine exited\n; overall \\+[0-9] =[0-9] "
                                                  "-0, winnable up to SF Elo 0 with 0 ms, lost from SF Elo 0 "
                                                  "with 0 ms\n$")))
        << c.name << "\n"
        << pgn;
  }
}

namespace {

// Reads lines from fd until one starts with the prefix; false when the
// output ends or a minute passes first.
bool readUntilLine(int fd, const std::string& prefix) {
  std::string text;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      if (text.compare(at, prefix.size(), prefix) == 0) return true;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return false;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return false;
}

}  // namespace

// The reader of standard output goes away after the first game: the match
// ends at its next console line instead of playing on, the opponent is
// ended with it, and the log keeps the games finished with the cut before
// its trailer. With SIGPIPE at its default the program dies of it, as the
// other tools do; where the caller ignores SIGPIPE it fails with the
// lost-output line.
TEST_F(ProgramMatch, ClosedStandardOutputEndsTheMatch) {
  struct Case {
    bool defaultSigpipe;
    int exitCode;
    const char* errors;
  };
  const Case cases[] = {{true, 128 + SIGPIPE, ""}, {false, 1, "cannot write standard output\n"}};
  constexpr int kGames = 40;
  TempDir dir;
  const std::string pidFile = dir.path() + "/opponent.pid";
  const std::string opponent =
      dir.script("pid.sh", "echo $$ >" + pidFile + "\nexec " + fakeEngine(dir, "bestmove h7h6\\n") + "\n");
  for (const Case& c : cases) {
    MatchSettings s = quick(dir, opponent);
    s.gamesPerLevel = kGames;
    s.logDir = dir.path() + (c.defaultSigpipe ? "/default" : "/ignored");
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    uci_test::ProcessOptions o;
    o.args = {"--match", opponent, "2300", "50", std::to_string(kGames), "20", "2800", s.ourBot, s.logDir, "1", "10"};
    o.outputFd = out[1];
    o.defaultSigpipe = c.defaultSigpipe;
    uci_test::UciDriver d(o);
    ::close(out[1]);
    const bool firstGame = readUntilLine(out[0], "  game 1/");
    ::close(out[0]);
    ASSERT_TRUE(firstGame);
    EXPECT_EQ(d.waitExit(), c.exitCode) << c.defaultSigpipe;
    EXPECT_EQ(d.takeErrorOutput(), c.errors);

    const std::string pid = readFile(pidFile);
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(processGone(static_cast<pid_t>(std::stol(pid))));
    const std::string pgn = readFile(matchLogName(s));
    int records = 0;
    for (std::size_t at = pgn.find("[Round "); at != std::string::npos; at = pgn.find("[Round ", at + 1)) ++records;
    EXPECT_GE(records, 1) << pgn;
    EXPECT_LT(records, kGames) << pgn;
    EXPECT_TRUE(std::regex_search(pgn, std::regex("(1-0|1/2-1/2|0-1)\n\n; match cut: standard output closed\n"
                                                  "; overall \\+[0-9]+ =[0-9]+ -[0-9]+, [^\n]*\n$")))
        << pgn;
  }
}

namespace {

// Sets PATH for one test.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path) {
    const char* const old = std::getenv("PATH");
    if (old != nullptr) saved_ = old;
    ::setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() {
    if (saved_)
      ::setenv("PATH", saved_->c_str(), 1);
    else
      ::unsetenv("PATH");
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace

// A name without a slash is found on PATH as a shell finds it: a directory
// or a file that cannot be executed is passed over for the next entry. A
// name found nowhere, and a path with a slash that names nothing, are not
// started.
TEST_F(ProgramMatch, OpponentNameIsLookedUpOnPath) {
  TempDir dir;
  ShortTimeouts timeouts;
  const std::string name = "fake-engine";
  for (const char* sub : {"/a", "/b", "/c", "/d"}) fs::create_directory(dir.path() + sub);
  fs::create_directory(dir.path() + "/a/" + name);
  std::ofstream(dir.path() + "/b/" + name) << "#!/bin/sh\nexit 1\n";
  fakeEngine(dir, "bestmove h7h6\\n", "readyok\\n", "c/" + name);
  dir.script("d/" + name, "exit 1\n");
  const ScopedPath path(dir.path() + "/a:" + dir.path() + "/b:" + dir.path() + "/none:" + dir.path() +
                        "/c:" + dir.path() + "/d");
  std::string out;
  EXPECT_EQ(run(quick(dir, name), out), 0) << out;
  EXPECT_NE(out.find("   opponent: " + name + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   id name Fake 1\n"), std::string::npos) << out;

  for (const std::string& missing : {std::string("no-such-engine"), "./" + name}) {
    EXPECT_EQ(run(quick(dir, missing), out), 3) << missing;
    EXPECT_TRUE(out.ends_with("match: cannot start opponent engine '" + missing + "'\n")) << out;
  }
}

// Through the program: a bare name that is an executable file in the
// working folder runs that file, before any engine of that name on PATH; a
// file there that is no program to run (not executable, a directory, not a
// format the system runs) leaves the name to PATH, also where PATH names the
// working folder first. Each fake leaves its own marker, so the row shows
// which one played.
TEST_F(ProgramMatch, BareNameRunsFromTheWorkingFolderFirst) {
  enum Kind { None, Engine, NotExecutable, Directory, Unrunnable };
  const struct {
    const char* name;
    Kind here;             // what `sf` is in the working folder
    Kind onPath;           // and in the folder PATH lists
    const char* pathHead;  // PATH before that folder; {work} and {link} name the working folder
    const char* ran;       // the marker left, or nullptr: exit 3
  } cases[] = {
      {"working folder only", Engine, None, "", "here"},
      {"PATH only", None, Engine, "", "path"},
      {"both", Engine, Engine, "", "here"},
      {"neither", None, None, "", nullptr},
      {"not executable here", NotExecutable, Engine, "", "path"},
      {"a directory here", Directory, Engine, "", "path"},
      {"unrunnable here", Unrunnable, Engine, "", "path"},
      {"unrunnable here, none on PATH", Unrunnable, None, "", nullptr},
      {"an empty PATH entry, both", Engine, Engine, ":", "here"},
      {"an empty PATH entry, PATH only", None, Engine, ":", "path"},
      {"an empty PATH entry, not executable here", NotExecutable, None, ":", nullptr},
      {"unrunnable here, . first", Unrunnable, Engine, ".:", "path"},
      {"unrunnable here, an empty entry first", Unrunnable, Engine, ":", "path"},
      {"unrunnable here, its folder first", Unrunnable, Engine, "{work}:", "path"},
      {"unrunnable here, a link to its folder first", Unrunnable, Engine, "{link}:", "path"},
      {"unrunnable here, . first, none on PATH", Unrunnable, None, ".:", nullptr},
      {"unrunnable here, its folder first, none on PATH", Unrunnable, None, "{work}:", nullptr},
      {"both, its folder first", Engine, Engine, "{work}:", "here"},
      {"not executable here, . first", NotExecutable, Engine, ".:", "path"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::create_directory(dir.path() + "/work");
    fs::create_directory(dir.path() + "/bin");
    const std::string engine = fakeEngine(dir, "bestmove h7h6\\n");
    const auto place = [&](Kind kind, const std::string& folder, const std::string& marker) {
      const std::string file = folder + "/sf";
      if (kind == Engine) dir.script(file, "echo >" + dir.path() + "/" + marker + "\nexec " + engine + "\n");
      if (kind == NotExecutable || kind == Unrunnable)
        std::ofstream(dir.path() + "/" + file) << "\x01\x02 no program\n";
      if (kind == Unrunnable) ::chmod((dir.path() + "/" + file).c_str(), 0755);
      if (kind == Directory) fs::create_directory(dir.path() + "/" + file);
    };
    place(c.here, "work", "here");
    place(c.onPath, "bin", "path");
    fs::create_directory_symlink(dir.path() + "/work", dir.path() + "/link");
    std::string head = c.pathHead;
    for (const char* folder : {"work", "link"}) {
      const std::string token = "{" + std::string(folder) + "}";
      if (const std::size_t at = head.find(token); at != std::string::npos)
        head.replace(at, token.size(), dir.path() + "/" + folder);
    }
    uci_test::ProcessOptions o;
    o.program = "/usr/bin/env";
    o.workDir = dir.path() + "/work";
    o.args = {"PATH=" + head + dir.path() + "/bin:/usr/bin:/bin",
              TOBRAK_BINARY,
              "--match",
              "sf",
              "1400",
              "200",
              "1",
              "50",
              "1400",
              "v1500-fire",
              dir.path() + "/log",
              "1"};
    const uci_test::RunResult r = uci_test::runProgram(o);
    EXPECT_EQ(r.exitCode, c.ran != nullptr ? 0 : 3) << c.name << "\n" << r.output;
    if (c.ran == nullptr) {
      EXPECT_TRUE(r.output.ends_with("match: cannot start opponent engine 'sf'\n")) << c.name << "\n" << r.output;
    } else {
      EXPECT_NE(r.output.find("   opponent: sf\n"), std::string::npos) << c.name << "\n" << r.output;
      EXPECT_NE(r.output.find("   id name Fake 1\n"), std::string::npos) << c.name << "\n" << r.output;
    }
    for (const char* marker : {"here", "path"})
      EXPECT_EQ(fs::exists(dir.path() + "/" + marker), c.ran != nullptr && std::string(c.ran) == marker)
          << c.name << ": " << marker;
  }
}

TEST_F(ProgramMatch, LogThatCannotBeWrittenEndsTheMatchBeforeItsFirstGame) {
  TempDir dir;
  ShortTimeouts timeouts;
  const std::string opponent = fakeEngine(dir, "bestmove h7h6\\n");
  for (const std::string& logDir : {std::string("/proc/self/x"), dir.path() + "/no/such", opponent}) {
    MatchSettings s = quick(dir, opponent);
    s.logDir = logDir;
    std::string out;
    const auto start = Clock::now();
    EXPECT_EQ(run(s, out), 6) << logDir;
    EXPECT_LT(msSince(start), 1000) << logDir;
    EXPECT_TRUE(out.ends_with("   id name Fake 1\nmatch: cannot write " + matchLogName(s) + "\n")) << out;
    EXPECT_EQ(out.find("game 1/1"), std::string::npos) << out;
  }
  EXPECT_FALSE(fs::exists(dir.path() + "/no"));
}

TEST_F(ProgramMatch, NoGamesMissingWeightsAndAMissingLogDirectory) {
  TempDir dir;
  ShortTimeouts timeouts;
  MatchSettings s = quick(dir, fakeEngine(dir, "bestmove h7h6\\n"));
  s.gamesPerLevel = 0;  // 0 / 0 is no score: a lost level
  s.weightsFile = dir.path() + "/none.txt";
  s.logDir = dir.path() + "/missing";
  std::string out;
  ASSERT_EQ(run(s, out), 0);
  EXPECT_EQ(out.rfind("match: cannot load weights file " + s.weightsFile + " (cannot open '" + s.weightsFile + "')\n" +
                          std::string(65, '='),
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("  >>> level 2300: +0 =0 -0   score   nan %\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" overall: +0 =0 -0   0 games   score 0.0 %\n Tobrak is weaker than the weakest reference: "
                     "SF Elo 2300 with 10 ms/move\n"),
            std::string::npos)
      << out;
  // The log directory is made; the log has its header and trailer.
  EXPECT_NE(out.find(" match log: " + matchLogName(s) + "\n"), std::string::npos);
  const std::string pgn = readFile(matchLogName(s));
  EXPECT_EQ(pgn.rfind("[Event \"Tobrak vs opponent\"]\n", 0), 0u) << pgn;
  EXPECT_TRUE(
      pgn.ends_with("\n\n; overall +0 =0 -0, winnable up to SF Elo 0 with 0 ms, lost from SF Elo 2300 with "
                    "10 ms\n"))
      << pgn;
}

TEST_F(ProgramMatch, NegativeGamesPerLevelDoNotWrapTheGameTotal) {
  TempDir dir;
  ShortTimeouts timeouts;
  MatchSettings s = quick(dir, fakeEngine(dir, "bestmove h7h6\\n"));
  s.gamesPerLevel = -2147483647 - 1;  // no game is played; every level is lost
  s.maxLevels = 2;
  std::string out;
  ASSERT_EQ(run(s, out), 0);
  EXPECT_NE(out.find(" (2 levels, "), std::string::npos) << out;
  EXPECT_NE(out.find(" overall: +0 =0 -0   -2147483648 games   score 0.0 %\n"), std::string::npos) << out;
}

TEST_F(ProgramMatch, NoTimePerMoveStillEndsOurSearch) {
  TempDir dir;
  ShortTimeouts timeouts;
  MatchSettings s = quick(dir, fakeEngine(dir, "bestmove h7h6\\n"));
  s.ourBot = "v2800-fire";  // no depth cap: only the time ends the search
  s.msPerMove = 0;
  std::string out;
  ASSERT_EQ(run(s, out), 0);
  EXPECT_NE(out.find(" overall: "), std::string::npos) << out;
}

TEST_F(ProgramMatch, StaleBestmoveIsDroppedBeforeTheNextPosition) {
  TempDir dir;
  ShortTimeouts timeouts;
  const MatchSettings s = quick(dir, fakeEngine(dir, "bestmove h7h6\\n", "readyok\\nbestmove a7a1\\n"));
  std::string out;
  ASSERT_EQ(run(s, out), 0);
  EXPECT_NE(out.find("-> bestmove h7h6  legal\n"), std::string::npos) << out;
  EXPECT_NE(out.find("(8 plies, adjudicated: "), std::string::npos) << out;
}

TEST_F(ProgramMatch, OpponentFaultsAreOurWins) {
  struct Case {
    const char* reply;
    const char* termination;
    const char* console;
  };
  const Case cases[] = {
      {"bestmove (none)\\n", "opponent sent no move", "-> bestmove (none)  -> unparsable\n"},
      {"bestmove\\n", "opponent sent no move", "-> bestmove  -> unparsable\n"},
      {"bestmove a2a1\\n", "opponent played an illegal move", "-> bestmove a2a1  -> ILLEGAL\n"},
      {"bestmove a1a1\\n", "no move available", "-> bestmove a1a1  -> no move\n"},  // the empty move
      {"bestmove h7h8q\\n", "opponent played an illegal move", "-> ILLEGAL\n"},
      {"bestmove H7H5\\n", "adjudicated: ", "-> bestmove H7H5  legal\n"},
      {"info nothing\\n", "opponent timeout", "sf TIMEOUT\n"},
  };
  TempDir dir;
  ShortTimeouts timeouts(5000, 300);
  int n = 0;
  for (const Case& c : cases) {
    const MatchSettings s = quick(dir, fakeEngine(dir, c.reply, "readyok\\n", "fake" + std::to_string(n++) + ".sh"));
    std::string out;
    ASSERT_EQ(run(s, out), 0) << c.reply;
    EXPECT_NE(out.find(c.console), std::string::npos) << c.reply << "\n" << out;
    EXPECT_NE(out.find(std::string(", ") + c.termination), std::string::npos) << c.reply << "\n" << out;
    if (std::string(c.termination).rfind("adjudicated", 0) != 0) {
      EXPECT_NE(out.find("-> WIN (7 plies, "), std::string::npos) << out;
    }
  }
}

// An opponent that floods its output while we think loses that game at
// once, and the match goes on.
TEST_F(ProgramMatch, FloodingOpponentLosesTheGame) {
  TempDir dir;
  ShortTimeouts timeouts;
  gOpponentTimeouts.queueBytes = 64 * 1024;
  // With its second move about 100 KB of info lines; then it plays on.
  const std::string opponent = dir.script("flood.sh",
                                          "x=$(head -c 5000 /dev/zero | tr '\\0' x)\n"
                                          "g=0\n"
                                          "while read -r line; do\n"
                                          "  case \"$line\" in\n"
                                          "    uci) printf 'id name Fake 1\\nuciok\\n' ;;\n"
                                          "    isready) printf 'readyok\\n' ;;\n"
                                          "    go*) g=$((g+1))\n"
                                          "      [ $g -eq 1 ] && printf 'bestmove h7h6\\n' && continue\n"
                                          "      printf 'bestmove h6h5\\n'\n"
                                          "      [ $g -ne 2 ] && continue\n"
                                          "      i=0; while [ $i -lt 20 ]; do printf 'info string %s\\n' \"$x\"; "
                                          "i=$((i+1)); done ;;\n"
                                          "  esac\n"
                                          "done\n");
  MatchSettings s = quick(dir, opponent);
  s.gamesPerLevel = 2;
  s.maxPlies = 6;
  s.msPerMove = 300;  // the flood is in while we think
  std::string out;
  ASSERT_EQ(run(s, out), 0) << out;
  EXPECT_NE(out.find("      ply 6  black  sf OVERFLOW\n  game 1/2  ["), std::string::npos) << out;
  EXPECT_NE(out.find("opening 1 -> WIN (11 plies, opponent sent too much output)\n"), std::string::npos) << out;
  // The second game is played: the rest of the flood fits the queue.
  EXPECT_NE(out.find("we play black, opening 1 -> WIN (6 plies, opponent played an illegal move)\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("  >>> level 2300: +2 =0 -0   score 100.0 %\n"), std::string::npos) << out;
  EXPECT_NE(readFile(matchLogName(s)).find("[Termination \"opponent sent too much output\"]\n"), std::string::npos);
}

TEST_F(ProgramMatch, SeededRandomPliesAreReproduced) {
  TempDir dir;
  ShortTimeouts timeouts;
  MatchSettings s = quick(dir, fakeEngine(dir, "bestmove h7h6\\n"));
  s.gamesPerLevel = 4;
  s.maxPlies = 0;  // every game is adjudicated right after its opening

  const auto movetexts = [&](const char* seed) {
    if (seed == nullptr)
      ::unsetenv("TOBRAK_MATCH_SEED");
    else
      ::setenv("TOBRAK_MATCH_SEED", seed, 1);
    forgetMatchSeed();
    std::string out;
    EXPECT_EQ(run(s, out), 0);
    std::vector<std::string> texts;
    const std::string pgn = readFile(matchLogName(s));
    const std::regex record("\\]\n\n([a-h1-8qrbn ]+) (1-0|0-1|1/2-1/2)\n\n");
    for (auto it = std::sregex_iterator(pgn.begin(), pgn.end(), record); it != std::sregex_iterator(); ++it)
      texts.push_back((*it)[1]);
    EXPECT_EQ(texts.size(), 4u) << pgn;
    return texts;
  };

  const std::vector<std::string> plain = movetexts(nullptr);
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(plain[0], "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6");
  EXPECT_EQ(plain[2], "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4");
  EXPECT_EQ(movetexts("0"), plain);

  const std::vector<std::string> seeded = movetexts("7");
  ASSERT_EQ(seeded.size(), 4u);
  EXPECT_EQ(movetexts("7"), seeded);
  for (int g = 0; g < 4; ++g) {
    EXPECT_EQ(seeded[g].rfind(plain[g] + " ", 0), 0u) << seeded[g];
    EXPECT_EQ(std::count(seeded[g].begin(), seeded[g].end(), ' '), 9) << seeded[g];
  }
  EXPECT_EQ(seeded[0], seeded[1]);  // one seed per colour pair
  EXPECT_NE(movetexts("8"), seeded);
}

TEST_F(ProgramMatch, RealMatchAgainstStockfish) {
  const char* const stockfish = "/usr/games/stockfish";
  if (::access(stockfish, X_OK) != 0) GTEST_SKIP() << "no " << stockfish;
  TempDir dir;
  MatchSettings s = quick(dir, stockfish);
  s.ourBot = "v1200-ausgeglichen";
  s.startElo = 1320;
  s.maxElo = 1400;
  s.gamesPerLevel = 2;
  s.opponentMs = 20;
  s.maxPlies = 40;
  std::string out;
  ASSERT_EQ(run(s, out), 0) << out;
  EXPECT_NE(out.find("   id name Stockfish"), std::string::npos) << out;
  EXPECT_NE(out.find("  game 2/2  ["), std::string::npos) << out;
  EXPECT_NE(out.find(" overall: "), std::string::npos) << out;
  EXPECT_EQ(out.find("ILLEGAL"), std::string::npos) << out;
  EXPECT_EQ(out.find("TIMEOUT"), std::string::npos) << out;

  // pgn-extract drops a game it cannot read (an illegal move, say) and
  // counts the games it kept.
  const char* const checker = "/usr/games/pgn-extract";
  if (::access(checker, X_OK) != 0) GTEST_SKIP() << "no " << checker;
  const std::string log = matchLogName(s);
  const std::string report = dir.path() + "/pgn-extract.txt";
  const std::string command = std::string(checker) + " -o /dev/null '" + log + "' >'" + report + "' 2>&1";
  const int status = std::system(command.c_str());
  const std::string text = readFile(report);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("2 games matched out of 2."), std::string::npos) << text << "\n" << readFile(log);
  EXPECT_EQ(text.find("Missing result"), std::string::npos) << text;
}

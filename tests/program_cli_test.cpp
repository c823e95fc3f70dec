// The program's command line and its data files, run as a real process.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "uci_driver.h"

using namespace uci_test;

namespace {

const char* const kUsage =
    "Tobrak " TOBRAK_VERSION
    " - UCI chess engine\n"
    "\n"
    "usage: tobrak [option]\n"
    "  (no option)                 start the UCI protocol loop\n"
    "  --perft <depth>             run perft from the start position\n"
    "  --bench <depth>             run the internal benchmark\n"
    "  --bot <id>                  preselect a bot profile (see data/bots.txt)\n"
    "  --list-bots                 print the bot catalog as UCI info lines\n"
    "  --weights                   print all weight values\n"
    "  --gen-data [dir]            write the data files (weights, styles, bots)\n"
    "  --selftest [dir]            run the built-in test suite\n"
    "  --selfplay <a> <b> <moves> <depth> [log]\n"
    "                              play a game between two bot profiles\n"
    "  --match <engine.exe> [startElo] [step] [games] [ms] [maxElo] [bot] [dir] [levels] [oppMs]\n"
    "                              play against another UCI engine and measure Elo\n"
    "  --tune [games] [depth] [passes] [outFile]\n"
    "                              Texel tuning: self play data, then fit the weights\n"
    "\n";

RunResult run(std::vector<std::string> args, const std::string& input = "") {
  ProcessOptions o;
  o.args = std::move(args);
  return runProgram(o, input);
}

// A program started from `dir` (argv[0] inside it), working in `cwd`.
RunResult runIn(const std::string& dir, const std::string& cwd, std::vector<std::string> args,
                const std::string& input = "") {
  ProcessOptions o;
  o.argv0 = dir + "/tobrak";
  o.workDir = cwd;
  o.args = std::move(args);
  return runProgram(o, input);
}

}  // namespace

TEST(ProgramCli, HelpTextExactlyAndExitZero) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"--help"}, {"-h", "--perft"}}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << args[0];
    EXPECT_EQ(r.output, kUsage) << args[0];
  }
}

TEST(ProgramCli, OptionsDifferingInCaseOrDashesStartTheUciLoop) {
  for (const char* arg : {"--HELP", "-help", "--perft5"}) {
    const RunResult r = run({arg}, "isready\n");
    EXPECT_EQ(r.exitCode, 0) << arg;
    EXPECT_EQ(r.output, "readyok\n") << arg;
  }
}

TEST(ProgramCli, PerftLines) {
  const std::regex line(R"(perft\((-?\d+)\) = (\d+)  time (\d+) ms  nps (\d+)\n)");
  struct Case {
    std::vector<std::string> args;
    const char* depth;
    const char* nodes;
  };
  const Case cases[] = {
      {{"--perft"}, "5", "4865609"},
      {{"--perft", "3", "ignored"}, "3", "8902"},
      {{"--perft", "abc"}, "0", "1"},
      {{"--perft", "-4"}, "-4", "1"},
  };
  for (const Case& c : cases) {
    const RunResult r = run(c.args);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.output, m, line)) << r.output;
    EXPECT_EQ(m[1], c.depth);
    EXPECT_EQ(m[2], c.nodes);
    EXPECT_EQ(r.exitCode, 0);
  }
  // A run under one millisecond reports nps 0.
  const RunResult quick = run({"--perft", "0"});
  EXPECT_TRUE(std::regex_match(quick.output, std::regex(R"(perft\(0\) = 1  time 0 ms  nps 0\n)"))) << quick.output;
}

TEST(ProgramCli, BenchLine) {
  const RunResult r = run({"--bench", "3"});
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.output, m, std::regex(R"(bench\(3\) = (\d+) nodes  time (\d+) ms  nps (\d+)\n)")))
      << r.output;
  EXPECT_GT(std::stoull(m[1]), 0u);
  EXPECT_EQ(r.exitCode, 0);
  const RunResult none = run({"--bench", "0"});
  EXPECT_TRUE(std::regex_match(none.output, std::regex(R"(bench\(0\) = 0 nodes  time \d+ ms  nps 0\n)")))
      << none.output;
}

TEST(ProgramCli, BotOption) {
  const RunResult noId = run({"--bot"});
  EXPECT_EQ(noId.exitCode, 0);
  EXPECT_EQ(noId.output, "");

  TempDir dir;
  const RunResult bot = runIn(dir.path(), dir.path(), {"--bot", "v1200-fire"});
  EXPECT_EQ(bot.exitCode, 0);
  const std::vector<std::string> lines = splitLines(bot.output);
  ASSERT_EQ(lines.size(), 2u) << bot.output;
  EXPECT_EQ(lines[0], "info string bot v1200-fire elo 1200 style fire name \"v1200-fire\"");
  EXPECT_TRUE(startsWith(lines[1], "info string applied: 15 style weights, depth 8, nodes 36025")) << lines[1];

  const RunResult unknown = runIn(dir.path(), dir.path(), {"--bot", "fire"});
  EXPECT_EQ(unknown.exitCode, 0);
  EXPECT_EQ(unknown.output, "info string bot 'fire' not found\n");
}

TEST(ProgramCli, WeightsListingHasOneLinePerWeight) {
  TempDir dir;
  const RunResult r = runIn(dir.path(), dir.path(), {"--weights"});
  EXPECT_EQ(r.exitCode, 0);
  const std::vector<std::string> lines = splitLines(r.output);
  ASSERT_EQ(lines.size(), 95u);
  EXPECT_TRUE(startsWith(lines[0], "Material.Pawn.Mg = 100   # 0..1600")) << lines[0];
}

TEST(ProgramData, ListBotsReadsTheCatalogNextToTheBinary) {
  TempDir dir;
  dir.write("bin/data/bots.txt",
            "# id elo style \"name\" tags\n"
            "v1200-fire 1200 fire \"Falke 1200\" attacking,initiative\n"
            "   \t  # only a comment\n"
            "v700-stone 700 stone\n"
            "broken abc fire \"Bad\"\n"
            "short 800\n"
            "v1200-fire 1250 thunder \"Dup # cut\" tags\n");
  TempDir cwd;
  const RunResult r = runIn(dir.path() + "/bin", cwd.path(), {"--list-bots"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output,
            "info string bot v1200-fire 1200 fire \"Falke 1200\" attacking,initiative\n"
            "info string bot v700-stone 700 stone \"v700-stone\" \n"
            "info string bot v1200-fire 1250 thunder \"Dup\" \n"
            "info string bots 3\n");

  const RunResult none = runIn(cwd.path(), cwd.path(), {"--list-bots"});
  EXPECT_EQ(none.output, "info string no bot catalog found (expected data/bots.txt next to the binary)\n");
}

TEST(ProgramData, DataFileLookupOrder) {
  TempDir base, cwd;
  auto catalog = [](const char* id) { return std::string(id) + " 1000 normal\n"; };
  base.write("data/bots.txt", catalog("from-base"));
  cwd.write("data/bots.txt", catalog("from-cwd-data"));
  cwd.write("bots.txt", catalog("from-cwd"));
  // The backslash form: a base directory "x" gives the file name "x\data\bots.txt".
  cwd.write("sub\\data\\bots.txt", catalog("from-backslash"));

  auto firstBot = [&](const std::string& argv0Dir) {
    const RunResult r = runIn(argv0Dir, cwd.path(), {"--list-bots"});
    const std::vector<std::string> lines = splitLines(r.output);
    return lines.empty() ? std::string() : lines[0];
  };
  EXPECT_EQ(firstBot(base.path()), "info string bot from-base 1000 normal \"from-base\" ");
  EXPECT_EQ(firstBot("sub"), "info string bot from-backslash 1000 normal \"from-backslash\" ");
  EXPECT_EQ(firstBot("/nonexistent-dir"), "info string bot from-cwd-data 1000 normal \"from-cwd-data\" ");
  cwd.remove("data/bots.txt");
  EXPECT_EQ(firstBot("/nonexistent-dir"), "info string bot from-cwd 1000 normal \"from-cwd\" ");

  // argv[0] without a separator: the base directory is ".", the working
  // directory's data/ is found first.
  cwd.write("data/bots.txt", catalog("dot-base"));
  ProcessOptions o;
  o.argv0 = "tobrak";
  o.workDir = cwd.path();
  o.args = {"--list-bots"};
  EXPECT_EQ(splitLines(runProgram(o).output)[0], "info string bot dot-base 1000 normal \"dot-base\" ");
}

// Started through a link in another folder or by a bare name through PATH,
// argv[0] shows no folder that holds the data: the program's own file does.
// A catalog found where it was looked for before still comes first.
TEST(ProgramData, DataBesideTheRunningProgramIsFoundWhenStartedByLinkOrName) {
  TempDir links, cwd, cwdWithData, cwdWithCatalog;
  std::filesystem::create_symlink(TOBRAK_BINARY, links.path() + "/tobrak");
  cwdWithData.write("data/bots.txt", "v700-normal 700 normal \"Local\"\n");
  cwdWithCatalog.write("bots.txt", "v700-normal 700 normal \"Here\"\n");
  const std::string link = links.path() + "/tobrak";
  const struct {
    const char* name;
    std::string argv0, searchPath;
    const TempDir& workDir;
    std::vector<std::string> replies;
  } cases[] = {
      {"link", link, "", cwd, {}},
      {"bare name", "tobrak", links.path(), cwd, {}},
      {"bare name, data in the working folder",
       "tobrak",
       links.path(),
       cwdWithData,
       {"info string bot v700-normal 700 normal \"Local\" ", "info string bots 1"}},
      {"link, the catalog itself in the working folder",
       link,
       "",
       cwdWithCatalog,
       {"info string bot v700-normal 700 normal \"Here\" ", "info string bots 1"}},
  };
  for (const auto& c : cases) {
    ProcessOptions o;
    o.argv0 = c.argv0;
    o.program = link;
    o.searchPath = c.searchPath;
    o.workDir = c.workDir.path();
    const RunResult r = runProgram(o, "listbots\nsetoption name Bot value v1500-fire\n");
    EXPECT_EQ(r.exitCode, 0) << c.name;
    std::vector<std::string> lines = splitLines(r.output);
    ASSERT_FALSE(lines.empty()) << c.name;
    const std::string botLine = lines.back();
    lines.pop_back();
    if (c.replies.empty()) {
      EXPECT_EQ(lines.size(), 217u) << c.name << "\n" << r.output;
      if (lines.size() != 217u) continue;
      EXPECT_EQ(lines[0], "info string bot v700-fortress 700 fortress \"Maus 700\" defensive,solid,drawish");
      EXPECT_EQ(lines[215], "info string bots 215");
      EXPECT_EQ(lines[216], "info string bot v1500-fire elo 1500 style fire name \"Sturm 1500\"");
    } else {
      lines.resize(std::min<std::size_t>(lines.size(), c.replies.size()));
      EXPECT_EQ(lines, c.replies) << c.name;
    }
    EXPECT_TRUE(startsWith(botLine, "info string applied: ")) << c.name << ": " << botLine;
  }
}

// The self-test started the same ways checks the data shipped beside the
// program, not a "data" folder the working directory does not have; a
// catalog in the working folder's data or beside the link still comes first.
TEST(ProgramData, SelfTestStartedByLinkOrNameChecksTheDataBesideTheProgram) {
  TempDir links, linksWithData, cwd, cwdWithData;
  const std::string link = links.path() + "/tobrak";
  const std::string linkWithData = linksWithData.path() + "/tobrak";
  std::filesystem::create_symlink(TOBRAK_BINARY, link);
  std::filesystem::create_symlink(TOBRAK_BINARY, linkWithData);
  linksWithData.write("data/bots.txt", "v700-normal 700 normal\n");
  cwdWithData.write("data/bots.txt", "v700-normal 700 normal\n");
  const std::string shipped = std::filesystem::canonical(TOBRAK_BINARY).parent_path().string() + "/data";
  const struct {
    const char* name;
    std::string argv0, searchPath;
    const TempDir& workDir;
    std::string dir;  // empty: the shipped data, which passes
  } cases[] = {
      {"link", link, "", cwd, ""},
      {"bare name", "tobrak", links.path(), cwd, ""},
      {"link, data in the working folder", link, "", cwdWithData, "data"},
      {"link in a folder with data", linkWithData, "", cwd, linksWithData.path() + "/data"},
  };
  for (const auto& c : cases) {
    ProcessOptions o;
    o.argv0 = c.argv0;
    o.program = c.searchPath.empty() ? c.argv0 : link;
    o.searchPath = c.searchPath;
    o.workDir = c.workDir.path();
    o.args = {"--selftest"};
    const RunResult r = runProgram(o, "");
    const std::vector<std::string> lines = splitLines(r.output);
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.front(), "data dir: " + (c.dir.empty() ? shipped : c.dir)) << c.name;
    if (!c.dir.empty()) continue;
    EXPECT_EQ(lines.back(), "RESULT: PASSED") << c.name << "\n" << r.output;
    EXPECT_EQ(r.exitCode, 0) << c.name;
  }
}

// Data files that are no regular files are passed over as missing ones:
// neither a FIFO nor an endless device holds the start.
TEST(ProgramData, DataFilesThatAreNotRegularFilesAreSkipped) {
  for (const char* kind : {"fifo", "zero"}) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() + "/data");
    for (const char* name : {"bots.txt", "weights_default.txt"}) {
      const std::string path = dir.path() + "/data/" + name;
      if (std::string(kind) == "fifo") {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      } else {
        std::filesystem::create_symlink("/dev/zero", path);
      }
    }
    ProcessOptions o;
    o.argv0 = dir.path() + "/tobrak";
    o.workDir = dir.path();
    UciDriver engine(o);
    engine.send("uci");
    bool found = false;
    engine.readUntil([](const std::string& l) { return l == "uciok"; }, &found, 10000);
    EXPECT_TRUE(found) << kind;
    EXPECT_EQ(engine.ask("setoption name ListBots"),
              std::vector<std::string>{"info string no bot catalog found (expected data/bots.txt next to the binary)"})
        << kind;
    EXPECT_EQ(engine.ask("setoption name ReloadWeights"), std::vector<std::string>{"info string no weights file found"})
        << kind;
  }
}

TEST(ProgramData, DefaultWeightsFileSetsValuesNotDefaults) {
  TempDir dir;
  dir.write("data/weights_default.txt", "Material.Pawn.Mg = 120\nMaterial.Knight.Mg = 99999\n");
  const RunResult r = runIn(dir.path(), dir.path(), {}, "uci\nweights\n");
  EXPECT_NE(r.output.find("option name Material.Pawn.Mg type spin default 100 min 0 max 1600\n"), std::string::npos);
  EXPECT_NE(r.output.find("\nMaterial.Pawn.Mg = 120   #"), std::string::npos) << r.output;
  // A faulty default file is passed over in silence; the lines before the
  // fault stay applied.
  dir.write("data/weights_default.txt", "Material.Pawn.Mg = 130\nthis is no weight line\n");
  const RunResult faulty = runIn(dir.path(), dir.path(), {}, "weights\n");
  EXPECT_EQ(faulty.output.find("info string"), std::string::npos);
  EXPECT_NE(faulty.output.find("Material.Pawn.Mg = 130   #"), std::string::npos);
}

namespace {

// Where a run's standard output goes: a file (with a size limit or none),
// the full device or a pipe whose reader has gone.
enum class Sink { File, Full, ClosedPipe };

struct SinkRun {
  int exitCode;
  std::string errors;
  std::string written;  // what the file received
};

SinkRun runInto(Sink sink, std::uint64_t fileSizeLimit, std::vector<std::string> args, const std::string& input) {
  TempDir dir;
  const std::string file = dir.path() + "/out.txt";
  int fd = -1;
  if (sink == Sink::File) fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (sink == Sink::Full) fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (sink == Sink::ClosedPipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      ::close(ends[0]);
      fd = ends[1];
    }
  }
  if (fd < 0) return {-1, "no sink", ""};
  ProcessOptions o;
  o.args = std::move(args);
  o.fileSizeLimit = fileSizeLimit;
  o.outputFd = fd;
  UciDriver d(o);
  ::close(fd);
  for (const std::string& line : splitLines(input)) d.send(line);
  d.closeInput();
  const int code = d.waitExit();
  return {code, d.takeErrorOutput(), readFileBytes(file).value_or("")};
}

}  // namespace

// Output lost to a file size limit or a full disk is no success, from an
// option, a tool and the UCI loop alike. A pipe whose reader has gone is
// left as it always was (here SIGPIPE is ignored, as the test driver leaves
// it, so the program lives on to see the failed write).
TEST(ProgramOutput, AStandardOutputThatCannotBeWrittenIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir data;
  const std::string uci = "uci\nperft 4\nquit\n";
  const std::vector<std::string> listBots = {"--list-bots"}, genData = {"--gen-data", data.path()}, loop = {};
  struct Case {
    Sink sink;
    std::uint64_t limit;
    std::vector<std::string> args;
    std::string input;
    bool lost;
  };
  const Case cases[] = {
      {Sink::File, 1024, listBots, "", true},  {Sink::File, 1024, loop, uci, true},
      {Sink::Full, 0, listBots, "", true},     {Sink::Full, 0, loop, uci, true},
      {Sink::Full, 0, genData, "", true},      {Sink::File, 0, listBots, "", false},
      {Sink::File, 0, loop, uci, false},       {Sink::ClosedPipe, 0, listBots, "", false},
      {Sink::ClosedPipe, 0, loop, uci, false},
  };
  for (const Case& c : cases) {
    const char* const sinkNames[] = {"a file", "/dev/full", "a closed pipe"};
    const std::string what = (c.args.empty() ? std::string("the uci loop") : c.args[0]) + " into " +
                             sinkNames[static_cast<int>(c.sink)] + ", limit " + std::to_string(c.limit);
    const SinkRun r = runInto(c.sink, c.limit, c.args, c.input);
    EXPECT_EQ(r.exitCode, c.lost ? 1 : 0) << what;
    EXPECT_EQ(r.errors, c.lost ? "cannot write standard output\n" : "") << what;
    if (c.sink == Sink::File && c.limit == 0) {
      EXPECT_NE(r.written.find(c.args.empty() ? "Nodes: 197281" : "info string bots 215"), std::string::npos) << what;
    }
  }
}

// No reply reaches the reader any more: the loop ends as at "quit", the
// running work stopped, and the program exits with its input still open,
// also when work held the loop up and a reader thread waits in a read.
TEST(ProgramOutput, TheLoopEndsOnceItsRepliesCannotBeWritten) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* work : {"go infinite", "go depth 30", "perft 7"}) {
    SCOPED_TRACE(work);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ProcessOptions o;
    o.outputFd = full;
    UciDriver d(o);
    ::close(full);
    d.send(work);
    d.send("isready");
    const int code = d.waitExit(10000);
    if (code == UciDriver::kTimedOut) d.kill();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(d.takeErrorOutput(), "cannot write standard output\n");
  }
}

namespace {

// How a thread sleeps, read from /proc: in a read of its input, in a
// condition variable's wait (a lock's wait is another futex operation), or
// neither; Unreadable when the file gives nothing to go by.
enum class Sleep { Reading, Waiting, Other, Unreadable };

std::string procRoot() { return "/proc"; }

std::string taskDir(pid_t pid, pid_t tid) {
  return procRoot() + "/" + std::to_string(pid) + "/task/" + std::to_string(tid);
}

// The thread's syscall line: "running", or the call's number and arguments.
std::string syscallLine(const std::string& task) {
  std::ifstream file(task + "/syscall");
  std::string line;
  std::getline(file, line);
  return line;
}

Sleep sleepOf(const std::string& task, int inputFd = 0) {
  std::istringstream fields(syscallLine(task));
  std::string number, arg0, arg1;
  if (!(fields >> number)) return Sleep::Unreadable;
  if (number == "running") return Sleep::Other;
  char* end = nullptr;
  const long call = std::strtol(number.c_str(), &end, 10);
  if (end == number.c_str() || *end != '\0' || !(fields >> arg0 >> arg1)) return Sleep::Unreadable;
  if (call == SYS_read && std::strtol(arg0.c_str(), nullptr, 16) == inputFd) return Sleep::Reading;
  const unsigned long op = std::strtoul(arg1.c_str(), nullptr, 16) & FUTEX_CMD_MASK;
  return call == SYS_futex && op == FUTEX_WAIT_BITSET ? Sleep::Waiting : Sleep::Other;
}

pid_t threadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Why this machine cannot show how the engine sleeps; empty when it can.
// The engine's syscall file must read (a hardened container may refuse
// it), and two threads of this process, built on the same C library, must
// show as sleepOf knows them: one in a condition variable's wait, one in a
// read of a pipe (another C library waits another way).
std::string whyTheSleepCannotBeSeen(pid_t engine) {
  const std::string own = taskDir(engine, engine);
  const std::string line = syscallLine(own);
  if (line.empty()) return "cannot read " + own + "/syscall";
  if (sleepOf(own) == Sleep::Unreadable) return "nothing usable in " + own + "/syscall ('" + line + "')";

  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::atomic<pid_t> waiterId{0}, readerId{0};
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  std::thread waiter([&] {
    waiterId = threadId();
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return done; });
  });
  std::thread reader([&] {
    readerId = threadId();
    char c;
    while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
    }
  });
  bool waits = false, reads = false;
  for (int ms = 0; ms < 5000 && !(waits && reads); ms += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waiterId != 0) waits = sleepOf(taskDir(::getpid(), waiterId)) == Sleep::Waiting;
    if (readerId != 0) reads = sleepOf(taskDir(::getpid(), readerId), fds[0]) == Sleep::Reading;
  }
  const std::string waiterLine = syscallLine(taskDir(::getpid(), waiterId));
  const std::string readerLine = syscallLine(taskDir(::getpid(), readerId));
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  cv.notify_one();
  ::close(fds[1]);  // the read ends
  waiter.join();
  reader.join();
  ::close(fds[0]);
  if (!waits) return "a condition variable's wait here is not the futex wait the test knows ('" + waiterLine + "')";
  if (!reads) return "a read of a pipe here is not the read the test knows ('" + readerLine + "')";
  return {};
}

// Whether the engine, within the deadline, has taken every line sent and
// sleeps until more comes or its work ends: nothing left in the pipe, the
// loop (the main thread) in its wait and one other thread, the reader, in
// its wait or in a read of standard input; seen twice, a moment apart, so a
// passing wait is not taken for it. On a machine where it can be seen
// (whyTheSleepCannotBeSeen), false means the engine did not settle.
bool settlesWithInputTaken(const UciDriver& d, int timeoutMs) {
  const std::string proc = procRoot() + "/" + std::to_string(d.pid());
  const auto settled = [&] {
    if (d.unreadInput() != 0 || sleepOf(taskDir(d.pid(), d.pid())) != Sleep::Waiting) return false;
    int others = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec)) {
      if (task.path().filename() == std::to_string(d.pid())) continue;
      const Sleep sleep = sleepOf(task.path().string());
      if (sleep == Sleep::Reading || sleep == Sleep::Waiting) ++others;
    }
    return others == 1;
  };
  int seen = 0;
  for (int ms = 0; ms < timeoutMs && seen < 2; ms += 10) {
    seen = settled() ? seen + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return seen == 2;
}

}  // namespace

// The replies are lost only once every line has been taken and the engine
// sleeps (the file reaches its size limit then): with work running and
// nothing behind it, with lines or a quit behind it, and beside an endless
// search. The program must end as at "quit", at once, with its input open.
TEST(ProgramOutput, AReplyLostOnceEveryLineIsTakenEndsTheProgram) {
  constexpr std::uint64_t kLimit = 1 << 20;
  const std::vector<std::vector<std::string>> inputs = {
      {"go depth 30"},
      {"go depth 30", "isready"},
      {"go depth 30", "go depth 30", "isready"},
      {"go depth 30", "go depth 30", "quit"},
      {"go infinite"},
  };
  {
    UciDriver engine;
    engine.ask("uci");
    const std::string why = whyTheSleepCannotBeSeen(engine.pid());
    if (!why.empty()) GTEST_SKIP() << "cannot see when the engine sleeps: " << why;
  }
  for (const std::vector<std::string>& input : inputs) {
    std::string text;
    for (const std::string& line : input) text += line + "\n";
    SCOPED_TRACE(text);
    TempDir dir;
    const std::string file = dir.path() + "/out.txt";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ProcessOptions o;
    o.outputFd = fd;
    o.fileSizeLimit = kLimit;
    UciDriver d(o);
    d.send("setoption name Threads value 1");
    d.send(text.substr(0, text.size() - 1));
    ASSERT_TRUE(settlesWithInputTaken(d, 20000));
    // Appended, so the engine's next write starts at the limit.
    const std::string padding(static_cast<std::size_t>(kLimit - std::filesystem::file_size(file)), '#');
    ASSERT_EQ(::write(fd, padding.data(), padding.size()), static_cast<ssize_t>(padding.size()));
    ::close(fd);
    const int code = d.waitExit(20000);
    if (code == UciDriver::kTimedOut) d.kill();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(d.takeErrorOutput(), "cannot write standard output\n");
  }
}

namespace {

// The engine's threads, counted in /proc; 0 when they cannot be.
long taskCount(pid_t pid) {
  std::error_code ec;
  long tasks = 0;
  for (auto it = std::filesystem::directory_iterator(procRoot() + "/" + std::to_string(pid) + "/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++tasks;
  return ec ? 0 : tasks;
}

// The threads of every process whose real user is `user`: what its process
// limit counts.
long tasksOfUser(uid_t user) {
  long tasks = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(procRoot(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string key;
    long real = -1, threads = 0;
    while (status >> key) {
      if (key == "Uid:") status >> real;
      if (key == "Threads:") status >> threads;
      status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    if (real == static_cast<long>(user)) tasks += threads;
  }
  return tasks;
}

// Sets the engine's process limit, as the engine's own user (which needs no
// privilege to lower it), to room for `more` threads beyond what that user
// runs now; the hard limit stays, so it may be raised again up to that.
// False when it could not be set.
bool limitTasks(pid_t pid, uid_t user, long more) {
  const long tasks = tasksOfUser(user) + more;
  const pid_t setter = ::fork();
  if (setter == 0) {
    struct rlimit limit {};
    const bool set = ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0 &&
                     ::prlimit(pid, RLIMIT_NPROC, nullptr, &limit) == 0 && static_cast<rlim_t>(tasks) <= limit.rlim_max;
    limit.rlim_cur = static_cast<rlim_t>(tasks);
    ::_exit(set && ::prlimit(pid, RLIMIT_NPROC, &limit, nullptr) == 0 ? 0 : 1);
  }
  int status = 0;
  return setter > 0 && ::waitpid(setter, &status, 0) == setter && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The engine's threads but the main one that read standard input or wait in
// a condition variable, as a reader thread does once the engine is idle (a
// sanitizer's own thread sleeps otherwise).
int readerLikeThreads(pid_t pid) {
  int found = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(procRoot() + "/" + std::to_string(pid) + "/task", ec)) {
    if (task.path().filename() == std::to_string(pid)) continue;
    const Sleep sleep = sleepOf(task.path().string());
    if (sleep == Sleep::Reading || sleep == Sleep::Waiting) ++found;
  }
  return found;
}

}  // namespace

// Where no reader thread can be started (a process limit leaves room for the
// search thread alone), "stop", "ponderhit", "isready", "quit" and the end
// of input still reach the loop beside every kind of work. Each row starts
// with no reader: the limit is in place from before the first work, so that
// none ever had room, and that is checked before the row.
TEST(ProgramInput, EveryLineIsHeardWhereNoReaderThreadStarts) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may run the engine as a user of its own under a process limit";
  // A user of its own: the limit counts its threads, those of any other
  // process of that user too.
  constexpr uid_t kLimitedUser = 61234;
  struct Row {
    const char* work;
    std::vector<std::string> later;  // sent once the work runs
    std::vector<std::string> replies;
    bool endInput;  // the input ends after the later lines
  };
  const Row rows[] = {
      {"go infinite", {"isready", "stop", "quit"}, {"readyok", "bestmove "}, false},
      {"go infinite", {"isready"}, {"readyok", "bestmove "}, true},
      {"go ponder", {"isready", "ponderhit"}, {"readyok", "bestmove "}, true},
      {"go depth 40", {"isready", "stop", "quit"}, {"readyok", "bestmove "}, false},
      {"go depth 40", {"isready", "quit"}, {"readyok", "bestmove "}, false},
      {"perft 9", {"isready", "stop", "quit"}, {"readyok", "info string perft stopped"}, false},
  };
  bool sleepSeen = false;
  {
    UciDriver engine;
    engine.ask("uci");
    sleepSeen = whyTheSleepCannotBeSeen(engine.pid()).empty();
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.work);
    ProcessOptions o;
    o.user = kLimitedUser;
    // A copy that user can reach, wherever the build lies.
    o.program = binaryWithoutData();
    if (o.program.empty()) GTEST_SKIP() << "the binary cannot be copied for another user";
    UciDriver d(o);
    ASSERT_TRUE(d.started());
    d.send("setoption name Threads value 1");
    bool ready = false;
    d.send("isready");
    d.readUntilPrefix("readyok", &ready);
    ASSERT_TRUE(ready);
    const long idle = taskCount(d.pid());
    if (idle == 0) GTEST_SKIP() << "the engine's threads cannot be counted here";
    // Room for one more thread, the search's, from before the first work.
    ASSERT_TRUE(limitTasks(d.pid(), kLimitedUser, 1)) << "the process limit could not be set";
    // A search first, joined by the next position: a runtime that starts a
    // thread of its own beside the first one (a sanitizer's) has it by now,
    // or has taken the search's room, which only refuses the search.
    d.send("position startpos");
    d.send("go depth 1");
    d.send("position startpos");
    d.send("isready");
    d.readUntilPrefix("readyok", &ready);
    ASSERT_TRUE(ready);
    const long tasks = taskCount(d.pid());
    // A row with a reader would prove nothing.
    if (sleepSeen ? readerLikeThreads(d.pid()) != 0 : tasks > idle + 1) {
      ADD_FAILURE() << "a reader thread runs before the row";
      continue;
    }
    ASSERT_TRUE(limitTasks(d.pid(), kLimitedUser, 1)) << "the process limit could not be raised";
    d.send(row.work);
    for (const std::string& line : row.later) d.send(line);
    if (row.endInput) d.closeInput();
    for (const std::string& reply : row.replies) {
      bool found = false;
      d.readUntilPrefix(reply, &found, 20000);
      EXPECT_TRUE(found) << "no " << reply;
    }
    const int code = d.waitExit(20000);
    if (code == UciDriver::kTimedOut) d.kill();
    EXPECT_EQ(code, 0);
  }
}

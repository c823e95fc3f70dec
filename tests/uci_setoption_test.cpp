// "setoption" in the real program: parsing, every option's reply, the
// weights and strength it changes, the Hash edges and Adaptive mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "affinity_testutil.h"
#include "uci_driver.h"

using namespace uci_test;

namespace {

using Lines = std::vector<std::string>;

// The deepest depth a search reports before its "bestmove", -1 without one.
int maxDepthOf(UciDriver& engine, const std::string& go) {
  // Sending returns before the search is over, so the lines are then collected up to and including
  // "bestmove".
  engine.send(go);
  bool found = false;
  const Lines got = engine.readUntilPrefix("bestmove", &found);
  // A search that answers without a depth line gives 0, which stays distinct from the -1 of a
  // search that gave no "bestmove".
  int depth = 0;
  std::smatch m;
  for (const std::string& l : got)
    if (std::regex_match(l, m, std::regex(R"(info depth (\d+) .*)"))) depth = std::max(depth, std::stoi(m[1]));
  return found ? depth : -1;
}

// Weights listing and search depth seen from a session.
struct OptionSession : Session {
  using Session::Session;
  Lines weights() { return engine.ask("weights"); }
  // Asks for a fresh listing on each call, so it sees the effect of the command just sent.
  // Matching name plus " = " keeps a name from hitting a longer one that starts the same way, and
  // the cut at "   #" drops the remark behind the value. A line without a remark is kept whole,
  // because find then gives npos.
  std::string weightLine(const std::string& name) {
    for (const std::string& l : weights())
      if (startsWith(l, name + " = ")) return l.substr(0, l.find("   #"));
    // The marker carries the name, so a comparison against a weight that is not listed fails with
    // a readable text.
    return "<missing " + name + ">";
  }
  // The leading :: is needed: inside the struct the plain name finds this member, which hides the
  // free function.
  int maxDepthOf(const std::string& go) { return ::maxDepthOf(engine, go); }
};

// One command and the exact lines it must produce. An empty list demands silence, not "anything
// goes".
struct Case {
  const char* line;
  Lines replies;
};

// The cases run in order on one session, so each starts from the settings its predecessors left.
// Moving a case can change the reply that is right for it.
void expectReplies(OptionSession& s, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(s.engine.ask(c.line), c.replies) << c.line;
}

}  // namespace

// Debug mode is off here, so unknown options and plain Hash changes must stay silent. The order of
// the Elo lines matters: 1500 is stored without a word while the limit is off, shows up when the
// limit goes on, and from then on each UCI_Elo prints the search limits it leads to.
TEST(UciSetOption, RepliesOfEveryOption) {
  OptionSession s;
  // Numbers out of range are pulled to the nearest bound: 99999999999 threads become 64, Elo 3000
  // becomes 2800 and Elo -5 becomes 700. Threads -3 falls back to the automatic count. "True" with
  // a capital, or no value at all, switches UCI_LimitStrength off.
  expectReplies(
      s,
      {
          {"setoption name Threads value -3", {"info string threads " + autoThreadCount()}},
          {"setoption name Threads value 2", {"info string threads 2"}},
          {"setoption name Threads value 99999999999", {"info string threads 64"}},
          {"setoption name Threads value 1", {"info string threads 1"}},
          {"setoption name Clear Hash", {"info string hash cleared (32 MB)"}},
          {"setoption name Clear Hash value whatever", {"info string hash cleared (32 MB)"}},
          {"setoption name Hash value 8", {}},
          {"setoption name UCI_Elo value 1500", {}},
          {"setoption name UCI_LimitStrength value true", {"info string strength limited to 1500 elo"}},
          {"setoption name UCI_Elo value 1200",
           {"info string elo 1200 -> depth 8, nodes 36025, eval noise 29, move noise 21, blunder 7.8%"}},
          {"setoption name UCI_Elo value 3000",
           {"info string elo 2800 -> depth 22, nodes 20000000, eval noise 1, "
            "move noise 1, blunder 0.3%"}},
          {"setoption name UCI_Elo value -5",
           {"info string elo 700 -> depth 2, nodes 5000, eval noise 45, "
            "move noise 31, blunder 11%"}},
          {"setoption name UCI_LimitStrength value True", {"info string full strength"}},
          {"setoption name UCI_LimitStrength", {"info string full strength"}},
          {"setoption name Style value angriffslustig", {"info string style Fire applied (15 weights set)"}},
          {"setoption name Style value Normal", {"info string style Normal applied (0 weights set)"}},
          {"setoption name Style value Neutral", {"info string unknown style: Neutral"}},
          {"setoption name Boldness value 99", {"info string boldness 99 (10 = Fortress ... 50 = Thunder)"}},
          {"setoption name Boldness value abc", {"info string boldness abc (10 = Fortress ... 50 = Thunder)"}},
          {"setoption name Bot value fire", {"info string bot 'fire' not found"}},
          {"setoption name multipv value 3", {}},
          {"setoption name NoSuchOption value 3", {}},
          {"setoption name LivePerformance value maybe", {"info string LivePerformance expects true or false"}},
          {"setoption name Adaptive value maybe", {"info string Adaptive expects true or false"}},
          {"setoption name Adaptive value false", {}},
          {"setoption name Ponder value true", {}},
          {"setoption name Move Overhead value 9000", {}},
          {"setoption name MultiPV value 0", {}},
          {"setoption name WeightsFile value <empty>", {}},
          {"setoption name WeightsFile value /nonexistent/w.txt",
           {"info string weights error: cannot open '/nonexistent/w.txt'"}},
          {"setoption name ReloadWeights", {"info string no weights file found"}},
          {"setoption name ResetWeights", {"info string weights reset to defaults"}},
          {"setoption name ListBots", {"info string no bot catalog found (expected data/bots.txt next to the binary)"}},
      });
  EXPECT_EQ(s.engine.ask("setoption name ShowWeights").size(), 95u);
  // The bot comes last because it changes both style and strength, which would disturb the cases
  // above. Its second line is only counted, not compared.
  const Lines bot = s.engine.ask("setoption name Bot value v1200-stier");
  ASSERT_EQ(bot.size(), 2u);
  EXPECT_EQ(bot[0], "info string bot v1200-stier elo 1200 style thunder name \"v1200-stier\"");
}

TEST(UciSetOption, DebugModeMessagesAndParsing) {
  OptionSession s;
  // Debug mode adds the replies that are missing without it: the unknown name and the hash size in
  // force. Hash 0 and "abc" both end at 1 MB and 3 comes down to 2, while 32 is kept. The Elo is
  // only stored, since the limit was never switched on. The last case repeats an earlier one with
  // debug off, to show that the message goes away again.
  expectReplies(s, {
                       {"debug on", {}},
                       {"setoption name multipv value 3", {"info string unknown option: multipv"}},
                       {"setoption name value 3", {"info string unknown option: "}},
                       // Runs of blanks shrink to one: the name is found.
                       {"setoption  name   Move    Overhead   value  100 ", {}},
                       {"setoption name Clear  Hash", {"info string hash cleared (32 MB)"}},
                       {"setoption name Hash value 0", {"info string hash 1 MB"}},
                       {"setoption name Hash value abc", {"info string hash 1 MB"}},
                       {"setoption name Hash value 3", {"info string hash 2 MB"}},
                       {"setoption name Hash value 32", {"info string hash 32 MB"}},
                       {"setoption name UCI_Elo value 1500",
                        {"info string UCI_Elo stored; set UCI_LimitStrength true to apply it"}},
                       {"debug off", {}},
                       {"setoption name multipv value 3", {}},
                   });
}

TEST(UciSetOption, WeightOptionsAndFiles) {
  OptionSession s;
  // Kept to compare with after the reset below.
  const std::string original = s.weightLine("Material.Pawn.Mg");
  EXPECT_EQ(original, "Material.Pawn.Mg = 100");
  // The weight is held within 0 and 1600: 99999 ends at 1600 and -5 at 0. Text that is no number
  // counts as 0. The last value does not fit in 32 bits and must still end at the upper bound
  // instead of wrapping round.
  for (const auto& [value, shown] : std::vector<std::pair<std::string, std::string>>{
           {"99999", "1600"}, {"-5", "0"}, {"abc", "0"}, {"250", "250"}, {"99999999999999", "1600"}}) {
    // Setting a weight gives no reply, so its effect can only be seen in the listing.
    EXPECT_EQ(s.engine.ask("setoption name Material.Pawn.Mg value " + value), Lines{});
    EXPECT_EQ(s.weightLine("Material.Pawn.Mg"), "Material.Pawn.Mg = " + shown) << value;
  }
  EXPECT_EQ(s.engine.ask("setoption name ResetWeights"), Lines{"info string weights reset to defaults"});
  EXPECT_EQ(s.weightLine("Material.Pawn.Mg"), original);

  // One known and one unknown name: the unknown one is reported, yet it must not keep the known
  // one from being applied.
  const std::string file = s.dir.write("w.txt", "Material.Pawn.Mg = 150\nNo.Such.Weight = 3\n");
  EXPECT_EQ(s.engine.ask("setoption name WeightsFile value " + file),
            (Lines{"info string weights loaded from " + file,
                   "info string applied 1 weights, ignored unknown: No.Such.Weight"}));
  EXPECT_EQ(s.weightLine("Material.Pawn.Mg"), "Material.Pawn.Mg = 150");
  // A value of 300 set by hand lies between loading and reloading. Seeing 150 afterwards proves
  // that ReloadWeights read the remembered file again.
  s.engine.ask("setoption name Material.Pawn.Mg value 300");
  EXPECT_EQ(s.engine.ask("setoption name ReloadWeights").front(), "info string weights loaded from " + file);
  EXPECT_EQ(s.weightLine("Material.Pawn.Mg"), "Material.Pawn.Mg = 150");

  // Styles and boldness change the weights too.
  s.engine.ask("setoption name Style value Fire");
  // Snapshot of the Fire weights. Boldness 40 must give exactly the same listing, so the number
  // and the style name lead to one set of weights.
  const Lines fire = s.weights();
  s.engine.ask("setoption name Boldness value 40");
  EXPECT_EQ(s.weights(), fire);
  s.engine.ask("setoption name Boldness value 30");
  s.engine.ask("setoption name ResetWeights");
  EXPECT_NE(s.weights(), fire);
}

// A weights file that is no regular file, or one beyond the reading bounds,
// is refused at once: the loop is not held and nothing grows.
TEST(UciSetOption, WeightsFileThatCannotBeReadIsRefusedAtOnce) {
  OptionSession s;
  // Waiting for "uciok" keeps the engine's start out of the time limit used in the loop below.
  ASSERT_EQ(s.engine.ask("uci").back(), "uciok");
  // A plain open for reading blocks on a FIFO until a writer comes, and none ever does here.
  const std::string fifo = s.dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The link leads to a device that never ends and never sends a newline, so reading a line from
  // it would take memory without end.
  const std::string zero = s.dir.path() + "/zero";
  std::filesystem::create_symlink("/dev/zero", zero);
  // The file begins with a valid weight, so a reader that applied lines before checking the size
  // would be caught by the last check of this test.
  const std::string huge = s.dir.write("huge.txt", "Material.Pawn.Mg = 150\n");
  // 64 << 20 is 67108864, the bound named in the message, and the file is one byte longer.
  std::filesystem::resize_file(huge, (std::uint64_t{64} << 20) + 1);  // sparse: costs no disk
  // The first line has 2 + 1048576 characters, two more than the bound. It is a comment, so its
  // length alone is the reason for the refusal, and the valid line after it must not take effect.
  const std::string longLine = s.dir.write("long.txt", "# " + std::string(1 << 20, 'x') + "\nMaterial.Pawn.Mg = 150\n");
  const std::pair<std::string, std::string> cases[] = {
      {fifo, "cannot open '" + fifo + "'"},
      {zero, "cannot open '" + zero + "'"},
      {s.dir.path(), "cannot open '" + s.dir.path() + "'"},
      {huge, "'" + huge + "' is larger than 67108864 bytes"},
      {longLine, "line 1 of '" + longLine + "' is longer than 1048576 bytes"},
  };
  for (const auto& [path, message] : cases) {
    // Both commands go out at once. "readyok" can only come in time if the refusal did not hold up
    // the command loop.
    s.engine.send("setoption name WeightsFile value " + path);
    s.engine.send("isready");
    bool found = false;
    Lines got = s.engine.readUntil([](const std::string& l) { return l == "readyok"; }, &found, 1000);
    ASSERT_TRUE(found) << path << "\n" << joined(got);
    // With "readyok" removed, exactly one error line must be left.
    got.pop_back();
    EXPECT_EQ(got, Lines{"info string weights error: " + message}) << path;
  }
  // Still the default 100: neither of the two files that contain 150 was applied in part.
  EXPECT_EQ(s.weightLine("Material.Pawn.Mg"), "Material.Pawn.Mg = 100");
}

TEST(UciSetOption, StrengthLimitsTheSearch) {
  OptionSession s;
  s.engine.send("setoption name Threads value 1");
  s.engine.send("position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6");
  s.engine.ask("setoption name UCI_LimitStrength value true");
  s.engine.ask("setoption name UCI_Elo value 700");
  // Elo 700 stands for depth 2, as its reply in the first test shows, and this must win over the
  // depth 10 asked for.
  EXPECT_LE(s.maxDepthOf("go depth 10"), 2);
  s.engine.ask("setoption name UCI_LimitStrength value false");
  // Reaching exactly 5 shows that the limit is gone, not merely raised.
  EXPECT_EQ(s.maxDepthOf("go depth 5"), 5);
  // A bot sets the Elo and limits the strength at once.
  s.engine.ask("setoption name Bot value v700-fire");
  EXPECT_LE(s.maxDepthOf("go depth 10"), 2);
}

// An empty Bot value, or its listed default, leaves the bot: the weights
// of the start (here from a default file), and the strength the user's own
// UCI_LimitStrength and UCI_Elo ask for.
TEST(UciSetOption, EmptyBotValueLeavesTheBot) {
  // The directory is declared before the engine so that it outlives it, and the default file has
  // to be there before the engine starts and looks for it.
  TempDir dir;
  dir.write("data/weights_default.txt", "Material.Pawn.Mg = 120\n");
  UciDriver engine(Session::options(dir, 0));
  engine.ask("setoption name Threads value 1");
  engine.send("position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6");
  const Lines start = engine.ask("weights");
  ASSERT_EQ(start.size(), 95u);
  // If the default file had not been read, the listing would show 100 here, and the later
  // comparisons with it would say nothing about that file.
  ASSERT_TRUE(startsWith(start[0], "Material.Pawn.Mg = 120 ")) << start[0];
  // Takes a bot, proves by the search depth that its limit really works, and only then leaves it.
  // The reply to the leaving command goes back to the caller.
  const auto botThenLeave = [&](const std::string& leave) {
    EXPECT_EQ(engine.ask("setoption name Bot value v700-fire").size(), 2u);
    EXPECT_LE(maxDepthOf(engine, "go depth 10"), 2);
    return engine.ask(leave);
  };

  // A style set before the bot is undone with it.
  engine.ask("setoption name Style value Thunder");
  // The reference listing was taken before Thunder was set, so equal weights in the first round
  // mean that the style went together with the bot.
  for (const char* leave : {"setoption name Bot value <empty>", "setoption name Bot value"}) {
    EXPECT_EQ(botThenLeave(leave), Lines{"info string bot off: full strength"}) << leave;
    EXPECT_EQ(engine.ask("weights"), start) << leave;
    EXPECT_EQ(maxDepthOf(engine, "go depth 5"), 5) << leave;
  }
  // With no bot in force nothing changes.
  engine.ask("setoption name Style value Fire");
  // Here the style must survive, since there is no bot whose leaving could undo it.
  const Lines fire = engine.ask("weights");
  EXPECT_EQ(engine.ask("setoption name Bot value"), Lines{"info string no bot selected"});
  EXPECT_EQ(engine.ask("weights"), fire);

  // The user's own handicap comes back, also when several bots came
  // between, and an id that names no bot keeps the bot in force.
  engine.ask("setoption name UCI_Elo value 1200");
  engine.ask("setoption name UCI_LimitStrength value true");
  engine.ask("setoption name Bot value v2800-stone");
  engine.ask("setoption name Bot value fire");
  // Three bots were tried by now, the last limited to 700 by botThenLeave. The 1200 in the reply
  // is the user's own value, not one of a bot in between.
  EXPECT_EQ(botThenLeave("setoption name Bot value"), Lines{"info string bot off: strength limited to 1200 elo"});
  EXPECT_EQ(engine.ask("weights"), start);
  // Elo 1200 stands for depth 8, so the twelve asked for are cut to that.
  EXPECT_LE(maxDepthOf(engine, "go depth 12"), 8);
  // What the user sets while a bot is in force is what comes back.
  engine.ask("setoption name Bot value v700-fire");
  EXPECT_EQ(engine.ask("setoption name UCI_LimitStrength value false"), Lines{"info string full strength"});
  EXPECT_EQ(engine.ask("setoption name Bot value <empty>"), Lines{"info string bot off: full strength"});
  EXPECT_EQ(maxDepthOf(engine, "go depth 5"), 5);
  // Limiting the strength under a bot names the bot's Elo, not the user's
  // older UCI_Elo (1200), and that Elo stays in force when the bot is left.
  engine.ask("setoption name Bot value v1500-fire");
  EXPECT_EQ(engine.ask("setoption name UCI_LimitStrength value true"),
            Lines{"info string strength limited to 1500 elo"});
  EXPECT_EQ(engine.ask("setoption name Bot value"), Lines{"info string bot off: strength limited to 1500 elo"});
}

// Once the user limits the strength or sets UCI_Elo under a bot, leaving
// the bot keeps the Elo last shown, also after a switch of bots; without
// either, the user's own Elo from before the bots comes back.
TEST(UciSetOption, LeavingAfterASwitchOfBotsKeepsTheEloLastShown) {
  // All sequences share one engine, so each round sets Elo and limit anew before it takes the
  // first bot.
  Session s;
  const auto set = [&](const std::string& nameValue) { return s.engine.ask("setoption name " + nameValue); };
  // The limit in force before the bots, the commands given under the first bot, and the ending
  // expected in the reply when the second bot is left.
  struct Sequence {
    const char* limitBefore;
    std::vector<std::string> underTheBot;
    std::string off;
  };
  // In the third sequence the user sets 1700 under the first bot, but the switch then shows 2000,
  // and that is what stays. The fourth touches nothing and gets back the 1400 from before. In the
  // last, switching the limit off under the first bot outlives the switch to the second.
  const Sequence sequences[] = {
      {"false", {"UCI_LimitStrength value true"}, "strength limited to 2000 elo"},
      {"true", {"UCI_LimitStrength value true"}, "strength limited to 2000 elo"},
      {"true", {"UCI_Elo value 1700"}, "strength limited to 2000 elo"},
      {"true", {}, "strength limited to 1400 elo"},
      {"true", {"UCI_LimitStrength value false"}, "full strength"},
  };
  for (const Sequence& seq : sequences) {
    set("UCI_Elo value 1400");
    set(std::string("UCI_LimitStrength value ") + seq.limitBefore);
    // Two lines mean the bot was found; a name that is not found gives a single line.
    ASSERT_EQ(set("Bot value v1200-thunder").size(), 2u);
    for (const std::string& step : seq.underTheBot) set(step);
    const Lines second = set("Bot value v2000-thunder");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(startsWith(second[0], "info string bot v2000-thunder elo 2000 ")) << second[0];
    EXPECT_EQ(set("Bot value"), Lines{"info string bot off: " + seq.off}) << seq.off;
  }
}

TEST(UciSetOption, HashBeyondTheMachine) {
  if (kSanitizedBuild) GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
  // With 768 MiB of address space a 4096 MB table cannot be had; the engine
  // says so, keeps a usable table and goes on.
  OptionSession s(768ull << 20);
  s.engine.send("isready");
  // If the limit already stops the engine from starting, nothing can be learned about the table,
  // so the test is skipped, not failed.
  if (s.engine.readLine() != "readyok") GTEST_SKIP() << "the engine does not start under the limit";
  s.engine.send("debug on");
  // The request is first cut to 4096 MB, which gives the first line. The last line names the size
  // really obtained; it depends on the machine, so only its form is checked.
  const Lines got = s.engine.ask("setoption name Hash value 99999");
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.front(), "info string hash limited to 4096 MB");
  EXPECT_TRUE(std::regex_match(got.back(), std::regex(R"(info string hash \d+ MB)"))) << got.back();
  s.engine.send("position startpos");
  // A missing "bestmove" counts as -1, so this also fails when the engine dies or hangs on the
  // table it kept.
  EXPECT_GT(s.maxDepthOf("go depth 3"), 0);
}

TEST(UciSetOption, AdaptiveSavesAndRestoresTheSettings) {
  OptionSession s;
  s.engine.ask("debug on");
  // A size other than the usual 32 MB, so that the restoring can be told from a fall back to the
  // default.
  EXPECT_EQ(s.engine.ask("setoption name Hash value 3"), Lines{"info string hash 2 MB"});
  s.engine.ask("setoption name Threads value 1");
  s.engine.ask("setoption name UCI_LimitStrength value true");
  s.engine.ask("setoption name UCI_Elo value 700");
  s.engine.ask("setoption name Material.Pawn.Mg value 150");
  const Lines before = s.weights();

  EXPECT_EQ(s.engine.ask("setoption name Adaptive value true"),
            Lines{"info string Adaptive on: full strength, five candidates, fixed attack profile, hash 32768 KiB, "
                  "threads " +
                  autoThreadCount()});
  // Refusal comes before the name is looked up: even Nope, which is no option, gets the same
  // message. Move Overhead, LivePerformance and Adaptive itself still pass, and switching on what
  // is already on stays silent.
  expectReplies(s, {
                       {"setoption name MultiPV value 3", {"info string Adaptive active: ignored option MultiPV"}},
                       {"setoption name Hash value 8", {"info string Adaptive active: ignored option Hash"}},
                       {"setoption name Nope", {"info string Adaptive active: ignored option Nope"}},
                       {"setoption name Clear Hash", {"info string Adaptive active: ignored option Clear Hash"}},
                       {"setoption name Move Overhead value 9000", {}},
                       {"setoption name LivePerformance value true", {}},
                       {"setoption name Adaptive value true", {}},
                   });
  EXPECT_NE(s.weights(), before);  // the fixed attacking profile

  EXPECT_EQ(s.engine.ask("setoption name Adaptive value false"),
            Lines{"info string Adaptive off: previous settings restored"});
  EXPECT_EQ(s.weights(), before);
  // The reply names the size of the table, which shows that the 2 MB from before are back in place
  // of the 32768 KiB.
  EXPECT_EQ(s.engine.ask("setoption name Clear Hash"), Lines{"info string hash cleared (2 MB)"});
  s.engine.send("position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6");
  // The limit of 700 Elo works again, so the search ends at depth 2 at the latest.
  EXPECT_LE(s.maxDepthOf("go depth 10"), 2);
  // LivePerformance, switched on during Adaptive mode, stays on.
  const Lines status = s.engine.ask("performance");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_NE(status[0].find(" active true "), std::string::npos) << status[0];
  // Adaptive is already off, so there is nothing to restore and nothing to report.
  EXPECT_EQ(s.engine.ask("setoption name Adaptive value false"), Lines{});
}

// Started on two processors, Adaptive on and off, then every thread moved
// to one (as "taskset -a -p" or a cpuset change does): the automatic count
// follows, and the bench counts what one thread counts.
TEST(UciSetOption, LeavingAdaptiveKeepsTheThreadCountAutomatic) {
  const std::vector<int> cpus = allowedCpus(2);
  if (cpus.size() < 2) GTEST_SKIP() << "one processor here";
  // The child takes the mask of the thread that starts it.
  std::unique_ptr<OptionSession> s;
  // The mask is set in a thread of its own, which ends at once, so the test's own thread keeps its
  // processors. If pinning fails, the pointer stays null and the check below stops the test.
  std::thread([&] {
    if (pinThisThread(cpus, 2)) s = std::make_unique<OptionSession>();
  }).join();
  ASSERT_TRUE(s != nullptr);
  s->engine.ask("setoption name Adaptive value true");
  s->engine.ask("setoption name Adaptive value false");
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpus[0], &one);
  // The engine's threads, from /proc; a thread that ended meanwhile needs no
  // move.
  const std::string tasks = "/proc/" + std::to_string(s->engine.pid()) + "/task";
  std::error_code listed;
  std::filesystem::directory_iterator task(tasks, listed);
  if (listed) GTEST_SKIP() << "cannot list the engine's threads in " << tasks << ": " << listed.message();
  for (; task != std::filesystem::directory_iterator(); task.increment(listed)) {
    // On Linux this call works on a single thread, and the entries of the task directory are named
    // by thread ids. Moving only the process id would leave the other threads where they were.
    const bool moved = sched_setaffinity(std::stoi(task->path().filename().string()), sizeof one, &one) == 0;
    ASSERT_TRUE(moved || errno == ESRCH) << task->path();
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if it were
  // done. The error has to be looked at here.
  ASSERT_FALSE(listed) << tasks << ": " << listed.message();
  const auto benchNodes = [&] {
    s->engine.send("bench 6");
    bool found = false;
    const Lines got = s->engine.readUntilPrefix("info string bench ", &found);
    std::smatch m;
    if (found && std::regex_match(got.back(), m, std::regex(R"(info string bench depth 6 nodes (\d+) .*)")))
      return m[1].str();
    return std::string("<no bench line>");
  };
  // This must run before Threads is set, as a number set by the user would replace the automatic
  // count under test. Had leaving Adaptive fixed the count at two, this bench would run two
  // threads and could count other nodes than the second one.
  const std::string automatic = benchNodes();
  ASSERT_NE(automatic, "<no bench line>");
  s->engine.ask("setoption name Threads value 1");
  EXPECT_EQ(automatic, benchNodes());
}

TEST(UciSetOption, RefusalDuringAdaptiveLeavesTheSearchRunning) {
  OptionSession s;
  s.engine.ask("setoption name Adaptive value true");
  s.engine.send("position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6");
  s.engine.send("go infinite");
  // The refusal must be answered while the search goes on. Any "bestmove" ahead of the reply would
  // mean that the option had stopped the search first.
  s.engine.send("setoption name MultiPV value 2");
  bool found = false;
  const Lines got = s.engine.readUntilPrefix("info string Adaptive active", &found);
  ASSERT_TRUE(found);
  for (const std::string& l : got) EXPECT_FALSE(startsWith(l, "bestmove")) << l;
  bool early = false;
  // A short wait after the refusal catches a search that ends a little later. None may, since an
  // infinite search waits for "stop".
  s.engine.readUntilPrefix("bestmove", &early, 300);
  EXPECT_FALSE(early);
  s.engine.send("stop");
  s.engine.readUntilPrefix("bestmove", &found);
  EXPECT_TRUE(found);
}

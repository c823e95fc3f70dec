// The UCI command loop of the real program: the option listing, the
// command replies, the position command, and perft and bench beside the
// loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/weights.h"
#include "uci/options.h"
#include "uci_driver.h"

using namespace uci_test;

namespace {

using Lines = std::vector<std::string>;

bool matchesAll(const Lines& lines, const std::vector<std::string>& patterns) {
  if (lines.size() != patterns.size()) return false;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!std::regex_match(lines[i], std::regex(patterns[i]))) return false;
  return true;
}

// "perft" and "bench" run beside the loop ("isready" is answered at once):
// sends one and reads its lines up to its last, which starts with `last`.
Lines runTask(Session& s, const std::string& command, const std::string& last) {
  s.engine.send(command);
  bool found = false;
  Lines got = s.engine.readUntilPrefix(last, &found);
  if (!found) got.push_back("<no line " + last + ">");
  return got;
}

Lines perft(Session& s, const std::string& command) { return runTask(s, command, "Nodes: "); }

}  // namespace

TEST(UciSession, OptionListing) {
  Session s;
  s.engine.send("setoption name Material.Pawn.Mg value 300");
  s.engine.send("uci");
  bool found = false;
  const Lines lines = s.engine.readUntil([](const std::string& l) { return l == "uciok"; }, &found);
  ASSERT_TRUE(found);
  // Two id lines, the fixed options, one option per weight, uciok.
  const std::size_t firstWeight = 2 + fixedOptions().size();
  ASSERT_EQ(lines.size(), firstWeight + kWeightCount + 1);
  EXPECT_EQ(lines[0], "id name Tobrak " TOBRAK_VERSION);
  EXPECT_EQ(lines[1], "id author Jonte K. Halvestrom");
  const Lines fixed(lines.begin() + 2, lines.begin() + firstWeight);
  EXPECT_EQ(joined(fixed),
            "option name Hash type spin default 32 min 1 max 4096\n"
            "option name Threads type spin default " +
                autoThreadCount() +
                " min 0 max 64\n"
                "option name MultiPV type spin default 1 min 1 max 5\n"
                "option name Adaptive type check default false\n"
                "option name LivePerformance type check default false\n"
                "option name Ponder type check default false\n"
                "option name Move Overhead type spin default 50 min 0 max 5000\n"
                "option name UCI_LimitStrength type check default false\n"
                "option name UCI_Elo type spin default 2800 min 700 max 3000\n"
                "option name Style type combo default Normal var Fortress var Stone var Normal var Fire var Thunder\n"
                "option name Boldness type spin default 30 min 10 max 50\n"
                "option name Bot type string default <empty>\n"
                "option name WeightsFile type string default <empty>\n"
                "option name Clear Hash type button\n"
                "option name ReloadWeights type button\n"
                "option name ResetWeights type button\n"
                "option name ShowWeights type button\n"
                "option name ListBots type button\n");
  // Weight options list the registry default, not the value set.
  EXPECT_EQ(lines[firstWeight], "option name Material.Pawn.Mg type spin default 100 min 0 max 1600");
  for (std::size_t i = firstWeight; i + 1 < lines.size(); ++i)
    EXPECT_TRUE(
        std::regex_match(lines[i], std::regex(R"(option name \S+ type spin default -?\d+ min -?\d+ max -?\d+)")))
        << lines[i];
}

TEST(UciSession, CommandReplies) {
  Session s;
  struct Case {
    const char* command;
    std::vector<std::string> replies;  // regular expressions, one per line
  };
  const Case cases[] = {
      {"", {}},
      {"  \t \r", {}},
      {"foo bar", {"info string unknown command: foo"}},
      {"Isready", {"info string unknown command: Isready"}},
      {"stop", {}},
      {"ponderhit", {}},
      {"debug", {}},
      {"debug on", {}},
      {"sanity", {"info string sanity ok"}},
      {"see e2e4", {"info string see e2e4 0 cp"}},
      {"see E2E4", {"info string see E2E4 0 cp"}},
      {"see e2e5", {"info string see invalid move"}},
      {"see", {"info string see invalid move"}},
      {"listbots", {R"(info string no bot catalog found \(expected data/bots.txt next to the binary\))"}},
      {"compiler",
       {R"(info string compiler clang \d+\.\d+)", "info string target android",
        R"(info string build [A-Z][a-z]{2} [ 0-9]\d \d{4} \d\d:\d\d:\d\d)"}},
      {"eval",
       {R"(info string eval total -?\d+ cp \(material -?\d+, pst -?\d+, tempo -?\d+, phase 24\))",
        R"(info string terms: material=-?\d+ pst=-?\d+ mobility=-?\d+ kingSafety=-?\d+ pawns=-?\d+ rooks=-?\d+ )"
        R"(pieces=-?\d+ threats=-?\d+ space=-?\d+ initiative=-?\d+ endgame=-?\d+ aggression=-?\d+ complexity=-?\d+)"}},
      {"performance",
       {"info string performance white >2800 black >2800 window 3 active false white_samples 0 black_samples 0 "
        R"(white_ply 0 black_ply 0 pending 0 revision \d+ skipped 0 white_lossguard false black_lossguard false )"
        "status disabled"}},
      {"performance prepare", {R"(info string performance white .* status disabled)"}},
  };
  for (const Case& c : cases) {
    const Lines got = s.engine.ask(c.command);
    EXPECT_TRUE(matchesAll(got, c.replies)) << "command '" << c.command << "' gave:\n" << joined(got);
  }
  for (const char* bench : {"bench 1", "bench x"}) {
    const Lines got = runTask(s, bench, "info string bench ");
    EXPECT_TRUE(matchesAll(got, {R"(info string bench depth 1 nodes \d+ time \d+ ms nps \d+)"})) << joined(got);
  }
}

TEST(UciSession, PerftDivide) {
  Session s;
  Lines got = perft(s, "perft");
  ASSERT_EQ(got.size(), 23u) << joined(got);
  EXPECT_EQ(got[0], "a2a3: 1");
  EXPECT_EQ(got[20], "");
  EXPECT_EQ(got[21], "Total: 20");
  EXPECT_TRUE(std::regex_match(got[22], std::regex(R"(Nodes: 20  Time: \d+ ms  NPS: \d+)"))) << got[22];
  for (const char* bad : {"perft 0", "perft -3", "perft x"}) EXPECT_EQ(perft(s, bad).size(), 23u) << bad;
  got = perft(s, "perft 3");
  EXPECT_EQ(got[got.size() - 2], "Total: 8902");
}

TEST(UciSession, PositionCommand) {
  Session s;
  auto fenLine = [&] {
    for (const std::string& l : s.engine.ask("d"))
      if (startsWith(l, "Fen: ")) return l.substr(5);
    return std::string("<no Fen line>");
  };
  const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  EXPECT_EQ(fenLine(), start);

  // Moves before an illegal one stay played; the ones after it are not tried.
  EXPECT_EQ(s.engine.ask("position startpos moves e2e4 e7e5 zz e2e3"), Lines{"info string illegal move: zz"});
  EXPECT_EQ(fenLine(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");

  // Neither startpos nor fen: nothing changes, nothing is written.
  EXPECT_EQ(s.engine.ask("position"), Lines{});
  EXPECT_EQ(s.engine.ask("position startfen"), Lines{});
  EXPECT_EQ(fenLine(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");

  EXPECT_EQ(s.engine.ask("position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1 moves e1g1 e8d8"), Lines{});
  EXPECT_EQ(fenLine(), "3k4/8/8/8/8/8/8/5RK1 w - - 2 2");
  EXPECT_EQ(s.engine.ask("position startpos garbage e2e4"), Lines{});
  EXPECT_EQ(fenLine(), start);

  // "moves" ends a FEN of four or five fields; the missing clocks take their
  // defaults and the moves are played.
  EXPECT_EQ(s.engine.ask("position fen " + start.substr(0, start.size() - 4) + " moves e2e4"), Lines{});
  EXPECT_EQ(fenLine(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(s.engine.ask("position fen 4k3/8/8/8/8/8/8/4K2R w K - 7 moves e1g1 e8d8"), Lines{});
  EXPECT_EQ(fenLine(), "3k4/8/8/8/8/8/8/5RK1 w - - 9 2");
  // Three fields are too few, whatever follows.
  const Lines got = s.engine.ask("position fen rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq moves e2e4 e7e5");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(startsWith(got[0], "info string invalid fen: ")) << got[0];
}

// The bench is the search's signature: it counts the same first, second and
// after a search.
TEST(UciSession, BenchCountsTheSameWhateverRanBefore) {
  Session s;
  s.engine.ask("setoption name Threads value 1");
  const std::regex line(R"(info string bench depth 5 nodes (\d+) time \d+ ms nps \d+)");
  std::vector<std::string> counts;
  auto bench = [&] {
    const Lines got = runTask(s, "bench 5", "info string bench ");
    std::smatch m;
    ASSERT_EQ(got.size(), 1u) << joined(got);
    ASSERT_TRUE(std::regex_match(got.back(), m, line)) << got.back();
    counts.push_back(m[1]);
  };
  bench();
  bench();
  s.engine.send("position startpos moves e2e4 e7e5");
  s.go("go depth 6");
  bench();
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[1], counts[0]);
  EXPECT_EQ(counts[2], counts[0]);
}

// Pinned to one processor (taskset, a cpuset) the automatic count is one
// thread: listed as the default, and a bench on it counts what one thread
// counts.
TEST(UciSession, PinnedToOneProcessorTheAutomaticCountIsOne) {
  const int cpu = firstAllowedCpu();
  if (cpu < 0) GTEST_SKIP() << "the processors this process may use are unknown";
  Session s(0, cpu);
  s.engine.send("uci");
  bool found = false;
  const Lines listing = s.engine.readUntil([](const std::string& l) { return l == "uciok"; }, &found);
  ASSERT_TRUE(found);
  EXPECT_NE(std::find(listing.begin(), listing.end(), "option name Threads type spin default 1 min 0 max 64"),
            listing.end())
      << joined(listing);
  const std::regex line(R"(info string bench depth 6 nodes (\d+) time \d+ ms nps \d+)");
  std::vector<std::string> counts;
  for (const char* threads : {"0", "1"}) {
    EXPECT_EQ(s.engine.ask(std::string("setoption name Threads value ") + threads), Lines{"info string threads 1"});
    const Lines got = runTask(s, "bench 6", "info string bench ");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got.back(), m, line)) << joined(got);
    counts.push_back(m[1]);
  }
  EXPECT_EQ(counts[0], counts[1]);
}

TEST(UciSession, HalfBuiltPositionIsShownButNeverSearched) {
  Session s;
  const Lines fen = s.engine.ask("position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1");
  ASSERT_EQ(fen.size(), 1u);
  EXPECT_TRUE(startsWith(fen[0], "info string invalid fen: ")) << fen[0];
  const Lines sanity = s.engine.ask("sanity");
  ASSERT_EQ(sanity.size(), 1u);
  EXPECT_TRUE(startsWith(sanity[0], "info string sanity FAILED: ")) << sanity[0];
  EXPECT_EQ(s.engine.ask("see e2e4"), Lines{"info string see invalid move"});
  const Lines counted = perft(s, "perft 2");
  ASSERT_EQ(counted.size(), 3u) << joined(counted);
  EXPECT_EQ(counted[1], "Total: 0");
  EXPECT_EQ(s.go("go depth 3"), Lines{"bestmove 0000"});
  // The preparation search answers too, without searching.
  s.engine.ask("setoption name LivePerformance value true");
  s.engine.send("performance prepare");
  bool prepared = false;
  const Lines prep = s.engine.readUntilPrefix("info string performance prepared depth ", &prepared, 20000);
  ASSERT_TRUE(prepared) << joined(prep);
  EXPECT_EQ(prep, Lines{"info string performance prepared depth 0"});
  s.engine.ask("setoption name LivePerformance value false");

  // A kingless position set without error is refused the same way.
  EXPECT_EQ(s.engine.ask("position fen 8/8/8/8/8/8/8/8 w - - 0 1"), Lines{});
  EXPECT_EQ(s.engine.ask("sanity"), Lines{"info string sanity FAILED: exactly one king per side required"});
  EXPECT_EQ(s.go("go depth 3"), Lines{"bestmove 0000"});

  // A good position afterwards searches normally.
  s.engine.ask("position startpos");
  const Lines go = s.go("go depth 1");
  ASSERT_FALSE(go.empty());
  EXPECT_NE(go.back(), "bestmove 0000");
}

TEST(UciSession, QuitAndEndOfInput) {
  {
    Session s;
    s.engine.send("isready");
    s.engine.send("quit");
    s.engine.send("isready");
    EXPECT_EQ(s.engine.waitExit(), 0);
    EXPECT_EQ(s.engine.remainingOutput(), "readyok\n");
  }
  {
    Session s;
    s.engine.send("isready");
    s.engine.closeInput();
    EXPECT_EQ(s.engine.waitExit(), 0);
    EXPECT_EQ(s.engine.remainingOutput(), "readyok\n");
  }
}

namespace {

// What a piped script of counts prints: the count lines and the info
// strings, in order; the divide lines are left out. A script that ends
// with "quit" has to end the engine with its input still open.
Lines countLines(const std::string& input) {
  Session s;
  for (const std::string& line : splitLines(input)) s.engine.send(line);
  if (input.find("quit\n") == std::string::npos) s.engine.closeInput();
  EXPECT_EQ(s.engine.waitExit(), 0);
  Lines kept;
  for (const std::string& line : splitLines(s.engine.remainingOutput()))
    if (startsWith(line, "Nodes: ") || startsWith(line, "info string ") || line == "readyok") kept.push_back(line);
  return kept;
}

}  // namespace

// Each count runs to its end and the lines after it run after it, in order,
// also when the input ends or "quit" is read while it counts; nothing after
// "quit" runs.
TEST(UciSession, CountsInAScriptRunInOrder) {
  const struct {
    const char* input;
    std::vector<std::string> lines;
  } cases[] = {
      {"position startpos\nperft 4\n"
       "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1\nperft 3\nbench 3\n",
       {R"(Nodes: 197281  Time: .*)", R"(Nodes: 97862  Time: .*)",
        R"(info string bench depth 3 nodes \d+ time \d+ ms nps \d+)"}},
      {"perft 5\n", {R"(Nodes: 4865609  Time: .*)"}},
      {"bench 2\nposition startpos\nisready\nperft 2\n",
       {R"(info string bench depth 2 nodes \d+ .*)", "readyok", R"(Nodes: 400  Time: .*)"}},
      {"position startpos\nperft 5\nquit\n", {R"(Nodes: 4865609  Time: .*)"}},
      {"setoption name Threads value 1\nbench 3\nquit\nbench 1\n",
       {"info string threads 1", R"(info string bench depth 3 nodes \d+ .*)"}},
      {"perft 4\nposition fen 4k3/8/8/8/8/8/8/4K3 w - - 0 1\nperft 3\nquit\nperft 2\n",
       {R"(Nodes: 197281  Time: .*)", R"(Nodes: 170  Time: .*)"}},
  };
  for (const auto& c : cases) {
    const Lines got = countLines(c.input);
    EXPECT_TRUE(matchesAll(got, c.lines)) << c.input << "gave:\n" << joined(got);
  }
}

// A perft or a bench counts beside the loop: "isready" is answered while it
// runs, "stop" ends it within a second, and the commands read meanwhile wait
// for its end, then run in order.
TEST(UciSession, StopCutsACount) {
  using Clock = std::chrono::steady_clock;
  const auto msSince = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  };
  for (const std::string command : {"perft 7", "bench 40"}) {
    SCOPED_TRACE(command);
    Session s;
    s.engine.ask("");  // the engine is up and reading
    s.engine.send(command);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Clock::time_point sent = Clock::now();
    s.engine.send("isready");
    bool ready = false;
    s.engine.readUntil([](const std::string& l) { return l == "readyok"; }, &ready, 1000);
    EXPECT_TRUE(ready);
    EXPECT_LT(msSince(sent), 1000);

    for (const char* waiting : {"position fen 4k3/8/8/8/8/8/8/4K3 w - - 0 1", "perft 3", "isready"})
      s.engine.send(waiting);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sent = Clock::now();
    s.engine.send("stop");
    const std::string stopped = "info string " + command.substr(0, 5) + " stopped";
    bool found = false;
    Lines got = s.engine.readUntil([&](const std::string& l) { return l == stopped; }, &found, 1000);
    EXPECT_TRUE(found) << joined(got);
    EXPECT_LT(msSince(sent), 1000);
    got = s.engine.readUntil([](const std::string& l) { return l == "readyok"; }, &found);
    // The two kings' perft: the position ran first, and "readyok" waited.
    ASSERT_GE(got.size(), 3u) << joined(got);
    const Lines tail(got.end() - 3, got.end());
    EXPECT_TRUE(matchesAll(tail, {"Total: 170", R"(Nodes: 170  Time: .*)", "readyok"})) << joined(got);
  }
}

// A "stop" or "ponderhit" read while a count runs is meant for the search
// that waits behind the count: the count runs to its end, the search starts,
// and the stop ends it; no second stop is needed.
TEST(UciSession, AStopBehindAWaitingSearchEndsThatSearch) {
  const struct {
    const char* go;
    const char* stop;
  } cases[] = {{"go infinite", "stop"}, {"go ponder wtime 60000 btime 60000", "ponderhit"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.go);
    Session s;
    s.engine.ask("");  // the engine is up and reading
    for (const char* line : {"perft 5", "position startpos", c.go, c.stop}) s.engine.send(line);
    const Lines got = s.untilBestmove();
    const auto count =
        std::find_if(got.begin(), got.end(), [](const std::string& l) { return startsWith(l, "Nodes: "); });
    ASSERT_NE(count, got.end()) << joined(got);
    EXPECT_TRUE(startsWith(*count, "Nodes: 4865609 ")) << *count;
    EXPECT_TRUE(startsWith(got.back(), "bestmove ")) << joined(got);
  }
}

// A "stop" sent once a search or a count has written its last line is meant
// for the count that waits behind it, however soon it comes.
TEST(UciSession, AStopAfterTheLastLineEndsTheWorkBehindIt) {
  Session s;
  s.engine.ask("setoption name Threads value 1");
  const struct {
    const char* first;
    const char* last;  // the start of its last line
  } cases[] = {{"go depth 1", "bestmove "}, {"perft 1", "Nodes: 20 "}, {"bench 1", "info string bench depth 1 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    for (int round = 0; round < 10; ++round) {
      s.engine.send(c.first);
      s.engine.send("perft 7");
      bool found = false;
      Lines got = s.engine.readUntilPrefix(c.last, &found);
      ASSERT_TRUE(found) << joined(got);
      s.engine.send("stop");
      got = s.engine.readUntil(
          [](const std::string& l) { return l == "info string perft stopped" || startsWith(l, "Nodes: "); }, &found);
      ASSERT_TRUE(found) << joined(got);
      ASSERT_EQ(got.back(), "info string perft stopped");
    }
  }
}

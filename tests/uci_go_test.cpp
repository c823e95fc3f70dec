// "go" and its worker in the real program: each limit, the searches without
// an end of their own, and the replies while a search runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/board.h"
#include "test_init.h"
#include "uci_driver.h"

using namespace uci_test;

namespace {

using Lines = std::vector<std::string>;

// The move of a "bestmove" line, checked to be legal in the position the
// FEN and the moves give.
void expectLegalBestmove(const std::string& line, const std::string& fen, const Lines& moves = {}) {
  ensureTablesInitialised();
  ASSERT_TRUE(startsWith(line, "bestmove ")) << line;
  Position pos;
  pos.clear();
  ASSERT_TRUE(pos.setFromFen(fen));
  for (const std::string& m : moves) pos.applyMove(pos.parseMove(m));
  const std::string move = line.substr(9);
  EXPECT_NE(pos.parseMove(move), 0) << "illegal bestmove " << move << " in " << fen;
}

int maxInfoDepth(const Lines& lines) {
  int depth = 0;
  static const std::regex re(R"(info depth (\d+) .*)");
  std::smatch m;
  for (const std::string& l : lines)
    if (std::regex_match(l, m, re)) depth = std::max(depth, std::stoi(m[1]));
  return depth;
}

// A legal "bestmove" after an info line with a score: a searched move.
void expectSearched(const Lines& got, const std::string& fen, const std::string& what) {
  static const std::regex scored(R"(info depth \d+ seldepth \d+ score cp -?\d+ .* pv \S+.*)");
  ASSERT_FALSE(got.empty()) << what;
  expectLegalBestmove(got.back(), fen);
  bool info = false;
  for (const std::string& l : got) info = info || std::regex_match(l, scored);
  EXPECT_TRUE(info) << what << ": " << joined(got);
}

bool anyContains(const Lines& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

const std::string kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// Fullmove 10, so no opening choice applies.
const std::string kMiddle = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ - 0 10";

}  // namespace

TEST(UciGo, EachLimitEndsWithALegalBestmove) {
  Session s;
  s.engine.send("setoption name Threads value 1");
  s.engine.send("position fen " + kMiddle);
  const char* const lines[] = {"go depth 3",
                               "go nodes 3000",
                               "go movetime 100",
                               "go wtime 2000 btime 2000 winc 10 binc 10",
                               "go btime 50 wtime 50 movestogo 5",
                               "go depth 0",
                               "go nodes 0",
                               "go movetime 0",
                               "go wtime -500 btime 1000",
                               "go depth 2 bogus words",
                               "go depth 3 nodes"};
  for (const char* line : lines) {
    const Lines got = s.go(line);
    expectLegalBestmove(got.back(), kMiddle);
  }
  // A depth limit is kept to.
  const Lines d3 = s.go("go depth 3");
  EXPECT_EQ(maxInfoDepth(d3), 3);
  EXPECT_FALSE(anyContains(d3, "multipv"));
}

TEST(UciGo, SearchMoves) {
  Session s;
  s.engine.send("position startpos");
  Lines got = s.go("go depth 3 searchmoves a2a3 zz a2a3 depth 2");
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.front(), "info string ignored illegal searchmove zz");
  EXPECT_EQ(got.back(), "bestmove a2a3");
  EXPECT_EQ(maxInfoDepth(got), 2);
  // Only illegal search moves: nothing may be searched.
  got = s.go("go depth 2 searchmoves e2e5");
  EXPECT_EQ(got.back(), "bestmove 0000");
}

TEST(UciGo, MultiPvAndOpeningChoice) {
  Session s;
  s.engine.send("setoption name Threads value 1");
  // A timed search in the first moves looks at three lines and closes with
  // a line for the move it plays.
  s.engine.send("position startpos moves e2e4");
  Lines got = s.go("go movetime 300");
  EXPECT_TRUE(anyContains(got, " multipv 3 ")) << got.size();
  ASSERT_GE(got.size(), 2u);
  EXPECT_TRUE(std::regex_match(got[got.size() - 2],
                               std::regex(R"(info depth \d+ score cp -?\d+ nodes \d+ time \d+ pv( \S+)+)")))
      << got[got.size() - 2];
  expectLegalBestmove(got.back(), kStart, {"e2e4"});

  // No opening choice with a limited strength, a depth-only search, or
  // after move four.
  s.engine.send("setoption name UCI_LimitStrength value true");
  got = s.go("go movetime 100");
  EXPECT_FALSE(anyContains(got, "multipv"));
  s.engine.send("setoption name UCI_LimitStrength value false");
  EXPECT_FALSE(anyContains(s.go("go depth 2"), "multipv"));
  s.engine.send("position fen " + kMiddle);
  EXPECT_FALSE(anyContains(s.go("go movetime 100"), "multipv"));

  // MultiPV is limited to 1..5.
  s.engine.send("setoption name MultiPV value 9");
  got = s.go("go depth 2");
  EXPECT_TRUE(anyContains(got, " multipv 5 "));
  EXPECT_FALSE(anyContains(got, " multipv 6 "));
  s.engine.send("setoption name MultiPV value 0");
  EXPECT_FALSE(anyContains(s.go("go depth 2"), "multipv"));
  s.engine.send("setoption name MultiPV value 2");
  got = s.go("go depth 2");
  EXPECT_TRUE(anyContains(got, " multipv 2 "));
  EXPECT_FALSE(anyContains(got, " multipv 3 "));
}

TEST(UciGo, InfiniteAndPonderWaitForStop) {
  Session s;
  s.engine.send("position fen " + kMiddle);
  for (const char* go : {"go infinite", "go ponder wtime 1000 btime 1000"}) {
    s.engine.send(go);
    s.engine.send("isready");
    bool found = false;
    const Lines before = s.engine.readUntil([](const std::string& l) { return l == "readyok"; }, &found);
    ASSERT_TRUE(found) << go;
    EXPECT_FALSE(anyContains(before, "bestmove")) << go;
    bool early = false;
    s.engine.readUntilPrefix("bestmove", &early, 300);
    EXPECT_FALSE(early) << go;
    s.engine.send(std::string(go) == "go infinite" ? "stop" : "ponderhit");
    const Lines after = s.untilBestmove();
    expectLegalBestmove(after.back(), kMiddle);
  }
}

TEST(UciGo, SearchesThatEndEarlyStillWaitForStop) {
  Session s;
  // Checkmated: the search has nothing to do, but "bestmove" waits.
  s.engine.send("position fen 7k/5QQ1/8/8/8/8/8/K7 b - - 0 1");
  s.engine.send("go infinite");
  EXPECT_TRUE(!s.engine.readLine(300).has_value());
  s.engine.send("stop");
  EXPECT_EQ(s.untilBestmove(), Lines{"bestmove 0000"});

  // A strength node limit ends the search by itself.
  s.engine.send("setoption name UCI_LimitStrength value true");
  s.engine.send("setoption name UCI_Elo value 700");
  s.engine.send("position fen " + kMiddle);
  bool found = false;
  s.engine.readUntilPrefix("info string elo 700", &found);
  ASSERT_TRUE(found);
  s.engine.send("go infinite");
  bool early = false;
  s.engine.readUntilPrefix("bestmove", &early, 500);
  EXPECT_FALSE(early);
  s.engine.send("stop");
  expectLegalBestmove(s.untilBestmove().back(), kMiddle);
}

TEST(UciGo, CommandsDuringAnEndlessSearchStopItFirst) {
  Session s;
  s.engine.send("position fen " + kMiddle);
  s.engine.send("go infinite");
  s.engine.send("position fen " + kMiddle + " moves a2a3");
  Lines got = s.untilBestmove();
  expectLegalBestmove(got.back(), kMiddle);
  got = s.go("go depth 1");
  expectLegalBestmove(got.back(), kMiddle, {"a2a3"});

  s.engine.send("go infinite");
  s.engine.send("see h7h6");
  got = s.untilBestmove();
  EXPECT_EQ(s.engine.readLine(), "info string see h7h6 0 cp");

  s.engine.send("go infinite");
  s.engine.send("go depth 1");
  expectLegalBestmove(s.untilBestmove().back(), kMiddle, {"a2a3"});
  expectLegalBestmove(s.untilBestmove().back(), kMiddle, {"a2a3"});
}

TEST(UciGo, QuitOrEndOfInputDuringASearch) {
  for (const bool quit : {true, false}) {
    Session s;
    s.engine.send("position fen " + kMiddle);
    s.engine.send("go infinite");
    if (quit)
      s.engine.send("quit");
    else
      s.engine.closeInput();
    EXPECT_EQ(s.engine.waitExit(), 0);
    const Lines out = splitLines(s.engine.remainingOutput());
    ASSERT_FALSE(out.empty());
    expectLegalBestmove(out.back(), kMiddle);
  }
}

// A quit, or the end of input, behind a command that waits for the running
// search ends that search as "stop" does; the waiting commands still run in
// order before the exit. With a go waiting before it, that go's search is
// the one it ends, and a count before it finishes. Without this the engine
// searches on for the hour (or to depth 60) after its reader has gone.
TEST(UciGo, QuitBehindAWaitingCommandEndsTheSearch) {
  const struct {
    Lines lines;
    bool quit;       // else the input ends
    Lines prefixes;  // of the lines that must come, in this order
  } cases[] = {
      {{"go depth 60", "ucinewgame", "isready"}, true, {"bestmove ", "readyok"}},
      {{"go movetime 3600000", "setoption name Hash value 16", "isready"}, false, {"bestmove ", "readyok"}},
      {{"go movetime 3600000", "ucinewgame"}, false, {"bestmove "}},
      {{"go depth 60", "setoption name Hash value 16"}, true, {"bestmove "}},
      {{"perft 5", "go depth 60", "ucinewgame"}, true, {"Nodes: 4865609 ", "bestmove "}},
      {{"perft 5", "go movetime 3600000", "setoption name Hash value 16", "isready"},
       false,
       {"Nodes: 4865609 ", "bestmove ", "readyok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.lines) + (c.quit ? "quit" : "end of input"));
    Session s;
    s.engine.ask("setoption name Threads value 1");
    s.engine.send("position startpos");
    for (const std::string& line : c.lines) s.engine.send(line);
    if (c.quit)
      s.engine.send("quit");
    else
      s.engine.closeInput();
    // Generous: the point is that it ends at all, not how fast.
    ASSERT_EQ(s.engine.waitExit(30000), 0);
    const Lines out = splitLines(s.engine.remainingOutput());
    auto at = out.begin();
    for (const std::string& prefix : c.prefixes) {
      at = std::find_if(at, out.end(), [&](const std::string& l) { return startsWith(l, prefix); });
      ASSERT_NE(at, out.end()) << prefix << " missing or out of order in:\n" << joined(out);
      if (prefix == "bestmove ") expectLegalBestmove(*at, kStart);
      ++at;
    }
  }
}

// A script that ends with "quit" gives every search but the last its full
// depth: the quit ends only the search of the last go before it.
TEST(UciGo, AScriptEndingInQuitSearchesAllButTheLastToTheirDepth) {
  Session s;
  s.engine.ask("setoption name Threads value 1");
  for (const char* line : {"position startpos", "go depth 7", "go depth 6", "go depth 60", "quit"}) s.engine.send(line);
  ASSERT_EQ(s.engine.waitExit(30000), 0);
  const Lines out = splitLines(s.engine.remainingOutput());
  std::vector<Lines> searches(1);
  for (const std::string& l : out) {
    searches.back().push_back(l);
    if (startsWith(l, "bestmove ")) searches.emplace_back();
  }
  ASSERT_EQ(searches.size(), 4u) << joined(out);
  EXPECT_EQ(maxInfoDepth(searches[0]), 7) << joined(out);
  EXPECT_EQ(maxInfoDepth(searches[1]), 6) << joined(out);
  expectLegalBestmove(searches[2].back(), kStart);
}

// A stopped search is work until its "bestmove" is out: a command sent
// with the stop answers after it, as it does after a search with an end of
// its own.
TEST(UciGo, AStoppedEndlessSearchAnswersBeforeTheNextCommand) {
  const struct {
    const char* go;
    const char* stop;
  } cases[] = {{"go infinite", "stop"}, {"go ponder wtime 60000 btime 60000", "ponderhit"}};
  Session s;
  s.engine.ask("position fen " + kMiddle);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.go);
    for (const char* line : {c.go, c.stop, "foo"}) s.engine.send(line);
    bool found = false;
    const Lines got =
        s.engine.readUntil([](const std::string& l) { return startsWith(l, "info string unknown"); }, &found);
    ASSERT_TRUE(found) << joined(got);
    EXPECT_EQ(got.back(), "info string unknown command: foo");
    ASSERT_GE(got.size(), 2u) << joined(got);
    expectLegalBestmove(got[got.size() - 2], kMiddle);
  }
}

TEST(UciGo, NewGameBetweenSearches) {
  Session s;
  s.engine.send("setoption name Threads value 1");
  for (int game = 0; game < 2; ++game) {
    s.engine.send("ucinewgame");
    s.engine.send("position startpos moves e2e4 e7e5 g1f3");
    expectLegalBestmove(s.go("go nodes 2000").back(), kStart, {"e2e4", "e7e5", "g1f3"});
  }
}

// A search with an end of its own finishes and prints its "bestmove" before
// a "position", "see" or "go" read meanwhile runs, and an "isready" behind
// one of them waits its turn; a "stop" behind a waiting "go" ends that one.
TEST(UciGo, ASearchThatEndsByItselfFinishesBeforeTheNextCommand) {
  Session s;
  s.engine.ask("setoption name Threads value 1");
  const struct {
    std::vector<std::string> next;
    const char* reply;  // a line after the first "bestmove"
    int bestmoves;
  } cases[] = {
      {{"position startpos moves e2e4"}, "readyok", 1},
      {{"see e2e4"}, "info string see e2e4 0 cp", 1},
      {{"go depth 1"}, "bestmove ", 2},
      {{"go infinite", "stop"}, "bestmove ", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.next.front());
    s.engine.ask("setoption name Clear Hash");  // no depth comes from the table
    s.engine.send("position startpos");
    s.engine.send("go depth 8");
    for (const std::string& line : c.next) s.engine.send(line);
    s.engine.send("isready");
    bool found = false;
    Lines got = s.engine.readUntil([](const std::string& l) { return l == "readyok"; }, &found);
    ASSERT_TRUE(found) << joined(got);
    const auto isBestmove = [](const std::string& l) { return startsWith(l, "bestmove "); };
    // An endless search may answer after "readyok".
    if (std::count_if(got.begin(), got.end(), isBestmove) < c.bestmoves) {
      const Lines rest = s.untilBestmove();
      got.insert(got.end(), rest.begin(), rest.end());
    }
    const auto first = std::find_if(got.begin(), got.end(), isBestmove);
    ASSERT_NE(first, got.end()) << joined(got);
    EXPECT_EQ(maxInfoDepth(Lines(got.begin(), first)), 8) << joined(got);
    expectLegalBestmove(*first, kStart);
    EXPECT_TRUE(std::any_of(first + 1, got.end(), [&](const std::string& l) { return startsWith(l, c.reply); }))
        << joined(got);
    EXPECT_EQ(std::count_if(got.begin(), got.end(), isBestmove), c.bestmoves) << joined(got);
  }
}

// While such a search runs the loop still reads: "isready" is answered at
// once, and a "stop" ends the search, after which the "position" waiting
// behind it runs.
TEST(UciGo, DuringASearchThatEndsByItselfIsreadyAndStopActAtOnce) {
  Session s;
  s.engine.send("position startpos");
  s.engine.send("go depth 60");
  s.engine.send("isready");
  bool found = false;
  const Lines before = s.engine.readUntil([](const std::string& l) { return l == "readyok"; }, &found);
  ASSERT_TRUE(found);
  EXPECT_FALSE(anyContains(before, "bestmove")) << joined(before);
  s.engine.send("position startpos moves e2e4");
  s.engine.send("stop");
  expectLegalBestmove(s.untilBestmove().back(), kStart);
  expectLegalBestmove(s.go("go depth 1").back(), kStart, {"e2e4"});
}

// A go read while an endless search runs ends that search and starts its
// own; an "isready" read behind it is answered at once, before its bestmove.
// The second search is deep enough that no machine ends it before the
// "isready" is read; the stop then ends it.
TEST(UciGo, IsreadyAfterAGoThatEndedAnEndlessSearchIsAnsweredAtOnce) {
  Session s;
  s.engine.ask("position fen " + kMiddle);
  for (const char* line : {"go infinite", "go depth 40", "isready"}) s.engine.send(line);
  bool found = false;
  const Lines before = s.engine.readUntil([](const std::string& l) { return l == "readyok"; }, &found);
  ASSERT_TRUE(found) << joined(before);
  EXPECT_EQ(
      std::count_if(before.begin(), before.end(), [](const std::string& l) { return startsWith(l, "bestmove "); }), 1)
      << joined(before);
  s.engine.send("stop");
  expectLegalBestmove(s.untilBestmove().back(), kMiddle);
}

// Every go that is neither infinite nor ponder ends by itself. A number word
// without its number is ignored, so such a go is a plain one with the default
// time; a large move overhead keeps that time short here.
TEST(UciGo, EveryBoundedFormEndsByItself) {
  Session s;
  // Leaves the default time half a second: enough for depth 2 on a loaded machine.
  s.engine.send("setoption name Move Overhead value 4500");
  s.engine.send("position fen " + kMiddle);  // White to move, no mate
  const struct {
    const char* go;
    int minDepth, maxDepth;  // of the info lines
  } cases[] = {
      {"go depth", 2, 64},
      {"go nodes", 2, 64},
      {"go movetime", 2, 64},
      {"go wtime", 2, 64},
      {"go btime 1000", 2, 64},  // only the other side's clock
      {"go winc 100 binc 100", 2, 64},
      {"go movestogo 5", 2, 64},
      {"go mate 0", 2, 64},
      {"go mate 1", 1, 1},
      {"go mate 2", 1, 3},
      {"go mate 2 depth 2", 1, 2},
  };
  for (const auto& c : cases) {
    s.engine.send(c.go);
    const Lines got = s.untilBestmove(20000);
    ASSERT_TRUE(startsWith(got.back(), "bestmove ")) << c.go << " did not end by itself";
    expectLegalBestmove(got.back(), kMiddle);
    EXPECT_GE(maxInfoDepth(got), c.minDepth) << c.go;
    EXPECT_LE(maxInfoDepth(got), c.maxDepth) << c.go;
  }
  // "mate N" ends on the mate it finds.
  s.engine.send("position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1");
  const Lines mate = s.go("go mate 3");
  EXPECT_EQ(mate.back(), "bestmove d1d8");
  EXPECT_EQ(maxInfoDepth(mate), 1);
}

// With a clock of 100 ms the hard limit is 4 ms, shorter than the first depth
// may take: still every "bestmove" comes after an info line with a score, as
// it does after an early "stop" or "quit".
TEST(UciGo, EveryBestmoveIsASearchedMove) {
  const std::string fen = "3r2k1/p5n1/1pq1p2p/2p3p1/2P1P1n1/1P1P2pP/PN1Q2K1/5R2 w - - 0 27";
  Session s;
  s.engine.send("position fen " + fen);
  for (int run = 0; run < 40; ++run) expectSearched(s.go("go wtime 100"), fen, "go wtime 100");
  for (int run = 0; run < 10; ++run) {
    s.engine.send("go depth 20");
    s.engine.send("stop");
    expectSearched(s.untilBestmove(), fen, "go depth 20, stop");
  }
  s.engine.send("go depth 20");
  s.engine.send("quit");
  EXPECT_EQ(s.engine.waitExit(), 0);
  expectSearched(splitLines(s.engine.remainingOutput()), fen, "go depth 20, quit");
}

namespace {

// Weights, each inside its range, under which the first depth of kKiwipete
// takes seconds: queens and bishops are worth nothing in the middlegame and
// pawns as much as rooks, so the exchange test lets every capture through.
const char* const kBlowUpWeights[] = {
    "Material.Pawn.Mg 1600",
    "Material.Pawn.Eg 2",
    "Material.Knight.Mg 1600",
    "Material.Knight.Eg 0",
    "Material.Bishop.Mg 0",
    "Material.Bishop.Eg 1600",
    "Material.Rook.Mg 1600",
    "Material.Queen.Mg 0",
    "Pst.PawnEgAdvance 40",
    "Pst.KingMgCenter 0",
    "Pst.KnightRim 1",
    "Pst.BishopDiagonal -40",
    "Pst.KingMgShelter 0",
    "Mobility.Rook 0",
    "KingSafety.AttackUnits 0",
    "KingSafety.PawnStorm 0",
    "KingSafety.TropismN 30",
    "KingSafety.TropismB 0",
    "KingSafety.TropismR 0",
    "KingSafety.SafeCheck 0",
    "KingSafety.UncastledMg -200",
    "KingSafety.KingRingAttack 40",
    "KingSafety.OpenFileNearKing 0",
    "Pawns.Doubled -120",
    "Pawns.Connected 1",
    "Pawns.PassedEg 0",
    "Pawns.Isolated 0",
    "Rooks.OnSeventh 0",
    "Rooks.Connected 7",
    "Rooks.Trapped -200",
    "Rooks.OpenFileVsKing 200",
    "Pieces.KnightOutpost 0",
    "Pieces.BishopPair 0",
    "Pieces.Fianchetto 0",
    "Threats.AttackedByLower 120",
    "Threats.Pinned 1",
    "Threats.Discovered 5",
    "Initiative.Tempo 0",
    "Aggression.KingAttack 400",
    "Aggression.PawnStorm 400",
    "Aggression.AvoidQueenTrade 2",
    "Complexity.Weight 0",
    "Drawish.OppositeBishops 1",
    "Drawish.TwoKnights 0",
    "Endgame.KingActivity 0",
    "Group.Rooks 400",
    "Group.Pieces 0",
    "Group.Space 400",
    "Group.Complexity 0",
    "Group.Drawish 200",
    "Group.Pawns 0",
    "Group.Mobility 0",
    "Group.Aggression 0",
    "Group.Endgame 0",
    "Misc.Contempt 100",
    "Misc.MoveNoise 7",
};
const std::string kKiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// One thread under kBlowUpWeights, at kKiwipete (fullmove 1, so a timed
// search looks at three lines for the opening choice).
void setUpBlowUp(Session& s) {
  for (const std::string w : kBlowUpWeights)
    s.engine.send("setoption name " + w.substr(0, w.find(' ')) + " value" + w.substr(w.find(' ')));
  s.engine.ask("setoption name Threads value 1");
  s.engine.send("position fen " + kKiwipete);
}

// The engine's own elapsed time in an info line, -1 without one.
long long infoTime(const std::string& line) {
  static const std::regex time(R"(^info .* time (\d+) pv( .*)?$)");
  std::smatch m;
  return std::regex_match(line, m, time) ? std::stoll(m[1]) : -1;
}

}  // namespace

// A first depth that takes seconds is cut short by the time limit, "stop"
// and "quit" alike, and still answers with a searched move.
TEST(UciGo, AFirstDepthThatTakesSecondsIsCutShort) {
  Session s;
  setUpBlowUp(s);

  Clock::time_point sent = Clock::now();
  s.engine.send("go movetime 200");
  Lines got = s.untilBestmove(5000);
  EXPECT_LT(msSince(sent), 1000) << joined(got);
  expectSearched(got, kKiwipete, "go movetime 200");

  // Past the first depth's grace a stop is obeyed at once. The machine is
  // shared, so the best of three stops counts.
  long long fastest = 1000000;
  for (int run = 0; run < 3 && fastest >= 100; ++run) {
    s.engine.send("go infinite");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sent = Clock::now();
    s.engine.send("stop");
    got = s.untilBestmove(5000);
    fastest = std::min(fastest, msSince(sent));
    expectSearched(got, kKiwipete, "go infinite, stop");
  }
  EXPECT_LT(fastest, 100);

  s.engine.send("go infinite");
  sent = Clock::now();
  s.engine.send("quit");
  EXPECT_EQ(s.engine.waitExit(5000), 0);
  EXPECT_LT(msSince(sent), 1000);
  expectSearched(splitLines(s.engine.remainingOutput()), kKiwipete, "go infinite, quit");
}

// On a clock the hard limit (1 ms for 50 ms left) ends the first depth
// itself, long before the grace a move time gets (100 ms): the line of the
// cut-short depth is the last one, and the engine's own time in it shows
// where the search ended. The machine is shared, so the best of three counts.
TEST(UciGo, OnAClockTheFirstDepthEndsAtTheHardLimit) {
  Session s;
  setUpBlowUp(s);
  long long fastest = 1000000;
  for (int run = 0; run < 3 && fastest >= 100; ++run) {
    const Lines got = s.go("go wtime 50 btime 50");
    expectSearched(got, kKiwipete, "go wtime 50 btime 50");
    ASSERT_GE(got.size(), 2u);
    const long long ms = infoTime(got[got.size() - 2]);
    ASSERT_GE(ms, 0) << joined(got);
    fastest = std::min(fastest, ms);
  }
  EXPECT_LT(fastest, 100);
}

// Four threads on one processor: the main thread waits its turn, and the
// first depth of a middlegame outlasts the hard limit a short clock gives
// (4 ms at 0.8 and 1.4 s). Still every answer comes within the clock, from
// a completed depth of the main thread or a helper, never from a first
// depth cut short. Under the sanitizers a first depth may take longer than
// the clock lets it wait, so there only the clock is held to.
TEST(UciGo, AShortClockOnABusyProcessorPlaysASearchedMove) {
  const int cpu = firstAllowedCpu();
  if (cpu < 0) GTEST_SKIP() << "the processors this process may use are unknown";
  const char* const fens[] = {
      "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 20",
      "r2q1rk1/pp1nbppp/2p1pn2/3p4/2PP1B2/2N1PN2/PPQ2PPP/R3KB1R w KQ - 0 12",
      "r1b2rk1/2q1bppp/p2ppn2/1p6/3NPP2/2N1B3/PPPQ2PP/2KR1B1R w - - 0 14",
      "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB1QBPPP/2R2RK1 w - - 0 15",
  };
  static const std::regex completed(R"(info depth ([1-9]\d*) seldepth \d+ score cp -?\d+ nodes .*)");
  for (const std::string fen : fens) {
    for (const int clock : {1400, 800}) {
      // A fresh engine each time: a table filled by the search before would
      // make the first depth quick.
      Session s(0, cpu);
      s.engine.ask("setoption name Threads value 4");
      s.engine.send("position fen " + fen);
      const std::string go = "go wtime " + std::to_string(clock) + " btime " + std::to_string(clock);
      const Clock::time_point sent = Clock::now();
      const Lines got = s.go(go);
      const long long ms = msSince(sent);
      const std::string what = fen + ", " + go + ":\n" + joined(got);
      expectLegalBestmove(got.back(), fen);
      EXPECT_LT(ms, clock) << what;
      ASSERT_GE(got.size(), 2u) << what;
      if (!kSanitizedBuild) {
        EXPECT_TRUE(std::regex_match(got[got.size() - 2], completed)) << what;
      }
    }
  }
}

// After a first depth cut short no closing line follows the search's own
// line: one at depth 0 with score 0 would be what a GUI keeps and shows.
TEST(UciGo, ACutShortFirstDepthKeepsItsLineLast) {
  Session s;
  setUpBlowUp(s);
  const Lines got = s.go("go movetime 150");
  ASSERT_GE(got.size(), 2u);
  static const std::regex cutShort(
      R"(info depth (1 seldepth \d+ score cp -?\d+ lowerbound|0 seldepth \d+ score cp -?\d+) nodes .* pv \S+.*)");
  EXPECT_TRUE(std::regex_match(got[got.size() - 2], cutShort)) << joined(got);
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& l) { return startsWith(l, "info depth "); }), 1)
      << joined(got);
  expectLegalBestmove(got.back(), kKiwipete);
}

// A perft waits for the search before it and then counts beside the loop:
// the search's lines and "bestmove" come when its time is up (not after the
// count, which takes seconds on one thread), and "stop" ends the count.
TEST(UciGo, APerftNeverHoldsBackASearch) {
  Session s;
  s.engine.ask("setoption name Threads value 1");
  const Clock::time_point sent = Clock::now();
  s.engine.send("go movetime 100");
  s.engine.send("perft 6");
  const Lines got = s.untilBestmove(5000);
  EXPECT_LT(msSince(sent), 500) << joined(got);
  expectLegalBestmove(got.back(), kStart);
  s.engine.send("stop");
  bool ended = false;
  const Lines rest = s.engine.readUntil(
      [](const std::string& l) { return l == "info string perft stopped" || startsWith(l, "Nodes: 119060324 "); },
      &ended, 5000);
  EXPECT_TRUE(ended) << joined(rest);
}

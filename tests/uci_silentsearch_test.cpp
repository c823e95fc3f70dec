// The tracker and the adaptive mode seen through the real program's pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/board.h"
#include "uci/startup.h"
#include "uci_driver.h"

using uci_test::startsWith;
using uci_test::UciDriver;

namespace {

void ensureEngineInitialised() {
  static const bool ready = (buildEngineTables(), true);
  (void)ready;
}

std::vector<Move> legalMoves(const Position& pos) {
  MoveList list;
  pos.generateMoves(list);
  std::vector<Move> legal;
  for (int i = 0; i < list.count; ++i)
    if (pos.isLegal(list.moves[i])) legal.push_back(list.moves[i]);
  return legal;
}

std::string positionCommand(const std::vector<std::string>& moves) {
  std::string cmd = "position startpos";
  if (!moves.empty()) cmd += " moves";
  for (const std::string& m : moves) cmd += " " + m;
  return cmd;
}

}  // namespace

TEST(UciPerformance, AdaptiveGameAgainstAWeakOpponent) {
  ensureEngineInitialised();
  UciDriver engine;
  ASSERT_TRUE(engine.started());
  const std::vector<std::string> on = engine.ask("setoption name Adaptive value true");
  ASSERT_EQ(on.size(), 1u);
  EXPECT_TRUE(startsWith(on[0],
                         "info string Adaptive on: full strength, five candidates, fixed "
                         "attack profile, hash 32768 KiB, threads "))
      << on[0];
  EXPECT_TRUE(engine.ask("ucinewgame").empty());

  const std::regex decision(
      "info string adaptive ([a-z_]+) player -?\\d+ after -?\\d+ accuracy -?\\d+ best (\\S+) "
      "selected (\\S+) samples (\\d+) helped \\d+ adjusts \\d+");
  Position pos;
  pos.clear();
  ASSERT_TRUE(pos.setFromFen(kStartFen));
  std::vector<std::string> game;
  std::uint32_t seed = 12345;
  int decisions = 0;
  for (int turn = 0; turn < 8; ++turn) {
    // The opponent: a legal move picked by a fixed pseudo-random sequence.
    std::vector<Move> replies = legalMoves(pos);
    if (replies.empty()) break;
    seed = seed * 1103515245u + 12345u;
    const Move reply = replies[(seed >> 16) % replies.size()];
    game.push_back(moveToUci(reply));
    pos.applyMove(reply);
    if (legalMoves(pos).empty()) break;

    engine.send(positionCommand(game));
    // A clock (so the opening choice applies) and a depth that slow builds reach.
    engine.send("go depth 4 wtime 5000 btime 5000");
    bool found = false;
    const std::vector<std::string> lines = engine.readUntilPrefix("bestmove ", &found);
    ASSERT_TRUE(found) << "turn " << turn;
    const std::string best = lines.back().substr(9);
    const Move played = pos.parseMove(best);
    ASSERT_NE(played, 0) << "illegal bestmove " << best << " after " << positionCommand(game);

    // The decision line and the closing line come right before "bestmove".
    ASSERT_GE(lines.size(), 2u);
    const std::string& closing = lines[lines.size() - 2];
    const std::string& chosen = lines.size() >= 3 ? lines[lines.size() - 3] : lines.front();
    std::smatch m;
    if (std::regex_match(chosen, m, decision)) {
      ++decisions;
      EXPECT_EQ(m[3].str(), best);
      EXPECT_LE(std::stoi(m[4].str()), 12);
      EXPECT_TRUE(startsWith(closing, "info depth ")) << closing;
      EXPECT_NE(closing.find(" pv " + best), std::string::npos) << closing;
      if (pos.fullmoveNumber <= 3) {
        EXPECT_TRUE(startsWith(m[1].str(), "eroeffnung")) << chosen;
      }
    } else {
      EXPECT_EQ(lines[lines.size() - 2], "info string adaptive incomplete: using legal full-strength fallback");
    }
    game.push_back(best);
    pos.applyMove(played);
  }
  EXPECT_GE(decisions, 4);

  // Adaptive tracks the game too; other options are refused meanwhile.
  const std::vector<std::string> status = engine.ask("performance");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_TRUE(startsWith(status[0], "info string performance white ")) << status[0];
  EXPECT_NE(status[0].find(" window 3 active true "), std::string::npos) << status[0];
  EXPECT_EQ(status[0].find(" white_samples 0 "), std::string::npos) << status[0];
  EXPECT_EQ(engine.ask("setoption name MultiPV value 2"),
            std::vector<std::string>{"info string Adaptive active: ignored option MultiPV"});
  engine.send("quit");
  EXPECT_EQ(engine.waitExit(), 0);
}

TEST(UciPerformance, PrepareAndStatus) {
  UciDriver engine;
  ASSERT_TRUE(engine.started());
  // Neither mode on: "prepare" only reports the status.
  std::vector<std::string> off = engine.ask("performance prepare");
  ASSERT_EQ(off.size(), 1u);
  EXPECT_TRUE(startsWith(off[0],
                         "info string performance white >2800 black >2800 window 3 active "
                         "false "));
  EXPECT_NE(off[0].find(" status disabled"), std::string::npos) << off[0];

  EXPECT_TRUE(engine.ask("setoption name LivePerformance value true").empty());
  const std::vector<std::string> fresh = engine.ask("performance");
  ASSERT_EQ(fresh.size(), 1u);
  const std::regex freshLine(
      "info string performance white >2800 black >2800 window 3 active true white_samples 0 "
      "black_samples 0 white_ply 0 black_ply 0 pending 0 revision \\d+ skipped 0 "
      "white_lossguard false black_lossguard false status initial");
  EXPECT_TRUE(std::regex_match(fresh[0], freshLine)) << fresh[0];

  // A game of ten moves: four skipped, six queued.
  engine.send("position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7");
  const std::vector<std::string> queued = engine.ask("performance");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_NE(queued[0].find(" pending 6 "), std::string::npos) << queued[0];
  EXPECT_NE(queued[0].find(" skipped 4 "), std::string::npos) << queued[0];
  EXPECT_NE(queued[0].find(" status pending"), std::string::npos) << queued[0];

  // A new game of one move (from a position every build searches quickly).
  // The preparation search analyses it first, then prints its one line and
  // no "bestmove".
  engine.send("position startpos moves e2e4");
  engine.send("performance prepare");
  bool found = false;
  const std::vector<std::string> prepared = engine.readUntilPrefix("info string performance prepared depth ", &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(prepared.size(), 1u) << prepared.front();
  EXPECT_TRUE(std::regex_match(prepared.back(), std::regex("info string performance prepared depth [1-9]\\d*")))
      << prepared.back();
  const std::vector<std::string> after = engine.ask("performance");
  ASSERT_EQ(after.size(), 1u);  // no "bestmove" came in between
  EXPECT_NE(after[0].find(" white_samples 1 black_samples 0 white_ply 1 black_ply 0 pending 0 "), std::string::npos)
      << after[0];
  EXPECT_NE(after[0].find(" skipped 0 "), std::string::npos) << after[0];

  // The reply to the prepared position is analysed before the next search.
  engine.send("position startpos moves e2e4 e7e5");
  engine.send("go movetime 300");
  engine.readUntilPrefix("bestmove ", &found);
  ASSERT_TRUE(found);
  const std::vector<std::string> later = engine.ask("performance");
  ASSERT_EQ(later.size(), 1u);
  EXPECT_NE(later[0].find(" white_samples 1 black_samples 1 white_ply 1 black_ply 2 pending 0 "), std::string::npos)
      << later[0];
  EXPECT_NE(later[0].find(" status ready"), std::string::npos) << later[0];

  EXPECT_TRUE(engine.ask("ucinewgame").empty());
  const std::vector<std::string> reset = engine.ask("performance");
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_NE(reset[0].find(" white_samples 0 black_samples 0 "), std::string::npos) << reset[0];
  EXPECT_NE(reset[0].find(" status initial"), std::string::npos) << reset[0];
}

namespace {

// Nodes of the last "info depth" line before the "bestmove".
std::uint64_t lastInfoNodes(const std::vector<std::string>& lines) {
  static const std::regex re(R"(info depth \d+ .* nodes (\d+) .*)");
  std::uint64_t nodes = 0;
  std::smatch m;
  for (const std::string& l : lines)
    if (std::regex_match(l, m, re)) nodes = std::stoull(m[1]);
  return nodes;
}

std::vector<std::string> goAndWait(UciDriver& engine, const std::string& go) {
  engine.send(go);
  bool found = false;
  std::vector<std::string> got = engine.readUntilPrefix("bestmove ", &found);
  if (!found) got.push_back("<no bestmove>");
  return got;
}

}  // namespace

// The analysis before a limited bot's move searches at full strength on a
// table of its own: the user's table keeps what the bot's searches stored.
TEST(UciPerformance, AnalysisLeavesTheUsersTableAlone) {
  UciDriver engine;
  ASSERT_TRUE(engine.started());
  for (const char* option :
       {"Threads value 1", "LivePerformance value true", "UCI_LimitStrength value true", "UCI_Elo value 2800"})
    engine.ask(std::string("setoption name ") + option);
  std::uint64_t nodes[2] = {0, 0};
  for (std::uint64_t& n : nodes) {
    // A new game each time, so that the tracker analyses e2e4 again first.
    engine.ask("ucinewgame");
    engine.send("position startpos moves e2e4");
    const std::vector<std::string> got = goAndWait(engine, "go depth 7");
    ASSERT_TRUE(startsWith(got.back(), "bestmove ")) << got.back();
    n = lastInfoNodes(got);
    const std::vector<std::string> status = engine.ask("performance");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_NE(status[0].find(" white_samples 1 "), std::string::npos) << status[0];
  }
  ASSERT_GT(nodes[0], 0u);
  // The second search finds the first one's entries.
  EXPECT_LT(nodes[1], nodes[0]);
}

// A stop while the analysis runs ends it at once; the bot's own search then
// still completes its first depth and plays a searched move.
TEST(UciPerformance, StopDuringTheAnalysis) {
  ensureEngineInitialised();
  UciDriver engine;
  ASSERT_TRUE(engine.started());
  for (const char* option : {"LivePerformance value true", "UCI_LimitStrength value true", "UCI_Elo value 1500"})
    engine.ask(std::string("setoption name ") + option);
  const std::string moves = "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7";
  Position pos;
  pos.clear();
  ASSERT_TRUE(pos.setFromFen(kStartFen));
  std::istringstream in(moves);
  for (std::string m; in >> m;) pos.applyMove(pos.parseMove(m));
  const std::regex scored(R"(info depth \d+ seldepth \d+ score cp -?\d+ .* pv \S+.*)");
  for (int round = 0; round < 3; ++round) {
    engine.ask("ucinewgame");
    engine.send("position startpos moves " + moves);  // six moves to analyse
    engine.send("go wtime 60000 btime 60000");
    const auto sent = std::chrono::steady_clock::now();
    engine.send("stop");
    bool found = false;
    const std::vector<std::string> got = engine.readUntilPrefix("bestmove ", &found, 10000);
    ASSERT_TRUE(found);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
    bool info = false;
    for (const std::string& l : got) info = info || std::regex_match(l, scored);
    EXPECT_TRUE(info) << got.back();
    EXPECT_NE(pos.parseMove(got.back().substr(9)), 0) << got.back();
  }
}

// The Elo handicap as a GUI sees it: the moves a limited bot plays.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "uci_driver.h"

using namespace uci_test;

namespace {

using Lines = std::vector<std::string>;

// A short game, one position before each of its moves.
const char* const kGameMoves =
    "e2e4 e7e5 g1f3 d7d6 d2d4 c8g4 d4e5 g4f3 d1f3 d6e5 f1c4 g8f6 f3b3 d8e7 b1c3 c7c6 c1g5 "
    "b7b5 c3b5 c6b5 c4b5 b8d7 e1c1 a8d8 d1d7 d8d7 h1d1 e7e6 b5d7 f6d7 b3b8 d7b8 d1d8";

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The first move of the last "info depth" line: the move the search found best.
std::string searchedBest(const Lines& lines) {
  std::string best;
  for (const std::string& l : lines) {
    const std::size_t pv = l.find(" pv ");
    if (startsWith(l, "info depth ") && pv != std::string::npos) best = words(l.substr(pv + 4)).front();
  }
  return best;
}

}  // namespace

// The final choice (move noise, blunders) also applies when the handicap's
// own node limit ends the search, which it does in nearly every position.
TEST(UciStrength, LimitedBotsPlayOtherMovesThanTheSearchedBestAtTheirRate) {
  const std::vector<std::string> game = words(kGameMoves);
  const struct {
    const char* elo;  // nullptr: full strength
    int minDiffer, maxDiffer;
  } levels[] = {
      {"1000", 3, 20},  // move noise 25, blunders 9.1 %
      {"1400", 3, 20},  // move noise 17, blunders 6.6 %
      {nullptr, 0, 0},
  };
  for (const auto& level : levels) {
    Session s;
    s.engine.ask("setoption name Threads value 1");
    if (level.elo != nullptr) {
      s.engine.ask("setoption name UCI_LimitStrength value true");
      s.engine.ask(std::string("setoption name UCI_Elo value ") + level.elo);
    }
    int differ = 0;
    std::string moves;
    for (const std::string& move : game) {
      s.engine.send("position startpos" + (moves.empty() ? "" : " moves" + moves));
      // Full strength gets a node limit like the handicap's.
      const Lines got = s.go(level.elo != nullptr ? "go wtime 600000 btime 600000" : "go nodes 30000");
      ASSERT_TRUE(startsWith(got.back(), "bestmove ")) << joined(got);
      const std::string best = searchedBest(got);
      ASSERT_FALSE(best.empty()) << joined(got);
      if (got.back().substr(9) != best) ++differ;
      moves += " " + move;
    }
    const std::string name = level.elo != nullptr ? level.elo : "full strength";
    EXPECT_GE(differ, level.minDiffer) << name << ": " << differ << " of " << game.size();
    EXPECT_LE(differ, level.maxDiffer) << name << ": " << differ << " of " << game.size();
  }
}

/*
 * Checks when chooseOpeningVariation may return a line other than the best one, and how the number
 * x picks among the lines it accepts. The fixture holds a search result with two acceptable lines,
 * alike at the current and the previous depth. Tests spoil that result in place and call SetUp
 * again to restore it. With x at 0.99 the last accepted line is taken, so index 0 means that the
 * others were refused.
 */
#include "play/openingvar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "strength_testutil.h"

namespace {

Position fromFen(const char* fen) { return positionFromFen(fen); }

PvLine pvLine(const Position& pos, const std::string& moves, int score) { return lineFromMoves(pos, moves, score); }

class OpeningVariation : public ::testing::Test {
 protected:
  Position start = fromFen(kStartFen);
  SearchResult result;

  // GoogleTest runs it before each test; calling it again by hand drops all edits to depth, lines
  // and previousLines.
  void SetUp() override {
    result.depth = 6;
    result.lines = {pvLine(start, "e2e4 e7e5 g1f3 b8c6", 20), pvLine(start, "d2d4 d7d5 c2c4 e7e6", 15)};
    result.previousLines = result.lines;
  }
  std::size_t choose(double x) const { return chooseOpeningVariation(start, result, x); }
};

}  // namespace

TEST_F(OpeningVariation, NearEqualStableLineCanBePlayed) {
  EXPECT_EQ(choose(0.99), 1u);
  EXPECT_EQ(choose(0.5), 1u);
  EXPECT_EQ(choose(0.49), 0u);
  EXPECT_EQ(choose(0.0), 0u);
  EXPECT_EQ(choose(7.0), 1u);
}

TEST_F(OpeningVariation, RefusedLines) {
  const PvLine base0 = result.lines[0], base1 = result.lines[1];
  const struct {
    const char* what;
    // Only scores change; the moves stay the fixture's. In the row that moved 26, the best goes
    // from 45 to 20, a change of 25, and the second from 41 to 15.
    int best, second, prevBest, prevSecond;
  } cases[] = {
      {"eleven below now", 20, 9, 20, 15},
      {"eleven below before", 20, 15, 20, 0},
      {"above the best", 20, 21, 20, 15},
      {"moved 26 between depths", 20, 15, 45, 41},
      {"best below -75", -80, -82, -80, -82},
      {"second below -75", -75, -80, -75, -80},
      {"negative beside a non-negative best", 5, -3, 5, -3},
      {"known mate", 30997, 30990, 20, 15},
      {"previous best a mate", 20, 15, 30001, 15},
      {"previous best below -75", 20, 15, -76, -80},
      {"previous second a mate", 20, 15, 20, -30995},
  };
  for (const auto& c : cases) {
    result.lines[0].score = c.best;
    result.lines[1].score = c.second;
    result.previousLines[0].score = c.prevBest;
    result.previousLines[1].score = c.prevSecond;
    EXPECT_EQ(choose(0.99), 0u) << c.what;
  }

  // Both negative is fine when the other rules hold.
  result.lines[0].score = result.previousLines[0].score = -5;
  result.lines[1].score = result.previousLines[1].score = -12;
  EXPECT_EQ(choose(0.99), 1u);

  SetUp();
  // The fixture's four moves are enough, two or three are not.
  result.lines[1].pv.resize(2);
  EXPECT_EQ(choose(0.99), 0u) << "short variation";
  SetUp();
  result.lines[1].pv.resize(3);
  EXPECT_EQ(choose(0.99), 0u) << "three moves";
  SetUp();
  result.lines[1].move = result.lines[0].move;
  EXPECT_EQ(choose(0.99), 0u) << "variation not starting with its move";
  SetUp();
  result.previousLines[1] = pvLine(start, "g1f3 g8f6 c2c4 e7e6", 15);
  EXPECT_EQ(choose(0.99), 0u) << "move missing at the previous depth";
  SetUp();
  // At ply 6 the queen takes the pawn on e6, leaving White a pawn down. Cut to five plies, the
  // same line ends with even material and is accepted.
  result.lines = {pvLine(start, "d2d4 d7d5 c2c4 e7e6", 20), pvLine(start, "e2e4 d7d5 e4e5 d8d7 e5e6 d7e6", 15)};
  result.previousLines = result.lines;
  EXPECT_EQ(choose(0.99), 0u) << "loses a pawn at ply 6";
  result.lines[1].pv.resize(5);  // the capture is not reached
  result.previousLines = result.lines;
  EXPECT_EQ(choose(0.99), 1u) << "five plies";
  SetUp();
  result.lines[1].pv.push_back(result.lines[1].pv[0]);  // not legal at ply 5
  EXPECT_EQ(choose(0.99), 0u) << "variation that does not replay";
}

TEST_F(OpeningVariation, NoVariationOutsideItsScope) {
  // Values that are not finite yield the best line instead of being clamped as 7.0 is.
  EXPECT_EQ(choose(std::nan("")), 0u);
  EXPECT_EQ(choose(std::numeric_limits<double>::infinity()), 0u);
  EXPECT_EQ(choose(-std::numeric_limits<double>::infinity()), 0u);

  result.depth = 5;
  EXPECT_EQ(choose(0.99), 0u);
  SetUp();
  result.lines.resize(1);
  EXPECT_EQ(choose(0.99), 0u);
  SetUp();
  result.previousLines.resize(1);
  EXPECT_EQ(choose(0.99), 0u);
  SetUp();
  result.previousLines.clear();
  EXPECT_EQ(choose(0.99), 0u);

  SetUp();
  // Both positions have the same placement, so the lines still replay; only the move number
  // differs, and 4 is still accepted.
  const Position fifth = fromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 5");
  EXPECT_EQ(chooseOpeningVariation(fifth, result, 0.99), 0u);
  const Position fourth = fromFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 4");
  EXPECT_EQ(chooseOpeningVariation(fourth, result, 0.99), 1u);
  const Position check = fromFen("rnbqkbnr/ppppp1pp/8/5p1Q/4P3/8/PPPP1PPP/RNB1KBNR b KQkq - 1 2");
  SearchResult inCheck;
  inCheck.depth = 6;
  inCheck.lines = {pvLine(check, "g7g6 h5g6 h7g6 d2d4", 0), pvLine(check, "g7g6 h5f3 g8f6 d2d4", 0)};
  inCheck.previousLines = inCheck.lines;
  EXPECT_EQ(chooseOpeningVariation(check, inCheck, 0.99), 0u);
}

TEST_F(OpeningVariation, EveryAcceptedLineHasTheSameChance) {
  result.lines = {pvLine(start, "e2e4 e7e5 g1f3 b8c6", 20), pvLine(start, "d2d4 d7d5 c2c4 e7e6", 18),
                  pvLine(start, "b1c3 d7d5 c3d5 d8d5", 17),  // loses a knight for a pawn
                  pvLine(start, "g1f3 g8f6 c2c4 e7e6", 16), pvLine(start, "c2c4 e7e5 b1c3 g8f6", 15),
                  pvLine(start, "g2g3 d7d5 f1g2 e7e5", 14)};  // sixth line: never looked at
  // Without this copy the new first moves would be missing at the previous depth, and their lines
  // refused for that.
  result.previousLines = result.lines;
  // Candidates: 0, 1, 3, 4.
  EXPECT_EQ(choose(-1.0), 0u);
  EXPECT_EQ(choose(0.26), 1u);
  EXPECT_EQ(choose(0.5), 3u);
  EXPECT_EQ(choose(0.99), 4u);
  EXPECT_EQ(choose(1.0), 4u);
}

TEST(OpeningVariationBalance, CountsMaterialOfBothSides) {
  const Position start = fromFen(kStartFen);
  EXPECT_EQ(materialBalance(start, White), 0);
  EXPECT_EQ(materialBalance(start, Black), 0);
  const Position knightUp = fromFen("r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(materialBalance(knightUp, White), 320);
  EXPECT_EQ(materialBalance(knightUp, Black), -320);
  const Position mixed = fromFen("4k3/8/8/8/8/8/1B6/R2QK3 b - - 0 1");
  EXPECT_EQ(materialBalance(mixed, Black), -(330 + 500 + 900));
}

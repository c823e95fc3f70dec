// Helpers shared by the tests of the playing-strength features.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/board.h"
#include "core/search.h"
#include "core/weights.h"
#include "play/strength.h"
#include "test_init.h"

inline Position positionFromFen(const char* fen) {
  ensureTablesInitialised();
  Position p;
  p.clear();
  EXPECT_TRUE(p.setFromFen(fen)) << fen;
  return p;
}

// A candidate line of blank-separated UCI moves played from `pos`; its move
// is the first of them.
inline PvLine lineFromMoves(const Position& pos, const std::string& moves, int score) {
  PvLine l;
  l.score = score;
  Position p = pos;
  std::istringstream in(moves);
  std::string text;
  while (in >> text) {
    const Move m = p.parseMove(text);
    if (m == 0) {
      ADD_FAILURE() << "illegal move " << text << " in " << moves;
      break;
    }
    l.pv.push_back(m);
    p.applyMove(m);
  }
  l.move = l.pv.empty() ? 0 : l.pv.front();
  return l;
}

// Tests that change the weights or the handicap leave the defaults and full
// strength behind.
class StrengthGlobalsTest : public ::testing::Test {
 protected:
  void SetUp() override { resetWeights(); }
  void TearDown() override {
    clearEloHandicap();
    resetWeights();
  }
};

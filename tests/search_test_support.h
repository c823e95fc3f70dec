// Shared set-up of the search tests: the engine tables built once per
// process, a small transposition table, and a clean slate before a search so
// that every test sees the same state whether it runs alone or after others.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/alphabeta.h"
#include "core/attacks.h"
#include "core/board.h"
#include "core/search.h"
#include "core/threadstate.h"
#include "core/tt.h"
#include "core/weights.h"
#include "test_init.h"
#include "weight_testutil.h"

inline void ensureSearchReady() {
  static std::once_flag once;
  std::call_once(once, [] {
    ensureTablesInitialised();
    resetWeights();
    initReductionTable();
  });
}

// A clean, deterministic starting point: default weights at full knowledge,
// full strength, one thread, an empty 1 MiB table at generation 0, no search
// under way, and the calling thread's search state as on a thread that has
// just started.
inline void resetSearchState() {
  ensureSearchReady();
  resetWeights();
  for (int g = 0; g < kWeightGroupCount; ++g) gEvalWeights.knowledgePct[g] = 100;
  gStrengthLimits = StrengthLimits{};
  gThreadsSetting = 1;
  if (gTranspositionTable.entryCount() != (std::uint64_t{1} << 16)) gTranspositionTable.resizeMb(1);
  gTranspositionTable.clear();
  tSearch.resetAsNewThread();
  gSearchControl.reset();
}

// Material weights, each within its range, under which the exchange test
// lets nearly every capture through: queens and bishops are worth nothing in
// the middlegame, pawns as much as knights and rooks. A quiescence search of
// kKiwipeteFen grows to millions of nodes under them. resetSearchState
// restores the defaults.
inline void setWorthlessPieceWeights() {
  const WeightSetting weights[] = {{"Material.Pawn.Mg", 1600},
                                   {"Material.Knight.Mg", 1600},
                                   {"Material.Bishop.Mg", 0},
                                   {"Material.Rook.Mg", 1600},
                                   {"Material.Queen.Mg", 0}};
  for (const auto& [id, value] : weights) setWeightValue(id.index, value);
  applyWeights();
}
inline constexpr const char* kKiwipeteFen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

inline Position positionFromFen(const std::string& fen) {
  ensureSearchReady();
  Position pos;
  pos.clear();
  std::string error;
  EXPECT_TRUE(pos.setFromFen(fen, &error)) << fen << ": " << error;
  return pos;
}

inline Move legalMove(const Position& pos, const std::string& uci) {
  const Move move = pos.parseMove(uci);
  EXPECT_NE(move, 0) << uci << " in " << pos.fen();
  return move;
}

// Search limits for a quiet test search: no clocks, the given depth.
inline SearchLimits depthLimits(int depth) {
  SearchLimits limits;
  limits.depth = depth;
  return limits;
}

struct CapturedSearch {
  SearchResult result;
  std::string output;
};

inline CapturedSearch runTestSearch(const Position& pos, const SearchLimits& limits,
                                    const std::vector<std::uint64_t>& gameKeys = {}) {
  std::ostringstream out;
  CapturedSearch captured;
  captured.result = searchPosition(pos, limits, gameKeys, out);
  captured.output = out.str();
  return captured;
}

// Lines of text that begin with prefix.
inline std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// Whether every move of pv is legal in turn from pos.
inline bool replaysLegally(Position pos, const std::vector<Move>& pv) {
  for (const Move move : pv) {
    if (pos.parseMove(moveToUci(move)) != move) return false;
    pos.applyMove(move);
  }
  return true;
}

// The root of the search: iterative deepening with aspiration windows and a
// principal-variation search over the root moves, or one full search per
// line in MultiPV mode; the info line of every completed depth; the final
// move choice under a strength handicap. iterativeDeepening itself is
// declared with the search driver (core/search.h), which runs it on every
// search thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"

struct Position;

// Aspiration windows from this depth on; the half-width doubles per
// re-search up to the cap.
constexpr std::int32_t kAspirationMinDepth = 4;
constexpr std::int32_t kAspirationMaxDelta = 16000;

// The legal moves of the root in generation order, restricted to the search
// moves when given.
std::vector<Move> legalRootMoves(const Position& pos, const std::vector<Move>* searchMoves);

// What one info line reports.
struct InfoLine {
  std::int32_t depth = 0;
  std::int32_t selDepth = 0;
  std::int32_t multiPv = 0;  // 0 in single-line mode (then nps and hashfull are shown)
  std::int32_t score = 0;
  bool lowerBound = false;  // the score bounds the depth's from below
  std::uint64_t nodes = 0;
  std::uint64_t nps = 0;
  std::int32_t hashfull = 0;
  std::int64_t timeMs = 0;
  const std::vector<Move>* pv = nullptr;
};

// The text of an info line, without the line end.
std::string formatInfoLine(const InfoLine& info);

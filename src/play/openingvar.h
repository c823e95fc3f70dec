// Opening variation: in the first four moves, a near-equal alternative of a
// MultiPV search may be played instead of the best line.
#pragma once

#include <cstddef>

struct Position;
struct SearchResult;

// Index into result.lines of the line to play (0 keeps the best); x is a
// uniform draw in [0, 1).
std::size_t chooseOpeningVariation(const Position& pos, const SearchResult& result, double x);

// 100 P + 320 N + 330 B + 500 R + 900 Q of `colour` minus the other side's.
int materialBalance(const Position& pos, int colour);

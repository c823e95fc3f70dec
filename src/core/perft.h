// Move-path counting (perft.cpp) is a member of Position (core/board.h), like
// the board diagram (diagram.cpp) and the consistency check
// (consistency.cpp); this header adds the divided count that a stop request
// can end.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <optional>

#include "core/board.h"

// Position::perftDivide that gives up soon after `stop` becomes true: then it
// writes nothing and returns nothing.
std::optional<std::uint64_t> perftDivideUnlessStopped(const Position& pos, int depth, std::ostream& out,
                                                      const std::atomic<bool>& stop, int threads);

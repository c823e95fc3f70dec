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
#include "core/thread.h"

// Position::perftDivide that gives up soon after `stop` becomes true: then it
// writes nothing and returns nothing. `watch` is told of the count's threads
// where it shares the moves out among them (from depth 2).
std::optional<std::uint64_t> perftDivideUnlessStopped(const Position& pos, int depth, std::ostream& out,
                                                      const std::atomic<bool>& stop, int threads,
                                                      const ThreadsWatch& watch = {});

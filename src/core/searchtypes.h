// The search's shared records and constants: what a search is asked for
// and what it answers, the playing-strength limits, one ply of a thread's
// search stack, and the score and size constants every part agrees on.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/thread.h"
#include "core/types.h"

// Scores are centipawns from the side to move's view.
constexpr std::int32_t kMateScore = 31000;      // mated at ply p scores p - 31000
constexpr std::int32_t kMateBound = 30001;      // abs(score) >= this is a mate score
constexpr std::int32_t kScoreInfinite = 32000;  // window bound; -32000 also "no score"
constexpr std::int32_t kMaxDepth = 64;
constexpr std::int32_t kMaxMultiPv = 5;
constexpr std::int32_t kMaxPly = 127;  // nodes this deep return their evaluation
constexpr std::int32_t kSearchStackSize = 132;
constexpr std::int32_t kMaxPvMoves = 16;
constexpr std::int32_t kNodeBatch = 256;
constexpr std::uint32_t kThreadSeedBase = 20260101u;
constexpr std::uint32_t kThreadSeedStride = 7919u;
// How long a stop from outside and the hard time limit wait for the first
// depth (a short clock's hard limit waits less, TimeBudget). It normally
// takes a few milliseconds, also in the slow builds.
constexpr std::int64_t kFirstDepthGraceMs = 100;

// What a search is asked for. Read-only while the search runs.
struct SearchLimits {
  std::atomic<bool>* stopFlag = nullptr;  // caller's stop request, read once at the start
  bool hasSearchMoves = false;
  std::vector<Move> searchMoves;
  std::int32_t multiPv = 1;  // clamped to 1..kMaxMultiPv
  std::int32_t depth = kMaxDepth;
  std::uint64_t nodes = 0;         // 0 = none
  std::int64_t moveTimeMs = 0;     // <= 0 = none
  std::int32_t defaultTimeMs = 0;  // <= 0 = none
  std::int32_t moveOverheadMs = 50;
  bool openingChoice = false;  // passed through to the result
  std::int64_t wtime = -1;     // negative = not given
  std::int64_t btime = -1;
  std::int64_t winc = 0;
  std::int64_t binc = 0;
  std::int32_t movesToGo = 0;  // <= 0 = not given
  bool infinite = false;
  ThreadsWatch threadsWatch;  // told of the search's own threads, when set
};

struct PvLine {
  Move move = 0;
  std::int32_t score = 0;
  std::vector<Move> pv;  // begins with move; at most kMaxPvMoves

  bool operator==(const PvLine&) const = default;
};

struct SearchResult {
  std::vector<PvLine> lines;          // MultiPV only: last completed depth, best first
  std::vector<PvLine> previousLines;  // MultiPV only: the depth before
  Move bestMove = 0;                  // 0 when the root has no (allowed) legal move
  std::vector<Move> pv;
  std::int32_t score = 0;
  std::int32_t depth = 0;
  std::int32_t selDepth = 0;
  std::uint64_t nodes = 0;
  std::int64_t timeMs = 0;
  bool stopped = false;
  bool openingChoice = false;
};

// Playing-strength limits the search obeys; {64, 0, 0, 0, 0} is full strength.
struct StrengthLimits {
  std::int32_t maxDepth = kMaxDepth;  // <= 0 means kMaxDepth
  std::int64_t nodeLimit = 0;         // used when the caller gives no node limit
  std::int32_t evalNoise = 0;
  std::int32_t moveNoise = 0;
  std::int32_t blunderPct = 0;

  bool operator==(const StrengthLimits&) const = default;
};

// Written only while no search runs; the search and its stop rules read it.
extern StrengthLimits gStrengthLimits;

// What a ply of the search stack learns in a game; a new game assigns the
// whole record, so a field added here is cleared with the rest.
struct SearchStackGameState {
  Move killer1 = 0;
  Move killer2 = 0;
  Move currentMove = 0;
  std::int32_t staticEval = -kScoreInfinite;  // -32000 = none or in check
};

// One ply of a thread's search stack. The principal variation outlives a
// new game: every node clears its length before it builds one.
struct SearchStackEntry : SearchStackGameState {
  Move pv[kMaxPvMoves] = {};
  std::int32_t pvLength = 0;

  void clearForNewGame() { static_cast<SearchStackGameState&>(*this) = SearchStackGameState{}; }
};

// The search's shared records, score constants, process-wide globals, the
// per-thread tables, the node tick and the driver searchPosition, which sets
// up one search, runs the root search on the calling thread next to the
// helper threads of a lazy parallel search, and joins them.
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <random>
#include <vector>

#include "core/types.h"

struct Position;

// Scores are centipawns from the side to move's view.
constexpr std::int32_t kMateScore = 31000;     // mated at ply p scores p - 31000
constexpr std::int32_t kMateBound = 30001;     // abs(score) >= this is a mate score
constexpr std::int32_t kScoreInfinite = 32000; // window bound; -32000 also "no score"
constexpr std::int32_t kMaxDepth = 64;
constexpr std::int32_t kMaxMultiPv = 5;
constexpr std::int32_t kMaxPly = 127;          // nodes this deep return their evaluation
constexpr std::int32_t kSearchStackSize = 132;
constexpr std::int32_t kMaxPvMoves = 16;
constexpr std::int32_t kNodeBatch = 256;
constexpr std::int32_t kAutoThreadLimit = 4;
constexpr std::uint32_t kThreadSeedBase = 20260101u;
constexpr std::uint32_t kThreadSeedStride = 7919u;
// How long a stop from outside and the hard time limit wait for the first
// depth. It normally takes a millisecond or two, also in the slow builds.
constexpr std::int64_t kFirstDepthGraceMs = 100;

// What a search is asked for. Read-only while the search runs.
struct SearchLimits {
  std::atomic<bool>* stopFlag = nullptr;  // caller's stop request, read once at the start
  bool hasSearchMoves = false;
  std::vector<Move> searchMoves;
  std::int32_t multiPv = 1;               // clamped to 1..kMaxMultiPv
  std::int32_t depth = kMaxDepth;
  std::uint64_t nodes = 0;                // 0 = none
  std::int64_t moveTimeMs = 0;            // <= 0 = none
  std::int32_t defaultTimeMs = 0;         // <= 0 = none
  std::int32_t moveOverheadMs = 50;
  bool openingChoice = false;             // passed through to the result
  std::int64_t wtime = -1;                // negative = not given
  std::int64_t btime = -1;
  std::int64_t winc = 0;
  std::int64_t binc = 0;
  std::int32_t movesToGo = 0;             // <= 0 = not given
  bool infinite = false;
};

struct PvLine {
  Move move = 0;
  std::int32_t score = 0;
  std::vector<Move> pv;  // begins with move; at most kMaxPvMoves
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
};

extern StrengthLimits gStrengthLimits;

// Process-wide search state, set by searchPosition before any helper starts.
// The stop flags are the only ones written while threads search. A stop
// request from another thread sets the caller's flag first, then
// gSearchStopRequest, both sequentially consistent (requestSearchStop), so a
// search that is starting cannot miss it.
alignas(64) extern std::atomic<bool> gSearchStopFlag;
// A stop from outside (stop, ponderhit, quit, a new command). Like the hard
// time limit it waits for the main thread to complete its first depth
// (gFirstDepthDone), so a search ends with a searched move, but only for
// kFirstDepthGraceMs from the start of the search: a first depth that takes
// longer (weights that blow the tree up) is cut short by either. The search
// itself turns the request into gSearchStopFlag.
extern std::atomic<bool> gSearchStopRequest;
extern std::atomic<bool> gFirstDepthDone;
extern bool gInfiniteMode;
extern std::uint64_t gNodeLimit;    // 0 = none
extern std::int64_t gSearchStartNs; // monotonic clock at the start
extern std::int64_t gHardLimitMs;   // <= 0 = none
extern std::int64_t gOptimumMs;
alignas(64) extern std::atomic<std::uint64_t> gNodeCount;
extern std::int32_t gThreadsSetting;  // <= 0 = automatic

// One ply of a thread's search stack.
struct SearchStackEntry {
  Move killer1 = 0;
  Move killer2 = 0;
  Move currentMove = 0;
  std::int32_t staticEval = -kScoreInfinite;  // -32000 = none or in check
  Move pv[kMaxPvMoves] = {};
  std::int32_t pvLength = 0;
};

// Per-thread search state. A new thread starts with zero histories, empty
// killers and tRng at kThreadSeedBase (after ensureThreadState).
// Reset by resetSearchTables / clearThreadSearchTables:
extern thread_local constinit std::int16_t tQuietHistory[2][64][64];       // side, from, to
extern thread_local constinit std::int16_t tContinuationHistory[2048];
extern thread_local constinit std::int16_t tCaptureHistory[2][6][64][6];   // side, mover, to, captured
extern thread_local constinit Move tCounterMoves[2][64][64];               // side, prev from, prev to
extern thread_local constinit SearchStackEntry tSearchStack[kSearchStackSize];
// Set up by each search or by the tests:
extern thread_local std::mt19937 tRng;
extern thread_local std::vector<std::uint64_t> tKeyHistory;
extern thread_local constinit std::size_t tNullBarrier;
extern thread_local constinit std::size_t tRootIndex;
extern thread_local constinit bool tNoPruning;           // test hook
extern thread_local constinit std::int32_t tAspirationDelta;  // test hook, 30
extern thread_local constinit bool tFullWindowRoot;      // test hook
extern thread_local constinit std::int32_t tAspirationResearches;
extern thread_local constinit bool tThreadStateReady;
extern thread_local constinit bool tIsHelperThread;
extern thread_local constinit std::int32_t tSelDepth;
extern thread_local constinit std::int32_t tNodeBatch;

// Lazy per-thread set-up: seeds tRng with kThreadSeedBase once per thread.
void ensureThreadState();
std::vector<std::uint64_t>& threadKeyHistory();

// Zeroes the calling thread's histories and counter moves and resets its
// search stack (killers, current moves, static evaluations; the stored
// principal variations stay).
void clearThreadSearchTables();
// New game: clearThreadSearchTables plus one step of the table generation.
void resetSearchTables();

std::int64_t monotonicNs();
// Milliseconds since gSearchStartNs, truncated.
std::int64_t elapsedMs();

// Adds the thread's pending node batch to gNodeCount.
inline void flushNodeBatch() {
  if (tNodeBatch != 0) {
    gNodeCount.fetch_add(static_cast<std::uint64_t>(tNodeBatch), std::memory_order_relaxed);
    tNodeBatch = 0;
  }
}

// Once per 256 nodes: count the batch and check the node and hard time limits.
void nodeBatchFull();

// The first thing every node does. True means: return 0 from the node.
inline bool nodeTick(int ply) {
  assert(ply >= 0 && ply < kSearchStackSize);
  tSearchStack[ply].pvLength = 0;
  if (gSearchStopFlag.load(std::memory_order_relaxed)) return true;
  if (++tNodeBatch >= kNodeBatch) nodeBatchFull();
  return gSearchStopFlag.load(std::memory_order_relaxed);
}

// Sets the caller's stop flag (when given), then gSearchStopRequest.
void requestSearchStop(std::atomic<bool>* callerFlag);
// The main thread completed a depth: from now on the hard time limit and a
// stop from outside end the search at once, not only after the grace.
void noteCompletedDepth();

// Online processors, 0 when the count cannot be read.
std::int32_t onlineProcessorCount();
// Threads for a setting: the setting when 1 or more, else
// min(processors, kAutoThreadLimit), and 1 when processors is unknown (0).
std::int32_t threadCountFor(std::int32_t setting, std::int32_t processors);
// threadCountFor(gThreadsSetting, onlineProcessorCount()).
std::int32_t effectiveThreadCount();

// The root search every search thread runs (iterative deepening).
using RootSearchFn = void (*)(SearchResult& result, const Position& pos, const std::vector<std::uint64_t>& gameKeys,
                              std::int32_t maxDepth, std::ostream& out, std::int32_t multiPv,
                              const std::vector<Move>* searchMoves);

void iterativeDeepening(SearchResult& result, const Position& pos, const std::vector<std::uint64_t>& gameKeys,
                        std::int32_t maxDepth, std::ostream& out, std::int32_t multiPv,
                        const std::vector<Move>* searchMoves);

// What each helper thread receives; the pointed-to objects belong to the
// caller of searchPosition and outlive the helpers.
struct HelperTask {
  const Position* pos = nullptr;
  const std::vector<std::uint64_t>* gameKeys = nullptr;
  std::int32_t maxDepth = 0;
  std::ostream* out = nullptr;
  const SearchLimits* limits = nullptr;
  std::int32_t threadIndex = 0;  // 1 for the first helper
  RootSearchFn rootSearch = nullptr;
};

void helperThreadMain(HelperTask task);

// The driver with the root search passed in; searchPosition runs it with
// iterativeDeepening.
SearchResult runSearch(const Position& pos, const SearchLimits& limits, const std::vector<std::uint64_t>& gameKeys,
                       std::ostream& out, std::atomic<bool>* started, RootSearchFn rootSearch);

// The one entry point of the search. `out` receives the info lines; all
// helpers are joined before it returns.
inline SearchResult searchPosition(const Position& pos, const SearchLimits& limits,
                                   const std::vector<std::uint64_t>& gameKeys, std::ostream& out,
                                   std::atomic<bool>* started = nullptr) {
  return runSearch(pos, limits, gameKeys, out, started, &iterativeDeepening);
}

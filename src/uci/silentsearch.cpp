/*
 * Scores queued game moves in a small slice of the go worker's time and runs the preparation
 * search, both without printing. runPerformanceAnalysis derives a budget from the go limits and
 * hands analysePendingSamples a deadline; that loop copies the oldest sample under
 * gPerformanceMutex, searches with the mutex free, then locks again to record the score and drop
 * the sample. The searches run inside a FullStrengthScope, which may exchange the storage of
 * gTranspositionTable and gSilentTable until it ends.
 */
#include "uci/silentsearch.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "core/output.h"
#include "core/search.h"
#include "core/tt.h"
#include "play/strength.h"
#include "uci/state.h"
#include "uci/tracker.h"

namespace {

std::int64_t msUntil(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t - std::chrono::steady_clock::now()).count();
}

// The table the silent searches use while the strength is forced to full.
TranspositionTable gSilentTable;

void swapTableStorage(TranspositionTable& a, TranspositionTable& b) {
  std::swap(a.entries, b.entries);
  std::swap(a.mask, b.mask);
  std::swap(a.generation, b.generation);
}

}  // namespace

void analysePendingSamples(std::chrono::steady_clock::time_point deadline, bool ponder) {
  analysePendingSamples(deadline, ponder, gUciStopFlag, gGameKeyHistory);
}

void analysePendingSamples(std::chrono::steady_clock::time_point deadline, bool ponder, std::atomic<bool>& stopFlag,
                           const std::vector<std::uint64_t>& gameKeys) {
  for (;;) {
    if (stopFlag.load(std::memory_order_acquire)) return;

    PerformanceSample sample;
    std::size_t queued = 0;
    std::vector<PvLine> candidates;
    {
      std::lock_guard<std::mutex> lock(gPerformanceMutex);
      if (gPendingSamples.empty()) return;
      // With 20 moves stored the last one has ply 19, and 19 + 1 == 20 ends the loop; the queue
      // runs oldest first, so nothing stands behind it.
      const PerformanceSample& front = gPendingSamples.front();
      // While pondering the last move is the guessed reply: leave it.
      if (ponder && front.ply + 1 == gStoredGameMoves.size()) return;
      sample = front;
      queued = gPendingSamples.size();
      if (sample.position.fen() == gStoredResultFen) candidates = gStoredResultLines;
    }

    std::optional<SampleScore> score;
    if (findLine(candidates, sample.move) != nullptr) {
      score = scoreSample(sample.position, sample.move, candidates);
    } else {
      const std::int64_t remaining = msUntil(deadline);
      if (remaining < 8) return;
      // While pondering, the guessed reply gets no share: 90 ms left and 4 queued samples give a
      // spread of 3 and 30 ms for this one.
      const std::int64_t spread =
          std::max<std::int64_t>(1, static_cast<std::int64_t>(queued) - (ponder && queued != 1 ? 1 : 0));
      const std::int64_t perPly = std::max<std::int64_t>(4, remaining / spread);
      const auto slotEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(perPly);

      SearchLimits limits;
      limits.stopFlag = &stopFlag;
      limits.multiPv = 3;
      limits.depth = 8;
      limits.moveOverheadMs = 0;
      // A sample at ply n is reached after n moves, so n + 1 keys lead up to and include its
      // position; later keys would show the search positions that had not yet occurred.
      const std::size_t keyCount = std::min<std::size_t>(gameKeys.size(), static_cast<std::size_t>(sample.ply) + 1);
      const std::vector<std::uint64_t> keys(gameKeys.begin(), gameKeys.begin() + static_cast<std::ptrdiff_t>(keyCount));
      NullBuffer nullBuffer;
      std::ostream silent(&nullBuffer);

      std::vector<PvLine> narrowLines;
      bool narrowOk = false;
      {
        FullStrengthScope fullStrength;
        if (candidates.empty()) {
          limits.moveTimeMs = std::max<std::int64_t>(2, perPly / 3);
          candidates = resultLines(searchPosition(sample.position, limits, keys, silent, nullptr));
        }
        if (!stopFlag.load(std::memory_order_acquire) && !candidates.empty()) {
          // Narrow search: the best candidates and the played move side by side.
          limits.hasSearchMoves = true;
          limits.searchMoves.clear();
          for (std::size_t i = 0; i < candidates.size() && i < 3; ++i) limits.searchMoves.push_back(candidates[i].move);
          // scoreSample gives no score unless the played move has a line, so it joins the up to
          // three candidates, and multiPv then asks for one line per move, at most four.
          if (std::find(limits.searchMoves.begin(), limits.searchMoves.end(), sample.move) == limits.searchMoves.end())
            limits.searchMoves.push_back(sample.move);
          limits.multiPv = static_cast<std::int32_t>(limits.searchMoves.size());
          limits.moveTimeMs = std::max<std::int64_t>(2, msUntil(slotEnd));
          const SearchResult narrow = searchPosition(sample.position, limits, keys, silent, nullptr);
          narrowOk = narrow.depth >= 1;
          // With one legal move the narrow search is a single-line search.
          narrowLines = resultLines(narrow);
        }
      }
      // Returning here leaves the sample at the front of the queue for a later call, and no
      // half-finished score reaches the ratings.
      if (stopFlag.load(std::memory_order_acquire) || !narrowOk) return;
      score = scoreSample(sample.position, sample.move, narrowLines);
      if (!score) return;
    }

    std::lock_guard<std::mutex> lock(gPerformanceMutex);
    const int mover = sample.position.sideToMove;
    if (std::isfinite(score->inaccuracy) && score->inaccuracy >= 0 && score->inaccuracy <= 100)
      gPerformanceSides[mover].update(score->inaccuracy, score->played);
    ++gSampleCounts[mover];
    gSamplePlies[mover] = static_cast<std::int32_t>(sample.ply + 1);
    // This drops the sample copied above only if the queue was not refilled meanwhile, so the
    // tracker must not be fed while this loop runs.
    gPendingSamples.pop_front();
    gAnalysedPlies = sample.ply + 1;
    ++gPerformanceRevision;
  }
}

// During a scope with its own table gSilentTable holds the user's storage, so a call then would
// give that away.
void releaseSilentTable() { gSilentTable.release(); }

// wasFull_ is declared ahead of settings_, so it records the strength before fullStrength()
// changes it.
FullStrengthScope::FullStrengthScope() : wasFull_(engineAtFullStrength()) {
  settings_.fullStrength().threads(1);
  if (!wasFull_) {
    if (gSilentTable.entryCount() == 0)
      gSilentTable.resizeEntries(kSilentTableEntries);
    else
      gSilentTable.clear();
    // Without storage of its own (no memory) the search shares the user's table.
    ownTable_ = gSilentTable.entryCount() != 0;
    if (ownTable_) swapTableStorage(gTranspositionTable, gSilentTable);
  }
}

// The settings come back after this, as settings_ ends.
FullStrengthScope::~FullStrengthScope() {
  if (ownTable_) swapTableStorage(gTranspositionTable, gSilentTable);
}

// A fixed move time of 500 ms gives 50; a clock of 60000 ms gives 600, capped to 100; a clock of
// 700 ms gives 7, which is under the minimum and becomes 0. With neither, the budget is 100.
std::int64_t analysisBudgetMs(const SearchLimits& limits, int sideToMove) {
  const std::int64_t clock = sideToMove == White ? limits.wtime : limits.btime;
  std::int64_t t = 100;
  if (limits.moveTimeMs >= 1)
    t = limits.moveTimeMs / 10;
  else if (clock >= 0)
    t = clock / 100;
  if (t < 8) return 0;
  return std::min<std::int64_t>(t, 100);
}

void runPerformanceAnalysis(const SearchLimits& limits, int sideToMove, bool ponder) {
  if (!gAdaptiveEnabled && !gLivePerformanceEnabled) return;
  const std::int64_t budget = analysisBudgetMs(limits, sideToMove);
  if (budget <= 0) return;
  analysePendingSamples(std::chrono::steady_clock::now() + std::chrono::milliseconds(budget), ponder);
}

int runPerformancePrepare(SearchLimits limits) {
  limits.multiPv = 3;
  limits.depth = 12;
  limits.openingChoice = false;
  SearchResult result;
  {
    FullStrengthScope fullStrength;
    NullBuffer nullBuffer;
    std::ostream silent(&nullBuffer);
    result = searchPosition(gCurrentPosition, limits, gGameKeyHistory, silent, nullptr);
    // Stored before the scope ends, because the tracker refuses results while the strength is
    // limited.
    storeSearchResultForPerformance(gCurrentPosition, result);
  }
  return result.depth;
}

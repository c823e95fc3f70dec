#include "core/perft.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <ostream>

#include "core/movegen.h"
#include "core/thread.h"

namespace {

// Copy-make for every move, legality by the attack test on the copy. With a
// stop flag the count gives up (returning a part) soon after it is set; it
// is looked at three plies above the leaves, where it costs nothing.
std::uint64_t countLeaves(const Position& pos, int depth, const std::atomic<bool>* stop) {
  if (depth >= 3 && stop != nullptr && stop->load(std::memory_order_relaxed)) return 0;
  MoveList list;
  pos.generateMoves(list);
  const KingSafetyTest legal(pos);
  std::uint64_t nodes = 0;
  if (depth == 1) {
    for (int i = 0; i < list.count; ++i) {
      Position after;
      copyAndApply(after, pos, list.moves[i]);
      nodes += legal.safeAfter(after, list.moves[i]);
    }
    return nodes;
  }
  for (int i = 0; i < list.count; ++i) {
    Position after;
    copyAndApply(after, pos, list.moves[i]);
    if (legal.safeAfter(after, list.moves[i])) nodes += countLeaves(after, depth - 1, stop);
  }
  return nodes;
}

// Below this depth a root split costs more than it saves.
constexpr int kParallelPerftMinDepth = 4;

// The legal root moves of pos in generation order, each with its count at
// depth - 1 (1 at depth 1). From kParallelPerftMinDepth on, the root moves
// are shared out among `threads` threads; every count is still
// made move by move on copies, and the order of the results is the
// generation order whatever thread counted them.
struct RootCounts {
  Move moves[kMaxMoves];
  std::uint64_t counts[kMaxMoves];
  int count = 0;
};

void countRootMoves(const Position& pos, int depth, RootCounts& root, const std::atomic<bool>* stop, int threads,
                    const ThreadsWatch& watch) {
  MoveList list;
  pos.generateMoves(list);
  const KingSafetyTest legal(pos);
  for (int i = 0; i < list.count; ++i) {
    Position after;
    copyAndApply(after, pos, list.moves[i]);
    if (legal.safeAfter(after, list.moves[i])) root.moves[root.count++] = list.moves[i];
  }
  const int n = root.count;
  if (depth == 1) {
    for (int i = 0; i < n; ++i) root.counts[i] = 1;
    return;
  }
  std::atomic<int> next{0};
  const auto work = [&](int) {
    for (int i = next.fetch_add(1, std::memory_order_relaxed); i < n;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      Position after;
      copyAndApply(after, pos, root.moves[i]);
      root.counts[i] = countLeaves(after, depth - 1, stop);
    }
  };
  const int count = depth >= kParallelPerftMinDepth ? std::min(std::max(threads, 1), n) : 1;
  // The moves are shared out through `next`, so a thread that could not be
  // started costs only speed.
  runOnThreads(count, work, watch);
}

std::optional<std::uint64_t> divide(const Position& pos, int depth, std::ostream& out, const std::atomic<bool>* stop,
                                    int threads, const ThreadsWatch& watch) {
  if (depth < 1) return 1;
  RootCounts root;
  countRootMoves(pos, depth, root, stop, threads, watch);
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) return std::nullopt;
  std::uint64_t total = 0;
  for (int i = 0; i < root.count; ++i) {
    out << moveToUci(root.moves[i]) << ": " << root.counts[i] << '\n';
    total += root.counts[i];
  }
  out << "\nTotal: " << total << '\n';
  return total;
}

}  // namespace

std::uint64_t Position::perft(int depth, int threads) const {
  if (depth <= 0) return 1;
  if (depth < kParallelPerftMinDepth) return countLeaves(*this, depth, nullptr);
  RootCounts root;
  countRootMoves(*this, depth, root, nullptr, threads, {});
  std::uint64_t total = 0;
  for (int i = 0; i < root.count; ++i) total += root.counts[i];
  return total;
}

std::uint64_t Position::perftDivide(int depth, std::ostream& out, int threads) const {
  return *divide(*this, depth, out, nullptr, threads, {});
}

std::optional<std::uint64_t> perftDivideUnlessStopped(const Position& pos, int depth, std::ostream& out,
                                                      const std::atomic<bool>& stop, int threads,
                                                      const ThreadsWatch& watch) {
  return divide(pos, depth, out, &stop, threads, watch);
}

#include "core/perft.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <ostream>
#include <vector>

#include "core/movegen.h"
#include "core/search.h"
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

constexpr const char* kFrameLine = "\n +---+---+---+---+---+---+---+---+\n";

void writeSquare(std::ostream& out, int sq) {
  out << static_cast<char>('a' + squareFile(sq)) << static_cast<char>('1' + squareRank(sq));
}

// Below this depth a root split costs more than it saves.
constexpr int kParallelPerftMinDepth = 4;

// The legal root moves of pos in generation order, each with its count at
// depth - 1 (1 at depth 1). From kParallelPerftMinDepth on, the root moves
// are shared out among the configured search threads; every count is still
// made move by move on copies, and the order of the results is the
// generation order whatever thread counted them.
struct RootCounts {
  Move moves[kMaxMoves];
  std::uint64_t counts[kMaxMoves];
  int count = 0;
};

void countRootMoves(const Position& pos, int depth, RootCounts& root, const std::atomic<bool>* stop) {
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
  const auto work = [&] {
    for (int i = next.fetch_add(1, std::memory_order_relaxed); i < n; i = next.fetch_add(1, std::memory_order_relaxed)) {
      Position after;
      copyAndApply(after, pos, root.moves[i]);
      root.counts[i] = countLeaves(after, depth - 1, stop);
    }
  };
  const int threads = depth >= kParallelPerftMinDepth ? std::min(effectiveThreadCount(), n) : 1;
  std::vector<EngineThread> helpers;
  try {
    helpers.reserve(static_cast<std::size_t>(std::max(threads - 1, 0)));
    for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
  } catch (const std::exception&) {
    // Count with the threads started so far.
  }
  work();
  for (EngineThread& t : helpers) t.join();
}

std::optional<std::uint64_t> divide(const Position& pos, int depth, std::ostream& out,
                                    const std::atomic<bool>* stop) {
  if (depth < 1) return 1;
  RootCounts root;
  countRootMoves(pos, depth, root, stop);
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

std::uint64_t Position::perft(int depth) const {
  if (depth <= 0) return 1;
  if (depth < kParallelPerftMinDepth) return countLeaves(*this, depth, nullptr);
  RootCounts root;
  countRootMoves(*this, depth, root, nullptr);
  std::uint64_t total = 0;
  for (int i = 0; i < root.count; ++i) total += root.counts[i];
  return total;
}

std::uint64_t Position::perftDivide(int depth, std::ostream& out) const { return *divide(*this, depth, out, nullptr); }

std::optional<std::uint64_t> perftDivideUnlessStopped(const Position& pos, int depth, std::ostream& out,
                                                      const std::atomic<bool>& stop) {
  return divide(pos, depth, out, &stop);
}

void Position::print(std::ostream& out) const {
  out << kFrameLine;
  for (int rank = 7; rank >= 0; --rank) {
    out << ' ' << static_cast<char>('1' + rank) << " |";
    for (int file = 0; file < 8; ++file) {
      const Piece p = board[makeSquare(file, rank)];
      char c = ' ';
      if (p >= 0 && p < NoPiece) {
        c = "pnbrqk"[pieceType(p)];
        if (pieceColor(p) == White) c = static_cast<char>(c - 'a' + 'A');
      }
      out << ' ' << c << " |";
    }
    out << kFrameLine;
  }
  out << "    a   b   c   d   e   f   g   h\n\n";
  out << "Fen: " << fen() << '\n';
  const auto flags = out.flags();
  out << "Key: " << std::hex << std::nouppercase << key << '\n';
  out.flags(flags);
  out << "Checkers:";
  const int king = kingSquare(sideToMove);
  Bitboard checkers = king == kNoSquare ? 0 : attackersOf(*this, king, sideToMove ^ 1);
  if (!checkers) out << " -";
  while (checkers) {
    out << ' ';
    writeSquare(out, popLsb(checkers));
  }
  out << '\n';
}

bool Position::isConsistent(std::string* error) const {
  const auto fail = [error](const char* message) {
    if (error) *error = message;
    return false;
  };
  const Bitboard coloured = byColour[White] | byColour[Black];
  for (const Bitboard b : byType)
    if (b & coloured & ~occupied) return fail("bitboard/occupancy mismatch");
  if (byColour[White] & byColour[Black]) return fail("overlapping colours");
  if (occupied != coloured) return fail("colour bitboards do not cover occupancy");
  for (int sq = 0; sq < 64; ++sq) {
    const Piece p = board[sq];
    if (p == NoPiece) continue;
    if (p < 0 || p > NoPiece || !(byColour[pieceColor(p)] & squareBB(sq)) || !(byType[pieceType(p)] & squareBB(sq)))
      return fail("board[] disagrees with bitboards");
  }
  if (popcount(pieces(White, King)) != 1 || popcount(pieces(Black, King)) != 1)
    return fail("exactly one king per side required");
  if (byType[Pawn] & coloured & (kRank1BB | kRank8BB)) return fail("pawn on first or last rank");
  if (epSquare != kNoSquare) {
    const int us = sideToMove == Black ? Black : White;
    if (epSquare < 0 || epSquare > 63 || !(gPawnAttacks[us ^ 1][epSquare] & pieces(us, Pawn)))
      return fail("en passant square without capturer");
  }
  if (key != computeKey()) return fail("incremental Zobrist key out of sync");
  return true;
}

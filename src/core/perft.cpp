#include "core/perft.h"

#include <ostream>

#include "core/movegen.h"

namespace {

// Copy-make for every move, legality by the attack test on the copy.
std::uint64_t countLeaves(const Position& pos, int depth) {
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
    if (legal.safeAfter(after, list.moves[i])) nodes += countLeaves(after, depth - 1);
  }
  return nodes;
}

constexpr const char* kFrameLine = "\n +---+---+---+---+---+---+---+---+\n";

void writeSquare(std::ostream& out, int sq) {
  out << static_cast<char>('a' + squareFile(sq)) << static_cast<char>('1' + squareRank(sq));
}

}  // namespace

std::uint64_t Position::perft(int depth) const {
  if (depth <= 0) return 1;
  return countLeaves(*this, depth);
}

std::uint64_t Position::perftDivide(int depth, std::ostream& out) const {
  if (depth < 1) return 1;
  MoveList list;
  generateMoves(list);
  std::uint64_t total = 0;
  for (int i = 0; i < list.count; ++i) {
    Position after;
    copyAndApply(after, *this, list.moves[i]);
    if (!moverKingSafe(after, sideToMove)) continue;
    const std::uint64_t count = depth == 1 ? 1 : after.perft(depth - 1);
    out << moveToUci(list.moves[i]) << ": " << count << '\n';
    total += count;
  }
  out << "\nTotal: " << total << '\n';
  return total;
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

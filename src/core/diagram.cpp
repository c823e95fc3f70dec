// The board diagram of the "d" command: the board, its FEN, key and checkers.
#include <ostream>

#include "core/attacks.h"
#include "core/board.h"
#include "core/movegen.h"

namespace {

constexpr const char* kFrameLine = "\n +---+---+---+---+---+---+---+---+\n";

void writeSquare(std::ostream& out, int sq) {
  out << static_cast<char>('a' + squareFile(sq)) << static_cast<char>('1' + squareRank(sq));
}

}  // namespace

void Position::print(std::ostream& out) const {
  out << kFrameLine;
  // Ranks run downwards so that the eighth is printed first and the first rank ends up next to the
  // file letters.
  for (int rank = 7; rank >= 0; --rank) {
    out << ' ' << static_cast<char>('1' + rank) << " |";
    for (int file = 0; file < 8; ++file) {
      const Piece p = board[makeSquare(file, rank)];
      char c = ' ';
      // Any value outside the piece range prints as a blank, so a damaged board can still be
      // drawn.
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
  // std::hex stays set on a stream, so the caller's flags are saved here and put back after the
  // key.
  const auto flags = out.flags();
  out << "Key: " << std::hex << std::nouppercase << key << '\n';
  out.flags(flags);
  out << "Checkers:";
  const int king = kingSquare(sideToMove);
  // Without a king there is no square to test, and the list prints as "-".
  Bitboard checkers = king == kNoSquare ? 0 : attackersOf(*this, king, sideToMove ^ 1);
  if (!checkers) out << " -";
  while (checkers) {
    out << ' ';
    writeSquare(out, popLsb(checkers));
  }
  out << '\n';
}

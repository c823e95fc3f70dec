// The structural consistency check of a position: bitboards, board array,
// kings, pawns, en passant square and key agree.
#include <string>

#include "core/attacks.h"
#include "core/board.h"

// Stops at the first failed test. error may be null; when it is given, it is written only on
// failure.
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
    // The range test comes first, so pieceColor and pieceType never see a negative value and the
    // short-circuit keeps a bad index out of byColour and byType.
    if (p < 0 || p > NoPiece || !(byColour[pieceColor(p)] & squareBB(sq)) || !(byType[pieceType(p)] & squareBB(sq)))
      return fail("board[] disagrees with bitboards");
  }
  if (popcount(pieces(White, King)) != 1 || popcount(pieces(Black, King)) != 1)
    return fail("exactly one king per side required");
  if (byType[Pawn] & coloured & (kRank1BB | kRank8BB)) return fail("pawn on first or last rank");
  if (epSquare != kNoSquare) {
    const int us = sideToMove == Black ? Black : White;
    // Looks backwards from the target square: with White to move and e6 as target, a black pawn on
    // e6 would attack d5 and f5, so a white pawn must stand on one of them.
    if (epSquare < 0 || epSquare > 63 || !(gPawnAttacks[us ^ 1][epSquare] & pieces(us, Pawn)))
      return fail("en passant square without capturer");
  }
  if (key != computeKey()) return fail("incremental Zobrist key out of sync");
  return true;
}

// An inconsistent result is excused when the move took a king or when the position was already
// inconsistent beforehand.
bool keptConsistent(const Position& before, Move move, const Position& after) {
  if (after.isConsistent()) return true;
  const Piece taken = before.board[moveTo(move)];
  return (taken != NoPiece && pieceType(taken) == King) || !before.isConsistent();
}

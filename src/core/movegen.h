// The hot rules in inline form: attack test, make-move and the legality
// test after a move. Position's member functions wrap these; perft and other
// hot loops may call them directly so they inline across modules.
#pragma once

#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/attacks.h"
#include "core/board.h"

constexpr Bitboard kRank3BB = kRank1BB << 16;
constexpr Bitboard kRank6BB = kRank1BB << 40;

static_assert(std::is_trivially_copyable_v<Position> && sizeof(Position) % 8 == 0);

// Copy-make copies a position for every move tried. A plain assignment of
// this size becomes "rep movsq" on x86-64, whose start-up cost dominates;
// explicit 16-byte chunks compile to vector moves on every target.
inline void copyPosition(Position& dst, const Position& src) {
  struct Chunk {
    std::uint64_t lo, hi;
  };
  constexpr std::size_t kChunks = sizeof(Position) / sizeof(Chunk);
  auto* d = reinterpret_cast<unsigned char*>(&dst);
  const auto* s = reinterpret_cast<const unsigned char*>(&src);
#pragma GCC unroll 32
  for (std::size_t i = 0; i < kChunks; ++i) {
    Chunk c;
    std::memcpy(&c, s + i * sizeof(Chunk), sizeof(Chunk));
    std::memcpy(d + i * sizeof(Chunk), &c, sizeof(Chunk));
  }
  if constexpr (sizeof(Position) % sizeof(Chunk) != 0) {
    std::uint64_t tail;
    std::memcpy(&tail, s + kChunks * sizeof(Chunk), sizeof(tail));
    std::memcpy(d + kChunks * sizeof(Chunk), &tail, sizeof(tail));
  }
}

// Pieces of colour byColour that attack the square on the current occupancy.
inline Bitboard attackersOf(const Position& pos, int square, int byColour) {
  const Bitboard them = pos.byColour[byColour];
  const Bitboard diagonal = (pos.byType[Bishop] | pos.byType[Queen]) & them;
  const Bitboard straight = (pos.byType[Rook] | pos.byType[Queen]) & them;
  return (gPawnAttacks[byColour ^ 1][square] & pos.byType[Pawn] & them) |
         (gKnightAttacks[square] & pos.byType[Knight] & them) | (gKingAttacks[square] & pos.byType[King] & them) |
         (straight ? rookAttacks(square, pos.occupied) & straight : 0) |
         (diagonal ? bishopAttacks(square, pos.occupied) & diagonal : 0);
}

inline bool squareAttacked(const Position& pos, int square, int byColour) {
  const Bitboard them = pos.byColour[byColour];
  if (gPawnAttacks[byColour ^ 1][square] & pos.byType[Pawn] & them) return true;
  if (gKnightAttacks[square] & pos.byType[Knight] & them) return true;
  if (gKingAttacks[square] & pos.byType[King] & them) return true;
  const Bitboard straight = (pos.byType[Rook] | pos.byType[Queen]) & them;
  if (straight && (rookAttacks(square, pos.occupied) & straight)) return true;
  const Bitboard diagonal = (pos.byType[Bishop] | pos.byType[Queen]) & them;
  return diagonal && (bishopAttacks(square, pos.occupied) & diagonal);
}

// Legal when the side that just moved (mover) still has a king and it is
// not attacked.
inline bool moverKingSafe(const Position& after, int mover) {
  const Bitboard kings = after.byType[King] & after.byColour[mover];
  return kings && !squareAttacked(after, lsb(kings), mover ^ 1);
}

// The legality test after each move of one position, with what the moves
// share looked up once: the mover's king square, the empty-board lines
// through it, whether it is in check and which own pieces are pinned to it.
// safeAfter gives exactly moverKingSafe(after, mover): a move of another
// piece leaves the king where it was, and only enemy sliders on its lines
// can reach it. Out of check, such a move of a piece that is not the only
// blocker between the king and an enemy slider opens no line to it (en
// passant, which also empties a second square, aside).
struct KingSafetyTest {
  int mover;
  int king;  // lowest own king, kNoSquare when there is none
  Bitboard rookLines = 0;
  Bitboard bishopLines = 0;
  Bitboard pinned = 0;
  bool inCheck = false;

  explicit KingSafetyTest(const Position& pos) : KingSafetyTest(pos, kingAttackedIn(pos)) {}
  // For a caller that has already tested the mover's king: checked is
  // whether it is attacked (or there is none).
  KingSafetyTest(const Position& pos, bool checked) : mover(pos.sideToMove) {
    const Bitboard kings = pos.pieces(mover, King);
    king = kings ? lsb(kings) : kNoSquare;
    if (king == kNoSquare) return;
    rookLines = rookAttacks(king, 0);
    bishopLines = bishopAttacks(king, 0);
    inCheck = checked;
    const Bitboard enemy = pos.byColour[mover ^ 1];
    Bitboard snipers = (((pos.byType[Rook] | pos.byType[Queen]) & rookLines) |
                        ((pos.byType[Bishop] | pos.byType[Queen]) & bishopLines)) &
                       enemy;
    while (snipers) {
      const Bitboard between = gBetweenBB[king][popLsb(snipers)] & pos.occupied;
      if (between && !(between & (between - 1))) pinned |= between & pos.byColour[mover];
    }
  }

  static bool kingAttackedIn(const Position& pos) {
    const Bitboard kings = pos.pieces(pos.sideToMove, King);
    return kings && squareAttacked(pos, lsb(kings), pos.sideToMove ^ 1);
  }

  bool safeAfter(const Position& after, Move move) const {
    if (king == kNoSquare) return false;  // no move creates a king
    if (moveFrom(move) == king) return moverKingSafe(after, mover);
    if (!inCheck && !(pinned & squareBB(moveFrom(move))) && moveType(move) != EnPassant) return true;
    const Bitboard enemy = after.byColour[mover ^ 1];
    if (((gPawnAttacks[mover][king] & after.byType[Pawn]) | (gKnightAttacks[king] & after.byType[Knight]) |
         (gKingAttacks[king] & after.byType[King])) &
        enemy)
      return false;
    const Bitboard straight = (after.byType[Rook] | after.byType[Queen]) & enemy & rookLines;
    if (straight && (rookAttacks(king, after.occupied) & straight)) return false;
    const Bitboard diagonal = (after.byType[Bishop] | after.byType[Queen]) & enemy & bishopLines;
    return !(diagonal && (bishopAttacks(king, after.occupied) & diagonal));
  }
};

namespace movegen_detail {

inline int typeOf(Piece p) { return p >= 6 ? p - 6 : p; }

inline void removePiece(Position& pos, int sq, std::uint64_t& key) {
  const Piece p = pos.board[sq];
  const Bitboard b = squareBB(sq);
  pos.byType[typeOf(p)] ^= b;
  pos.byColour[p >= 6] ^= b;
  pos.occupied ^= b;
  pos.board[sq] = NoPiece;
  key ^= gZobristPsq[p][sq];
}

inline void putPiece(Position& pos, int sq, Piece p, std::uint64_t& key) {
  const Bitboard b = squareBB(sq);
  pos.byType[typeOf(p)] |= b;
  pos.byColour[p >= 6] |= b;
  pos.occupied |= b;
  pos.board[sq] = static_cast<std::int8_t>(p);
  key ^= gZobristPsq[p][sq];
}

inline void movePiece(Position& pos, int from, int to, std::uint64_t& key) {
  const Piece p = pos.board[from];
  const Bitboard b = squareBB(from) | squareBB(to);
  pos.byType[typeOf(p)] ^= b;
  pos.byColour[p >= 6] ^= b;
  pos.occupied ^= b;
  pos.board[from] = NoPiece;
  pos.board[to] = static_cast<std::int8_t>(p);
  key ^= gZobristPsq[p][from] ^ gZobristPsq[p][to];
}

inline std::int32_t saturatingIncrement(std::int32_t v) { return v < INT32_MAX ? v + 1 : v; }

}  // namespace movegen_detail

// An ordinary move (no castling, en passant or promotion): dst becomes src
// with the move made. Every field of src is read before dst's copy of it is
// written, so dst may be src itself. Apart from that case only dst is
// written: after a copy no load waits for the copy's stores.
[[gnu::always_inline]] inline void makeOrdinaryMove(Position& dst, const Position& src, Move move) {
  using namespace movegen_detail;
  const int us = src.sideToMove;
  const int them = us ^ 1;
  const int from = moveFrom(move);
  const int to = moveTo(move);
  const Piece piece = src.board[from];
  const Piece captured = src.board[to];
  const int type = typeOf(piece);
  const Bitboard fromBB = squareBB(from);
  const Bitboard toBB = squareBB(to);

  std::uint64_t key = src.key ^ gZobristCastling[src.castlingRights & 15] ^ gZobristPsq[piece][from] ^
                      gZobristPsq[piece][to] ^ gZobristSide;
  if (src.epSquare != kNoSquare) key ^= gZobristEpFile[src.epSquare & 7];

  Bitboard moverTypeBB = src.byType[type] ^ fromBB ^ toBB;
  dst.byColour[us] = src.byColour[us] ^ fromBB ^ toBB;
  if (captured != NoPiece) {
    const int capturedType = typeOf(captured);
    key ^= gZobristPsq[captured][to];
    dst.byColour[them] = src.byColour[them] ^ toBB;
    dst.occupied = src.occupied ^ fromBB;
    if (capturedType == type)
      moverTypeBB ^= toBB;
    else
      dst.byType[capturedType] = src.byType[capturedType] ^ toBB;
    dst.halfmoveClock = 0;
  } else {
    dst.occupied = src.occupied ^ fromBB ^ toBB;
    dst.halfmoveClock = type == Pawn ? 0 : saturatingIncrement(src.halfmoveClock);
  }
  dst.byType[type] = moverTypeBB;
  dst.board[from] = NoPiece;
  dst.board[to] = static_cast<std::int8_t>(piece);

  const std::uint32_t rights =
      src.castlingRights & static_cast<std::uint32_t>(gCastlingRightsMask[from] & gCastlingRightsMask[to]);
  dst.castlingRights = rights;
  key ^= gZobristCastling[rights & 15];
  dst.epSquare = kNoSquare;
  // A double push captures nothing, so the enemy pawns read here are the
  // same whether or not dst is src.
  if (type == Pawn && (from ^ to) == 16) {
    const int passed = (from + to) >> 1;
    if (gPawnAttacks[us][passed] & src.byType[Pawn] & src.byColour[them]) {
      dst.epSquare = passed;
      key ^= gZobristEpFile[passed & 7];
    }
  }
  if (us == Black) dst.fullmoveNumber = saturatingIncrement(src.fullmoveNumber);
  dst.sideToMove = them;
  dst.key = key;
}

// Makes a pseudo-legal move in place, keeping the key incremental.
[[gnu::always_inline]] inline void applyMoveInPlace(Position& pos, Move move) {
  using namespace movegen_detail;
  if (moveType(move) == Normal) {
    makeOrdinaryMove(pos, pos, move);
    return;
  }
  const int us = pos.sideToMove;
  const int from = moveFrom(move);
  const int to = moveTo(move);
  std::uint64_t key = pos.key;
  if (pos.epSquare != kNoSquare) key ^= gZobristEpFile[pos.epSquare & 7];
  key ^= gZobristCastling[pos.castlingRights & 15];

  if (moveType(move) == Castling) {
    const bool kingSide = to == 6 || to == 62;
    const int rookFrom = kingSide ? to + 1 : to - 2;
    const int rookTo = kingSide ? to - 1 : to + 1;
    movePiece(pos, from, to, key);
    movePiece(pos, rookFrom, rookTo, key);
    pos.halfmoveClock = saturatingIncrement(pos.halfmoveClock);
  } else if (moveType(move) == EnPassant) {
    removePiece(pos, us == White ? to - 8 : to + 8, key);
    movePiece(pos, from, to, key);
    pos.halfmoveClock = 0;
  } else {
    if (pos.board[to] != NoPiece) removePiece(pos, to, key);
    removePiece(pos, from, key);
    putPiece(pos, to, makePiece(us, movePromotion(move)), key);
    pos.halfmoveClock = 0;
  }

  // None of these moves is a double push, so no en-passant square arises.
  pos.castlingRights &= static_cast<std::uint32_t>(gCastlingRightsMask[from] & gCastlingRightsMask[to]);
  pos.epSquare = kNoSquare;
  key ^= gZobristSide ^ gZobristCastling[pos.castlingRights & 15];
  if (us == Black) pos.fullmoveNumber = saturatingIncrement(pos.fullmoveNumber);
  pos.sideToMove = us ^ 1;
  pos.key = key;
}

// Copy-make in one step: dst becomes src with the move made.
[[gnu::always_inline]] inline void copyAndApply(Position& dst, const Position& src, Move move) {
  copyPosition(dst, src);
  if (moveType(move) == Normal)
    makeOrdinaryMove(dst, src, move);
  else
    applyMoveInPlace(dst, move);
  assert(keptConsistent(src, move, dst));
}

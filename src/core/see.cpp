#include "core/see.h"

#include <algorithm>

#include "core/attacks.h"
#include "core/board.h"

namespace {

constexpr int kKingValue = 20000;
constexpr int kNoBest = 30000;
constexpr int kMaxGain = 64;

std::int32_t gPieceValues[King] = {};

struct Exchange {
  const Position& pos;
  int target;
  Bitboard leapers;  // pawns, knights and kings of both sides that hit target
  int value[6];

  // Pieces of colour c in occ, not on target, that attack sq through occ.
  Bitboard attackersOf(int sq, int c, Bitboard occ, Bitboard leaperSet) const {
    const Bitboard diag = pos.byType[Bishop] | pos.byType[Queen];
    const Bitboard straight = pos.byType[Rook] | pos.byType[Queen];
    const Bitboard hits = (bishopAttacks(sq, occ) & diag) | (rookAttacks(sq, occ) & straight) | leaperSet;
    return hits & pos.byColour[c] & occ & ~squareBB(target);
  }

  Bitboard leapersOf(int sq) const {
    return (gPawnAttacks[Black][sq] & pos.pieces(White, Pawn)) | (gPawnAttacks[White][sq] & pos.pieces(Black, Pawn)) |
           (gKnightAttacks[sq] & pos.byType[Knight]) | (gKingAttacks[sq] & pos.byType[King]);
  }

  // Would side's king be attacked by the other side once the piece on
  // `removed` leaves occ and the target is occupied?
  bool exposesKing(int side, int removed, Bitboard occ) const {
    const Bitboard king = pos.pieces(side, King);
    if (king == 0) return false;
    const int ksq = lsb(king);
    const Bitboard after = (occ & ~squareBB(removed)) | squareBB(target);
    return attackersOf(ksq, side ^ 1, after, leapersOf(ksq)) != 0;
  }

  // Is the target attacked by the other side once side's king on kingSq
  // leaves occ and the target is occupied?
  bool targetGuarded(int side, int kingSq, Bitboard occ) const {
    const Bitboard after = (occ & ~squareBB(kingSq)) | squareBB(target);
    return attackersOf(target, side ^ 1, after, leapers) != 0;
  }
};

bool onRank(int sq, int rank) { return squareRank(sq) == rank; }

}  // namespace

void setSeePieceValue(int type, std::int32_t value) {
  if (type >= Pawn && type <= Queen) gPieceValues[type] = value;
}

bool seeGe(const Position& pos, Move move, int threshold) {
  const int type = moveType(move);
  if (type == Castling) return threshold <= 0;

  const int from = moveFrom(move);
  const int to = moveTo(move);
  const int mover = pos.sideToMove;

  Exchange ex{pos, to, 0, {}};
  for (int p = Pawn; p <= Queen; ++p) ex.value[p] = gPieceValues[p];
  ex.value[King] = kKingValue;

  const Piece victim = pos.board[to];
  const int victimValue = victim == NoPiece ? 0 : ex.value[pieceType(victim)];
  const Piece moving = pos.board[from];

  int attackerValue;
  int gain;
  if (type == Promotion) {
    attackerValue = ex.value[movePromotion(move)];
    gain = victimValue + attackerValue - ex.value[Pawn];
  } else if (type == EnPassant) {
    attackerValue = ex.value[Pawn];
    gain = ex.value[Pawn];
  } else {
    attackerValue = moving == NoPiece ? 0 : ex.value[pieceType(moving)];
    gain = victimValue;
  }

  if (gain < threshold) return false;
  // Losing the attacker still keeps the threshold - unless a recapturing
  // pawn would promote on this square.
  const int opponentPromotionRank = mover == White ? 0 : 7;
  if (!onRank(to, opponentPromotionRank) && gain - attackerValue >= threshold) return true;

  Bitboard occ = pos.occupied & ~squareBB(from) & ~squareBB(to);
  if (type == EnPassant) occ &= ~squareBB(mover == White ? to - 8 : to + 8);
  ex.leapers = ex.leapersOf(to);

  int gains[kMaxGain];
  gains[0] = gain;
  int d = 0;
  int last = mover;
  int onTarget = attackerValue;

  while (d < kMaxGain - 1) {
    const int side = last ^ 1;
    const Bitboard attackers = ex.attackersOf(to, side, occ, ex.leapers);
    if (attackers == 0) break;

    // Least valuable recapturer that is not pinned to its king.
    int best = kNoBest;
    int bestType = -1;
    int bestSq = kNoSquare;
    for (int p = Pawn; p <= Queen; ++p) {
      if (ex.value[p] >= best) continue;
      for (Bitboard b = attackers & pos.byType[p]; b != 0;) {
        const int sq = popLsb(b);
        if (ex.exposesKing(side, sq, occ)) continue;
        best = ex.value[p];
        bestType = p;
        bestSq = sq;
        break;
      }
    }

    if (bestType < 0) {
      const Bitboard king = attackers & pos.byType[King];
      if (king == 0 || ex.targetGuarded(side, lsb(king), occ)) break;
      gains[d + 1] = onTarget - gains[d];
      ++d;
      break;  // nothing may take a king
    }

    const int promotionRank = side == White ? 7 : 0;
    if (bestType == Pawn && onRank(to, promotionRank)) {
      gains[d + 1] = onTarget + ex.value[Queen] - ex.value[Pawn] - gains[d];
      onTarget = ex.value[Queen];
    } else {
      gains[d + 1] = onTarget - gains[d];
      onTarget = best;
    }
    occ &= ~squareBB(bestSq);
    last = side;
    ++d;
  }

  for (int n = d; n >= 1; --n) gains[n - 1] = std::min(gains[n - 1], -gains[n]);
  return gains[0] >= threshold;
}

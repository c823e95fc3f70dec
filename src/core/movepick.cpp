/*
 * Gives each pseudo-legal move an integer key that decides its place in the search order, and
 * adjusts the tables behind those keys after a cut-off. A context gathers the node's killers,
 * counter move and enemy pawn attacks once, then a move falls through a chain of tests down to its
 * history sum. Scoring and updates read pieces off the board, so pos must be the position before
 * the move is played.
 */
#include "core/movepick.h"

#include <algorithm>
#include <cstdlib>

#include "core/attacks.h"
#include "core/board.h"
#include "core/searchtypes.h"
#include "core/see.h"
#include "core/threadstate.h"
#include "core/weights.h"

namespace {

std::int32_t orderValue(int type) { return type == King ? kKingOrderValue : gEvalWeights.materialMg[type]; }

// The type of a piece code that is known to hold a piece (not NoPiece).
inline int typeOfPiece(Piece p) { return p >= 6 ? p - 6 : p; }

// An en passant target square is empty, so the victim is named outright. For other moves the
// target must hold a piece.
int capturedType(const Position& pos, Move move) {
  return moveType(move) == EnPassant ? Pawn : typeOfPiece(pos.board[moveTo(move)]);
}

}  // namespace

// The pull towards zero grows with the entry. A bonus of 1024 takes 0 to 1024, then 1024 to 1984
// (1024 + 1024 - 64), and leaves 16384 where it is; a malus of 1024 takes 16384 down to 14336.
void applyHistoryBonus(std::int16_t& entry, int bonus) {
  const int h = entry;
  entry = static_cast<std::int16_t>(h + bonus - std::abs(bonus) * h / kHistoryGravity);
}

void updatePv(int ply, Move move) {
  SearchStackEntry& here = tSearch.stack[ply];
  const SearchStackEntry& next = tSearch.stack[ply + 1];
  // One slot is kept for the move itself. The next ply must still hold this move's line, so call
  // this before a sibling is searched.
  const int tail = std::min<int>(next.pvLength, kMaxPvMoves - 1);
  here.pv[0] = move;
  for (int i = 0; i < tail; ++i) here.pv[i + 1] = next.pv[i];
  here.pvLength = tail + 1;
}

OrderingContext::OrderingContext(const Position& position, Move tableMove, int ply)
    : pos(position), ttMove(tableMove), previous(previousMove(ply)) {
  const int side = pos.sideToMove;
  killer1 = tSearch.stack[ply].killer1;
  killer2 = tSearch.stack[ply].killer2;
  counterMove = previous != 0 ? tSearch.counterMoves[side][moveFrom(previous)][moveTo(previous)] : Move{0};
  enemyPawnAttacks = pawnAttacksOf(side ^ 1, pos.pieces(side ^ 1, Pawn));
}

namespace {

// Kept out of line: the exchange test it may call would otherwise make every
// quiet move pay for saving the registers it needs.
[[gnu::noinline]] std::int32_t captureKey(const Position& pos, Move move) {
  const int side = pos.sideToMove;
  const int to = moveTo(move);
  const int mover = typeOfPiece(pos.board[moveFrom(move)]);
  const int captured = capturedType(pos, move);
  const std::int32_t victimValue = orderValue(captured);
  const std::int32_t moverValue = orderValue(mover);
  std::int32_t key =
      kKeyCapture + 16 * victimValue - moverValue + tSearch.captureHistory[side][mover][to][captured] / 8;
  // Taking at least the mover's value off a square where no recapturing
  // pawn promotes holds 0 at once, as the exchange test itself would find.
  const int opponentPromotionRank = side == White ? 0 : 7;
  const bool surelyEven =
      moveType(move) == Normal && victimValue >= moverValue && squareRank(to) != opponentPromotionRank;
  // The penalty exceeds kKeyCapture by 0x100000, so with ordinary material values a losing
  // capture's key is negative. Quiescence relies on that sign: it takes a key of 0 or more as an
  // exchange that holds.
  if (!surelyEven && !seeGe(pos, move, 0)) key -= kKeyLosingCapture;
  return key;
}

[[gnu::always_inline]] inline bool quietThreatOf(const Position& pos, Bitboard enemyPawnAttacks, Move move) {
  const int us = pos.sideToMove;
  const int them = us ^ 1;
  const int from = moveFrom(move);
  const int to = moveTo(move);
  const int type = typeOfPiece(pos.board[from]);
  if (type != Pawn) {
    if (moveType(move) == Castling) return true;
    if (type == King) return false;
    // Both squares are judged by the pawn attacks before the move, so moving between two attacked
    // squares does not count.
    return (enemyPawnAttacks & squareBB(from)) != 0 && (enemyPawnAttacks & squareBB(to)) == 0;
  }
  const Bitboard targets = pos.byColour[them] & ~pos.byType[Pawn] & ~pos.byType[King];
  if (gPawnAttacks[us][to] & targets) return true;
  const int seventh = us == White ? 6 : 1;
  if (squareRank(to) != seventh) return false;
  const int file = squareFile(to);
  const int promotionRank = us == White ? 7 : 0;
  const Bitboard enemyPawns = pos.pieces(them, Pawn);
  for (int f = std::max(file - 1, 0); f <= std::min(file + 1, 7); ++f) {
    if (enemyPawns & squareBB(makeSquare(f, promotionRank))) return false;
  }
  return true;
}

// The order of the tests matters: a capturing promotion gets the promotion key without an exchange
// test, and a killer that happens to capture in this position is scored as a capture.
[[gnu::always_inline]] inline std::int32_t keyOf(const OrderingContext& c, Move move) {
  if (move == c.ttMove) return kKeyTtMove;
  if (moveType(move) == Promotion) return kKeyPromotion + orderValue(movePromotion(move));
  if (isCapture(c.pos, move)) return captureKey(c.pos, move);
  if (move == c.killer1) return kKeyKiller1;
  if (move == c.killer2) return kKeyKiller2;
  if (c.previous != 0 && move == c.counterMove) return kKeyCounterMove;
  std::int32_t key = tSearch.quietHistory[c.pos.sideToMove][moveFrom(move)][moveTo(move)];
  // With entries within +-16384 the sum stays within +-24576. The threat bonus of 65536 therefore
  // lifts even the worst threat (40960) above other history-scored moves, while the best one
  // (90112) stays below the counter move's 524288.
  if (c.previous != 0) key += tSearch.continuationHistory[continuationIndex(c.previous, move)] / 2;
  if (quietThreatOf(c.pos, c.enemyPawnAttacks, move)) key += kKeyQuietThreat;
  return key;
}

}  // namespace

std::int32_t OrderingContext::score(Move move) const { return keyOf(*this, move); }

bool OrderingContext::quietThreat(Move move) const { return quietThreatOf(pos, enemyPawnAttacks, move); }

// keys[i] belongs to list.moves[i]; pickNextMove later swaps both arrays together to keep that
// pairing.
void OrderingContext::scoreAll(const MoveList& list, std::int32_t* keys) const {
  for (int i = 0; i < list.count; ++i) keys[i] = keyOf(*this, list.moves[i]);
}

std::int32_t scoreMove(const Position& pos, Move move, Move ttMove, int ply) {
  return OrderingContext(pos, ttMove, ply).score(move);
}

bool isQuietThreat(const Position& pos, Move move) { return OrderingContext(pos, 0, 0).quietThreat(move); }

void updateQuietHistory(const Position& pos, Move move, int depth, int ply) {
  if (isCapture(pos, move) || moveType(move) == Promotion) return;
  // Depth 5 gives 25; from depth 32 on the cap of 1024 holds.
  const int bonus = std::min(depth * depth, kMaxHistoryBonus);
  const int side = pos.sideToMove;
  applyHistoryBonus(tSearch.quietHistory[side][moveFrom(move)][moveTo(move)], bonus);
  const Move previous = previousMove(ply);
  if (previous == 0) return;
  applyHistoryBonus(tSearch.continuationHistory[continuationIndex(previous, move)], bonus);
  // Replaces the earlier reply. OrderingContext looks it up by the same side and previous-move
  // squares.
  tSearch.counterMoves[side][moveFrom(previous)][moveTo(previous)] = move;
}

void penalizeQuietMove(const Position& pos, Move move, int bonus, int ply) {
  applyHistoryBonus(tSearch.quietHistory[pos.sideToMove][moveFrom(move)][moveTo(move)], -bonus);
  const Move previous = previousMove(ply);
  if (previous != 0) applyHistoryBonus(tSearch.continuationHistory[continuationIndex(previous, move)], -bonus);
}

void updateCaptureHistory(const Position& pos, Move move, int bonus) {
  const int b = std::clamp(bonus, -kMaxHistoryBonus, kMaxHistoryBonus);
  const int mover = pieceType(pos.board[moveFrom(move)]);
  applyHistoryBonus(tSearch.captureHistory[pos.sideToMove][mover][moveTo(move)][capturedType(pos, move)], b);
}

void updateCutoffHistories(const Position& pos, Move move, int d, int ply, const Move* quiets, int quietCount,
                           const Move* captures, int captureCount) {
  if (moveType(move) == Promotion) return;
  const int bonus = std::min(d * d, kMaxHistoryBonus);
  if (!isCapture(pos, move)) {
    updateQuietHistory(pos, move, d, ply);
    SearchStackEntry& frame = tSearch.stack[ply];
    // Without this test a repeated killer would fill both slots and push out the second one.
    if (frame.killer1 != move) {
      frame.killer2 = frame.killer1;
      frame.killer1 = move;
    }
    for (int i = 0; i < quietCount; ++i) {
      if (quiets[i] != move) penalizeQuietMove(pos, quiets[i], bonus, ply);
    }
    // Captures tried before a quiet cut-off keep their history unchanged.
    return;
  }
  updateCaptureHistory(pos, move, bonus);
  // The cut-off move itself is spared: a full list never recorded it.
  for (int i = 0; i < captureCount; ++i) {
    if (captures[i] != move) updateCaptureHistory(pos, captures[i], -bonus);
  }
}

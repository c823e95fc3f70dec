// Move ordering and the history tables both searches learn from: the
// ordering key of a move, the quiet-threat test, the history updates with
// their gravity rule and the continuation-history index. All tables are the
// calling thread's own.
#pragma once

#include <cstdint>

#include "core/attacks.h"
#include "core/board.h"
#include "core/movegen.h"
#include "core/threadstate.h"
#include "core/types.h"

// Ordering keys, highest first.
constexpr std::int32_t kKeyTtMove = 0x40000000;
constexpr std::int32_t kKeyPromotion = 0x10000000;
constexpr std::int32_t kKeyCapture = 0x1000000;
// Taken off a capture that loses material, ranking it below every quiet move.
constexpr std::int32_t kKeyLosingCapture = 0x1100000;
constexpr std::int32_t kKeyKiller1 = 0x100000;
constexpr std::int32_t kKeyKiller2 = 0xFFFFF;
constexpr std::int32_t kKeyCounterMove = 0x80000;
constexpr std::int32_t kKeyQuietThreat = 0x10000;

// Ordering value of a king; the other pieces use the middlegame material.
constexpr std::int32_t kKingOrderValue = 20000;
// Largest history bonus; entries then stay within +-16384 by gravity.
constexpr std::int32_t kMaxHistoryBonus = 1024;
constexpr std::int32_t kHistoryGravity = 16384;
constexpr int kContinuationEntries = 2048;

// Index of move m following the previous move p in the continuation table.
constexpr int continuationIndex(Move previous, Move move) {
  return static_cast<int>(
      ((static_cast<std::uint32_t>(previous) * 0x9E3779B1u) ^ (static_cast<std::uint32_t>(move) * 0x85EBCA6Bu)) >> 21);
}

// The gravity rule: entry + bonus - trunc(|bonus| * entry / 16384). A malus
// is the same rule with a negative bonus.
void applyHistoryBonus(std::int16_t& entry, int bonus);

// Whether the move takes a piece (en passant included).
inline bool isCapture(const Position& pos, Move move) {
  return pos.board[moveTo(move)] != NoPiece || moveType(move) == EnPassant;
}

// What the ordering keys of one node share, gathered once per node.
struct OrderingContext {
  OrderingContext(const Position& pos, Move ttMove, int ply);

  // The ordering key of a pseudo-legal move.
  std::int32_t score(Move move) const;
  void scoreAll(const MoveList& list, std::int32_t* keys) const;
  // isQuietThreat below.
  bool quietThreat(Move move) const;

  const Position& pos;
  Move ttMove;
  Move previous;  // 0 at the root or after a null move
  Move killer1 = 0;
  Move killer2 = 0;
  Move counterMove = 0;
  Bitboard enemyPawnAttacks = 0;
};

// The ordering key of a pseudo-legal move of pos at this ply.
std::int32_t scoreMove(const Position& pos, Move move, Move ttMove, int ply);

// For a legal move that neither captures nor promotes: castling, a piece
// stepping out of a pawn attack, or a pawn push that attacks a piece or
// reaches the seventh rank unopposed.
bool isQuietThreat(const Position& pos, Move move);

// Rewards a quiet move that caused a cut-off (ignored for captures and
// promotions): quiet history, and with a previous move its continuation
// entry and the counter move.
void updateQuietHistory(const Position& pos, Move move, int depth, int ply);
// The same malus on the quiet and continuation entries of a quiet move that
// failed to cut off.
void penalizeQuietMove(const Position& pos, Move move, int bonus, int ply);

// Applies a bonus (clamped to +-1024) to the capture's history entry.
void updateCaptureHistory(const Position& pos, Move move, int bonus);

// Whether the side's king is attacked (or missing: such a move is illegal).
inline bool kingAttacked(const Position& pos, int side) {
  const Bitboard kings = pos.pieces(side, King);
  return kings == 0 || squareAttacked(pos, lsb(kings), side ^ 1);
}

// Plays the move on child, a copy of pos; false when that leaves the
// mover's king attacked (the move is illegal). The child's table bucket is
// not requested: many moves made are pruned unsearched, and on a large table
// each request costs a page walk. A search requests it once it knows the
// child will be searched.
inline bool playIfLegal(const Position& pos, Move move, Position& child) {
  copyAndApply(child, pos, move);
  return !kingAttacked(child, pos.sideToMove);
}

// The same with the node's shared legality test (KingSafetyTest of pos).
inline bool playIfLegal(const Position& pos, Move move, Position& child, const KingSafetyTest& legal) {
  copyAndApply(child, pos, move);
  return legal.safeAfter(child, move);
}

// This ply's principal variation := move followed by the next ply's, at most
// 15 moves of it.
void updatePv(int ply, Move move);

// The history updates of a cut-off by move at depth d: a quiet move gets its
// history bonus and becomes killer 1, and the quiet moves searched before it
// get the malus; a capture gets its capture-history bonus, and every other
// recorded capture the malus. Promotions learn nothing.
void updateCutoffHistories(const Position& pos, Move move, int d, int ply, const Move* quiets, int quietCount,
                           const Move* captures, int captureCount);

// The move the thread searched from the previous ply, 0 at the root or after
// a null move.
inline Move previousMove(int ply) { return ply >= 1 ? tSearch.stack[ply - 1].currentMove : Move{0}; }

// Key-picking by selection: the index, at or after first, of the highest
// key, the earliest one among equal keys; it is swapped to first.
inline void pickNextMove(Move* moves, std::int32_t* keys, int first, int count) {
  int best = first;
  std::int32_t bestKey = keys[first];
  for (int i = first + 1; i < count; ++i) {
    if (keys[i] > bestKey) {
      bestKey = keys[i];
      best = i;
    }
  }
  if (best != first) {
    const Move move = moves[best];
    moves[best] = moves[first];
    moves[first] = move;
    keys[best] = keys[first];
    keys[first] = bestKey;
  }
}

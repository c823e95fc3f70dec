#include "core/quiescence.h"

#include <algorithm>
#include <cassert>

#include "core/attacks.h"
#include "core/board.h"
#include "core/eval.h"
#include "core/movepick.h"
#include "core/search.h"
#include "core/searchnode.h"
#include "core/see.h"
#include "core/threadstate.h"
#include "core/tt.h"

namespace {

// Own pieces that are the only piece between the enemy king and an own
// slider that moves along that line: moving them may uncover a check.
Bitboard discoveredCheckBlockers(const Position& pos, int us, int enemyKing) {
  const Bitboard own = pos.byColour[us];
  const Bitboard diagonal = (pos.byType[Bishop] | pos.byType[Queen]) & own;
  const Bitboard straight = (pos.byType[Rook] | pos.byType[Queen]) & own;
  Bitboard sliders = (bishopAttacks(enemyKing, 0) & diagonal) | (rookAttacks(enemyKing, 0) & straight);
  Bitboard blockers = 0;
  while (sliders) {
    const Bitboard between = gBetweenBB[enemyKing][popLsb(sliders)] & pos.occupied;
    if (between && (between & (between - 1)) == 0 && (between & own)) blockers |= between;
  }
  return blockers;
}

// Cheap test for a quiet move that may give check; confirmed by givesCheck.
bool mayGiveCheck(const Position& pos, Move move, int enemyKing, Bitboard blockers) {
  if (moveType(move) == Castling) return true;
  const int from = moveFrom(move);
  if (blockers & squareBB(from)) return true;
  const int to = moveTo(move);
  const Bitboard king = squareBB(enemyKing);
  switch (pieceType(pos.board[from])) {
    case Pawn:
      return (gPawnAttacks[pos.sideToMove][to] & king) != 0;
    case Knight:
      return (gKnightAttacks[to] & king) != 0;
    case Bishop:
      return (bishopAttacks(to, pos.occupied) & king) != 0;
    case Rook:
      return (rookAttacks(to, pos.occupied) & king) != 0;
    case Queen:
      return (queenAttacks(to, pos.occupied) & king) != 0;
    default:
      return false;
  }
}

// Noisy moves plus the quiet checks that do not lose material.
void generateNoisyAndChecks(const Position& pos, MoveList& list) {
  MoveList all;
  pos.generateMoves(all, 0);
  const int enemyKing = pos.kingSquare(pos.sideToMove ^ 1);
  const Bitboard blockers = enemyKing == kNoSquare ? 0 : discoveredCheckBlockers(pos, pos.sideToMove, enemyKing);
  for (int i = 0; i < all.count; ++i) {
    const Move move = all.moves[i];
    const bool keep = isCapture(pos, move) || moveType(move) == Promotion ||
                      (enemyKing != kNoSquare && mayGiveCheck(pos, move, enemyKing, blockers) && pos.givesCheck(move) &&
                       seeGe(pos, move, 0));
    if (keep) list.moves[list.count++] = move;
  }
}

}  // namespace

int quiescence(const Position& pos, int alpha, int beta, int ply, int qply) {
  assert(-kScoreInfinite <= alpha && alpha < beta && beta <= kScoreInfinite);
  // Step 1. Node tick, the ply guard and the node budget.
  if (nodeTick(ply)) return 0;
  tSearch.selDepth = std::max(tSearch.selDepth, ply);
  if (qply == 0)
    tSearch.quiescenceNodesLeft = kQuiescenceNodeBudget;
  else if (--tSearch.quiescenceNodesLeft < 0)
    return evaluate(pos).total;
  if (ply >= kMaxPly) return evaluate(pos).total;
  const int alphaAtEntry = alpha;
  const bool pvWindow = beta - alpha > 1;

  // Step 2. Check.
  const int us = pos.sideToMove;
  const bool inCheck = kingAttacked(pos, us);

  // Step 3. Draws.
  if (isRepetition(pos) || pos.halfmoveClock >= 100) {
    if (inCheck) return pos.hasLegalMove() ? 0 : ply - kMateScore;
    return 0;
  }

  // The static evaluation is computed before the probe, while the bucket the
  // parent requested is on its way: on a table larger than the caches the
  // bucket takes longer to come than the evaluation takes. It is wasted only
  // where the entry cuts the node off or brings an evaluation of its own.
  const int freshEval = inCheck ? -kScoreInfinite : evaluate(pos).total;

  // Step 4. Table probe; null-window nodes take a cut-off of any depth.
  TTEntry entry{};
  const bool ttHit = gTranspositionTable.probe(pos.key, entry);
  if (ttHit && !pvWindow && !tSearch.hooks.noPruning) {
    const int score = scoreFromTable(entry.score, ply);
    const TTBound bound = entry.bound();
    if (bound == TTBound::Exact || (bound == TTBound::Lower && score >= beta) ||
        (bound == TTBound::Upper && score <= alpha))
      return score;
  }

  MoveList list;
  int bestScore = -kScoreInfinite;
  int evalToStore = -kScoreInfinite;
  if (inCheck) {
    // Step 5. Every evasion is searched.
    pos.generateMoves(list, 0);
  } else {
    // Step 6. Stalemate before stand pat.
    if (!pos.hasLegalMove()) return 0;

    // Step 7. Stand pat and the move filter.
    const int staticEval = ttHit && entry.staticEval != -kScoreInfinite ? entry.staticEval : freshEval;
    const int standPat = staticEval + evalNoise();
    if (standPat >= beta) {
      if (!tSearch.hooks.noPruning) gTranspositionTable.store(pos.key, 0, standPat, staticEval, 0, TTBound::Lower, ply);
      return standPat;
    }
    alpha = std::max(alpha, standPat);
    bestScore = standPat;
    evalToStore = staticEval;
    if (qply == 0 && (pvWindow || tSearch.hooks.noPruning)) {
      generateNoisyAndChecks(pos, list);
    } else {
      pos.generateMoves(list, kGenNoisyOnly);
    }
  }

  // Step 8. Ordering keys.
  const Move ttMove = ttHit ? entry.move : Move{0};
  std::int32_t keys[kMaxMoves];
  OrderingContext(pos, ttMove, ply).scoreAll(list, keys);

  // Step 9. Search the moves in key order.
  Move bestMove = 0;
  int searched = 0;
  const KingSafetyTest legality(pos, inCheck);
  for (int i = 0; i < list.count; ++i) {
    pickNextMove(list.moves, keys, i, list.count);
    const Move move = list.moves[i];
    Position child;
    if (!playIfLegal(pos, move, child, legality)) continue;
    const bool promotion = moveType(move) == Promotion;
    // A move worth its exchange needs no check test: it is searched anyway.
    if (!promotion && !inCheck) {
      const bool worthIt = (ttMove != 0 && move == ttMove) ? seeGe(pos, move, 0) : keys[i] >= 0;
      if (!worthIt && !kingAttacked(child, us ^ 1)) continue;
    }
    // Searched: its bucket is requested.
    gTranspositionTable.prefetch(child.key);
    tSearch.keyHistory().push_back(child.key);
    const int score = -quiescence(child, -beta, -alpha, ply + 1, qply + 1);
    tSearch.keyHistory().pop_back();
    if (gSearchStopFlag.load(std::memory_order_relaxed)) return 0;
    ++searched;

    // Step 10. New best, principal variation, cut-off.
    if (score > bestScore) {
      bestScore = score;
      bestMove = move;
      if (score > alpha) {
        updatePv(ply, move);
        if (score >= beta) break;
        alpha = score;
      }
    }
  }

  // Step 11. Checkmate.
  if (inCheck && searched == 0) {
    if (!tSearch.hooks.noPruning)
      gTranspositionTable.store(pos.key, 0, ply - kMateScore, -kScoreInfinite, 0, TTBound::Exact, ply);
    return ply - kMateScore;
  }

  // Step 12. Store and return.
  if (!tSearch.hooks.noPruning) {
    const TTBound bound = bestScore >= beta          ? TTBound::Lower
                          : bestScore > alphaAtEntry ? TTBound::Exact
                                                     : TTBound::Upper;
    gTranspositionTable.store(pos.key, bestMove, bestScore, evalToStore, 0, bound, ply);
  }
  return bestScore;
}

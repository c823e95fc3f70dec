/*
 * Scores a position by recursive alpha-beta, where each child gets the negated window and its
 * score is negated on return. A node tries its cheap exits first (stop, draw, mate distance,
 * quiescence, stored result), then pruning of the whole node, then the move loop, and stores what
 * it found. The nodes of a search share the thread's tSearch: a stack frame per ply, the move
 * histories, and a key history on which pushes and pops must pair up. The reduction table has to
 * be filled before the first search.
 */
#include "core/alphabeta.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "core/attacks.h"
#include "core/board.h"
#include "core/eval.h"
#include "core/movepick.h"
#include "core/quiescence.h"
#include "core/search.h"
#include "core/searchnode.h"
#include "core/see.h"
#include "core/threadstate.h"
#include "core/tt.h"

std::int32_t gReductionTable[kReductionRows][kReductionColumns];

// Halves x until it lies in [1, 2) and counts the halvings: 6 becomes 1.5 with k = 2, so the
// result is 2 * 0.6931 + 0.4055 = 1.7918. Zero is outside the domain: the series diverges at z =
// -1.
double integerLog(std::int32_t x) {
  // ln(x) = k ln 2 + ln(m) with m in [1, 2); ln(m) = 2 atanh((m - 1) / (m + 1)).
  auto atanhSeries = [](double z) {
    const double z2 = z * z;
    double term = z;
    double sum = 0.0;
    // z is at most 1/3 here, so term shrinks at least ninefold a turn and the 40 odd powers leave
    // a remainder far below double precision.
    for (int n = 1; n < 80; n += 2) {
      sum += term / n;
      term *= z2;
    }
    return 2.0 * sum;
  };
  const double ln2 = atanhSeries(1.0 / 3.0);
  int k = 0;
  double m = x;
  while (m >= 2.0) {
    m /= 2.0;
    ++k;
  }
  return k * ln2 + atanhSeries((m - 1.0) / (m + 1.0));
}

void initReductionTable() {
  for (int depth = 0; depth < kReductionRows; ++depth) {
    for (int column = 0; column < kReductionColumns; ++column) {
      // A 0 must not reach integerLog. A 1 would give ln 1 = 0, and 0.77 truncates to 0 anyway.
      if (depth < 2 || column < 2) {
        gReductionTable[depth][column] = 0;
        continue;
      }
      // The cast truncates: depth 8 and move 8 give 4.32 / 1.75 + 0.77 = 3.24, so 3 plies.
      gReductionTable[depth][column] = static_cast<std::int32_t>(integerLog(depth) * integerLog(column) / 1.75 + 0.77);
    }
  }
}

// The king is left out of the pieces, since a pawn attacking it is check, which the search tests
// separately.
bool hasPawnThreat(const Position& pos) {
  const int us = pos.sideToMove;
  const Bitboard pieces =
      pos.byColour[us] & (pos.byType[Knight] | pos.byType[Bishop] | pos.byType[Rook] | pos.byType[Queen]);
  return (pawnAttacksOf(us ^ 1, pos.pieces(us ^ 1, Pawn)) & pieces) != 0;
}

// The first two limits count both sides together, the last only the mover. A rook and two pawns
// each qualifies: 2 pieces, 4 pawns, 1 own piece.
bool hasZugzwangRisk(const Position& pos) {
  if (pos.byType[Queen]) return false;
  const Bitboard minorsAndRooks = pos.byType[Knight] | pos.byType[Bishop] | pos.byType[Rook];
  return popcount(minorsAndRooks) <= 3 && popcount(pos.byType[Pawn]) <= 6 &&
         popcount(minorsAndRooks & pos.byColour[pos.sideToMove]) <= 1;
}

// Sets no limit on pawns, unlike hasZugzwangRisk: with 7 pawns and bare kings this is true and
// that is false.
bool isPawnEnding(const Position& pos) {
  return (pos.byType[Knight] | pos.byType[Bishop] | pos.byType[Rook] | pos.byType[Queen]) == 0;
}

namespace {

bool hasNonPawnMaterial(const Position& pos, int side) {
  return (pos.byColour[side] & (pos.byType[Knight] | pos.byType[Bishop] | pos.byType[Rook] | pos.byType[Queen])) != 0;
}

Position nullMovePosition(const Position& pos) {
  Position next = pos;
  // The en passant right lapses with the pass, so its file must leave the key too.
  if (next.epSquare != kNoSquare) {
    next.key ^= gZobristEpFile[squareFile(next.epSquare)];
    next.epSquare = kNoSquare;
  }
  next.sideToMove ^= 1;
  next.key ^= gZobristSide;
  next.halfmoveClock += 1;
  if (pos.sideToMove == Black) next.fullmoveNumber += 1;
  assert(next.isConsistent() || !pos.isConsistent());
  return next;
}

}  // namespace

int alphaBeta(const Position& pos, int depth, int alpha, int beta, int ply, bool cutNode, bool allowNull) {
  assert(-kScoreInfinite <= alpha && alpha < beta && beta <= kScoreInfinite);
  // Step 1. Node tick.
  if (nodeTick(ply)) return 0;
  tSearch.selDepth = std::max(tSearch.selDepth, ply);
  // Being mated nearer the root scores lower, so the defender prefers the longer line.
  const int mated = ply - kMateScore;
  const bool isPV = beta - alpha > 1;
  const int us = pos.sideToMove;

  // Step 2. Draws, mate distance and the ply guard.
  if (ply > 0) {
    // Skipped at the root, which has to produce a move. Checkmate on the hundredth halfmove takes
    // precedence over the draw, hence the legal move test when in check.
    if (pos.halfmoveClock > 99 || isRepetition(pos)) {
      if (kingAttacked(pos, us)) return pos.hasLegalMove() ? 0 : mated;
      return 0;
    }
    // The worst outcome here is mate now, the best is giving mate on the next ply. At ply 6 with
    // alpha already at kMateScore - 5, beta drops to kMateScore - 7 and the window closes.
    alpha = std::max(alpha, ply - kMateScore);
    beta = std::min(beta, kMateScore - 1 - ply);
    if (alpha >= beta) return alpha;
    if (ply >= kMaxPly) return evaluate(pos).total;
  }
  // Taken after the narrowing and before the loop raises alpha; the bound stored at the end is
  // judged against it.
  const int alphaAtEntry = alpha;

  // Step 3. Quiescence at the horizon.
  if (depth < 1) return quiescence(pos, alpha, beta, ply, 0);

  // Step 4. Table probe.
  TTEntry entry{};
  const bool ttHit = gTranspositionTable.probe(pos.key, entry);
  const Move ttMove = ttHit ? entry.move : Move{0};

  // Step 5. Table cut-off.
  if (ttHit && !tSearch.hooks.noPruning && !isPV && entry.depth() >= depth) {
    const int score = scoreFromTable(entry.score, ply);
    const TTBound bound = entry.bound();
    // A one-sided bound cuts only when it settles the window: with alpha 20 and beta 21, a lower
    // bound of 35 returns, one of 10 does not.
    if (bound == TTBound::Exact || (bound == TTBound::Lower && score >= beta) ||
        (bound == TTBound::Upper && score <= alpha))
      return score;
  }

  // Step 6. Check.
  const bool inCheck = kingAttacked(pos, us);

  // Step 7. Static evaluation (not needed in check).
  SearchStackEntry& frame = tSearch.stack[ply];
  int eval = -kScoreInfinite;
  if (inCheck) {
    frame.staticEval = -kScoreInfinite;
  } else {
    // An entry may carry the in-check sentinel instead of an evaluation; it is then computed
    // afresh.
    eval = ttHit && entry.staticEval != -kScoreInfinite ? entry.staticEval : evaluate(pos).total;
    eval += evalNoise();
    frame.staticEval = eval;
  }

  // Step 8. Position flags.
  const bool pawnThreat = hasPawnThreat(pos);
  const bool zugzwangRisk = hasZugzwangRisk(pos);
  const bool pawnEnding = isPawnEnding(pos);

  // Step 9. Node pruning.
  if (!isPV && !tSearch.hooks.noPruning && !zugzwangRisk && !inCheck && std::abs(beta) <= kPruneWindowLimit) {
    // Step 9.1. Reverse futility.
    if (depth <= kReverseFutilityMaxDepth && !pawnThreat && eval - kReverseFutilityMargin * depth >= beta) return eval;

    // Step 9.2. Razoring.
    if (depth <= kRazorMaxDepth && eval + kRazorMargin * depth <= alpha) {
      // At depth 2 the margin is 440. Quiescence has to confirm the fail-low, otherwise the node
      // is searched normally.
      const int q = quiescence(pos, alpha, beta, ply, 0);
      if (q <= alpha) return q;
    }

    // Step 9.3. Null move.
    if (depth >= kNullMoveMinDepth && allowNull && eval >= beta && hasNonPawnMaterial(pos, us)) {
      const Position nullPos = nullMovePosition(pos);
      gTranspositionTable.prefetch(nullPos.key);
      // The barrier is the index the null position's key is about to take, so it is read before
      // the push. Both are restored before the stop test, so an abort leaves them as they were.
      const std::size_t savedBarrier = tSearch.nullBarrier;
      tSearch.nullBarrier = tSearch.keyHistory().size();
      tSearch.keyHistory().push_back(nullPos.key);
      // Depth 8 gives 8 - 2 - 4 = 2. Depth 3 gives -1, which the child turns into quiescence.
      const int nullDepth = depth - depth / kNullMoveDepthDivisor - kNullMoveBaseReduction;
      const int s = -alphaBeta(nullPos, nullDepth, -beta, -beta + 1, ply + 1, !cutNode, false);
      tSearch.keyHistory().pop_back();
      tSearch.nullBarrier = savedBarrier;
      if (gSearchStopFlag.load(std::memory_order_relaxed)) return 0;
      // A mate found after passing a turn is not a proven mate, so only beta is claimed.
      if (s >= beta) return std::abs(s) >= kMateBound ? beta : s;
    }
  }

  // Step 10. Move generation.
  std::vector<std::uint64_t>& keyHistory = tSearch.keyHistory();
  MoveList list;
  pos.generateMoves(list, 0);

  // Step 11. Internal iterative reduction.
  int d = depth;
  // From here on d replaces depth, also in the stored entry: a node asked for at depth 6 is then
  // stored as 5 and cannot cut off a later depth-6 visit.
  if (ttMove == 0 && !tSearch.hooks.noPruning && depth >= kIirMinDepth && !pawnThreat && !inCheck && !zugzwangRisk)
    d = depth - 1;
  const int futilityMargin = kFutilityMarginPerDepth * d + kFutilityMarginBase;
  // At d = 3 the limit is 13 moves at a cut node and 13 / 2 = 6 elsewhere.
  const int lateLimit = cutNode ? d * d + kLateMoveLimitBase : (d * d + kLateMoveLimitBase) / 2;
  const int reductionRow = std::min(d, kReductionRows - 1);
  const Move previous = previousMove(ply);
  // Moves are pruned only at non-PV interior nodes out of check, shallow
  // enough, and never in pawn endings.
  const bool movePruning =
      !tSearch.hooks.noPruning && !isPV && ply != 0 && !pawnEnding && !inCheck && d <= kMovePruneMaxDepth;

  // Step 12. The move loop.
  const OrderingContext ordering(pos, ttMove, ply);
  std::int32_t keys[kMaxMoves];
  ordering.scoreAll(list, keys);

  Move quiets[kMaxMoves];
  int quietCount = 0;
  Move captures[kMaxSearchedCaptures];
  int captureCount = 0;
  // Starts below kPruneBestScoreFloor, so no move is pruned until one has been searched and
  // avoided a mate score against us.
  int bestScore = -kScoreInfinite;
  Move bestMove = 0;
  int legalCount = 0;
  int movesSeen = 0;
  const int them = us ^ 1;

  const KingSafetyTest legality(pos, inCheck);
  for (int i = 0; i < list.count; ++i) {
    pickNextMove(list.moves, keys, i, list.count);
    const Move move = list.moves[i];

    // Step 12.1. Legality.
    Position child;
    if (!playIfLegal(pos, move, child, legality)) continue;

    // Step 12.2. Move flags.
    ++legalCount;
    const bool capture = isCapture(pos, move);
    const bool promotion = moveType(move) == Promotion;
    const bool givesCheck = kingAttacked(child, them);
    const bool quietThreat = !capture && !promotion && ordering.quietThreat(move);

    // Step 12.3. Futility and late-move pruning of quiet moves.
    if (movePruning && !quietThreat && !capture && !promotion && !givesCheck && bestScore >= kPruneBestScoreFloor &&
        frame.staticEval != -kScoreInfinite && (alpha >= frame.staticEval + futilityMargin || movesSeen >= lateLimit)) {
      // The skipped move still counts as legal, so a node with pruned moves is never taken for
      // mate or stalemate.
      ++movesSeen;
      continue;
    }

    // Step 12.4. Exchange pruning.
    if (movePruning && !zugzwangRisk && !promotion && !givesCheck && bestScore >= kPruneBestScoreFloor &&
        movesSeen >= 1 && !seeGe(pos, move, capture ? -kSeeCaptureMargin * d : -kSeeQuietMargin * d * d)) {
      // At d = 4 a capture may lose up to 360 and a quiet move up to 400 before it is skipped.
      ++movesSeen;
      continue;
    }

    // Step 12.5. Count and record the move. The child is now sure to be
    // searched: its bucket is requested.
    gTranspositionTable.prefetch(child.key);
    // Zero-based index among the legal moves, pruned ones included, so pruning does not lower
    // later reductions.
    const int seen = movesSeen++;
    frame.currentMove = move;
    if (!capture && !promotion) {
      quiets[quietCount++] = move;
    } else if (capture && !promotion && captureCount < kMaxSearchedCaptures) {
      captures[captureCount++] = move;
    }

    // Step 12.6. Key history.
    keyHistory.push_back(child.key);

    // Step 12.7. Check extension.
    int newDepth = d - 1;
    // An extended child keeps depth d while ply grows, so the ply limit ends a run of checks. At d
    // = 3 it allows plies 0 to 5.
    if (givesCheck && ply < 2 * d && seeGe(pos, move, 0)) newDepth += 1;

    int score;
    if (seen == 0) {
      // Step 12.8. First move: full window.
      score = -alphaBeta(child, newDepth, -beta, -alpha, ply + 1, false, true);
    } else {
      // Step 12.9. Late-move reduction, zero-window search, re-searches.
      int r = 0;
      if (!tSearch.hooks.noPruning && !promotion && seen >= kLmrMinMoveIndex && !inCheck && !capture &&
          d >= kLmrMinDepth && !pawnEnding && !givesCheck) {
        int h = tSearch.quietHistory[us][moveFrom(move)][moveTo(move)];
        if (previous != 0) h += tSearch.continuationHistory[continuationIndex(previous, move)] / 2;
        const int adjust = h > kLmrHistoryThreshold ? -1 : h < -kLmrHistoryThreshold ? 1 : 0;
        r = gReductionTable[reductionRow][std::min(seen + 1, kReductionColumns - 1)] + (cutNode ? 1 : 0) -
            (isPV ? 1 : 0) - (quietThreat ? 1 : 0) + adjust;
        // The cap leaves at least one ply, so a reduction alone never drops a move into
        // quiescence; the floor keeps r from becoming an extension.
        r = std::max(std::min(r, newDepth - 1), 0);
      }
      score = -alphaBeta(child, newDepth - r, -alpha - 1, -alpha, ply + 1, true, true);
      if (r > 0 && score > alpha) score = -alphaBeta(child, newDepth, -alpha - 1, -alpha, ply + 1, !cutNode, true);
      // Reached only in PV nodes: with beta = alpha + 1 no integer lies strictly between them.
      if (alpha < score && score < beta) score = -alphaBeta(child, newDepth, -beta, -alpha, ply + 1, false, true);
    }

    // Step 12.10. Undo the bookkeeping.
    keyHistory.pop_back();
    frame.currentMove = 0;
    // Leaves before the score is used or anything is stored, as an aborted child's 0 means
    // nothing.
    if (gSearchStopFlag.load(std::memory_order_relaxed)) return 0;

    // Step 12.11. New best, principal variation and cut-off.
    if (score > bestScore) {
      if (score > alpha) {
        updatePv(ply, move);
        if (score >= beta) {
          // The cutting move is already in its own list when passed on, unless it is a promotion
          // or the capture list was full.
          updateCutoffHistories(pos, move, d, ply, quiets, quietCount, captures, captureCount);
          bestScore = score;
          bestMove = move;
          break;
        }
        alpha = score;
      }
      // Rises even when alpha does not, so a node that fails low still returns and stores its best
      // score and move.
      bestScore = score;
      bestMove = move;
    }
  }

  // Step 13. Mate or stalemate, else store and return.
  if (legalCount == 0) return inCheck ? mated : 0;
  const TTBound bound = bestScore >= beta ? TTBound::Lower : bestScore > alphaAtEntry ? TTBound::Exact : TTBound::Upper;
  gTranspositionTable.store(pos.key, bestMove, bestScore, frame.staticEval, d, bound, ply);
  return bestScore;
}

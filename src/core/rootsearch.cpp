#include "core/rootsearch.h"

#include <algorithm>
#include <ostream>
#include <random>

#include "core/alphabeta.h"
#include "core/board.h"
#include "core/eval.h"
#include "core/movepick.h"
#include "core/output.h"
#include "core/search.h"
#include "core/threadstate.h"
#include "core/timeman.h"
#include "core/tt.h"

namespace {

bool stopRequested() { return gSearchStopFlag.load(std::memory_order_relaxed); }
bool stoppedFromOutside() { return gSearchStopRequest.load(std::memory_order_relaxed); }

// The root move and the child's principal variation, at most 16 moves.
std::vector<Move> lineFromChild(Move move) {
  std::vector<Move> line{move};
  const SearchStackEntry& child = tSearch.stack[1];
  const int tail = std::min<int>(child.pvLength, kMaxPvMoves - 1);
  line.insert(line.end(), child.pv, child.pv + tail);
  return line;
}

// Moves the entry at index `from` to `to` (to <= from), shifting the ones
// between one place back.
template <typename T>
void moveToFront(std::vector<T>& items, std::size_t from, std::size_t to) {
  std::rotate(items.begin() + static_cast<std::ptrdiff_t>(to), items.begin() + static_cast<std::ptrdiff_t>(from),
              items.begin() + static_cast<std::ptrdiff_t>(from) + 1);
}

// Searches one root move: the child's key is on the key history and the
// move is the root's current move while it runs.
template <typename Search>
int searchRootMove(const Position& root, Move move, Search search) {
  Position child = root;
  child.applyMove(move);
  tSearch.keyHistory().push_back(child.key);
  tSearch.stack[0].currentMove = move;
  const int score = search(child);
  tSearch.keyHistory().pop_back();
  tSearch.stack[0].currentMove = 0;
  return score;
}

std::uint64_t nodesPerSecond(std::uint64_t nodes, std::int64_t ms) {
  return ms >= 1 ? nodes * 1000 / static_cast<std::uint64_t>(ms) : nodes * 1000;
}

struct RootState {
  const Position& pos;
  std::ostream& out;
  std::vector<Move> moves;
  std::vector<std::int32_t> scores;
  Move bestMove = 0;
  std::int32_t bestScore = -kScoreInfinite;
  std::int32_t rootEval = 0;
  bool fullWindow = false;
  bool hasSearchMoves = false;
  DepthStopRules rules;
  // The root moves and scores as the last completed depth left them; a depth
  // cut short overwrites `scores` only in part.
  std::vector<Move> completedMoves;
  std::vector<std::int32_t> completedScores;
  // The best root move searched in the first depth so far, with its exact
  // score and line; played when the first depth is cut short.
  PvLine firstDepthBest{0, -kScoreInfinite, {}};
};

// A root move's exact score in the first depth.
void noteFirstDepthScore(RootState& root, int depth, Move move, int score, const std::vector<Move>& line) {
  if (depth == 1 && score > root.firstDepthBest.score) root.firstDepthBest = PvLine{move, score, line};
}

// The info line of a single-line search as it stands now.
InfoLine singleLineInfo(int depth, int score, const std::vector<Move>& pv) {
  InfoLine info;
  info.depth = depth;
  info.selDepth = tSearch.selDepth;
  info.score = score;
  info.nodes = gNodeCount.load(std::memory_order_relaxed);
  info.timeMs = elapsedMs();
  info.nps = nodesPerSecond(info.nodes, info.timeMs);
  info.hashfull = gTranspositionTable.hashfull();
  info.pv = &pv;
  return info;
}

// The main thread's first depth was cut short, but a helper completed one:
// the deepest such depth becomes the result, and the main thread reports it
// as its own.
bool playHelperDepth(RootState& root, SearchResult& result) {
  const HelperDepth helper = gSearchControl.helperDepth();
  if (helper.depth == 0) return false;
  root.bestMove = helper.line.move;
  root.bestScore = helper.line.score;
  result.pv = helper.line.pv;
  result.score = helper.line.score;
  result.depth = helper.depth;
  result.selDepth = helper.selDepth;
  flushNodeBatch();
  InfoLine info = singleLineInfo(helper.depth, helper.line.score, result.pv);
  info.selDepth = helper.selDepth;
  writeSearchLines(root.out, formatInfoLine(info) + "\n");
  return true;
}

// The best root move searched to its end in the first depth, else the first
// root move, becomes the move to play. True when one was searched.
bool playFirstDepthBest(RootState& root, SearchResult& result) {
  const PvLine& best = root.firstDepthBest;
  const bool searched = best.move != 0;
  root.bestMove = searched ? best.move : root.moves[0];
  result.pv = searched ? best.pv : std::vector<Move>{root.moves[0]};
  return searched;
}

CompletedDepth completedDepth(const RootState& root, int depth, int margin) {
  CompletedDepth done;
  done.depth = depth;
  done.bestMove = root.bestMove;
  done.bestScore = root.bestScore;
  done.margin = margin;
  done.rootMoveCount = root.moves.size();
  done.hasSearchMoves = root.hasSearchMoves;
  return done;
}

// ---- Where a helper's path parts from the main thread's. A helper is
// handed one line (helperThreadMain) and searches it in silence: it offers
// each completed depth to the main thread instead of printing it, plays its
// own best move when its first depth is cut short, and ends with its
// deepening, also in an infinite search. Its stop rules are the limits
// alone (stopAfterDepth). ----

// A depth completed: the main thread prints its lines, a helper offers its
// line. Which depths end the first depth's grace (the wait of the hard limit
// and of a stop from outside for a searched move) is decided here alone: in
// a search of one line any thread's, since a helper's line is as good a move
// as the main thread's; in a search of several lines (MultiPV) only the main
// thread's, since the lines are what was asked for and a helper's one line
// is only their fallback.
template <typename InfoText>
void reportCompletedDepth(const RootState& root, const SearchResult& result, int depth, InfoText infoText) {
  if (tSearch.isHelperThread) {
    gSearchControl.offerHelperDepth({depth, tSearch.selDepth, {root.bestMove, root.bestScore, result.pv}});
    if (gSearchControl.shape.multiLine) return;
  } else {
    writeSearchLines(root.out, infoText());
  }
  noteCompletedDepth();
}

// The first depth was cut short (a stop, the node or the time limit). The
// main thread plays a helper's completed depth when there is one, else the
// best root move searched so far, else the first root move, and reports it:
// as a lower bound at depth 1, or at depth 0 with the root's evaluation when
// no root move was searched to its end. A helper plays its own silently.
void playCutShortFirstDepth(RootState& root, SearchResult& result) {
  if (tSearch.isHelperThread) {
    playFirstDepthBest(root, result);
    return;
  }
  if (playHelperDepth(root, result)) return;
  const bool searched = playFirstDepthBest(root, result);
  flushNodeBatch();
  InfoLine info = singleLineInfo(searched ? 1 : 0, searched ? root.firstDepthBest.score : root.rootEval, result.pv);
  info.lowerBound = searched;
  writeSearchLines(root.out, formatInfoLine(info) + "\n");
}

// An infinite search ends only on "stop": the main thread waits for it.
void awaitStopWhenInfinite() {
  if (!tSearch.isHelperThread && gInfiniteMode) waitForSearchStop();
}

// Single-line deepening with aspiration windows; a stop inside a depth leaves
// the result as the last completed depth made it.
void deepenSingleLine(RootState& root, SearchResult& result, int maxDepth) {
  int previousScore = 0;
  for (int depth = 1; depth <= maxDepth; ++depth) {
    int delta = tSearch.hooks.aspirationDelta;
    int alpha = -kScoreInfinite;
    int beta = kScoreInfinite;
    if (depth >= kAspirationMinDepth && !root.fullWindow) {
      alpha = std::max(previousScore - delta, -kScoreInfinite);
      beta = std::min(previousScore + delta, kScoreInfinite);
    }
    std::vector<Move> line;
    for (;;) {
      std::fill(root.scores.begin(), root.scores.end(), -kScoreInfinite);
      int attemptBest = -kScoreInfinite;
      Move attemptMove = root.moves[0];
      line.clear();
      int a = alpha;
      for (std::size_t i = 0; i < root.moves.size(); ++i) {
        const Move move = root.moves[i];
        const int e = searchRootMove(root.pos, move, [&](const Position& child) {
          if (root.fullWindow) return -alphaBeta(child, depth - 1, -kScoreInfinite, kScoreInfinite, 1, false, true);
          if (i == 0) return -alphaBeta(child, depth - 1, -beta, -a, 1, false, true);
          int s = -alphaBeta(child, depth - 1, -a - 1, -a, 1, true, true);
          if (a < s && s < beta) s = -alphaBeta(child, depth - 1, -beta, -a, 1, false, true);
          return s;
        });
        if (stopRequested()) break;
        root.scores[i] = e;
        if (e > attemptBest) {
          attemptBest = e;
          attemptMove = move;
          line = lineFromChild(move);
          noteFirstDepthScore(root, depth, move, e, line);
        }
        a = std::max(a, e);
        if (!root.fullWindow && a >= beta) break;
      }
      if (stopRequested()) return;
      if (alpha > -kScoreInfinite && attemptBest <= alpha) {
        ++tSearch.aspirationResearches;
        alpha = std::max(attemptBest - delta, -kScoreInfinite);
        delta = std::min(2 * delta, kAspirationMaxDelta);
        continue;
      }
      if (beta < kScoreInfinite && attemptBest >= beta) {
        ++tSearch.aspirationResearches;
        beta = std::min(attemptBest + delta, kScoreInfinite);
        delta = std::min(2 * delta, kAspirationMaxDelta);
        const auto at = std::find(root.moves.begin(), root.moves.end(), attemptMove) - root.moves.begin();
        moveToFront(root.moves, static_cast<std::size_t>(at), 0);
        moveToFront(root.scores, static_cast<std::size_t>(at), 0);
        continue;
      }
      root.bestScore = attemptBest;
      root.bestMove = attemptMove;
      result.pv = line;
      gTranspositionTable.store(root.pos.key, root.bestMove, root.bestScore, root.rootEval, depth, TTBound::Exact, 0);
      previousScore = root.bestScore;
      break;
    }

    // Highest score first; a stable sort keeps the search deterministic.
    std::vector<std::size_t> order(root.moves.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return root.scores[x] > root.scores[y]; });
    std::vector<Move> sortedMoves;
    std::vector<std::int32_t> sortedScores;
    for (const std::size_t i : order) {
      sortedMoves.push_back(root.moves[i]);
      sortedScores.push_back(root.scores[i]);
    }
    root.moves.swap(sortedMoves);
    root.scores.swap(sortedScores);

    result.score = root.bestScore;
    result.depth = depth;
    result.bestMove = root.bestMove;
    result.selDepth = tSearch.selDepth;
    flushNodeBatch();

    reportCompletedDepth(root, result, depth,
                         [&] { return formatInfoLine(singleLineInfo(depth, root.bestScore, result.pv)) + "\n"; });
    root.completedMoves = root.moves;
    root.completedScores = root.scores;

    int otherBest = -kScoreInfinite;
    for (std::size_t i = 0; i < root.moves.size(); ++i) {
      if (root.moves[i] != root.bestMove) otherBest = std::max(otherBest, root.scores[i]);
    }
    if (stopAfterDepth(root.rules, completedDepth(root, depth, root.bestScore - otherBest), root.out)) return;
  }
}

// MultiPV deepening: one full-window search per line, the later moves of a
// slot first with a null window against the slot's best.
void deepenMultiPv(RootState& root, SearchResult& result, int maxDepth, int multiPv) {
  for (int depth = 1; depth <= maxDepth; ++depth) {
    std::vector<PvLine> lines;
    const std::size_t slots = std::min(root.moves.size(), static_cast<std::size_t>(multiPv));
    for (std::size_t slot = 0; slot < slots; ++slot) {
      int best = -kScoreInfinite;
      std::size_t bestIndex = slot;
      PvLine slotLine;
      for (std::size_t j = slot; j < root.moves.size(); ++j) {
        const Move move = root.moves[j];
        const int e = searchRootMove(root.pos, move, [&](const Position& child) {
          if (j == slot) return -alphaBeta(child, depth - 1, -kScoreInfinite, kScoreInfinite, 1, false, true);
          int s = -alphaBeta(child, depth - 1, -best - 1, -best, 1, true, true);
          if (s > best) s = -alphaBeta(child, depth - 1, -kScoreInfinite, -best, 1, false, true);
          return s;
        });
        if (stopRequested()) return;
        if (e > best) {
          slotLine.move = move;
          slotLine.score = e;
          slotLine.pv = lineFromChild(move);
          bestIndex = j;
          best = e;
          noteFirstDepthScore(root, depth, move, e, slotLine.pv);
        }
      }
      moveToFront(root.moves, bestIndex, slot);
      lines.push_back(std::move(slotLine));
    }
    std::stable_sort(lines.begin(), lines.end(), [](const PvLine& x, const PvLine& y) { return x.score > y.score; });

    result.previousLines = std::move(result.lines);
    result.lines = lines;
    result.bestMove = lines[0].move;
    result.score = lines[0].score;
    result.pv = lines[0].pv;
    result.depth = depth;
    result.selDepth = tSearch.selDepth;
    root.bestMove = lines[0].move;
    root.bestScore = lines[0].score;
    gTranspositionTable.store(root.pos.key, root.bestMove, root.bestScore, root.rootEval, depth, TTBound::Exact, 0);
    flushNodeBatch();

    reportCompletedDepth(root, result, depth, [&] {
      const std::uint64_t nodes = gNodeCount.load(std::memory_order_relaxed);
      const std::int64_t ms = elapsedMs();
      std::string text;
      for (std::size_t l = 0; l < lines.size(); ++l) {
        InfoLine info;
        info.depth = depth;
        info.selDepth = tSearch.selDepth;
        info.multiPv = static_cast<std::int32_t>(l + 1);
        info.score = lines[l].score;
        info.nodes = nodes;
        info.timeMs = ms;
        info.pv = &lines[l].pv;
        text += formatInfoLine(info);
        text += '\n';
      }
      return text;
    });
    root.completedMoves = root.moves;

    const int margin = lines.size() >= 2 ? lines[0].score - lines[1].score : kScoreInfinite;
    if (stopAfterDepth(root.rules, completedDepth(root, depth, margin), root.out)) return;
  }
}

// Under a handicap: a blunder drawn from all root moves, or a move drawn
// among those within the move noise of the best.
Move finalChoice(const RootState& root, const SearchResult& result, bool multiPvMode) {
  const StrengthLimits limits = gStrengthLimits;
  const std::vector<Move>& moves = root.completedMoves;
  std::mt19937& rng = tSearch.rng();
  if (limits.blunderPct >= 1) {
    std::uniform_int_distribution<int> percent(1, 100);
    if (percent(rng) <= limits.blunderPct) {
      std::uniform_int_distribution<std::size_t> pick(0, moves.size() - 1);
      return moves[pick(rng)];
    }
  }
  if (limits.moveNoise >= 1) {
    // After a MultiPV search the lines of the last depth supply the scores.
    std::vector<std::int32_t> scores = root.completedScores;
    if (multiPvMode) {
      scores.assign(moves.size(), -kScoreInfinite);
      for (const PvLine& line : result.lines) {
        const auto at = std::find(moves.begin(), moves.end(), line.move);
        if (at != moves.end()) scores[static_cast<std::size_t>(at - moves.begin())] = line.score;
      }
    }
    std::vector<Move> candidates;
    for (std::size_t i = 0; i < moves.size(); ++i) {
      if (scores[i] >= root.bestScore - limits.moveNoise) candidates.push_back(moves[i]);
    }
    if (candidates.size() >= 2) {
      std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
      return candidates[pick(rng)];
    }
  }
  return root.bestMove;
}

}  // namespace

std::vector<Move> legalRootMoves(const Position& pos, const std::vector<Move>* searchMoves) {
  MoveList list;
  pos.generateMoves(list, 0);
  std::vector<Move> moves;
  for (int i = 0; i < list.count; ++i) {
    const Move move = list.moves[i];
    Position child;
    if (!playIfLegal(pos, move, child)) continue;
    if (searchMoves && std::find(searchMoves->begin(), searchMoves->end(), move) == searchMoves->end()) continue;
    moves.push_back(move);
  }
  return moves;
}

std::string formatInfoLine(const InfoLine& info) {
  std::string text;
  auto field = [&text](const char* name, const std::string& value) {
    text += name;
    text += value;
  };
  field("info depth ", std::to_string(info.depth));
  field(" seldepth ", std::to_string(info.selDepth));
  if (info.multiPv > 0) field(" multipv ", std::to_string(info.multiPv));
  field(" score cp ", std::to_string(info.score));
  if (info.lowerBound) text += " lowerbound";
  field(" nodes ", std::to_string(info.nodes));
  if (info.multiPv == 0) {
    field(" nps ", std::to_string(info.nps));
    field(" hashfull ", std::to_string(info.hashfull));
  }
  field(" time ", std::to_string(info.timeMs));
  text += " pv";
  if (info.pv) {
    for (const Move move : *info.pv) field(" ", moveToUci(move));
  }
  return text;
}

void iterativeDeepening(SearchResult& result, const Position& pos, const std::vector<std::uint64_t>& gameKeys,
                        std::int32_t maxDepth, std::ostream& out, std::int32_t multiPv,
                        const std::vector<Move>* searchMoves) {
  // Set-up (the driver has cleared the thread's per-search state): key
  // history, root moves, scores and flags.
  std::vector<std::uint64_t>& keys = tSearch.keyHistory();
  keys = gameKeys;
  if (keys.empty() || keys.back() != pos.key) keys.push_back(pos.key);
  tSearch.rootIndex = keys.size() - 1;

  RootState root{pos, out, legalRootMoves(pos, searchMoves), {}, 0, -kScoreInfinite, 0, false, false, {}, {}, {}};
  if (root.moves.empty()) return;
  root.hasSearchMoves = searchMoves != nullptr;
  root.scores.assign(root.moves.size(), -kScoreInfinite);
  root.bestMove = root.moves[0];
  root.rootEval = evaluate(pos).total;
  tSearch.stack[0].staticEval = root.rootEval;
  root.fullWindow = gStrengthLimits.moveNoise >= 1 || tSearch.hooks.fullWindowRoot;

  const bool multiPvMode = multiPv >= 2;
  if (maxDepth >= 1) {
    if (multiPvMode) {
      deepenMultiPv(root, result, maxDepth, multiPv);
    } else {
      deepenSingleLine(root, result, maxDepth);
    }
    if (result.depth == 0) playCutShortFirstDepth(root, result);
  }

  awaitStopWhenInfinite();

  // Final choice and completion. The handicap still chooses when the search's
  // own node or time limit ended it; only a stop from outside plays the
  // searched move as it stands, and so does a helper's depth.
  Move best = root.bestMove;
  if (!stoppedFromOutside() && !root.completedMoves.empty() && root.moves.size() > 1)
    best = finalChoice(root, result, multiPvMode);
  if (result.pv.empty() || result.pv[0] != best) result.pv = {best};
  flushNodeBatch();
  result.bestMove = best;
  result.nodes = gNodeCount.load(std::memory_order_relaxed);
  result.timeMs = elapsedMs();
  result.stopped = stopRequested() || stoppedFromOutside();
}

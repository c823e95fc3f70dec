/*
 * Chooses one candidate move by trying a fixed chain of rules, where the first that applies
 * returns. decideAdaptiveMove first rates the player's last reply, then goes through opening, full
 * strength, running periods, tactic, hold, adjustment, help and balance. Decider ranks the
 * candidates by normalised score and offers the search for a target score; its decide records the
 * choice in the caller's state, which the next call reads. Engine scores and player scores are
 * negatives of each other throughout. The same AdaptiveState must therefore be passed for each
 * decision of a game.
 */
#include "play/adaptive.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/board.h"
#include "core/searchtypes.h"

namespace {

constexpr int kAdaptivePieceValue[5] = {100, 300, 300, 500, 900};

constexpr std::int32_t kOpeningPlies = 8;
// The rule fires at -300 and lower, that is, once the engine leads by 300 or more.
constexpr std::int32_t kFullStrengthLead = -299;  // player's score below this
constexpr std::int32_t kBalancedWindow = 50;
constexpr int kTacticPlies = 6;
constexpr int kTacticGain = -250;
constexpr std::int32_t kTacticPeriod = 4;
constexpr std::int32_t kHoldTarget = 200;
constexpr std::int32_t kGracePeriod = 8;
constexpr int kSafeLoss = 100;

// Game plies and counters come from outside (the probe reads them as text),
// so the state arithmetic saturates instead of overflowing.
std::int32_t addSaturating(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

int pieceCount(const Position& pos, int colour, int type) { return std::popcount(pos.pieces(colour, type)); }

// One decision in progress: the candidates in the order of their scores.
class Decider {
 public:
  // Needs at least one line, since the best is taken from the front of the order. Lines with equal
  // scores keep the caller's order.
  Decider(const Position& pos, const std::vector<PvLine>& lines, AdaptiveState& state, double rVariety, double rPick)
      : pos_(pos), lines_(lines), state_(state), rVariety_(rVariety), rPick_(rPick), order_(lines.size()) {
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return norm(a) > norm(b); });
    best_ = order_.front();
    bestScore_ = norm(best_);
  }

  std::int32_t norm(std::size_t i) const { return adaptiveNormScore(lines_[i].score); }
  std::size_t best() const { return best_; }
  std::int32_t bestScore() const { return bestScore_; }
  const std::vector<std::size_t>& order() const { return order_; }
  int lossAlong(std::size_t i, int limit) const { return materialLossAlongLine(pos_, lines_[i], limit); }

  // Candidate nearest to an engine score of -target (a player's score of
  // +target) among those at most maxLoss below the best that lose no
  // material; with a low variety draw, any of the near ones.
  std::size_t chooseNearTarget(std::int32_t target, std::int32_t tolerance, std::int32_t maxLoss) const {
    std::vector<std::size_t> kept;
    for (std::size_t i : order_) {
      if (static_cast<std::int64_t>(bestScore_) - norm(i) > maxLoss) continue;
      // The best line skips the material test and its drop is 0, so with a maxLoss of 0 or more
      // `kept` is never empty and front() below is valid.
      if (i != best_ && lossAlong(i, 4) > kSafeLoss) continue;
      kept.push_back(i);
    }
    // With a target of 200, an engine score of -180 is at distance 20 and one of -250 at distance
    // 50.
    auto distance = [&](std::size_t i) { return std::abs(static_cast<std::int64_t>(norm(i)) + target); };
    std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) { return distance(a) < distance(b); });
    std::vector<std::size_t> near;
    const std::int64_t limit = distance(kept.front()) + tolerance;
    for (std::size_t i : kept)
      if (distance(i) <= limit) near.push_back(i);
    if (near.size() >= 2 && rVariety_ < 0.15) {
      const double count = static_cast<double>(near.size());
      const double pick = rPick_ > 0.0 ? std::floor(rPick_ * count) : 0.0;  // NaN picks the first
      // A draw of 0.5 among three gives slot 1, the second nearest; a draw of 1 or more is held to
      // the last slot.
      const std::size_t slot = pick >= count - 1.0 ? near.size() - 1 : static_cast<std::size_t>(pick);
      return near[slot];
    }
    return kept.front();
  }

  // Every rule that picks a candidate ends here, because the stored score and `pending` are what
  // the next call rates the player's reply against.
  AdaptiveDecision decide(std::size_t index, const char* reason, double accuracy) {
    const std::int32_t chosen = -norm(index);
    state_.lastChosenPlayerScore = chosen;
    state_.pending = true;
    AdaptiveDecision decision;
    decision.index = index;
    decision.reason = reason;
    decision.bestPlayerScore = -bestScore_;
    decision.chosenPlayerScore = chosen;
    // Rounds to the nearest percent: two hits out of three give 67.
    decision.accuracyPct = accuracy < 0.0 ? -1 : static_cast<std::int32_t>(std::floor(accuracy * 100.0 + 0.5));
    return decision;
  }

 private:
  const Position& pos_;
  const std::vector<PvLine>& lines_;
  AdaptiveState& state_;
  double rVariety_;
  double rPick_;
  std::vector<std::size_t> order_;
  std::size_t best_ = 0;
  std::int32_t bestScore_ = 0;
};

}  // namespace

// Up to 30000 in size a score passes unchanged. Beyond that 30999 becomes 99999 and 30997 becomes
// 99998, so the quicker mate ranks higher; for the losing side the signs turn and the slower mate
// ranks higher.
std::int32_t adaptiveNormScore(std::int32_t score) {
  const std::int64_t s = score;
  const std::int64_t magnitude = s < 0 ? -s : s;
  if (magnitude <= 30000) return score;
  const std::int64_t movesToMate = (31001 - magnitude) / 2;
  return static_cast<std::int32_t>(s > 0 ? 100000 - movesToMate : movesToMate - 100000);
}

// Plays the moves on a copy and compares piece counts before and after. Losing a knight for a pawn
// gives 300 - 100 = 200, and a negative result is a gain. A promotion counts too: a pawn turned
// queen gives 100 - 900 = -800.
int materialLossAlongLine(const Position& pos, const PvLine& line, int limit) {
  Position copy = pos;
  std::vector<Move> moves;
  if (line.pv.empty()) {
    if (limit >= 1) moves.push_back(line.move);
  } else if (limit > 0) {
    const std::size_t count = std::min(line.pv.size(), static_cast<std::size_t>(limit));
    moves.assign(line.pv.begin(), line.pv.begin() + static_cast<std::ptrdiff_t>(count));
  }
  for (Move m : moves) {
    // A move that does not read back as itself in the current position ends the line; the plies
    // before it still count.
    if (m == 0 || copy.parseMove(moveToUci(m)) != m) break;
    copy.applyMove(m);
  }
  // Taken from `pos`, since the side to move in the copy depends on how many plies were played.
  const int own = pos.sideToMove;
  const int opp = own ^ 1;
  int loss = 0;
  for (int type = Pawn; type <= Queen; ++type) {
    const int ownLost = pieceCount(pos, own, type) - pieceCount(copy, own, type);
    const int oppLost = pieceCount(pos, opp, type) - pieceCount(copy, opp, type);
    loss += kAdaptivePieceValue[type] * (ownLost - oppLost);
  }
  return loss;
}

AdaptiveDecision decideAdaptiveMove(const Position& pos, const std::vector<PvLine>& lines, int gamePly,
                                    AdaptiveState& state, double rVariety, double rPick) {
  // Returns before the state is touched, and index 0 then refers to no candidate.
  if (lines.empty()) {
    AdaptiveDecision none;
    none.reason = "keine_kandidaten";
    return none;
  }
  Decider d(pos, lines, state, rVariety, rPick);
  const std::size_t b = d.best();
  const std::int32_t B = d.bestScore();
  const std::int32_t P = -B;

  // Rate the player's reply against the line expected at the last decision.
  if (state.pending) {
    // A reply counts as accurate when the engine's score rose by at most 30. If the chosen line
    // stood at -20 for the engine, a best score of 10 now is a hit and 11 is a miss.
    state.accuracyBits.push_back(static_cast<std::int64_t>(B) + state.lastChosenPlayerScore <= 30);
    while (state.accuracyBits.size() > kAdaptiveMaxBits) state.accuracyBits.erase(state.accuracyBits.begin());
  }
  double accuracy = -1.0;
  if (!state.accuracyBits.empty()) {
    const auto hits = std::count(state.accuracyBits.begin(), state.accuracyBits.end(), true);
    accuracy = static_cast<double>(hits) / static_cast<double>(state.accuracyBits.size());
  }

  if (gamePly < kOpeningPlies) return d.decide(b, "eroeffnung", accuracy);
  if (P < kFullStrengthLead) return d.decide(b, "volle_staerke", accuracy);

  const bool balanced = std::abs(P) <= kBalancedWindow;
  // Opening and full-strength decisions return above, so they neither lengthen nor reset the
  // streak.
  state.balancedStreak = balanced ? addSaturating(state.balancedStreak, 1) : 0;

  // An adjustment at ply 20 sets this to 28, so the best move is played up to and including ply
  // 28.
  if (state.graceUntil >= gamePly) return d.decide(b, "anpassung_folge", accuracy);
  if (state.tacticUntil >= gamePly) return d.decide(b, "taktik_folge", accuracy);

  // A best line that wins material is played out for a few moves.
  const std::size_t pvLength = lines[b].pv.empty() ? 1 : std::min<std::size_t>(lines[b].pv.size(), kTacticPlies);
  // Rounded down to full move pairs, so a capture is not counted without the reply to it: five
  // plies become four, and a single move gives 0 and skips the test.
  const int evenPlies = static_cast<int>(pvLength) & ~1;
  if (evenPlies > 0 && d.lossAlong(b, evenPlies) <= kTacticGain) {
    state.tacticUntil = addSaturating(gamePly, kTacticPeriod);
    return d.decide(b, "taktik", accuracy);
  }

  if (P >= kHoldTarget) state.holdMode = true;
  if (state.holdMode) return d.decide(d.chooseNearTarget(kHoldTarget, 40, 250), "halten", accuracy);

  // Adjustment: in a long balanced phase against an inaccurate player,
  // play a sound move about 120 cp below the best.
  const std::vector<std::size_t>& order = d.order();
  bool adjust = gamePly >= 14 && balanced && state.balancedStreak >= 3 &&
                static_cast<std::int64_t>(gamePly) - state.lastAdjustMove >= 12 && state.adjustCount <= 2 &&
                lines.size() >= 4 && state.accuracyBits.size() >= 6 && accuracy >= 0.0 && accuracy < 0.9 &&
                static_cast<std::int64_t>(B) - d.norm(order.back()) <= 250;
  // One mate score among the candidates rules the adjustment out.
  for (std::size_t k = 0; adjust && k < lines.size(); ++k) adjust = lines[k].score >= -30000 && lines[k].score <= 30000;
  // Neighbours in the order may lie at most 70 apart.
  for (std::size_t k = 1; adjust && k < order.size(); ++k)
    adjust = static_cast<std::int64_t>(d.norm(order[k - 1])) - d.norm(order[k]) <= 70;
  if (adjust) {
    std::size_t winner = b;
    std::int64_t winnerGap = 0;
    for (std::size_t k = 1; k < order.size(); ++k) {
      const std::int64_t drop = static_cast<std::int64_t>(B) - d.norm(order[k]);
      if (drop < 80 || drop > 130 || d.lossAlong(order[k], 4) > kSafeLoss) continue;
      const std::int64_t gap = std::abs(drop - 120);
      // `winner == b` means none found yet, as the loop starts behind the best. Drops of 95 and
      // 128 have gaps of 25 and 8, so 128 wins; on a tie the earlier, better-scored line stays.
      if (winner == b || gap < winnerGap) {
        winner = order[k];
        winnerGap = gap;
      }
    }
    if (winner != b) {
      state.adjustCount = addSaturating(state.adjustCount, 1);
      state.lastAdjustMove = gamePly;
      state.graceUntil = addSaturating(gamePly, kGracePeriod);
      return d.decide(winner, "anpassung", accuracy);
    }
  }

  // Help: give back up to about 80 cp when the engine leads clearly.
  if (P <= -150) {
    std::size_t winner = b;
    std::int64_t winnerGap = 0;
    // Looks at the best and at most four lines behind it. With a best of 200, scores of 170, 130
    // and 90 drop by 30, 70 and 110; the last is too much, and 130 is nearest to the 80.
    const std::size_t scan = std::min<std::size_t>(order.size(), 5);
    for (std::size_t k = 1; k < scan; ++k) {
      const std::int64_t u = d.norm(order[k]);
      const std::int64_t drop = B - u;
      if (u < -30 || drop <= 0 || drop > 80 || d.lossAlong(order[k], 4) > kSafeLoss) continue;
      const std::int64_t gap = std::abs(drop - 80);
      if (winner == b || gap < winnerGap) {
        winner = order[k];
        winnerGap = gap;
      }
    }
    if (winner == b) return d.decide(b, "helfen_keiner", accuracy);
    state.helpCount = addSaturating(state.helpCount, 1);
    return d.decide(winner, "helfen", accuracy);
  }

  // Reached with a player's score from -149 to 199 and no hold: steers towards 0, giving up at
  // most 80.
  return d.decide(d.chooseNearTarget(0, 30, 80), "ausgleich", accuracy);
}

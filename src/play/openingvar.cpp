/*
 * Picks the line of a finished multi-line search to play early in the game. chooseOpeningVariation
 * returns 0 at once for unsuitable positions, then filters the runner-up lines by their scores in
 * the current and the previous result and by replaying them with keepsMaterial. The survivors and
 * the best line share the draw x equally.
 */
#include "play/openingvar.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/board.h"
#include "core/searchtypes.h"

namespace {

constexpr int kBalancePieceValue[5] = {100, 320, 330, 500, 900};

constexpr int kLastVariedMove = 4;  // fullmove number
constexpr int kMinDepth = 6;
constexpr std::int64_t kMateBoundScore = 30001;
constexpr std::int64_t kWorstScore = -75;
constexpr std::int64_t kNearEqual = 10;    // cp below the best, now and before
constexpr std::int64_t kStableSwing = 25;  // cp between the two depths
constexpr std::size_t kMaxAlternatives = 4;
constexpr std::size_t kMinPvLength = 4;
constexpr std::size_t kReplayPlies = 6;

bool isMate(std::int64_t score) { return score >= kMateBoundScore || score <= -kMateBoundScore; }

// The variation keeps the material of the side to move after plies 2, 4, 6.
bool keepsMaterial(const Position& pos, const std::vector<Move>& pv) {
  const int side = pos.sideToMove;
  const int before = materialBalance(pos, side);
  Position copy = pos;
  const std::size_t plies = std::min(pv.size(), kReplayPlies);
  for (std::size_t ply = 1; ply <= plies; ++ply) {
    const Move m = pv[ply - 1];
    // The round trip through UCI text confirms that the move can be played in the copied position
    // before applyMove changes it.
    if (m == 0 || copy.parseMove(moveToUci(m)) != m) return false;
    copy.applyMove(m);
    // Checking even plies only lets the opponent answer first: winning a pawn (+100) but losing a
    // knight (-320) leaves -220 and rejects the line.
    if (ply % 2 == 0 && materialBalance(copy, side) < before) return false;
  }
  return true;
}

}  // namespace

int materialBalance(const Position& pos, int colour) {
  int balance = 0;
  for (int type = Pawn; type <= Queen; ++type)
    balance += kBalancePieceValue[type] *
               (std::popcount(pos.pieces(colour, type)) - std::popcount(pos.pieces(colour ^ 1, type)));
  return balance;
}

std::size_t chooseOpeningVariation(const Position& pos, const SearchResult& result, double x) {
  const std::vector<PvLine>& lines = result.lines;
  const std::vector<PvLine>& previous = result.previousLines;
  if (pos.fullmoveNumber > kLastVariedMove || pos.inCheck() || result.depth < kMinDepth || lines.size() < 2 ||
      !std::isfinite(x) || previous.size() < 2)
    return 0;
  const std::int64_t best = lines[0].score;
  const std::int64_t prevBest = previous[0].score;
  if (isMate(best) || best < kWorstScore || prevBest < kWorstScore || prevBest > 30000) return 0;

  std::vector<std::size_t> candidates{0};
  for (std::size_t i = 1; i <= kMaxAlternatives && i < lines.size(); ++i) {
    const PvLine& line = lines[i];
    const auto match =
        std::find_if(previous.begin(), previous.end(), [&](const PvLine& p) { return p.move == line.move; });
    if (match == previous.end()) continue;
    const std::int64_t u = line.score;
    const std::int64_t v = match->score;
    if (isMate(u) || isMate(v)) continue;
    // With bests of 30 now and 24 before, a line at 22 and 15 has gaps of 8 and 9 and passes.
    if (best - u < 0 || best - u > kNearEqual || prevBest - v < 0 || prevBest - v > kNearEqual) continue;
    if (std::abs(u - v) > kStableSwing) continue;
    // A small gap is not enough across zero: -3 against a best of 4 is dropped.
    if (u < kWorstScore || (u < 0 && best >= 0)) continue;
    if (line.pv.size() < kMinPvLength || line.pv.front() != line.move) continue;
    if (!keepsMaterial(pos, line.pv)) continue;
    candidates.push_back(i);
  }
  // With three candidates x = 0.5 gives slot 1; x = 1.0 gives slot 3, which the min pulls back to
  // 2.
  const double count = static_cast<double>(candidates.size());
  const double slot = std::floor(std::clamp(x, 0.0, 1.0) * count);
  return candidates[std::min(candidates.size() - 1, static_cast<std::size_t>(slot))];
}

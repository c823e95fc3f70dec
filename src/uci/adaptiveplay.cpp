#include "uci/adaptiveplay.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>

#include "play/openingvar.h"

void resetAdaptiveContinuity() { gFrontEnd.adaptive = AdaptiveContinuity{}; }

std::int32_t gamePly(const Position& pos) {
  const std::int64_t ply = 2 * static_cast<std::int64_t>(pos.fullmoveNumber) + (pos.sideToMove == Black ? 1 : 0) - 2;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(ply, 0, 1000000000));
}

double uniformDraw(std::mt19937& rng) {
  const std::uint64_t a = rng();
  const std::uint64_t b = rng();
  const double x = static_cast<double>(a + (b << 32)) * 0x1p-64;
  // The conversion to double may round the largest values up to 1.
  return std::min(x, std::nextafter(1.0, 0.0));
}

bool adaptivePathApplies(const SearchResult& result) { return gAdaptiveEnabled && result.bestMove != 0; }

namespace {

void playLine(SearchResult& result, const PvLine& line) {
  result.bestMove = line.move;
  result.score = line.score;
  result.pv = line.pv;
  if (result.pv.empty()) result.pv.push_back(line.move);
}

}  // namespace

std::string playAdaptiveLine(const Position& pos, const std::vector<std::uint64_t>& gameKeys, SearchResult& result,
                             std::mt19937& rng) {
  if (result.lines.empty()) return "info string adaptive incomplete: using legal full-strength fallback\n";

  const std::string fen = pos.fen();
  const std::int32_t ply = gamePly(pos);
  if (fen == gAdaptiveLastFen) {
    // The same request again: repeat the decision from the same state and draws.
    gAdaptiveState = gAdaptiveStateBackup;
  } else {
    // The key after the engine's last move sits just before the current one.
    const bool continues = ply == gAdaptiveLastPly + 2 && pos.sideToMove == gAdaptiveLastSide &&
                           (gameKeys.size() <= 2 || gameKeys[gameKeys.size() - 2] == gAdaptiveExpectedKey);
    if (gAdaptiveLastPly >= 0 && !continues) resetAdaptiveContinuity();
    gAdaptiveStateBackup = gAdaptiveState;
    gAdaptiveVarietyDraw = uniformDraw(rng);
    gAdaptivePickDraw = uniformDraw(rng);
    gAdaptiveLastFen = fen;
    gAdaptiveLastPly = ply;
    gAdaptiveLastSide = pos.sideToMove;
  }

  AdaptiveDecision decision =
      decideAdaptiveMove(pos, result.lines, ply, gAdaptiveState, gAdaptiveVarietyDraw, gAdaptivePickDraw);
  if (decision.reason == "eroeffnung" && result.openingChoice) {
    const std::size_t k = chooseOpeningVariation(pos, result, gAdaptivePickDraw);
    decision.index = k;
    if (k > 0 && k < result.lines.size()) {
      decision.reason = "eroeffnung_variante";
      decision.chosenPlayerScore = -result.lines[k].score;
      gAdaptiveState.lastChosenPlayerScore = -result.lines[k].score;
    }
  }
  if (decision.index >= result.lines.size()) decision.index = 0;

  const Move bestLineMove = result.lines.front().move;
  const PvLine played = result.lines[decision.index];
  playLine(result, played);
  Position after = pos;
  after.applyMove(played.move);
  gAdaptiveExpectedKey = after.key;

  std::ostringstream out;
  out << "info string adaptive " << decision.reason << " player " << decision.bestPlayerScore << " after "
      << decision.chosenPlayerScore << " accuracy " << decision.accuracyPct << " best " << moveToUci(bestLineMove)
      << " selected " << moveToUci(played.move) << " samples " << gAdaptiveState.accuracyBits.size() << " helped "
      << gAdaptiveState.helpCount << " adjusts " << gAdaptiveState.adjustCount << '\n';
  out << formatClosingLine(result);
  return out.str();
}

std::string formatClosingLine(const SearchResult& result) {
  // A first depth cut short printed its own line, a lower bound at depth 1 or
  // the root's evaluation at depth 0; this result's depth 0 and score 0 would
  // contradict it as the last line a GUI keeps.
  if (result.depth == 0) return {};
  std::ostringstream out;
  out << "info depth " << result.depth << " score cp " << result.score << " nodes " << result.nodes << " time "
      << result.timeMs << " pv";
  for (Move m : result.pv) out << ' ' << moveToUci(m);
  out << '\n';
  return out.str();
}

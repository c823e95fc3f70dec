/*
 * Runs decideAdaptiveMove on one fixed candidate list from the start position and compares the
 * chosen index or reason with the expected one. The checks differ only in game ply and in the
 * AdaptiveState they prepare. Each check creates its own state, so their order does not matter.
 */
#include "selftest/adaptivechecks.h"

#include <string>
#include <vector>

#include "core/board.h"
#include "core/searchtypes.h"
#include "play/adaptive.h"
#include "selftest/report.h"

namespace {

// Draws that switch the variety pick off.
constexpr double kNoVariety = 1.0;
constexpr double kPick = 0.0;

// The moves are listed best first, 30 centipawns apart, so an index also tells the score: 0 is 70
// and 2 is 0.
std::vector<PvLine> startCandidates(const Position& pos) {
  const struct {
    const char* move;
    int score;
  } kCandidates[] = {{"e2e4", 70}, {"d2d4", 40}, {"g1f3", 0}, {"c2c4", -30}, {"b1c3", -60}};
  std::vector<PvLine> lines;
  for (const auto& c : kCandidates) {
    PvLine line;
    line.move = pos.parseMove(c.move);
    line.score = c.score;
    line.pv = {line.move};
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

bool runAdaptiveSelfTests(std::ostream& out) {
  SelfTestReport report(out);
  Position pos;
  pos.clear();
  pos.setFromFen(kStartFen);
  const std::vector<PvLine> lines = startCandidates(pos);
  const auto decide = [&](AdaptiveState& state, int gamePly) {
    return decideAdaptiveMove(pos, lines, gamePly, state, kNoVariety, kPick);
  };

  report.run("adaptive opening keeps the best candidate", [&] {
    AdaptiveState state;
    return decide(state, 0).index == 0;
  });
  report.run("adaptive equalisation selects the candidate nearest the player target", [&] {
    AdaptiveState state;
    return decide(state, 16).index == 2;
  });
  // decide takes the state by reference, so the check can also see that the decision left holdMode
  // set.
  report.run("adaptive hold remains sticky", [&] {
    AdaptiveState state;
    state.holdMode = true;
    return decide(state, 16).reason == "halten" && state.holdMode;
  });
  report.run("adaptive grace period preserves full-strength moves", [&] {
    AdaptiveState state;
    // Ply 16 is still before 20, so the grace period is running.
    state.graceUntil = 20;
    return decide(state, 16).reason == "anpassung_folge";
  });
  return report.failures() == 0;
}

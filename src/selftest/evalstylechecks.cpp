/*
 * Feeds groups of checks into the caller's report. The exchange cases are a table that one loop
 * works through, asking the static exchange evaluator whether a lower limit is reached and an
 * upper one is not. The style check switches the global weights and puts them back afterwards. The
 * other groups copy results into the report that were already decided elsewhere.
 */
#include "selftest/evalstylechecks.h"

#include <climits>
#include <string>
#include <vector>

#include "core/board.h"
#include "core/see.h"
#include "core/weights.h"
#include "play/style.h"
#include "selftest/evalchecks.h"
#include "selftest/report.h"

namespace {

// Passes when the exchange wins at least `atLeast` and, unless `above` is
// kNoUpperBound, not `above`.
struct ExchangeCase {
  const char* text;
  const char* fen;
  const char* move;  // nullptr: the shared move
  int atLeast;
  int above;
};

constexpr int kNoUpperBound = INT_MIN;

// The two limits bracket a value: 100 and 101 let only exactly 100 through. In the last case the
// new queen is lost again at once, so only the pawn is gone, which makes -100.
constexpr ExchangeCase kExchangeCases[] = {
    {"SEE: a free pawn is worth a pawn", "3k4/8/8/3p4/4P3/8/8/3K4 w - - 0 1", nullptr, 100, 200},
    {"SEE: a defended pawn is an even trade", "3k4/8/2p5/3p4/4P3/8/8/3K4 w - - 0 1", nullptr, 0, 1},
    {"SEE: a hanging queen is captured", "4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", nullptr, 800, kNoUpperBound},
    {"SEE excludes a pinned knight and an illegal king recapture on h7", "7k/7p/5n2/7Q/8/8/1B6/6KR w - - 0 1", "h5h7",
     100, 101},
    {"SEE values an unrecaptured en passant pawn correctly", "7k/8/8/3pP3/8/8/8/K7 w - d6 0 1", "e5d6", 100, 101},
    {"SEE accounts for promotion followed by rook recapture", "k4r2/6P1/8/8/8/8/8/K7 w - - 0 1", "g7g8q", -100, -99},
};

void recordAll(SelfTestReport& report, const std::vector<EvalCheckResult>& checks) {
  for (const EvalCheckResult& c : checks) report.record(c.passed, c.text);
}

}  // namespace

void checkApplyStyle(SelfTestReport& report) {
  report.run("applyStyle sets the style weights and restores the neutral baseline", [] {
    // Read before any style is applied, so the last comparison shows that contempt ends up as it
    // was found.
    const int contempt = weight_value(WeightId("Misc.Contempt"));
    const bool styled = applyStyle("stier");
    const int kingAttack = weight_value(WeightId("Aggression.KingAttack"));
    const bool neutral = applyStyle("ausgeglichen");
    return styled && neutral && kingAttack == 220 && weight_value(WeightId("Aggression.KingAttack")) == 100 &&
           weight_value(WeightId("Misc.Contempt")) == contempt;
  });
  // Stands outside the check, so it also runs when the check has thrown and later groups do not
  // inherit a style's weights.
  resetWeights();
}

void checkExchange(SelfTestReport& report, const char* sharedMoveText) {
  bool sharedRead = false;
  const Move shared = parseUciMoveText(sharedMoveText, &sharedRead);
  for (const ExchangeCase& c : kExchangeCases) {
    report.run(c.text, [&] {
      Position pos;
      pos.clear();
      pos.setFromFen(c.fen);
      Move move = shared;
      if (c.move == nullptr) {
        // Move 0 is no move: the exchange test must never see it.
        if (!sharedRead) return false;
      } else {
        // These moves are read against the position, since the text e5d6 alone does not say that
        // it is en passant.
        move = pos.parseMove(c.move);
        if (move == 0) return false;
      }
      return seeGe(pos, move, c.atLeast) && (c.above == kNoUpperBound || !seeGe(pos, move, c.above));
    });
  }
}

void checkPins(SelfTestReport& report) { recordAll(report, pinTermChecks()); }

void checkDeadPositions(SelfTestReport& report) { recordAll(report, deadPositionChecks()); }

void checkEvalTerms(SelfTestReport& report) { recordAll(report, evalTermChecks()); }

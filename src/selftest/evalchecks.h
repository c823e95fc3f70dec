// Fixed evaluation checks on hand-built positions, shared by the unit tests
// and the built-in self-test: the attack-information and pin regressions,
// the pin term, dead positions and single evaluation terms. Each check gives
// its report text and whether it passed; the self-test prints them.
//
// The checks assume the registry default weights. The few that change a
// weight put it back before they return.
#pragma once

#include <string>
#include <vector>

#include "core/eval.h"
#include "core/types.h"

// Six reference positions (start position, kiwipete and the other classic
// perft positions): the evaluation's colour symmetry is checked on them.
constexpr int kEvalReferenceCount = 6;
extern const char* const kEvalReferenceFens[kEvalReferenceCount];

struct EvalCheckResult {
  std::string text;
  bool passed;
};

// Raw terms of one side of a FEN position, both king dangers 0 (a FEN that
// does not parse is not reported).
void evalSideForFen(EvalTerms& out, const char* fen, Color side);
// evaluate() of a FEN position; a FEN that does not parse is not reported.
EvalBreakdown evalFenBreakdown(const char* fen);

// The 17 regression checks of attack information, pins, single terms and
// draw scaling, in their fixed order.
std::vector<EvalCheckResult> evalRegressionChecks();

// Between-squares table and the pin term.
std::vector<EvalCheckResult> pinTermChecks();
// Dead positions without pawns.
std::vector<EvalCheckResult> deadPositionChecks();
// Material, pawns, passed pawn, king safety, mobility and drawish totals (7
// checks).
std::vector<EvalCheckResult> evalTermChecks();

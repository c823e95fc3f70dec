/*
 * Builds a fixed list of named check groups and runs them in turn against one shared report, then
 * turns the failure count into a verdict and an exit code. Two things are shared between groups:
 * the report, which keeps the count, and the weight registry, which a group may change but is
 * expected to put back. A group that breaks off makes the runner reset the weights before the next
 * group starts.
 */
#include "selftest/selftest.h"

#include <iostream>

#include "core/weights.h"
#include "selftest/adaptivechecks.h"
#include "selftest/evalregression.h"
#include "selftest/evalstylechecks.h"
#include "selftest/report.h"
#include "selftest/rulechecks.h"
#include "selftest/searchchecks.h"

namespace {

// Both sub-suites print to the report's own stream, so their lines land in the same output as the
// rest.
void checkSubSuites(SelfTestReport& report) {
  report.run("adaptive chooser regressions", [&] { return runAdaptiveSelfTests(report.out()); });
  report.run("search boundary and move ordering regressions", [&] { return runSearchSelfTests(report.out()); });
}

void checkEvalSubSuite(SelfTestReport& report) {
  report.run("usable defence and absolute pin regressions", [&] { return runEvalSelfTests(report.out()); });
}

}  // namespace

// dataDir is captured by value, so the returned list stays usable after the caller's string is
// gone.
std::vector<SelfTestGroup> selfTestGroups(const std::string& dataDir) {
  return {
      {"perft node counts", checkPerft},
      {"board consistency along a random game", checkBoardSanity},
      {"colour symmetry of the evaluation", checkColourSymmetry},
      {"weight registry", checkWeightRegistry},
      {"move encoding and replay", checkMoveEncoding},
      {"styles, Elo levels and bots", checkStyleTables},
      {"data files", [dataDir](SelfTestReport& report) { checkDataFiles(report, dataDir); }},
      {"applyStyle", checkApplyStyle},
      {"static exchange", [](SelfTestReport& report) { checkExchange(report); }},
      {"between squares and pins", checkPins},
      {"dead positions", checkDeadPositions},
      {"adaptive and search sub-suites", checkSubSuites},
      {"transposition table", checkTranspositionTable},
      {"search results and table size", checkSearchResults},
      {"evaluation terms", checkEvalTerms},
      {"evaluation sub-suite", checkEvalSubSuite},
      {"noisy move generator and legal-move witness", checkNoisyGeneration},
      {"stored games", checkStoredGames},
  };
}

int runSelfTestGroups(const std::vector<SelfTestGroup>& groups, std::ostream& out) {
  SelfTestReport report(out);
  for (const SelfTestGroup& group : groups) {
    // A group cut short may not have put back a weight it changed; the
    // groups after it expect the registry defaults.
    if (!report.guard(group.name, [&] { group.run(report); })) resetWeights();
    // A run that is killed later still shows how far it got.
    out.flush();
  }
  out << '\n';
  // Read after the last group, so failures of different groups add up. The count goes into the
  // text alone and the result stays 0 or 1: as a POSIX exit status, 256 would be cut to 0 and look
  // like a pass.
  const int failures = report.failures();
  if (failures == 0)
    out << "RESULT: PASSED\n";
  else
    out << "RESULT: FAILED (" << failures << " problem(s))\n";
  out.flush();
  return failures == 0 ? 0 : 1;
}

int runSelfTest(const std::string& dataDir) { return runSelfTestGroups(selfTestGroups(dataDir), std::cout); }

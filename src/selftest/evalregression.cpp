/*
 * Records the evaluation regression checks on a report of its own, whose failure count decides the
 * result.
 */
#include "selftest/evalregression.h"

#include "selftest/evalchecks.h"
#include "selftest/report.h"

bool runEvalSelfTests(std::ostream& out) {
  SelfTestReport report(out);
  for (const EvalCheckResult& c : evalRegressionChecks()) report.record(c.passed, c.text);
  return report.failures() == 0;
}

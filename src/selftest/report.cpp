/*
 * Funnels each check into record(), the one place that raises the failure count; run and
 * runWithText call the check through guard, which turns an exception into a failed line.
 */
#include "selftest/report.h"

#include <exception>

void SelfTestReport::record(bool passed, std::string_view text) {
  out_ << (passed ? "ok    " : "FAIL  ") << text << '\n';
  if (!passed) ++failures_;
}

void SelfTestReport::detail(std::string_view text) { out_ << "      " << text << '\n'; }

void SelfTestReport::recordException(std::string_view text, std::string_view message) {
  std::string line(text);
  line += " (exception: ";
  line += message;
  line += ')';
  record(false, line);
}

bool SelfTestReport::guard(std::string_view text, const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    recordException(text, e.what());
  } catch (...) {
    recordException(text, "unknown");
  }
  // The failure is already printed and counted here, so the caller must not record the check
  // again.
  return false;
}

void SelfTestReport::run(std::string_view text, const std::function<bool()>& check) {
  bool passed = false;
  if (guard(text, [&] { passed = check(); })) record(passed, text);
}

void SelfTestReport::runWithText(std::string_view fallbackText, const std::function<CheckOutcome()>& check) {
  // Stays failed with an empty text until the check returns.
  CheckOutcome outcome;
  if (guard(fallbackText, [&] { outcome = check(); })) record(outcome.passed, outcome.text);
}

// The self-test's report: one line per check, "ok    " or "FAIL  " and the
// check's text, and a count of the failures. Checks decide; the report
// formats, counts and catches.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

struct CheckOutcome {
  bool passed = false;
  std::string text;
};

class SelfTestReport {
 public:
  explicit SelfTestReport(std::ostream& out) : out_(out) {}

  // Prints one check line; a failed check counts.
  void record(bool passed, std::string_view text);
  // A line of six blanks and the text; never counted.
  void detail(std::string_view text);

  // Runs a check whose text is fixed. An exception escaping it is a failed
  // check: its text and the exception's message.
  void run(std::string_view text, const std::function<bool()>& check);
  // Runs a check whose text carries a value only the check knows;
  // `fallbackText` names it when an exception escapes.
  void runWithText(std::string_view fallbackText, const std::function<CheckOutcome()>& check);
  // Runs several checks that report themselves. An exception escaping
  // between them is one failed line, `text` and the message; false then.
  bool guard(std::string_view text, const std::function<void()>& body);

  int failures() const { return failures_; }
  std::ostream& out() { return out_; }

 private:
  void recordException(std::string_view text, std::string_view message);

  std::ostream& out_;
  int failures_ = 0;
};

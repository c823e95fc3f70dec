// The built-in self-test: groups of checks, a report line each, and a
// verdict.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

class SelfTestReport;

// 0 after "RESULT: PASSED", 1 after "RESULT: FAILED (N problem(s))".
int runSelfTest(const std::string& dataDir);

// One group of checks. `name` stands in the failed line when an exception
// escapes the group between its checks.
struct SelfTestGroup {
  const char* name;
  std::function<void(SelfTestReport&)> run;
};

// The groups in their fixed order; the data-files group reads the files
// in `dataDir`.
std::vector<SelfTestGroup> selfTestGroups(const std::string& dataDir);

// Runs the groups in order, flushing after each, then prints an empty line
// and the verdict; the result is runSelfTest's.
int runSelfTestGroups(const std::vector<SelfTestGroup>& groups, std::ostream& out);

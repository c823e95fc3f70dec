// Self-test groups on styles, the static exchange evaluator, pins, dead
// positions and single evaluation terms. The evaluation checks themselves
// are the tables that the unit tests use too (selftest/evalchecks.h).
#pragma once

class SelfTestReport;

void checkApplyStyle(SelfTestReport& report);
// The static exchange group: its first three checks share one move, read once from
// `sharedMoveText`; when it cannot be read all three fail.
void checkExchange(SelfTestReport& report, const char* sharedMoveText = "e4d5");
void checkPins(SelfTestReport& report);
void checkDeadPositions(SelfTestReport& report);
void checkEvalTerms(SelfTestReport& report);

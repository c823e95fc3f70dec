// Builds the process-wide tables once, whatever test runs first.
#pragma once

#include "core/attacks.h"

inline void ensureTablesInitialised() { initRulesTables(); }

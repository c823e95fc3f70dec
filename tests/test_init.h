// Builds the process-wide tables once, whatever test runs first.
#pragma once

#include <mutex>

#include "core/attacks.h"

inline void ensureTablesInitialised() {
  static std::once_flag once;
  std::call_once(once, [] {
    initAttackTables();
    initZobrist();
  });
}

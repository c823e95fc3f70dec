// Six reference positions with their perft leaf counts, depth by depth.
// The rules checks count them; other groups walk from the same positions.
#pragma once

#include <cstdint>
#include <vector>

struct PerftCase {
  const char* name;
  const char* fen;
  std::vector<std::uint64_t> expected;  // entry d-1: leaves at depth d
};

const std::vector<PerftCase>& perftSuite();

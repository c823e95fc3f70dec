#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/board.h"
#include "test_init.h"

namespace {

Position fromFen(const std::string& fen) {
  ensureTablesInitialised();
  Position pos;
  std::string error;
  EXPECT_TRUE(pos.setFromFen(fen, &error)) << error;
  return pos;
}

struct PerftCase {
  const char* name;
  const char* fen;
  std::vector<std::uint64_t> counts;
};

const PerftCase kPerftCases[] = {
    {"startpos", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {20, 400, 8902, 197281, 4865609}},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", {48, 2039, 97862, 4085603}},
    {"endgame3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {14, 191, 2812, 43238, 674624}},
    {"promotion4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", {6, 264, 9467, 422333}},
    {"position5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", {44, 1486, 62379, 2103487}},
    {"position6", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
     {46, 2079, 89890, 3894594}},
};

class PerftTable : public testing::TestWithParam<PerftCase> {};

TEST_P(PerftTable, CountsMatchReference) {
  const PerftCase& c = GetParam();
  const Position pos = fromFen(c.fen);
  for (std::size_t d = 0; d < c.counts.size(); ++d)
    EXPECT_EQ(pos.perft(static_cast<int>(d + 1)), c.counts[d]) << c.name << " depth " << d + 1;
}

INSTANTIATE_TEST_SUITE_P(Perft, PerftTable, testing::ValuesIn(kPerftCases),
                         [](const testing::TestParamInfo<PerftCase>& param) { return param.param.name; });

}  // namespace

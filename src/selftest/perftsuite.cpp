/*
 * Holds the perft reference table, which is built once on the first call and handed out by
 * reference.
 */
#include "selftest/perftsuite.h"

#include "core/board.h"

const std::vector<PerftCase>& perftSuite() {
  // The first number belongs to depth 1: the start position has 20 moves and 400 leaves after two
  // plies.
  static const std::vector<PerftCase> kCases = {
      {"startpos", kStartFen, {20, 400, 8902, 197281, 4865609}},
      {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", {48, 2039, 97862, 4085603}},
      {"endgame3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {14, 191, 2812, 43238, 674624}},
      {"promotion4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", {6, 264, 9467, 422333}},
      {"position5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", {44, 1486, 62379, 2103487}},
      {"position6",
       "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
       {46, 2079, 89890, 3894594}},
  };
  return kCases;
}

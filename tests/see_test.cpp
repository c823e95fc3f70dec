#include "core/see.h"

#include <gtest/gtest.h>

#include <string>

#include "core/board.h"
#include "core/weights.h"
#include "test_init.h"

namespace {

class SeeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureTablesInitialised();
    resetWeights();
  }
  void TearDown() override { resetWeights(); }
};

struct Case {
  const char* fen;
  const char* move;
  int threshold;
  bool expected;
};

void checkCases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    Position pos;
    pos.clear();
    std::string error;
    ASSERT_TRUE(pos.setFromFen(c.fen, &error)) << c.fen << ": " << error;
    const Move move = pos.parseMove(c.move);
    ASSERT_NE(move, 0) << c.fen << " " << c.move;
    EXPECT_EQ(seeGe(pos, move, c.threshold), c.expected) << c.fen << " " << c.move << " >= " << c.threshold;
  }
}

}  // namespace

TEST_F(SeeTest, BasicExchanges) {
  checkCases({
      // Free pawn, defended pawn, hanging queen.
      {"3k4/8/8/3p4/4P3/8/8/3K4 w - - 0 1", "e4d5", 100, true},
      {"3k4/8/8/3p4/4P3/8/8/3K4 w - - 0 1", "e4d5", 200, false},
      {"3k4/8/2p5/3p4/4P3/8/8/3K4 w - - 0 1", "e4d5", 0, true},
      {"3k4/8/2p5/3p4/4P3/8/8/3K4 w - - 0 1", "e4d5", 1, false},
      {"4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", "e4d5", 800, true},
      // Castling is worth nothing; so is a quiet move to a safe square.
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", 0, true},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", 1, false},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", 1, false},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a5", 0, true},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a5", 1, false},
      // Pawn takes a defended knight: 395 - 100.
      {"4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 0, true},
      {"4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 295, true},
      {"4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 296, false},
      // Queen takes a pawn defended by a pawn.
      {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", 0, false},
      {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", -1125, true},
      {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", -1124, false},
  });
}

TEST_F(SeeTest, XRaysPinsAndKingRecaptures) {
  checkCases({
      // The rook behind the capturing rook joins after it (either colour).
      {"3r3k/8/8/3p4/8/8/3R4/3R3K w - - 0 1", "d2d5", 100, true},
      {"3r3k/8/8/3p4/8/8/3R4/7K w - - 0 1", "d2d5", 0, false},
      {"3r3k/3r4/8/8/3P4/8/8/3R3K b - - 0 1", "d7d4", 100, true},
      // A pinned defender does not recapture; unpinned it does.
      {"4k3/8/2n5/1B2p3/8/5N2/8/4K3 w - - 0 1", "f3e5", 100, true},
      {"4k3/8/2n5/4p3/8/5N2/8/4K3 w - - 0 1", "f3e5", 0, false},
      // Knight on f6 pinned by b2; the king may not take a guarded h7.
      {"7k/7p/5n2/7Q/8/8/1B6/6KR w - - 0 1", "h5h7", 100, true},
      {"7k/7p/5n2/7Q/8/8/1B6/6KR w - - 0 1", "h5h7", 101, false},
      // Unguarded, the king takes back.
      {"7k/7p/8/7Q/8/8/8/K7 w - - 0 1", "h5h7", 0, false},
      {"7k/7p/8/7Q/8/8/8/K7 w - - 0 1", "h5h7", -1125, true},
      {"7k/7p/8/7Q/8/8/8/K7 w - - 0 1", "h5h7", -1124, false},
  });
}

TEST_F(SeeTest, SpecialMoves) {
  checkCases({
      // En passant with nothing to recapture.
      {"7k/8/8/3pP3/8/8/8/K7 w - d6 0 1", "e5d6", 100, true},
      {"7k/8/8/3pP3/8/8/8/K7 w - d6 0 1", "e5d6", 101, false},
      // The captured pawn leaves the file open for the rook below it.
      {"7k/8/8/3pP3/8/8/K7/3r4 w - d6 0 1", "e5d6", 0, true},
      {"7k/8/8/3pP3/8/8/K7/3r4 w - d6 0 1", "e5d6", 1, false},
      // Promotion, then the rook takes the new queen: 1125 - 1225.
      {"k4r2/6P1/8/8/8/8/8/K7 w - - 0 1", "g7g8q", -100, true},
      {"k4r2/6P1/8/8/8/8/8/K7 w - - 0 1", "g7g8q", -99, false},
      // An under-promotion is valued by its own piece: 395 - 100 - 395.
      {"k4r2/6P1/8/8/8/8/8/K7 w - - 0 1", "g7g8n", -100, true},
      {"k4r2/6P1/8/8/8/8/8/K7 w - - 0 1", "g7g8n", -99, false},
      // A pawn that recaptures on its last rank promotes: no shortcut there.
      {"4k3/8/8/8/8/2N5/2p5/1r2K3 w - - 0 1", "c3b1", 0, false},
      {"4k3/8/8/8/8/2N5/2p5/1r2K3 w - - 0 1", "c3b1", -925, true},
      {"4k3/8/8/8/8/2N5/2p5/1r2K3 w - - 0 1", "c3b1", -924, false},
      {"1R2k3/2P5/2n5/8/8/8/8/4K3 b - - 0 1", "c6b8", -925, true},
      {"1R2k3/2P5/2n5/8/8/8/8/4K3 b - - 0 1", "c6b8", -924, false},
  });
}

TEST_F(SeeTest, FollowsMaterialWeights) {
  checkCases({{"4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 296, false}});
  setWeightValue(WeightId("Material.Knight.Mg").index, 500);
  checkCases({
      {"4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 400, true},
      {"4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 401, false},
  });
}

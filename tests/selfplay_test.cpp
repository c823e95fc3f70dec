// Self-play games that end before the ply limit, in-process.
#include "tools/selfplay.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "core/output.h"
#include "search_test_support.h"

namespace {

// The transcript of a game from `fen` between two full-strength bots.
std::string playFrom(const std::string& fen, int maxPlies) {
  resetSearchState();
  std::ostringstream out;
  std::ostream* previous = gOutputStream;
  gOutputStream = &out;
  const int code = runSelfPlayFrom(positionFromFen(fen), "v2800-normal", "v2800-stone", maxPlies, 3, "");
  gOutputStream = previous;
  EXPECT_EQ(code, 0);
  resetSearchState();
  return out.str();
}

const char* const kHeader =
    "mode       : built-in self play (in process)\n"
    "Bot weiss  : v2800-normal  (Normal, level 3)\n"
    "Bot schwarz: v2800-stone  (Stone, level 2)\n"
    "Modus      : depth 3\n"
    "\n";

}  // namespace

TEST(SelfPlay, AGameEndsWhenTheSideToMoveHasNoMove) {
  // White is mated (fool's mate), then a stalemate: both end at once.
  for (const char* fen :
       {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"}) {
    EXPECT_EQ(playFrom(fen, 10), std::string(kHeader) +
                                     "game over after 0 plies (mate or stalemate)\n"
                                     "\n"
                                     "moves (UCI): \n"
                                     "status: mate or stalemate\n"
                                     "last score: 0 cp\n")
        << fen;
  }
  // Mate in one: one ply, then Black has no move; the last score is the mate's.
  const std::string mate = playFrom("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 10);
  const std::string after = mate.substr(std::string(kHeader).size());
  EXPECT_TRUE(std::regex_match(after, std::regex("1\\. w a1a8   score 30999 cp   depth [1-3]\n"
                                                 "game over after 1 plies \\(mate or stalemate\\)\n"
                                                 "\n"
                                                 "moves \\(UCI\\): a1a8\n"
                                                 "status: mate or stalemate\n"
                                                 "last score: 30999 cp\n")))
      << mate;
  EXPECT_TRUE(mate.starts_with(kHeader)) << mate;
  // The ply limit comes first.
  EXPECT_NE(playFrom("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 1).find("status: move limit reached\n"),
            std::string::npos);
}

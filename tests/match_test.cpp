// The match runner's pure parts: the level walk, the summary arithmetic,
// the PGN text and the end rules of a game.
#include "tools/match.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/board.h"
#include "core/weights.h"
#include "test_init.h"
#include "tools/matchgame.h"

namespace {

// Rows that test a stop list more letters than levels expected, so the visited list ends because
// stepWalk refused to go on and not because the letters ran out.
struct WalkCase {
  const char* what;
  MatchSettings settings;
  const char* results;                        // one letter per level: W won, L lost
  std::vector<std::pair<int, int>> expected;  // (elo, opponent ms) of every level played
};

// The settings left alone matter to the rows: steps of 50 Elo, a ceiling of 2800 and an opponent
// time that starts at 1000 ms.
MatchSettings spot(int startElo, int maxLevels = 12) {
  MatchSettings s;
  s.startElo = startElo;
  s.maxLevels = maxLevels;
  return s;
}

// Setting opponentMs freezes the time axis. A loss at 1320 then ends the walk instead of halving
// the time, while the Elo goes on moving by the step.
MatchSettings fixedTime(int startElo, int ms) {
  MatchSettings s = spot(startElo);
  s.opponentMs = ms;
  return s;
}

// In this mode the walk climbs by eloStep whatever the result, until the next level would pass
// maxElo or maxLevels have been played.
MatchSettings ascending(int startElo) {
  MatchSettings s = spot(startElo);
  s.ascending = true;
  return s;
}

// With a step of 0 a win would lead back to the same Elo and time, so the walk has to end after
// one level.
MatchSettings noStep() {
  MatchSettings s = spot(2000);
  s.eloStep = 0;
  return s;
}

// The levels a walk visits when the levels end as `results` says.
std::vector<std::pair<int, int>> walkLevels(const MatchSettings& s, const std::string& results) {
  std::vector<std::pair<int, int>> visited;
  MatchWalk walk = startWalk(s);
  for (std::size_t i = 0; i < results.size(); ++i) {
    // Recorded before the step, because stepWalk changes elo and opponentTime in place. The level
    // whose result ends the walk is therefore still in the list.
    visited.emplace_back(walk.elo, walk.opponentTime);
    if (!stepWalk(walk, s, results[i] == 'W')) break;
  }
  return visited;
}

}  // namespace

TEST(MatchWalk, SteppingRules) {
  const std::vector<WalkCase> cases = {
      {"won at the start moves up", spot(2300), "WW", {{2300, 1000}, {2350, 1000}}},
      {"lost at the start moves down", spot(2300), "LL", {{2300, 1000}, {2250, 1000}}},
      {"won at maxElo stops", spot(2800), "WWW", {{2800, 1000}}},
      {"up is capped at maxElo", spot(2780), "WWW", {{2780, 1000}, {2800, 1000}}},
      {"down stops at 1320, then the time halves to 30",
       spot(1340),
       "LLLLLLLLLLLL",
       {{1340, 1000}, {1320, 1000}, {1320, 500}, {1320, 250}, {1320, 125}, {1320, 62}, {1320, 31}, {1320, 30}}},
      {"bracket at one Elo within a factor two stops",
       spot(1320),
       "LLLWW",
       {{1320, 1000}, {1320, 500}, {1320, 250}, {1320, 125}}},
      {"alternating between two Elos runs to maxLevels",
       spot(2400),
       "WLWLWLWLWLWLWL",
       {{2400, 1000},
        {2450, 1000},
        {2400, 1000},
        {2450, 1000},
        {2400, 1000},
        {2450, 1000},
        {2400, 1000},
        {2450, 1000},
        {2400, 1000},
        {2450, 1000},
        {2400, 1000},
        {2450, 1000}}},
      {"maxLevels 1 plays one level", spot(2300, 1), "WW", {{2300, 1000}}},
      {"fixed time: lost at 1320 stops", fixedTime(1320, 200), "LL", {{1320, 200}}},
      {"fixed time: won at maxElo stops", fixedTime(2800, 200), "WW", {{2800, 200}}},
      {"fixed time: the Elo still walks", fixedTime(2000, 200), "WLW", {{2000, 200}, {2050, 200}, {2000, 200}}},
      {"ascending ignores results and ends at maxLevels",
       ascending(1400),
       "LLLLLLLLLLLLLL",
       {{1400, 1000},
        {1450, 1000},
        {1500, 1000},
        {1550, 1000},
        {1600, 1000},
        {1650, 1000},
        {1700, 1000},
        {1750, 1000},
        {1800, 1000},
        {1850, 1000},
        {1900, 1000},
        {1950, 1000}}},
      {"ascending ends after maxElo", ascending(2700), "WLWLW", {{2700, 1000}, {2750, 1000}, {2800, 1000}}},
      {"a step of 0 repeats no level", noStep(), "WW", {{2000, 1000}}},
  };
  // The long descent as a trace: 1340 - 50 = 1290 is raised to 1320, then the time halves in whole
  // numbers, 125 to 62 to 31, and 31 / 2 = 15 is raised to 30. A loss at 30 ms leaves nothing
  // lower, so the walk ends after eight levels.
  for (const WalkCase& c : cases) EXPECT_EQ(walkLevels(c.settings, c.results), c.expected) << c.what;
}

TEST(MatchWalk, RecordsTheLastWonAndLostLevel) {
  const MatchSettings s = spot(1320);
  MatchWalk walk = startWalk(s);
  // The losses fall at 1000, 500 and 250 ms and the win at 125 ms. The fourth step ends the walk,
  // yet it must still count its level and record the win, since the summary reads these fields.
  for (const bool won : {false, false, false, true}) stepWalk(walk, s, won);
  EXPECT_EQ(walk.levels, 4);
  EXPECT_TRUE(walk.anyWon && walk.anyLost);
  EXPECT_EQ(walk.wonElo, 1320);
  EXPECT_EQ(walk.wonMs, 125);
  EXPECT_EQ(walk.lostMs, 250);
  // Won and lost level share one Elo here, so the spot is given as a range of times, the won one
  // first.
  EXPECT_NE(matchSummary(s, walk, 1, 0, 3, 16, 1.0)
                .find(" SPOT: 50 % against SF Elo 1320 with 125 .. 250 ms/move (we play 1000 ms)\n"),
            std::string::npos);
}

TEST(MatchWalk, ExtremeSettingsDoNotOverflow) {
  MatchSettings s = spot(2000);
  // Added to 2000 this step exceeds the int range, so the sum has to be limited before it can
  // wrap. Both directions must land exactly on the bounds, 1320 and 2800.
  s.eloStep = 2147483647;
  MatchWalk down = startWalk(s);
  EXPECT_TRUE(stepWalk(down, s, false));
  EXPECT_EQ(down.elo, 1320);
  MatchWalk up = startWalk(s);
  EXPECT_TRUE(stepWalk(up, s, true));
  EXPECT_EQ(up.elo, 2800);

  // In 32 bits 2147483600 + 2147483647 would wrap to -49, which is below maxElo and would let the
  // ladder carry on.
  s = ascending(2147483600);
  s.eloStep = 2147483647;
  s.maxElo = 2147483640;
  MatchWalk ladder = startWalk(s);
  EXPECT_FALSE(stepWalk(ladder, s, true));  // past maxElo, not wrapped below it
}

TEST(MatchSummary, ThreeWinsOneLossInFourGames) {
  const MatchSettings s = spot(2300);
  MatchWalk walk = startWalk(s);
  stepWalk(walk, s, true);
  // The three counts are wins, draws and losses from our side.
  const std::string text = matchSummary(s, walk, 3, 0, 1, 4, 2.0);
  EXPECT_NE(text.find(" overall: +3 =0 -1   4 games   score 75.0 %\n"), std::string::npos) << text;
  // A score of 0.75 gives 400 * log10(0.75 / 0.25) = 191. The margin agrees with 1.96 standard
  // errors, 1.96 * 0.433 / 2 = 0.424, times the slope of the Elo curve at 0.75, about 926 Elo per
  // unit of score: 393.
  EXPECT_NE(text.find(" verdict: +191 Elo vs 50 % (95 % confidence +/- 393)   in 2.0 min   (2.0 games/min)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" Tobrak beat every reference (up to SF Elo 2300 with 1000 ms/move)\n"), std::string::npos);
  EXPECT_NE(text.find(" (1 levels, step 50, 4 games per level, opponent Elo range 2300..2800)\n"), std::string::npos);
  // 67 characters are the leading newline, 65 equals signs and the newline that closes the rule.
  EXPECT_EQ(text.substr(0, 67), "\n" + std::string(65, '=') + "\n");
}

TEST(MatchSummary, EdgesOfTheScore) {
  const MatchSettings s = spot(2300);
  const MatchWalk none = startWalk(s);
  // With no games there is no score to divide out, so it prints as 0.0 % and the verdict line is
  // left out altogether.
  const std::string empty = matchSummary(s, none, 0, 0, 0, 0, 0.0);
  EXPECT_NE(empty.find("score 0.0 %"), std::string::npos);
  EXPECT_EQ(empty.find("verdict"), std::string::npos);
  EXPECT_NE(empty.find(" no level was played\n"), std::string::npos);

  // All lost: no Elo estimate, and the time axis note once it reached 30 ms.
  MatchWalk lost = startWalk(s);
  // Set by hand instead of walking down to 30 ms. anyWon stays false, and that selects the text
  // for an opponent never beaten.
  lost.lostElo = 1320;
  lost.lostMs = 30;
  lost.anyLost = true;
  const std::string weak = matchSummary(s, lost, 0, 0, 4, 4, 0.0);
  // A score of 0 has no finite Elo and 0.0 minutes has no rate; both must print as 0 and not as
  // inf or nan.
  EXPECT_NE(weak.find(" verdict: +0 Elo vs 50 % (95 % confidence +/- 0)   in 0.0 min   (0.0 games/min)\n"),
            std::string::npos)
      << weak;
  EXPECT_NE(weak.find(" Tobrak is weaker than the weakest reference: SF Elo 1320 with 30 ms/move\n"
                      "  (opponent time axis exhausted at 30 ms - a weaker opponent engine would be\n"
                      "  needed to measure further down)\n"),
            std::string::npos);

  // At 50 % the standard error is 0.5 / 2 = 0.25 and the slope about 695, so 1.96 * 0.25 * 695
  // gives the 340.
  EXPECT_NE(matchSummary(s, none, 2, 0, 2, 4, 1.0).find(" verdict: +0 Elo vs 50 % (95 % confidence +/- 340)"),
            std::string::npos);

  // Two different Elos bracket the spot, so the text names the Elos and not the times.
  MatchWalk between = startWalk(s);
  between.anyWon = between.anyLost = true;
  between.wonElo = 2400;
  between.lostElo = 2450;
  EXPECT_NE(matchSummary(s, between, 2, 0, 2, 8, 1.0)
                .find(" SPOT: 50 % lies between SF Elo 2400 and 2450 (we play 1000 ms/move)\n"),
            std::string::npos);
}

TEST(MatchPgn, LogNameReplacesPathCharacters) {
  MatchSettings s;
  EXPECT_EQ(matchLogName(s), "reports/match-v2800-ausgeglichen-2300-2800-1000ms.pgn");
  s.ourBot = "a/b\\c:d";
  s.logDir = "/tmp/x";
  // Slash, backslash and colon in the bot name each become an underscore. The directory keeps its
  // slashes, as it is a real path.
  EXPECT_EQ(matchLogName(s), "/tmp/x/match-a_b_c_d-2300-2800-1000ms.pgn");
}

TEST(MatchPgn, TagValuesAreEscaped) {
  EXPECT_EQ(pgnTag("Site", "local"), "[Site \"local\"]");
  // A backslash and a quote each gain a backslash in front, so the \" in the middle of the input
  // comes out as \\\".
  EXPECT_EQ(pgnTag("Opponent", "C:\\engines\\\"sf\".exe"), "[Opponent \"C:\\\\engines\\\\\\\"sf\\\".exe\"]");
}

TEST(MatchPgn, GameRecordResultFollowsOurColour) {
  GameRecord r;
  r.result = 1;
  r.termination = "adjudicated: material up";
  r.movetext = "e2e4 e7e5";
  // The round is the Elo, a dot and the game index plus one: index 0 gives 2300.1, index 3 gives
  // 1320.4.
  EXPECT_EQ(pgnGameRecord(r, 2300, 0, true, "v1500-fire"),
            "[Round \"2300.1\"]\n[White \"v1500-fire\"]\n[Black \"opponent\"]\n[Result \"1-0\"]\n"
            "[Termination \"adjudicated: material up\"]\n\ne2e4 e7e5 1-0\n\n");
  // GameRecord.result counts from our side but the PGN result from White's, so the same win turns
  // into 0-1 once we play Black.
  const std::string asBlack = pgnGameRecord(r, 1320, 3, false, "v1500-fire");
  EXPECT_NE(asBlack.find("[Round \"1320.4\"]\n[White \"opponent\"]\n[Black \"v1500-fire\"]\n[Result \"0-1\"]"),
            std::string::npos);
  r.result = -1;
  EXPECT_NE(pgnGameRecord(r, 1320, 3, false, "x").find("[Result \"1-0\"]"), std::string::npos);
  r.result = 0;
  EXPECT_NE(pgnGameRecord(r, 1320, 3, false, "x").find("[Result \"1/2-1/2\"]"), std::string::npos);
}

class MatchGame : public ::testing::Test {
 protected:
  // The tables must be filled before a position is set up, and the default weights restored
  // because other tests in the same process may have changed them.
  static void SetUpTestSuite() {
    ensureTablesInitialised();
    resetWeights();
  }
  static Position at(const char* fen) {
    Position pos;
    EXPECT_TRUE(pos.setFromFen(fen));
    return pos;
  }
};

TEST_F(MatchGame, GameSeedPairsColoursAndWraps) {
  EXPECT_EQ(gameSeed(0, 5), 0u);
  // Games 2n and 2n + 1 share the seed base * 1000003 + n + 1, so both colours get the same
  // opening.
  EXPECT_EQ(gameSeed(7, 0), 7u * 1000003u + 1u);
  EXPECT_EQ(gameSeed(7, 1), gameSeed(7, 0));
  EXPECT_EQ(gameSeed(7, 2), 7u * 1000003u + 2u);
  // Negative and large seeds wrap modulo 2^32. The arithmetic has to be unsigned, as signed
  // overflow would be undefined.
  EXPECT_EQ(gameSeed(-1, 0), static_cast<std::uint32_t>(-1000003 + 1));
  EXPECT_EQ(gameSeed(2147483647, 0), 2147483647u * 1000003u + 1u);
}

TEST_F(MatchGame, EndOnTheLastPlyIsAMateOrStalemateBeforeMaterial) {
  struct Case {
    const char* fen;
    int ourColour;
    const char* termination;
    int result;
  };
  const Case cases[] = {
      // Black is mated (back rank) and a rook down as well.
      {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", Black, "checkmate against us", -1},
      {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", White, "checkmate for us", 1},
      // Black to move, stalemated, a queen down.
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", White, "stalemate", 0},
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", White, "adjudicated: material up", 1},
      {"4k3/8/8/8/8/8/8/R3K3 b - - 0 1", Black, "adjudicated: material down", -1},
      // Adjudication is from our side: as Black, two pawns up.
      {"4k3/pp6/8/8/8/8/8/4K3 w - - 0 1", Black, "adjudicated: material up", 1},
      {"4k3/p7/8/8/8/8/8/4K3 w - - 0 1", Black, "adjudicated: equal", 0},
  };
  for (const Case& c : cases) {
    GameRecord record;
    // Mate and stalemate are looked for first. Otherwise the stalemate row would be scored as a
    // win on material, with White a queen up.
    finishOutOfPlies(at(c.fen), c.ourColour, record);
    EXPECT_EQ(record.termination, c.termination) << c.fen;
    EXPECT_EQ(record.result, c.result) << c.fen;
  }
}

TEST_F(MatchGame, RulesBeforeEveryPly) {
  GameRecord record;
  Position pos = at(kStartFen);
  EXPECT_FALSE(gameEndsHere(pos, {pos.key}, true, record));
  EXPECT_FALSE(gameEndsHere(pos, {pos.key, 1, pos.key}, true, record));
  // The key list includes the current position, so three equal keys are needed; 1 and 2 stand for
  // other positions in between.
  EXPECT_TRUE(gameEndsHere(pos, {pos.key, 1, pos.key, 2, pos.key}, true, record));
  EXPECT_EQ(record.termination, "threefold repetition");
  GameRecord fifty;
  // The clock counts half-moves: 100 of them are 50 moves by each side, and 99 do not end the game
  // yet.
  EXPECT_TRUE(gameEndsHere(at("4k3/8/8/8/8/8/8/R3K3 w - - 100 80"), {}, true, fifty));
  EXPECT_EQ(fifty.termination, "50 move rule");
  EXPECT_EQ(fifty.result, 0);
  GameRecord early;
  EXPECT_FALSE(gameEndsHere(at("4k3/8/8/8/8/8/8/R3K3 w - - 99 80"), {}, true, early));
}

TEST_F(MatchGame, RandomPliesAreSeededAndBalanced) {
  const auto play = [](std::uint32_t seed) {
    Position pos;
    pos.setFromFen(kStartFen);
    std::vector<std::uint64_t> keys{pos.key};
    std::vector<std::string> moves;
    EXPECT_TRUE(playRandomPlies(pos, keys, moves, seed));
    EXPECT_EQ(moves.size(), 4u);
    // The starting key plus one per ply. Repetition is counted over this list, so its last entry
    // must be the current position.
    EXPECT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys.back(), pos.key);
    const int spread = materialOf(pos, White) - materialOf(pos, Black);
    EXPECT_LE(spread, 60);
    EXPECT_GE(spread, -60);
    return moves;
  };
  // The same plies on every target: the log of a seeded match is
  // reproducible across devices.
  EXPECT_EQ(play(gameSeed(7, 0)), (std::vector<std::string>{"g2g4", "b8c6", "b2b4", "b7b5"}));
  // 7000022 is gameSeed(7, 0) and 7000023 is gameSeed(7, 2), the next pair of games.
  EXPECT_EQ(play(7000022), play(7000022));
  EXPECT_NE(play(7000022), play(7000023));

  // No legal move after four plies in any try: nothing changes.
  Position mated = at("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1");
  std::vector<std::uint64_t> keys{mated.key};
  std::vector<std::string> moves;
  EXPECT_FALSE(playRandomPlies(mated, keys, moves, 1));
  EXPECT_TRUE(moves.empty());
  EXPECT_EQ(keys.size(), 1u);
}

TEST(MatchLevel, AbortWhenFiftyPercentIsOutOfReach) {
  struct Case {
    LevelResult level;
    int games;
    int played;
    bool hopeless;
  };
  const Case cases[] = {
      {{0, 0, 3, 0}, 4, 3, true},                               // 0 + 2 * (0 + 1) = 2 < 4
      {{1, 0, 2, 0}, 4, 3, false},                              // 0 + 2 * (1 + 1) = 4
      {{0, 0, 2, 0}, 4, 2, false}, {{0, 1, 2, 0}, 4, 3, true},  // 1 + 2 = 3 < 4
      {{0, 0, 1, 0}, 1, 1, true},  {{1, 1, 0, 0}, 2, 2, false},
  };
  // Counted in half points, a level is lost once draws + 2 * (wins + games still to play) is below
  // the number of games. Exactly half still counts as reachable, hence the strict comparison.
  for (const Case& c : cases)
    EXPECT_EQ(levelHopeless(c.level, c.games, c.played), c.hopeless)
        << c.level.wins << "/" << c.level.draws << "/" << c.level.losses << " of " << c.games;
}

TEST(MatchSeed, ReadLikeTheOtherNumbersFromOutside) {
  const struct {
    const char* text;
    std::int32_t seed;
  } cases[] = {{"7", 7}, {"  -12abc", -12},           {"x", 0},
               {"", 0},  {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
  // Leading blanks are skipped, reading stops at the first non-digit, text without a number gives
  // 0 and values out of range stick at the int32 limits.
  for (const auto& c : cases) {
    ::setenv("TOBRAK_MATCH_SEED", c.text, 1);
    EXPECT_EQ(matchSeedFromEnv(), c.seed) << c.text;
  }
  ::unsetenv("TOBRAK_MATCH_SEED");
  // The variable belongs to the whole process, so it is removed again; unset reads as 0 too.
  EXPECT_EQ(matchSeedFromEnv(), 0);
}

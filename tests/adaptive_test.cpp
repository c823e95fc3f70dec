/*
 * Checks the adaptive move choice on hand-made candidate lists: the index and reason a decision
 * returns, what it does to the state, and the score scaling and material replay. Candidate scores
 * are seen from the side to move, while the decision reports them negated, as the player's.
 * Successive calls are linked by the state object: one call leaves its choice pending and the next
 * rates the player's reply against it. Tests therefore preset state fields or make their calls in
 * ply order, and pass the random draws in as fixed numbers so that results repeat.
 */
#include "play/adaptive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "strength_testutil.h"

namespace {

PvLine line(const Position& pos, const std::string& moves, int score) { return lineFromMoves(pos, moves, score); }

Position fromFen(const char* fen) { return positionFromFen(fen); }

// The five one-move candidates of the start position used throughout.
struct StartCandidates {
  // Must stay declared before lines: members are initialised in declaration order, and the
  // initialiser of lines reads pos.
  Position pos = fromFen(kStartFen);
  std::vector<PvLine> lines = {line(pos, "e2e4", 70), line(pos, "d2d4", 40), line(pos, "g1f3", 0),
                               line(pos, "c2c4", -30), line(pos, "b1c3", -60)};
};

// Pairs scores with moves by index, so at most six scores may be given; a seventh would read past
// the array.
std::vector<PvLine> startLines(const Position& pos, const std::vector<int>& scores) {
  const char* moves[] = {"e2e4", "d2d4", "g1f3", "c2c4", "b1c3", "g2g3"};
  std::vector<PvLine> lines;
  for (std::size_t i = 0; i < scores.size(); ++i) lines.push_back(line(pos, moves[i], scores[i]));
  return lines;
}

}  // namespace

// The mate values fit 100000 minus half the distance to 31000, rounded up: 30995 is 5 away, which
// gives 3 and so 99997. 30000 still passes unchanged, 30001 already jumps to 99500, and negative
// scores mirror positive ones.
TEST(Adaptive, NormalisedScoresRankMatesBeyondEverything) {
  const struct {
    int score, norm;
  } cases[] = {{0, 0},         {-75, -75},       {30000, 30000}, {-30000, -30000}, {30001, 99500},
               {30995, 99997}, {-30995, -99997}, {30999, 99999}, {31000, 100000},  {-30998, -99999}};
  for (const auto& c : cases) EXPECT_EQ(adaptiveNormScore(c.score), c.norm) << c.score;
}

TEST(Adaptive, FixedCandidateCases) {
  const StartCandidates c;
  // The candidates score 70, 40, 0, -30 and -60. Equalising takes the 0 at index 2 and holding
  // takes -60 at index 4, the player's best. With rVariety down at 0.1, rPick moves the hold
  // choice to index 3. In the grace case ply 16 is within graceUntil 20, so the best line is
  // played.
  const struct {
    const char* what;
    int ply;
    bool hold;
    int graceUntil;
    double rVariety, rPick;
    std::size_t index;
    const char* reason;
  } cases[] = {
      {"opening", 0, false, -1, 1.0, 0.0, 0, "eroeffnung"},
      {"equalise", 16, false, -1, 1.0, 0.0, 2, "ausgleich"},
      {"hold", 16, true, -1, 1.0, 0.0, 4, "halten"},
      {"hold, varied", 16, true, -1, 0.1, 0.7, 3, "halten"},
      {"grace", 16, false, 20, 1.0, 0.0, 0, "anpassung_folge"},
  };
  for (const auto& k : cases) {
    AdaptiveState s;
    s.holdMode = k.hold;
    s.graceUntil = k.graceUntil;
    const AdaptiveDecision d = decideAdaptiveMove(c.pos, c.lines, k.ply, s, k.rVariety, k.rPick);
    EXPECT_EQ(d.index, k.index) << k.what;
    EXPECT_EQ(d.reason, k.reason) << k.what;
    EXPECT_EQ(d.bestPlayerScore, -70) << k.what;
    EXPECT_EQ(d.chosenPlayerScore, -c.lines[k.index].score) << k.what;
    EXPECT_EQ(s.lastChosenPlayerScore, d.chosenPlayerScore) << k.what;
    EXPECT_TRUE(s.pending) << k.what;
    EXPECT_EQ(s.holdMode, k.hold) << k.what;
    // No reply has been rated yet, which shows as -1 rather than 0.
    EXPECT_EQ(d.accuracyPct, -1) << k.what;
  }
}

TEST(Adaptive, RatesThePlayersReply) {
  const StartCandidates c;
  AdaptiveState s;
  s.pending = true;
  s.lastChosenPlayerScore = -70;  // the reply kept the expected line: 70 - 70 <= 30
  AdaptiveDecision d = decideAdaptiveMove(c.pos, c.lines, 16, s, 1.0, 0.0);
  EXPECT_EQ(d.index, 2u);
  EXPECT_EQ(d.accuracyPct, 100);
  EXPECT_EQ(s.accuracyBits, std::vector<bool>{true});
  EXPECT_EQ(s.lastChosenPlayerScore, 0);

  // Now 70 + 0 > 30: a miss. Bits 1, 0 give 50; then 1, 0, 0 with the
  // pattern below; the window keeps the last 12.
  d = decideAdaptiveMove(c.pos, c.lines, 18, s, 1.0, 0.0);
  EXPECT_EQ(d.accuracyPct, 50);
  s.accuracyBits = {true, true};
  // Without a pending choice the next call rates nothing, so the two preset hits stay at 100. That
  // call leaves its own choice pending, and the one after it adds a miss: 2 of 3 rounds to 67.
  s.pending = false;
  s.lastChosenPlayerScore = 0;
  EXPECT_EQ(decideAdaptiveMove(c.pos, c.lines, 20, s, 1.0, 0.0).accuracyPct, 100);
  EXPECT_EQ(decideAdaptiveMove(c.pos, c.lines, 22, s, 1.0, 0.0).accuracyPct, 67);  // 1, 1, 0
  // One call more than the window of 12, so the earlier hits must have dropped out.
  for (int i = 0; i < 13; ++i) decideAdaptiveMove(c.pos, c.lines, 24 + 2 * i, s, 1.0, 0.0);
  EXPECT_EQ(s.accuracyBits, std::vector<bool>(kAdaptiveMaxBits, false));

  // No candidates: nothing is rated or changed.
  const AdaptiveState before = s;
  // A choice is still pending here, yet the empty list must return before the rating step.
  d = decideAdaptiveMove(c.pos, {}, 60, s, 1.0, 0.0);
  EXPECT_EQ(d.reason, "keine_kandidaten");
  EXPECT_EQ(d.index, 0u);
  EXPECT_EQ(d.accuracyPct, -1);
  EXPECT_EQ(s, before);
}

TEST(Adaptive, LeadTacticsAndHelp) {
  const Position start = fromFen(kStartFen);
  AdaptiveState s;

  // A mate for the engine: full strength, whatever the order of the list.
  AdaptiveDecision d = decideAdaptiveMove(start, startLines(start, {20, 30995, 10}), 20, s, 1.0, 0.0);
  EXPECT_EQ(d.reason, "volle_staerke");
  EXPECT_EQ(d.index, 1u);
  // The mate score 30995 is normalised to 99997 before it is negated for the player.
  EXPECT_EQ(d.bestPlayerScore, -99997);

  // The best line wins the queen within two plies: played, and for 4 plies.
  const Position queen = fromFen("4k3/8/8/3q4/8/8/8/3QK3 w - - 0 1");
  s = {};
  d = decideAdaptiveMove(queen, {line(queen, "d1d5 e8e7", 120), line(queen, "e1e2", 100)}, 16, s, 1.0, 0.0);
  EXPECT_EQ(d.reason, "taktik");
  EXPECT_EQ(d.index, 0u);
  EXPECT_EQ(s.tacticUntil, 20);
  // Ply 20 equals tacticUntil, so the limit is inclusive; ply 22 below is past it.
  d = decideAdaptiveMove(start, startLines(start, {0, -10}), 20, s, 1.0, 0.0);
  EXPECT_EQ(d.reason, "taktik_folge");
  d = decideAdaptiveMove(start, startLines(start, {0, 10}), 22, s, 1.0, 0.0);
  EXPECT_EQ(d.reason, "ausgleich");
  EXPECT_EQ(d.index, 0u);  // equality, not the best line

  // Help: nearest to 80 below the best among sound moves not below -30;
  // the knight line loses a piece for a pawn within four plies.
  std::vector<PvLine> help = startLines(start, {200, 150, 120, 60});
  help.push_back(line(start, "b1c3 d7d5 c3d5 d8d5", 121));
  s = {};
  d = decideAdaptiveMove(start, help, 30, s, 1.0, 0.0);
  EXPECT_EQ(d.reason, "helfen");
  // 200 minus 80 is 120, which index 2 meets exactly.
  EXPECT_EQ(d.index, 2u);
  EXPECT_EQ(s.helpCount, 1);
  EXPECT_EQ(d.chosenPlayerScore, -120);

  s = {};
  d = decideAdaptiveMove(start, startLines(start, {200, 100, 250 - 500}), 30, s, 1.0, 0.0);
  EXPECT_EQ(d.reason, "helfen_keiner");
  EXPECT_EQ(d.index, 0u);
  // Falling back to the best line does not count as help.
  EXPECT_EQ(s.helpCount, 0);

  // The player leads by 200: hold mode sets and sticks.
  s = {};
  d = decideAdaptiveMove(start, startLines(start, {-200, -220, -260}), 30, s, 1.0, 0.0);
  EXPECT_EQ(d.reason, "halten");
  EXPECT_EQ(d.index, 0u);
  EXPECT_TRUE(s.holdMode);
  // The best line now gives the player 0, so only the remembered holdMode explains this choice.
  d = decideAdaptiveMove(start, startLines(start, {0, -150, -180}), 32, s, 1.0, 0.0);
  EXPECT_EQ(d.reason, "halten");
  EXPECT_EQ(d.index, 2u);  // -180 is nearest to a player's score of +200
}

TEST(Adaptive, AdjustmentNeedsEveryCondition) {
  const Position start = fromFen(kStartFen);
  // Scores 20, -40, -100, -150: -100 lies 120 below the best.
  const std::vector<int> base = {20, -40, -100, -150};
  // Six bits at 50 percent: enough ratings, and low enough accuracy, for an adjustment.
  const std::vector<bool> halfRight = {true, false, true, false, true, false};
  std::vector<bool> ninetyPct(10, true);
  ninetyPct[0] = false;
  // Each refused row breaks one condition of the first row and falls back to index 0, whose 20 is
  // nearest to equality. Limits are probed closely: 20 to -231 spreads 251, -100 to -180 is a gap
  // of 80, and -55 and -115 lie 75 and 135 below the best, on either side of 80..130.
  const struct {
    const char* what;
    std::vector<int> scores;
    int ply;
    int streak;
    int adjustCount;
    int lastAdjust;
    std::vector<bool> bits;
    const char* reason;
    std::size_t index;
  } cases[] = {
      {"all hold", base, 20, 2, 0, -999, halfRight, "anpassung", 2},
      {"streak too short", base, 20, 1, 0, -999, halfRight, "ausgleich", 0},
      {"before ply 14", base, 12, 2, 0, -999, halfRight, "ausgleich", 0},
      {"third adjustment", base, 20, 2, 2, -999, halfRight, "anpassung", 2},
      {"three adjustments done", base, 20, 2, 3, -999, halfRight, "ausgleich", 0},
      {"last one too recent", base, 20, 2, 1, 9, halfRight, "ausgleich", 0},
      {"twelve plies later", base, 21, 2, 1, 9, halfRight, "anpassung", 2},
      {"five bits", base, 20, 2, 0, -999, {true, false, true, false, true}, "ausgleich", 0},
      {"accurate player", base, 20, 2, 0, -999, ninetyPct, "ausgleich", 0},
      {"three candidates", {20, -40, -100}, 20, 2, 0, -999, halfRight, "ausgleich", 0},
      {"a mate in the list", {20, -40, -100, -30990}, 20, 2, 0, -999, halfRight, "ausgleich", 0},
      {"gap above 70", {20, -40, -100, -180}, 20, 2, 0, -999, halfRight, "ausgleich", 0},
      {"spread above 250", {20, -40, -100, -160, -220, -231}, 20, 2, 0, -999, halfRight, "ausgleich", 0},
      {"none 80..130 below", {20, -40, -55, -115, -160}, 20, 2, 0, -999, halfRight, "ausgleich", 0},
      {"tie keeps the earlier", {20, -20, -80, -80, -150}, 20, 2, 0, -999, halfRight, "anpassung", 2},
  };
  for (const auto& c : cases) {
    AdaptiveState s;
    s.balancedStreak = c.streak;
    s.adjustCount = c.adjustCount;
    s.lastAdjustMove = c.lastAdjust;
    s.accuracyBits = c.bits;
    const AdaptiveDecision d = decideAdaptiveMove(start, startLines(start, c.scores), c.ply, s, 1.0, 0.0);
    EXPECT_EQ(d.reason, c.reason) << c.what;
    EXPECT_EQ(d.index, c.index) << c.what;
    // The streak grows whether or not an adjustment follows; a preset 2 becomes 3, while a preset
    // 1 is too short.
    EXPECT_EQ(s.balancedStreak, c.streak + 1) << c.what;
    if (d.reason == "anpassung") {
      EXPECT_EQ(s.adjustCount, c.adjustCount + 1) << c.what;
      EXPECT_EQ(s.lastAdjustMove, c.ply) << c.what;
      EXPECT_EQ(s.graceUntil, c.ply + 8) << c.what;
    }
  }
}

TEST(Adaptive, MaterialLossAlongLine) {
  const Position start = fromFen(kStartFen);
  const PvLine knight = line(start, "b1c3 d7d5 c3d5 d8d5", 0);
  // A positive result is a loss for the side to move first: the pawn won at ply 3 gives -100, then
  // the knight lost at ply 4 adds 300. A limit beyond the line's end, such as 99, gives the same
  // total.
  EXPECT_EQ(materialLossAlongLine(start, knight, 4), 200);
  EXPECT_EQ(materialLossAlongLine(start, knight, 3), -100);
  EXPECT_EQ(materialLossAlongLine(start, knight, 2), 0);
  EXPECT_EQ(materialLossAlongLine(start, knight, 0), 0);
  EXPECT_EQ(materialLossAlongLine(start, knight, 99), 200);

  // From the other side's view the signs turn.
  const Position afterNc3 = fromFen("rnbqkbnr/pppppppp/8/8/8/2N5/PPPPPPPP/R1BQKBNR b KQkq - 1 1");
  EXPECT_EQ(materialLossAlongLine(afterNc3, line(afterNc3, "d7d5 c3d5 d8d5", 0), 3), -200);

  // A promotion: a pawn lost, a queen won.
  const Position promo = fromFen("8/P7/8/8/8/8/k7/4K3 w - - 0 1");
  // 100 for the pawn minus 900 for the queen.
  EXPECT_EQ(materialLossAlongLine(promo, line(promo, "a7a8q", 0), 1), -800);

  // Without a variation the move alone is played; the replay stops at a move
  // that is not legal where it stands, and at a zero move.
  const Position queen = fromFen("4k3/8/8/3q4/8/8/8/3QK3 w - - 0 1");
  PvLine take = line(queen, "d1d5", 0);
  take.pv.clear();
  EXPECT_EQ(materialLossAlongLine(queen, take, 1), -900);
  EXPECT_EQ(materialLossAlongLine(queen, take, 0), 0);
  PvLine broken = line(queen, "e1e2", 0);
  // The queen capture would count -900 if it were replayed, so 0 shows that the replay stopped
  // before it.
  broken.pv.push_back(take.move);  // not White's move any more
  EXPECT_EQ(materialLossAlongLine(queen, broken, 4), 0);
  PvLine empty;
  EXPECT_EQ(materialLossAlongLine(queen, empty, 4), 0);
  // The capture behind the zero is legal for White here, so skipping the zero instead of stopping
  // would give -900.
  empty.pv = {0, take.move};
  EXPECT_EQ(materialLossAlongLine(queen, empty, 4), 0);
}

TEST(Adaptive, ExtremeStateValuesDoNotOverflow) {
  const StartCandidates c;
  AdaptiveState s;
  // At the largest int the streak must stay put instead of being incremented.
  s.balancedStreak = 2147483647;
  s.pending = true;
  // The best player score is -10, so the rating difference exceeds int, as does the ply minus
  // lastAdjustMove below; plain int arithmetic would overflow. The huge rPick likewise must not
  // become an index out of range.
  s.lastChosenPlayerScore = 2147483647;
  s.lastAdjustMove = -2147483647 - 1;
  const AdaptiveDecision d = decideAdaptiveMove(c.pos, startLines(c.pos, {10, 0, -20, -40}), 2147483647, s, 0.0, 1e300);
  EXPECT_EQ(d.reason, "ausgleich");
  EXPECT_EQ(s.accuracyBits, std::vector<bool>{false});
  EXPECT_EQ(s.balancedStreak, 2147483647);
  // A NaN pick takes the first near candidate.
  AdaptiveState t;
  // Index 1 holds the score 0, exactly at equality, although the list begins with 10.
  EXPECT_EQ(decideAdaptiveMove(c.pos, startLines(c.pos, {10, 0, -20}), 20, t, 0.0, std::nan("")).index, 1u);
}

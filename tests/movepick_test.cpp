/*
 * Checks how moves are ordered and how quiescence search behaves, on small positions whose scores
 * can be worked out by hand. Ordering tests fill killers, counter moves and history tables in
 * tSearch, then read the effect back through scoreMove or from the tables themselves. Search tests
 * go through quiesce, which prepares tSearch for a root position, and some also inspect
 * gTranspositionTable. Both objects keep their contents between searches, so tests reset or clear
 * them wherever an earlier result could change a later one.
 */
#include "core/movepick.h"

#include "core/eval.h"
#include "core/quiescence.h"
#include "core/see.h"
#include "search_test_support.h"

namespace {

bool isMate(int score) { return score >= kMateBound || score <= -kMateBound; }

// Makes pos the root of a new search: the key history holds just its key, at rootIndex 0. The
// score is from the side to move's view, so being mated is negative.
int quiesce(const Position& pos, int alpha, int beta) {
  tSearch.keyHistory() = {pos.key};
  tSearch.rootIndex = 0;
  tSearch.nullBarrier = 0;
  return quiescence(pos, alpha, beta, 0, 0);
}

}  // namespace

TEST(Movepick, OrderingKeys) {
  resetSearchState();
  const Position pos = positionFromFen("4k3/8/8/3q3p/4P3/8/8/4K2Q w - - 0 1");
  const Move pawnTakesQueen = legalMove(pos, "e4d5");
  const Move queenTakesPawn = legalMove(pos, "h1h5");
  const Move quiet = legalMove(pos, "e1e2");
  // Qxh5 wins only a pawn that the d5 queen guards along the rank, while exd5 wins the queen
  // itself.
  EXPECT_GT(scoreMove(pos, pawnTakesQueen, 0, 0), scoreMove(pos, queenTakesPawn, 0, 0));
  EXPECT_EQ(scoreMove(pos, pawnTakesQueen, 0, 0),
            0x1000000 + 16 * gEvalWeights.materialMg[Queen] - gEvalWeights.materialMg[Pawn]);
  // The third argument is the move to try first; a match outranks even the promotion base of
  // 0x10000000 checked below.
  EXPECT_EQ(scoreMove(pos, quiet, quiet, 0), 0x40000000);
  EXPECT_EQ(scoreMove(pos, quiet, 0, 0), 0);

  tSearch.stack[3].killer1 = quiet;
  tSearch.stack[3].killer2 = legalMove(pos, "e1f2");
  // Killers are read from the stack entry of the ply passed in. The second scores 0xFFFFF, one
  // less than the first, so their order is fixed.
  EXPECT_EQ(scoreMove(pos, quiet, 0, 3), 0x100000);
  EXPECT_EQ(scoreMove(pos, legalMove(pos, "e1f2"), 0, 3), 0xFFFFF);

  // Counter move of the previous ply's move, then history plus half the
  // continuation entry.
  const Move previous = makeMove(52, 36);
  tSearch.stack[4].currentMove = previous;
  const Move other = legalMove(pos, "h1g2");
  tSearch.counterMoves[White][moveFrom(previous)][moveTo(previous)] = other;
  // Ply 5 looks at stack[4].currentMove for the move being answered, and the counter move ranks
  // below both killers.
  EXPECT_EQ(scoreMove(pos, other, 0, 5), 0x80000);
  EXPECT_EQ(scoreMove(pos, other, 0, 4), 0) << "no previous move at ply 4";
  tSearch.quietHistory[White][moveFrom(quiet)][moveTo(quiet)] = 300;
  tSearch.continuationHistory[continuationIndex(previous, quiet)] = -101;
  // Half of -101 is rounded toward zero to -50, giving 250; an arithmetic right shift would give
  // -51 and 249.
  EXPECT_EQ(scoreMove(pos, quiet, 0, 5), 300 - 50);

  const Position promo = positionFromFen("7k/4P3/8/8/8/8/8/K7 w - - 0 1");
  // Promotions rank above ordinary captures, and the value of the new piece orders them among
  // themselves.
  EXPECT_EQ(scoreMove(promo, legalMove(promo, "e7e8q"), 0, 0), 0x10000000 + gEvalWeights.materialMg[Queen]);
  EXPECT_EQ(scoreMove(promo, legalMove(promo, "e7e8n"), 0, 0), 0x10000000 + gEvalWeights.materialMg[Knight]);
  tSearch.clearForNewGame();
}

TEST(Movepick, LosingCaptureSortsBehindQuietMoves) {
  resetSearchState();
  const Position pos = positionFromFen("4k3/8/2p5/3p4/4Q3/8/8/4K3 w - - 0 1");
  const Move capture = legalMove(pos, "e4d5");
  const Move quiet = legalMove(pos, "e4e3");
  // The c6 pawn recaptures on d5, so the queen is lost for a pawn and the exchange falls short of
  // 0.
  EXPECT_FALSE(seeGe(pos, capture, 0));
  // Even a quiet move with the worst history keys above it.
  tSearch.quietHistory[White][moveFrom(quiet)][moveTo(quiet)] = -16384;
  EXPECT_LT(scoreMove(pos, capture, 0, 0), scoreMove(pos, quiet, 0, 0));
  tSearch.clearForNewGame();
}

// One quiescence search visits at most its node budget (and the leaves its
// last nodes were about to visit); ordinary weights stay far below it.
TEST(Movepick, QuiescenceStaysWithinItsNodeBudget) {
  // Counts the nodes of one search from a cold start. The table is cleared so stored results can't
  // shorten it, and nodes still held in the thread's batch are flushed before the total is read.
  const auto nodesOf = [](const Position& pos) {
    gTranspositionTable.clear();
    gNodeCount.store(0);
    tSearch.nodeBatch = 0;
    quiesce(pos, -kScoreInfinite, kScoreInfinite);
    flushNodeBatch();
    return gNodeCount.load();
  };
  resetSearchState();
  Position pos = positionFromFen(kKiwipeteFen);
  pos.applyMove(legalMove(pos, "a2a4"));
  EXPECT_LT(nodesOf(pos), static_cast<std::uint64_t>(kQuiescenceNodeBudget / 8));
  setWorthlessPieceWeights();
  const std::uint64_t bounded = nodesOf(pos);
  // Going past the budget proves that the limit was really reached; without this the upper bound
  // below could pass on a search that ended by itself.
  EXPECT_GT(bounded, static_cast<std::uint64_t>(kQuiescenceNodeBudget));
  EXPECT_LT(bounded, static_cast<std::uint64_t>(kQuiescenceNodeBudget + 1024));
  resetSearchState();
}

TEST(Movepick, QuietThreats) {
  ensureSearchReady();
  struct Case {
    const char* fen;
    const char* move;
    bool threat;
  };
  // Several rows differ in one fact only: d4b3 with and without the e5 pawn hitting d4, or d3d4
  // against a bishop and then a pawn on c5.
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", true},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", true},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1f1", false},  // a king move
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1b1", false},
      {"4k3/8/8/4p3/3N4/8/8/4K3 w - - 0 1", "d4b3", true},   // out of a pawn attack
      {"4k3/8/8/8/3N4/8/8/4K3 w - - 0 1", "d4b3", false},    // was never attacked
      {"4k3/8/8/2b5/8/3P4/8/4K3 w - - 0 1", "d3d4", true},   // attacks a bishop
      {"4k3/8/8/2p5/8/3P4/8/4K3 w - - 0 1", "d3d4", false},  // a pawn is no target
      {"4k3/8/P7/8/8/8/8/4K3 w - - 0 1", "a6a7", true},      // to the seventh rank
      {"4k3/8/8/8/8/p7/8/4K3 b - - 0 1", "a3a2", true},      // Black's seventh rank
      {"4k3/8/8/8/8/8/3P4/4K3 w - - 0 1", "d2d3", false},
  };
  for (const Case& c : cases) {
    const Position pos = positionFromFen(c.fen);
    EXPECT_EQ(isQuietThreat(pos, legalMove(pos, c.move)), c.threat) << c.fen << " " << c.move;
  }
}

TEST(Movepick, GravityKeepsHistoriesBounded) {
  struct Case {
    int start, bonus, expected;
  };
  // The expected values follow h + bonus - h * |bonus| / 16384. From 8192 a bonus of 1024 is
  // pulled back by 512, giving 8704; at 16384 the pull equals the bonus and the value stays put.
  const Case cases[] = {{0, 100, 100},           {8192, 1024, 8704},   {0, -1024, -1024},
                        {-16384, -1024, -16384}, {16384, 1024, 16384}, {-8192, 1024, -8192 + 1024 + 512}};
  for (const Case& c : cases) {
    std::int16_t h = static_cast<std::int16_t>(c.start);
    applyHistoryBonus(h, c.bonus);
    EXPECT_EQ(h, c.expected) << c.start << " " << c.bonus;
  }
  // The largest bonus over and over, from anywhere in the reachable range.
  for (const int start : {-16384, -77, 0, 16384}) {
    // Without the pull, 32 bonuses of 1024 from 0 would reach 32768, one more than an int16_t
    // holds.
    std::int16_t up = static_cast<std::int16_t>(start);
    std::int16_t down = static_cast<std::int16_t>(start);
    for (int i = 0; i < 100000; ++i) {
      applyHistoryBonus(up, 1024);
      applyHistoryBonus(down, -1024);
    }
    // The sign must follow the bonus whatever the start, so old history can be unlearned, even
    // from the opposite limit.
    EXPECT_GE(up, 1);
    EXPECT_LE(up, 16384);
    EXPECT_GE(down, -16384);
    EXPECT_LE(down, -1);
  }
}

TEST(Movepick, QuietAndCaptureHistoryUpdates) {
  resetSearchState();
  const Position pos = positionFromFen("4k3/8/8/3q3p/4P3/8/8/4K2Q w - - 0 1");
  const Move quiet = legalMove(pos, "e1e2");
  const Move capture = legalMove(pos, "h1h5");
  // The bonus is the square of the third argument: 50 gives 2500, cut to 1024, while the 3 used
  // further down gives 9.
  updateQuietHistory(pos, quiet, 50, 0);
  EXPECT_EQ(tSearch.quietHistory[White][moveFrom(quiet)][moveTo(quiet)], 1024) << "bonus capped at 1024";
  updateQuietHistory(pos, capture, 5, 0);
  EXPECT_EQ(tSearch.quietHistory[White][moveFrom(capture)][moveTo(capture)], 0) << "captures are ignored";

  const Move previous = makeMove(60, 59);
  tSearch.stack[1].currentMove = previous;
  // Ply 2 finds the previous move in stack[1], so this one call also fills the continuation entry
  // and the counter move.
  updateQuietHistory(pos, quiet, 3, 2);
  EXPECT_EQ(tSearch.continuationHistory[continuationIndex(previous, quiet)], 9);
  EXPECT_EQ(tSearch.counterMoves[White][moveFrom(previous)][moveTo(previous)], quiet);

  updateCaptureHistory(pos, capture, 5000);
  EXPECT_EQ(tSearch.captureHistory[White][Queen][moveTo(capture)][Pawn], 1024);
  updateCaptureHistory(pos, capture, -5000);
  // -5000 is cut to -1024, and the pull from 1024 takes another 1024 * 1024 / 16384 = 64, leaving
  // -64.
  EXPECT_EQ(tSearch.captureHistory[White][Queen][moveTo(capture)][Pawn], 1024 - 1024 - 64);
  tSearch.clearForNewGame();
}

TEST(Movepick, CutOffSparesOnlyTheCutOffMove) {
  resetSearchState();
  const Position pos = positionFromFen("4k3/8/n7/3q3p/1N2P3/8/8/4K2Q w - - 0 1");
  const Move a = legalMove(pos, "e4d5");
  const Move b = legalMove(pos, "h1h5");
  const Move c = legalMove(pos, "b4a6");
  // Returns a reference into the table, indexed by moving piece, target square and captured piece,
  // so each call reads the current value.
  auto entry = [&](Move m) -> std::int16_t& {
    return tSearch.captureHistory[White][pieceType(pos.board[moveFrom(m)])][moveTo(m)][pieceType(pos.board[moveTo(m)])];
  };

  // A full capture list never recorded the cut-off capture b: its last
  // entry is another capture and takes the malus like the rest.
  Move full[64];
  for (int i = 0; i < 63; ++i) full[i] = a;
  full[63] = c;
  // Move b is missing from the list yet must still get its bonus of 2 * 2 = 4.
  updateCutoffHistories(pos, b, 2, 0, nullptr, 0, full, 64);
  EXPECT_EQ(entry(b), 4);
  EXPECT_EQ(entry(c), -4);
  // Move a is listed 63 times and takes the malus each time, so it ends well below -4.
  EXPECT_LT(entry(a), -4);

  tSearch.clearForNewGame();
  const Move recorded[] = {a, b};
  updateCutoffHistories(pos, b, 2, 0, nullptr, 0, recorded, 2);
  // Here b is in the list; if it were not spared, the malus would cancel its bonus and leave 0.
  EXPECT_EQ(entry(b), 4);
  EXPECT_EQ(entry(a), -4);

  // A quiet cut-off: the earlier quiet moves take the malus, the move
  // becomes killer 1 and the old killer moves down.
  tSearch.clearForNewGame();
  // Any move other than cut would do as the old killer; only its shift to killer2 is checked.
  tSearch.stack[0].killer1 = b;
  const Move cut = legalMove(pos, "h1g2");
  const Move quiets[] = {legalMove(pos, "e1e2"), cut};
  updateCutoffHistories(pos, cut, 3, 0, quiets, 2, recorded, 2);
  EXPECT_EQ(tSearch.quietHistory[White][moveFrom(cut)][moveTo(cut)], 9);
  EXPECT_EQ(tSearch.quietHistory[White][moveFrom(quiets[0])][moveTo(quiets[0])], -9);
  EXPECT_EQ(tSearch.stack[0].killer1, cut);
  EXPECT_EQ(tSearch.stack[0].killer2, b);
  EXPECT_EQ(entry(a), 0) << "captures learn nothing from a quiet cut-off";
  tSearch.clearForNewGame();
}

TEST(Movepick, ContinuationIndex) {
  EXPECT_EQ(continuationIndex(0, 0), 0);
  // (1 * 0x9E3779B1 xor 1 * 0x85EBCA6B) >> 21 = 0x1BDCB3DA >> 21.
  EXPECT_EQ(continuationIndex(1, 1), 0x1BDCB3DA >> 21);
  int highest = 0;
  // Steps of 97 and 89 sample about half a million pairs instead of the four billion possible.
  for (int p = 0; p < 65536; p += 97)
    for (int m = 0; m < 65536; m += 89) highest = std::max(highest, continuationIndex(Move(p), Move(m)));
  EXPECT_LE(highest, kContinuationEntries - 1);
  // A hash that used only the low part of the table would pass the upper bound but fail here.
  EXPECT_GT(highest, 2000);
}

TEST(Movepick, QuiescenceTerminalNodes) {
  resetSearchState();
  // Stalemate before stand pat.
  EXPECT_EQ(quiesce(positionFromFen("7k/5K2/6Q1/8/8/8/8/8 b - - 0 1"), -32000, 32000), 0);
  // Checkmate outranks the fifty-move clock.
  EXPECT_EQ(quiesce(positionFromFen("7k/6Q1/5K2/8/8/8/8/8 b - - 100 1"), -32000, 32000), -31000);
  // Checkmate is stored as an exact score.
  const Position mated = positionFromFen("7k/6Q1/5K2/8/8/8/8/8 b - - 0 1");
  EXPECT_EQ(quiesce(mated, -32000, 32000), -31000);
  TTEntry entry{};
  ASSERT_TRUE(gTranspositionTable.probe(mated.key, entry));
  EXPECT_EQ(entry.bound(), TTBound::Exact);
  EXPECT_EQ(entry.score, -31000);
  // In check with only quiet king moves out: they are searched.
  const int evasion = quiesce(positionFromFen("4k3/8/8/8/8/8/8/r3K3 w - - 0 1"), -32000, 32000);
  // White has no capture here, so a search limited to captures would find no move and could take
  // the check for mate.
  EXPECT_FALSE(isMate(evasion));
  // A quiet promotion is searched.
  const Position promo = positionFromFen("7k/4P3/8/8/8/8/8/K7 w - - 0 1");
  // The static score still counts a pawn on e7; the margin of 300 can only come from playing the
  // promotion.
  EXPECT_GT(quiesce(promo, -32000, 32000), evaluate(promo).total + 300);
}

TEST(Movepick, QuiescenceFindsChecksAndMates) {
  resetSearchState();
  // Qxh7 looks defended, but the knight is pinned: mate.
  EXPECT_TRUE(isMate(quiesce(positionFromFen("7k/7p/5n2/7Q/8/8/1B6/6KR w - - 0 1"), -32000, 32000)));
  // Qg7 is a quiet, safe check that mates.
  const Position quietMate = positionFromFen("7k/7p/5KQ1/8/8/8/8/8 w - - 0 1");
  EXPECT_TRUE(isMate(quiesce(quietMate, -32000, 32000)));
  // Otherwise the mate stored by the search above could answer the next one.
  gTranspositionTable.clear();
  // Beta lies one above the static score, so standing pat can't cut off before the checks are
  // tried.
  EXPECT_TRUE(isMate(quiesce(quietMate, -32000, evaluate(quietMate).total + 1)));
  // Behind a null window the first level searches only noisy moves.
  gTranspositionTable.clear();
  const int nullWindow = evaluate(quietMate).total;
  EXPECT_FALSE(isMate(quiesce(quietMate, nullWindow, nullWindow + 1)));
}

TEST(Movepick, QuiescenceWithoutPruningNeverStores) {
  resetSearchState();
  tSearch.hooks.noPruning = true;
  const Position pos = positionFromFen("r1bqkbnr/pppp1ppp/2n5/4p3/3PP3/5N2/PPP2PPP/RNBQKB1R b KQkq d3 0 3");
  // An ordinary position and a mate are both searched, since mates are stored on a path of their
  // own, as an exact score.
  quiesce(pos, -32000, 32000);
  quiesce(positionFromFen("7k/6Q1/5K2/8/8/8/8/8 b - - 0 1"), -32000, 32000);
  // tSearch outlives this test, so a hook left on would change later searches.
  tSearch.hooks.noPruning = false;
  EXPECT_EQ(gTranspositionTable.hashfull(), 0);
  bool any = false;
  // UCI's hashfull is a permille figure that a few entries may not move from 0, so each entry is
  // looked at as well.
  for (const TTEntry& e : gTranspositionTable.entries) any = any || e.bound() != TTBound::None;
  EXPECT_FALSE(any);
}

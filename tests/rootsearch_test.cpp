#include "core/rootsearch.h"

#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "core/alphabeta.h"
#include "core/eval.h"
#include "core/quiescence.h"
#include "core/timeman.h"
#include "search_test_support.h"
#include "selftest/searchregression.h"

namespace {

// Moves of the pv in an info line, as text.
std::vector<std::string> pvOfInfoLine(const std::string& line) {
  std::vector<std::string> moves;
  const std::size_t at = line.find(" pv");
  std::istringstream in(line.substr(at + 3));
  std::string word;
  while (in >> word) moves.push_back(word);
  return moves;
}

bool infoPvReplays(Position pos, const std::string& line) {
  for (const std::string& text : pvOfInfoLine(line)) {
    const Move move = pos.parseMove(text);
    if (move == 0) return false;
    pos.applyMove(move);
  }
  return true;
}

std::vector<Move> movesFromText(const Position& pos, std::initializer_list<const char*> texts) {
  std::vector<Move> moves;
  for (const char* text : texts) moves.push_back(legalMove(pos, text));
  return moves;
}

}  // namespace

TEST(Rootsearch, SearchFacts) {
  struct Case {
    const char* name;
    const char* fen;
    int depth;
    const char* bestMove;  // nullptr: no move
    int score;             // checked when not 99999
    int completedDepth;
    const char* message;  // an "info string" the search must print, or nullptr
  };
  const Case cases[] = {
      {"mate in one ends after depth 1", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 8, "d1d8", 30999, 1, nullptr},
      {"a hanging queen is taken", "4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", 4, "d2d5", 99999, 4, nullptr},
      {"the only legal move", "7k/8/8/8/8/8/1q6/K7 w - - 0 1", 8, "a1b2", 99999, 1,
       "info string early move: only legal move"},
      {"no legal move", "7k/5K2/6Q1/8/8/8/8/8 b - - 0 1", 8, nullptr, 0, 0, nullptr},
      {"a checkmated root", "7k/6Q1/5K2/8/8/8/8/8 b - - 0 1", 8, nullptr, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetSearchState();
    const Position pos = positionFromFen(c.fen);
    const CapturedSearch s = runTestSearch(pos, depthLimits(c.depth));
    if (c.bestMove == nullptr) {
      EXPECT_EQ(s.result.bestMove, 0);
      EXPECT_TRUE(s.result.pv.empty());
      EXPECT_TRUE(s.output.empty()) << s.output;
    } else {
      EXPECT_EQ(moveToUci(s.result.bestMove), c.bestMove);
      ASSERT_FALSE(s.result.pv.empty());
      EXPECT_EQ(s.result.pv[0], s.result.bestMove);
      EXPECT_TRUE(replaysLegally(pos, s.result.pv));
    }
    if (c.score != 99999) {
      EXPECT_EQ(s.result.score, c.score);
    }
    EXPECT_EQ(s.result.depth, c.completedDepth);
    EXPECT_FALSE(s.result.stopped);
    EXPECT_EQ(linesStartingWith(s.output, "info depth ").size(), static_cast<std::size_t>(c.completedDepth));
    if (c.message) {
      EXPECT_EQ(linesStartingWith(s.output, c.message).size(), 1u) << s.output;
    }
    EXPECT_EQ(linesStartingWith(s.output, "info string").size(), c.message ? 1u : 0u) << s.output;
  }
}

TEST(Rootsearch, InfoLinesAndTheirPrincipalVariations) {
  resetSearchState();
  const Position pos = positionFromFen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  const CapturedSearch s = runTestSearch(pos, depthLimits(6));
  const std::regex single(
      "info depth (\\d+) seldepth \\d+ score cp -?\\d+ nodes \\d+ nps \\d+ hashfull \\d+ time \\d+ pv( "
      "[a-h][1-8][a-h][1-8][qrbn]?)+");
  const std::vector<std::string> lines = linesStartingWith(s.output, "info depth ");
  ASSERT_EQ(lines.size(), 6u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, single)) << lines[i];
    EXPECT_EQ(std::stoi(m[1]), static_cast<int>(i + 1));
    EXPECT_TRUE(infoPvReplays(pos, lines[i])) << lines[i];
  }
  // The last line shows the result's line.
  std::vector<std::string> resultPv;
  for (const Move move : s.result.pv) resultPv.push_back(moveToUci(move));
  EXPECT_EQ(pvOfInfoLine(lines.back()), resultPv);
  EXPECT_LE(s.result.pv.size(), 16u);
  EXPECT_NE(lines.back().find(" score cp " + std::to_string(s.result.score) + " "), std::string::npos);
}

TEST(Rootsearch, MultiPvLines) {
  resetSearchState();
  // Two legal moves (Kb1, h4), three lines asked for.
  const Position pos = positionFromFen("k7/8/8/8/8/7P/3q4/K7 w - - 0 1");
  SearchLimits limits = depthLimits(3);
  limits.multiPv = 3;
  const CapturedSearch s = runTestSearch(pos, limits);
  const std::regex multi(
      "info depth (\\d+) seldepth \\d+ multipv (\\d) score cp -?\\d+ nodes \\d+ time \\d+ pv( "
      "[a-h][1-8][a-h][1-8][qrbn]?)+");
  const std::vector<std::string> lines = linesStartingWith(s.output, "info depth ");
  ASSERT_EQ(lines.size(), 6u) << s.output;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, multi)) << lines[i];
    EXPECT_EQ(std::stoi(m[1]), static_cast<int>(i / 2 + 1));
    EXPECT_EQ(std::stoi(m[2]), static_cast<int>(i % 2 + 1));
    EXPECT_TRUE(infoPvReplays(pos, lines[i])) << lines[i];
  }
  ASSERT_EQ(s.result.lines.size(), 2u);
  ASSERT_EQ(s.result.previousLines.size(), 2u);
  EXPECT_GE(s.result.lines[0].score, s.result.lines[1].score);
  EXPECT_NE(s.result.lines[0].move, s.result.lines[1].move);
  EXPECT_EQ(s.result.bestMove, s.result.lines[0].move);
  EXPECT_EQ(s.result.pv, s.result.lines[0].pv);
  EXPECT_EQ(s.result.score, s.result.lines[0].score);
}

TEST(Rootsearch, SearchMovesRestrictTheRoot) {
  const Position start = positionFromFen(kStartFen);
  // One allowed move is searched to depth, not played at once.
  resetSearchState();
  SearchLimits one = depthLimits(4);
  one.hasSearchMoves = true;
  one.searchMoves = movesFromText(start, {"e2e4"});
  const CapturedSearch a = runTestSearch(start, one);
  EXPECT_EQ(moveToUci(a.result.bestMove), "e2e4");
  EXPECT_EQ(a.result.depth, 4);
  EXPECT_EQ(a.output.find("early move"), std::string::npos);

  // MultiPV over two allowed moves.
  resetSearchState();
  SearchLimits two = depthLimits(3);
  two.hasSearchMoves = true;
  two.searchMoves = movesFromText(start, {"e2e4", "d2d4"});
  two.multiPv = 2;
  const CapturedSearch b = runTestSearch(start, two);
  ASSERT_EQ(b.result.lines.size(), 2u);
  std::set<std::string> moves;
  for (const PvLine& line : b.result.lines) moves.insert(moveToUci(line.move));
  EXPECT_EQ(moves, (std::set<std::string>{"d2d4", "e2e4"}));

  // An empty list allows nothing; a move that is not legal counts for nothing.
  resetSearchState();
  SearchLimits none = depthLimits(3);
  none.hasSearchMoves = true;
  EXPECT_EQ(runTestSearch(start, none).result.bestMove, 0);
  none.searchMoves = {makeMove(12, 36)};  // e2e5
  EXPECT_EQ(runTestSearch(start, none).result.bestMove, 0);
}

TEST(Rootsearch, LimitsEndTheSearch) {
  const Position start = positionFromFen(kStartFen);
  resetSearchState();
  SearchLimits nodes = depthLimits(64);
  nodes.nodes = 5000;
  const CapturedSearch byNodes = runTestSearch(start, nodes);
  EXPECT_LT(byNodes.result.depth, 64);
  EXPECT_GE(byNodes.result.nodes, 5000u);
  EXPECT_LT(byNodes.result.nodes, 5000u + 512u);
  EXPECT_NE(byNodes.result.bestMove, 0);

  resetSearchState();
  SearchLimits time = depthLimits(64);
  time.moveTimeMs = 100;
  const CapturedSearch byTime = runTestSearch(start, time);
  EXPECT_LT(byTime.result.depth, 64);
  EXPECT_LT(byTime.result.timeMs, 20000);
  EXPECT_NE(byTime.result.bestMove, 0);

  // A stop requested before the start, or a move time's hard limit that has
  // passed before the first depth is done: that depth is still searched and
  // shown, so the move played is a searched one.
  resetSearchState();
  std::atomic<bool> stop{true};
  SearchLimits stopped = depthLimits(8);
  stopped.stopFlag = &stop;
  SearchLimits tinyMoveTime = depthLimits(64);
  tinyMoveTime.moveTimeMs = 51;  // a hard limit of 1 ms
  for (const SearchLimits* limits : {&stopped, &tinyMoveTime}) {
    const CapturedSearch early = runTestSearch(start, *limits);
    EXPECT_NE(early.result.bestMove, 0);
    EXPECT_EQ(linesStartingWith(early.output, "info depth 1 ").size(), 1u);
  }
  const CapturedSearch early = runTestSearch(start, stopped);
  EXPECT_TRUE(early.result.stopped);
  EXPECT_EQ(early.result.depth, 1);
  EXPECT_TRUE(linesStartingWith(early.output, "info depth 2 ").empty());

  // Depth 0 searches nothing but still names a move.
  resetSearchState();
  const CapturedSearch zero = runTestSearch(start, depthLimits(0));
  EXPECT_EQ(zero.result.depth, 0);
  EXPECT_EQ(zero.result.bestMove, legalRootMoves(start, nullptr)[0]);
  EXPECT_EQ(zero.result.nodes, 0u);
}

// A first depth cut short plays the best root move searched to its end so
// far, shown as a lower bound at depth 1, or the first root move, shown at
// depth 0 with the root's evaluation, when none was.
TEST(Rootsearch, AFirstDepthCutShortPlaysTheBestMoveSearchedSoFar) {
  resetSearchState();
  setWorthlessPieceWeights();
  const Position pos = positionFromFen(kKiwipeteFen);
  const std::string counters = R"( nodes \d+ nps \d+ hashfull \d+ time \d+ pv )";
  SearchLimits limits = depthLimits(1);
  limits.nodes = 1;
  const CapturedSearch none = runTestSearch(pos, limits);
  const Move first = legalRootMoves(pos, nullptr)[0];
  EXPECT_EQ(none.result.bestMove, first);
  EXPECT_EQ(none.result.pv, std::vector<Move>{first});
  EXPECT_EQ(none.result.depth, 0);
  EXPECT_TRUE(none.result.stopped);
  const std::vector<std::string> noneLines = linesStartingWith(none.output, "info ");
  ASSERT_EQ(noneLines.size(), 1u) << none.output;
  const std::regex atDepth0("info depth 0 seldepth \\d+ score cp " + std::to_string(evaluate(pos).total) + counters +
                            moveToUci(first));
  EXPECT_TRUE(std::regex_match(noneLines[0], atDepth0)) << noneLines[0];

  // Each root move's quiescence search takes up to its budget here, so a
  // few root moves are searched.
  resetSearchState();
  setWorthlessPieceWeights();
  limits.nodes = 6 * kQuiescenceNodeBudget;
  const CapturedSearch some = runTestSearch(pos, limits);
  EXPECT_EQ(some.result.depth, 0);
  EXPECT_TRUE(some.result.stopped);
  const std::vector<std::string> someLines = linesStartingWith(some.output, "info ");
  ASSERT_EQ(someLines.size(), 1u) << some.output;
  std::string pv;
  for (const Move move : some.result.pv) pv += (pv.empty() ? "" : " ") + moveToUci(move);
  ASSERT_FALSE(some.result.pv.empty());
  EXPECT_EQ(some.result.pv[0], some.result.bestMove);
  EXPECT_TRUE(replaysLegally(pos, some.result.pv));
  const std::regex atDepth1(R"(info depth 1 seldepth \d+ score cp -?\d+ lowerbound)" + counters + pv);
  EXPECT_TRUE(std::regex_match(someLines[0], atDepth1)) << someLines[0];
  resetSearchState();
}

// The main thread's first depth cut short, a helper's completed: the
// deepest depth a helper offered is played and reported as it completed,
// untouched by a handicap's draw, and a MultiPV search gets no lines from it.
TEST(Rootsearch, AFirstDepthCutShortPlaysAHelpersCompletedDepth) {
  const Position pos = positionFromFen(kKiwipeteFen);
  Position child = pos;
  child.applyMove(legalMove(pos, "e2a6"));
  const std::vector<Move> line{legalMove(pos, "e2a6"), legalMove(child, "b4c3")};
  const Move shallower = legalMove(pos, "a2a3");
  for (const int multiPv : {1, 3}) {
    resetSearchState();
    setWorthlessPieceWeights();
    gStrengthLimits.blunderPct = 100;
    gSearchControl.start({}, 1);
    gSearchControl.offerHelperDepth({2, 9, {line[0], 55, line}});
    gSearchControl.offerHelperDepth({1, 3, {shallower, 70, {shallower}}});
    SearchResult result;
    std::ostringstream out;
    iterativeDeepening(result, pos, {}, 64, out, multiPv, nullptr);
    EXPECT_EQ(result.bestMove, line[0]) << multiPv;
    EXPECT_EQ(result.pv, line) << multiPv;
    EXPECT_EQ(result.depth, 2) << multiPv;
    EXPECT_EQ(result.score, 55) << multiPv;
    EXPECT_EQ(result.selDepth, 9) << multiPv;
    EXPECT_TRUE(result.stopped) << multiPv;
    EXPECT_TRUE(result.lines.empty()) << multiPv;
    const std::vector<std::string> lines = linesStartingWith(out.str(), "info ");
    ASSERT_EQ(lines.size(), 1u) << out.str();
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(info depth 2 seldepth 9 score cp 55 nodes \d+ nps \d+ )"
                                                      R"(hashfull \d+ time \d+ pv e2a6 b4c3)")))
        << lines[0];
  }
  resetSearchState();
}

// A helper's completed depth ends the first depth's grace only in a search
// of one line. In a search of several the main thread's lines are wanted:
// with the hard limit long due it still completes them, and the helper's
// line stays the fallback. Helper and main thread run in turn here.
TEST(Rootsearch, InAMultiPvSearchOnlyTheMainThreadEndsTheFirstDepth) {
  const Position pos = positionFromFen(kKiwipeteFen);
  for (const int multiPv : {1, 3}) {
    resetSearchState();
    // Started 5 ms ago: past the hard limit, within a grace that no slow
    // machine (qemu, a sanitizer) outlasts.
    gSearchControl.start({1, 1, 600'000}, 0, monotonicNs() - 5'000'000, {false, multiPv >= 2});
    tSearch.clearForNewSearch(true);
    SearchResult helper;
    std::ostream silent(nullptr);
    iterativeDeepening(helper, pos, {}, 1, silent, 1, nullptr);
    EXPECT_EQ(gSearchControl.helperDepth().depth, 1) << multiPv;
    EXPECT_EQ(gFirstDepthDone.load(), multiPv == 1) << multiPv;

    tSearch.clearForNewSearch(false);
    SearchResult result;
    std::ostringstream out;
    iterativeDeepening(result, pos, {}, 64, out, multiPv, nullptr);
    EXPECT_EQ(result.depth, 1) << multiPv;
    if (multiPv == 1) continue;
    ASSERT_EQ(result.lines.size(), 3u) << out.str();
    EXPECT_EQ(result.bestMove, result.lines[0].move);
    const std::vector<std::string> info = linesStartingWith(out.str(), "info ");
    ASSERT_EQ(info.size(), 3u) << out.str();
    for (const std::string& line : info) EXPECT_NE(line.find(" multipv "), std::string::npos) << line;
  }
  resetSearchState();
}

TEST(Rootsearch, AspirationAgreesWithFullWindowSearch) {
  bool researched = false;
  for (const char* fen : {"8/8/3k4/3p4/3P4/4K3/8/8 w - - 0 1", "7k/7p/8/8/3P4/8/6K1/8 w - - 0 1"}) {
    SCOPED_TRACE(fen);
    const Position pos = positionFromFen(fen);
    resetSearchState();
    tSearch.hooks.noPruning = true;
    tSearch.hooks.aspirationDelta = 1;
    const CapturedSearch a = runTestSearch(pos, depthLimits(5));
    researched = researched || tSearch.aspirationResearches > 0;
    resetSearchState();
    tSearch.hooks.noPruning = true;
    tSearch.hooks.aspirationDelta = 1;
    tSearch.hooks.fullWindowRoot = true;
    const CapturedSearch b = runTestSearch(pos, depthLimits(5));
    EXPECT_EQ(tSearch.aspirationResearches, 0);
    EXPECT_EQ(a.result.depth, 5);
    EXPECT_EQ(b.result.depth, 5);
    EXPECT_EQ(a.result.score, b.result.score);
    ASSERT_FALSE(a.result.pv.empty());
    EXPECT_EQ(a.result.pv[0], a.result.bestMove);
    EXPECT_TRUE(replaysLegally(pos, a.result.pv));
  }
  EXPECT_TRUE(researched) << "a one-centipawn window must fail at least once";
  resetSearchState();
}

TEST(Rootsearch, MultiPvScoresMatchIndependentSearches) {
  const Position pos = positionFromFen("7k/7p/8/8/3P4/8/6K1/8 w - - 0 1");
  resetSearchState();
  tSearch.hooks.noPruning = true;
  SearchLimits limits = depthLimits(3);
  limits.multiPv = 5;
  const CapturedSearch s = runTestSearch(pos, limits);
  EXPECT_EQ(s.result.depth, 3);
  ASSERT_EQ(s.result.lines.size(), 5u);
  std::set<Move> seen;
  for (const PvLine& line : s.result.lines) {
    EXPECT_EQ(pos.parseMove(moveToUci(line.move)), line.move);
    EXPECT_TRUE(seen.insert(line.move).second);
    EXPECT_TRUE(replaysLegally(pos, line.pv));
    EXPECT_EQ(line.score, independentRootMoveScore(pos, line.move, 3)) << moveToUci(line.move);
  }
  resetSearchState();
}

TEST(Rootsearch, HandicapFinalChoice) {
  // Nc3 and Nxd5 (the queen) are far apart: a small noise never plays Nc3.
  const Position pos = positionFromFen("4k3/8/8/3q4/8/2N5/8/4K3 w - - 0 1");
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    resetSearchState();
    tSearch.rng().seed(seed);
    gStrengthLimits.moveNoise = 5;
    const CapturedSearch s = runTestSearch(pos, depthLimits(3));
    EXPECT_EQ(moveToUci(s.result.bestMove), "c3d5");
    EXPECT_EQ(tSearch.aspirationResearches, 0) << "no aspiration under move noise";
  }
  // Every move is near-best under a huge noise, and a blunder may be any move:
  // over a few seeds the choice varies and stays legal, with the searched
  // line still printed.
  for (const bool blunder : {false, true}) {
    std::set<Move> chosen;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
      resetSearchState();
      tSearch.rng().seed(seed);
      if (blunder) {
        gStrengthLimits.blunderPct = 100;
      } else {
        gStrengthLimits.moveNoise = 30000;
      }
      const CapturedSearch s = runTestSearch(pos, depthLimits(2));
      chosen.insert(s.result.bestMove);
      EXPECT_NE(pos.parseMove(moveToUci(s.result.bestMove)), 0);
      EXPECT_EQ(s.result.pv[0], s.result.bestMove);
      const std::vector<std::string> lines = linesStartingWith(s.output, "info depth 2 ");
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(pvOfInfoLine(lines[0])[0], "c3d5");
    }
    EXPECT_GE(chosen.size(), 3u);
  }
  resetSearchState();
}

TEST(Rootsearch, DeterministicWithinOneProcess) {
  const Position pos = positionFromFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  auto run = [&] {
    resetSearchState();
    SearchLimits limits = depthLimits(64);
    limits.nodes = 20000;
    return runTestSearch(pos, limits).result;
  };
  const SearchResult first = run();
  const SearchResult second = run();
  EXPECT_EQ(first.nodes, second.nodes);
  EXPECT_EQ(first.bestMove, second.bestMove);
  EXPECT_EQ(first.pv, second.pv);
  EXPECT_EQ(first.score, second.score);
  EXPECT_EQ(first.depth, second.depth);
}

TEST(RootsearchThread, HelpersSearchStopAndJoin) {
  const Position pos = positionFromFen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  resetSearchState();
  gThreadsSetting = 3;
  const CapturedSearch s = runTestSearch(pos, depthLimits(5));
  EXPECT_EQ(s.result.depth, 5);
  EXPECT_TRUE(replaysLegally(pos, s.result.pv));
  EXPECT_EQ(linesStartingWith(s.output, "info depth ").size(), 5u) << "helpers print nothing";

  // An infinite search on three threads runs until another thread stops it.
  resetSearchState();
  gThreadsSetting = 3;
  std::atomic<bool> callerStop{false};
  SearchLimits infinite = depthLimits(3);
  infinite.infinite = true;
  infinite.stopFlag = &callerStop;
  CapturedSearch running;
  std::atomic<bool> started{false};
  std::ostringstream out;
  std::thread worker([&] { running.result = searchPosition(pos, infinite, {}, out, &started); });
  while (!started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  requestSearchStop(&callerStop);
  worker.join();
  EXPECT_TRUE(running.result.stopped);
  EXPECT_NE(running.result.bestMove, 0);
  EXPECT_GE(running.result.depth, 1);
  gThreadsSetting = 1;
}

/*
 * Tests the transposition table, the search, the noisy move generator and whole stored games.
 * Order matters inside the groups: the table checks build on each other's stored entries, the game
 * checks read values that the replay before them has collected, and the style must be set before
 * the first game. The table, search and game groups work on global state and reset it outside
 * their checks, so that an exception in one check does not carry that state into the next group.
 * The generator walk compares shortcuts with full generation instead.
 */
#include "selftest/searchchecks.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/board.h"
#include "core/eval.h"
#include "core/search.h"
#include "core/thread.h"
#include "core/tt.h"
#include "core/weights.h"
#include "play/style.h"
#include "selftest/perftsuite.h"
#include "selftest/report.h"
#include "selftest/rulechecks.h"

// The order is fixed, since each game is picked by index and has its ply count beside its check; a
// changed text needs a changed count. The literals of a game are joined into one text, so the
// blank at the end of a line keeps two moves apart.
const StoredGameTexts kStoredGames = {
    "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6 d7c6 h2h3 c8e6 e1g1 d8d6 b2b3 e8c8 c1b2 f7f6 d1e2 c6c5 a2a4 g8e7 b1a3 "
    "e7g6 a3c4 d6d7 e2e3 d7e8 d2d3 g6f4 h3h4 e8h5 g2g3 e6h3 g1h2 h3f1 a1f1 f4e6 e3e2 g7g5 e2d1 h8g8 c4e3 f8d6 "
    "c2c3 d6f8 g3g4 h5f7 h4g5 h7h5 g5f6 f7f6 e3d5 d8d5 e4d5 h5g4 f3g5 g8h8 h2g2 e6f4 g2g3 f4e2 g3g2 e2f4 g2g3 "
    "f4e2 g3g2",
    "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 c2c3 g8f6 d2d4 e5d4 e1g1 d4c3 b1c3 d7d6 c1g5 e8g8 c3d5 c8g4 g5f6 g7f6 d1d3 "
    "g8h8 a1e1 c6e5 f3e5 f6e5 d5c3 d8h4 c3d1 f7f5 d1e3 f5f4 e3f5 h4g5 b2b4 c5b4 e1b1 a7a5 a2a3 f8f5 h2h4 g5g6 "
    "a3b4 f5h5 b4a5 h5h4 f2f3 g4h3 d3d2 h3c8 a5a6 b7b6 d2d5 a8a7 f1c1 g6g7 d5c6 c8d7 c6d5 d7c8 d5c6 c8d7 c6d5",
    "e2e4 e7e5 g1f3 b8c6 f1b5 g8f6 e1g1 f6e4 d2d4 e4d6 b5c6 d7c6 d4e5 d6f5 d1e2 f5d4 f3d4 d8d4 h2h3 c8f5 f1d1 "
    "d4e4 c1e3 e4e5 g2g4 f5d7 b1c3 h7h5 f2f4 e5e7 g4g5 e8c8 e2f3 e7e6 d1d3 e6h3 f3h3 d7h3 d3d8 c8d8 e3d4 h3f5 "
    "a1d1 d8c8 d1e1 c6c5 d4e5 f5c2 c3d5 c7c6 d5e3 c2d3 g1g2 h5h4 g2h3 b7b5 b2b3 c5c4 b3c4 b5c4 e1c1 f8a3 c1c4 "
    "d3c4 e3c4 a3f8 e5c3 c8d7 c4e5 d7e6 e5c6 e6f5 c3e5 f8c5 e5g7 h8c8 c6d4 f5f4 h3h4 c5d4 g7d4 c8c2 h4h3 c2a2 "
    "d4g7 f4g5 g7e5 a7a5 h3g3 g5f5 e5d4 a5a4 g3f3 a2d2 f3e3 d2d4 e3d4 a4a3 d4c3 f5e5 c3b3 f7f5 b3a3 f5f4 a3b3 "
    "f4f3 b3c4 f3f2 c4d3 f2f1q d3c3 e5e4 c3b2 e4d3 b2b3 f1b1 b3a3 d3c4 a3a4 b1a2",
    "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 f8d6 e1g1 b7b5 a4b3 g8f6 d2d4 d8e7 d4e5 d6e5 f3e5 c6e5 b1c3 c8b7 c1g5 "
    "e8g8 g1h1 b5b4 c3e2 b7e4 e2g3 d7d5 f2f3 e4g6 f3f4 e5d7 f4f5 c7c6 d1d2 f8e8 a2a3 b4a3 a1a3 f6e4 g3e4 e7e4 "
    "f5g6 e4g6 g5e3 d7f6 b3a4 f6e4 d2d4 e8d8 d4b6 d8d6 b6c7 a8f8 e3d4 g6g4 f1g1 g4e2 h2h3 d6g6 a3d3 a6a5 h1h2 "
    "h7h6 c7a5 f8c8 a5a6 c8f8 a6a7 f8e8 a7b7 e8e6 b2b4 g6g5 b7b8 g8h7 b8f4 e6g6 f4f3 e4g3 d4e3 g5f5 f3e2 g3e2 "
    "g1e1 e2f4 d3d2 g6e6 d2f2 f5f6 e3d4 e6e1 d4f6 e1e4 f6c3 c6c5 a4d7 e4c4 b4b5 c4c3 f2f4 h7g8 b5b6 c3c2 f4b4 "
    "c5b4 b6b7 c2f2 b7b8q g8h7 b8b4 f2f6 b4e7 h6h5 d7b5 d5d4 b5d3 h7h6 h3h4 f6f5 d3f5 g7g6 e7f8 h6h7 f8f7 h7h8 "
    "f5g6 d4d3 f7f8",
};

namespace {

// Every store of the stress check lands in this bucket: keys differ only in
// their upper 32 bits.
constexpr std::uint64_t kStressLowBits = 0x1234;
// Four writers of 5000 rounds use the values 1 to 20000, which fit into 16 bits, so each value
// keeps a move of its own.
constexpr int kStressRounds = 5000;
constexpr int kStressWriters = 4;

// Multiples of this differ only above bit 31, so the small keys k * kHighKeyUnit share their low
// half and meet in one bucket.
constexpr std::uint64_t kHighKeyUnit = std::uint64_t{1} << 32;

// Describes the table at its default size; a resized table fails the activity check.
constexpr std::uint64_t kExpectedTableBytes = kTTDefaultEntries * sizeof(TTEntry);

Position positionFromFen(const std::string& fen, bool& ok) {
  Position pos;
  pos.clear();
  ok = pos.setFromFen(fen);
  return pos;
}

bool probesMove(std::uint64_t key, Move move) {
  TTEntry entry{};
  return gTranspositionTable.probe(key, entry) && entry.move == move;
}

// Expects each of the keys 1 to 4 to hold the move of the same number, as the first bucket check
// stored them.
bool fourCollidingKeysProbe() {
  for (std::uint64_t k = 1; k <= 4; ++k) {
    if (!probesMove(k * kHighKeyUnit, static_cast<Move>(k))) return false;
  }
  return true;
}

// What the search-results group asks of a search: depth 6, one line, no clocks.
SearchLimits fixedDepthLimits() {
  SearchLimits limits;
  limits.depth = 6;
  return limits;
}

SearchResult searchFen(const std::string& fen, bool& ok) {
  const Position pos = positionFromFen(fen, ok);
  if (!ok) return {};
  std::ostringstream dropped;
  return searchPosition(pos, fixedDepthLimits(), {}, dropped);
}

bool isNoisy(const Position& pos, Move move) {
  // Answered first, so that the test for an occupied target square never takes castling for a
  // capture.
  if (moveType(move) == Castling) return false;
  // En passant lands on an empty square and a promotion may do so too, so the board alone would
  // miss both.
  return pos.board[moveTo(move)] != NoPiece || moveType(move) == EnPassant || moveType(move) == Promotion;
}

// Walks from one position; false when the noisy list or the witness ever
// disagreed with full generation.
bool generatorWalkAgrees(Position pos, std::mt19937& rng) {
  bool agrees = true;
  for (int ply = 0; ply < kGeneratorWalkPlies; ++ply) {
    MoveList full;
    MoveList noisy;
    pos.generateMoves(full);
    pos.generateMoves(noisy, kGenNoisyOnly);

    std::vector<Move> expected;
    for (int i = 0; i < full.count; ++i) {
      if (isNoisy(pos, full.moves[i])) expected.push_back(full.moves[i]);
    }
    std::vector<Move> generated(noisy.moves, noisy.moves + noisy.count);
    // The two generator modes may list moves in different orders. Sorting keeps duplicates, so a
    // move generated twice still counts as a disagreement.
    std::sort(expected.begin(), expected.end());
    std::sort(generated.begin(), generated.end());
    if (expected != generated) agrees = false;

    MoveList legal;
    collectLegalMoves(pos, legal);
    if (pos.hasLegalMove() != (legal.count > 0)) agrees = false;
    // Has to come before the draw below, whose remainder would otherwise divide by zero.
    if (legal.count == 0) break;
    pos.applyMove(legal.moves[static_cast<std::uint32_t>(rng()) % static_cast<std::uint32_t>(legal.count)]);
  }
  return agrees;
}

// The field played is the number of moves made and, during the replay, the zero-based index handed
// to the callback. The field final is the last position reached, also when a bad token stopped the
// game early.
struct Replay {
  int played = 0;
  bool allMatched = true;
  bool consistent = true;
  Position final{};
};

// Plays a game text from the start position; stops at the first token that
// is no legal move. `afterMove` sees the position before and after each ply.
Replay replayGame(std::string_view text,
                  const std::function<void(int ply, const Position& before, const Position& after)>& afterMove) {
  Replay replay;
  Position pos;
  pos.clear();
  pos.setFromFen(kStartFen);
  std::istringstream tokens{std::string(text)};
  std::string token;
  while (tokens >> token) {
    const Move move = pos.parseMove(token);
    if (move == 0) {
      replay.allMatched = false;
      break;
    }
    // applyMove changes pos in place, so the callback's view from before the move needs a copy.
    const Position before = pos;
    pos.applyMove(move);
    if (!pos.isConsistent()) replay.consistent = false;
    if (afterMove) afterMove(replay.played, before, pos);
    ++replay.played;
  }
  replay.final = pos;
  return replay;
}

bool replayedCleanly(const Replay& replay, int plies) {
  // The exact ply count catches a text that was cut short but is legal as far as it goes.
  return replay.allMatched && replay.consistent && replay.played == plies;
}

bool sideToMoveMated(const Position& pos) {
  const int king = pos.kingSquare(pos.sideToMove);
  // Without the attack test a stalemate would pass as mate. A missing king ends the condition
  // before its square is used.
  return king != kNoSquare && pos.isSquareAttacked(king, pos.sideToMove ^ 1) && !pos.hasLegalMove();
}

int pieceCount(const Position& pos, int colour, int type) { return std::popcount(pos.pieces(colour, type)); }

// Every weight back to its default however the group ends.
struct DefaultWeightsOnExit {
  DefaultWeightsOnExit() = default;
  DefaultWeightsOnExit(const DefaultWeightsOnExit&) = delete;
  DefaultWeightsOnExit& operator=(const DefaultWeightsOnExit&) = delete;
  ~DefaultWeightsOnExit() { resetWeights(); }
};

// Game 1: the replay, the king-safety drop of 16.g3 and the knowledge the
// evaluation keeps under the style.
void checkFennardGame(SelfTestReport& report, std::string_view text) {
  constexpr int kPlies = 65;
  constexpr int kG3Ply = 30;  // index of 16.g3, White's 16th move
  // Both stay 0 when the replay never reaches the move; after < before is then false and the
  // second check fails.
  int before = 0;
  int after = 0;
  Replay replay;
  report.run("all 65 plies of Fennard game replay with consistent board and EP state", [&] {
    replay = replayGame(text, [&](int ply, const Position& pre, const Position& post) {
      if (ply != kG3Ply) return;
      before = evaluate(pre).term(EvalTerm::KingSafety);
      // Black is to move after 16.g3 and terms are seen from the mover, so the sign is turned to
      // compare both from White's side.
      after = -evaluate(post).term(EvalTerm::KingSafety);
    });
    return replayedCleanly(replay, kPlies);
  });
  report.run("16.g3 weakens king safety in the supplied Fennard position", [&] { return after < before; });
  report.run("competitive attack profile retains full material and king safety knowledge", [] {
    // Reads the weights of the style that the caller has applied; whatever else that style
    // changes, these two groups must stay at 100 percent.
    const std::int32_t* knowledge = gEvalWeights.knowledgePct;
    return knowledge[groupIndex(WeightGroup::Material)] == 100 && knowledge[groupIndex(WeightGroup::KingSafety)] == 100;
  });
}

void checkSecondGame(SelfTestReport& report, std::string_view text) {
  constexpr int kPlies = 63;
  Replay replay;
  std::vector<std::uint64_t> keys;
  report.run("all 63 plies of the second user game replay legally", [&] {
    Position start;
    start.clear();
    start.setFromFen(kStartFen);
    // The start position's key comes first, so 63 plies make 64 keys.
    keys.assign(1, start.key);
    replay = replayGame(text, [&](int, const Position&, const Position& post) { keys.push_back(post.key); });
    return replay.allMatched && replay.consistent && keys.size() == kPlies + 1;
  });
  // The final position is itself the last key, so a count of 2 means one earlier occurrence.
  report.run("second PGN final position has two occurrences, not three",
             [&] { return std::count(keys.begin(), keys.end(), replay.final.key) == 2; });
  report.run("second PGN retains both rook pairs; White is down two pawns", [&] {
    const Position& pos = replay.final;
    return pieceCount(pos, White, Rook) == 2 && pieceCount(pos, Black, Rook) == 2 &&
           pieceCount(pos, Black, Pawn) - pieceCount(pos, White, Pawn) == 2;
  });
}

void checkMatedGame(SelfTestReport& report, std::string_view text, int plies, const char* checkText) {
  report.run(checkText, [&] {
    const Replay replay = replayGame(text, nullptr);
    return replayedCleanly(replay, plies) && sideToMoveMated(replay.final);
  });
}

}  // namespace

void ttStressWorker(int threadIndex, std::atomic<bool>* coherent) {
  for (int i = 0; i < kStressRounds; ++i) {
    // Gives each writer its own range: writer 1 starts at 5000 * 1 + 0 + 1 = 5001, which makes
    // move 5001, score 1 and static evaluation -1. No two stores share a key.
    const std::uint64_t v = static_cast<std::uint64_t>(kStressRounds) * static_cast<std::uint64_t>(threadIndex) +
                            static_cast<std::uint64_t>(i) + 1;
    const std::uint64_t key = v * kHighKeyUnit + kStressLowBits;
    const Move move = static_cast<Move>(v & 0xFFFF);
    const int score = static_cast<int>(v % 1000);
    gTranspositionTable.store(key, move, score, -score, 8, TTBound::Exact, 0);
    TTEntry entry{};
    // A miss is no error, as another writer may have taken the slot. A hit must match in each
    // tested field, because nobody else stores this key; anything else would be a mix of two
    // writes.
    if (!gTranspositionTable.probe(key, entry)) continue;
    if (entry.move != move || entry.score != score || entry.staticEval != -score || entry.depth() != 8)
      coherent->store(false, std::memory_order_release);
  }
}

void checkTranspositionTable(SelfTestReport& report) {
  TranspositionTable& tt = gTranspositionTable;
  report.run("shared TT snapshots remain coherent under four colliding writers", [] {
    std::atomic<bool> coherent{true};
    std::vector<EngineThread> writers;
    writers.reserve(kStressWriters);
    // A writer that cannot start fails the check, once those started are
    // joined: fewer writers would not collide as the check claims.
    std::exception_ptr refused;
    try {
      for (int t = 0; t < kStressWriters; ++t) writers.emplace_back(ttStressWorker, t, &coherent);
    } catch (const std::system_error&) {
      refused = std::current_exception();
    }
    // The writers hold a pointer to coherent, so those started must have ended before this lambda
    // returns or throws.
    for (EngineThread& writer : writers) writer.join();
    if (refused) std::rethrow_exception(refused);
    return coherent.load(std::memory_order_acquire);
  });

  tt.clear();
  report.run("TT retains four colliding full keys in one bucket", [&] {
    // The depths are 2, 4, 6 and 8, which makes key 1 the shallowest entry; the aged check below
    // relies on that.
    for (std::uint64_t k = 1; k <= 4; ++k)
      tt.store(k * kHighKeyUnit, static_cast<Move>(k), static_cast<int>(10 * k), 0, static_cast<int>(2 * k),
               TTBound::Exact, 0);
    return fourCollidingKeysProbe();
  });
  report.run("leaf entries preserve deeper current-generation results", [&] {
    // A depth 0 result must neither replace key 1's own entry of depth 2 nor, for the new key 5,
    // push one out of the full bucket.
    tt.store(1 * kHighKeyUnit, 9, 900, 0, 0, TTBound::Exact, 0);
    tt.store(5 * kHighKeyUnit, 5, 50, 0, 0, TTBound::Exact, 0);
    return fourCollidingKeysProbe();
  });
  report.run("aged bucket replaces its least valuable entry", [&] {
    // Makes the four entries old, so the same shallow store of key 5 that had to give way before
    // must now get in and displace key 1, the shallowest.
    ++tt.generation;
    tt.store(5 * kHighKeyUnit, 5, 50, 0, 0, TTBound::Exact, 0);
    TTEntry entry{};
    return tt.probe(5 * kHighKeyUnit, entry) && !tt.probe(1 * kHighKeyUnit, entry);
  });

  tt.clear();
  report.run("TT mate distance adjusts between root plies", [&] {
    // 30993 at ply 4 is kept as 30997, counted from the stored node; read back at ply 2 it must
    // give 30997 - 2 = 30995.
    tt.store(123, 1, 30993, 0, 6, TTBound::Exact, 4);
    TTEntry entry{};
    return tt.probe(123, entry) && scoreFromTable(entry.score, 2) == 30995;
  });
  tt.clear();
}

void checkSearchResults(SelfTestReport& report) {
  const std::string mateText = "search finds mate in 1 (Ra8#), score ";
  report.runWithText(mateText, [&] {
    bool ok = false;
    const SearchResult result = searchFen("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", ok);
    bool parsed = false;
    const Move expected = parseUciMoveText("a1a8", &parsed);
    // Scores beyond 30000 are mate scores; the search has to see the mate, not merely pick the
    // move.
    const bool passed = ok && parsed && result.bestMove == expected && std::abs(result.score) > 30000;
    return CheckOutcome{passed, mateText + std::to_string(result.score)};
  });

  report.runWithText("search captures the hanging queen (", [] {
    bool ok = false;
    const SearchResult result = searchFen("4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", ok);
    bool parsed = false;
    const Move expected = parseUciMoveText("e4d5", &parsed);
    return CheckOutcome{ok && parsed && result.bestMove == expected,
                        "search captures the hanging queen (" + moveToUci(result.bestMove) + ")"};
  });

  report.runWithText("transposition table is active (", [] {
    const std::uint64_t bytes = gTranspositionTable.sizeBytes();
    const std::string text = "transposition table is active (" + std::to_string(bytes / 1024) + " KiB, " +
                             std::to_string(bytes / sizeof(TTEntry)) + " entries of " +
                             std::to_string(sizeof(TTEntry)) + " bytes)";
    return CheckOutcome{bytes == kExpectedTableBytes, text};
  });

  // Stands outside the checks, so it runs even when one of them has thrown.
  resetSearchTables();
}

void checkNoisyGeneration(SelfTestReport& report) {
  report.run("direct tactical generator and fast legal witness match complete generation", [] {
    constexpr std::uint32_t kWalkSeed = 30102026u;
    // One generator serves all the walks, so a position inserted into the suite also changes the
    // walks of those behind it.
    std::mt19937 rng(kWalkSeed);
    bool agrees = true;
    for (const PerftCase& c : perftSuite()) {
      bool ok = false;
      const Position pos = positionFromFen(c.fen, ok);
      if (!ok) {
        agrees = false;
        continue;
      }
      if (!generatorWalkAgrees(pos, rng)) agrees = false;
    }
    return agrees;
  });
}

void checkStoredGames(SelfTestReport& report) { checkStoredGameTexts(report, kStoredGames); }

void checkStoredGameTexts(SelfTestReport& report, const StoredGameTexts& games) {
  const DefaultWeightsOnExit restore;
  resetWeights();
  applyStyle("angriffslustig");
  checkFennardGame(report, games[0]);
  // The remaining games are replayed with the default weights again.
  resetWeights();
  checkSecondGame(report, games[1]);
  checkMatedGame(report, games[2], 120, "Android loss 1 replays legally through its final checkmate");
  checkMatedGame(report, games[3], 129, "Android loss 2 replays legally through its final checkmate");
}

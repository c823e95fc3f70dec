/*
 * Plays the games of one level and turns each finished one into counts, a console line and a PGN
 * record. playLevel sets the opponent's strength and runs playGame, which sets up an opening and
 * then alternates ourMove and opponentMove, testing the end rules before every ply. The position,
 * its key list and its move list must grow together: the keys serve the repetition test and our
 * search, the moves serve the opponent's position command and the movetext. When the match is cut,
 * playGame returns no record and leaves the reason in the level's cut.
 */
#include "tools/matchgame.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>

#include "core/attacks.h"
#include "core/fileio.h"
#include "core/output.h"
#include "core/search.h"
#include "core/textutil.h"
#include "core/weights.h"
#include "tools/openings.h"
#include "tools/opponent.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRandomPlies = 4;
constexpr int kRandomTries = 50;
constexpr std::int32_t kRandomMaterialSpread = 60;
constexpr std::int32_t kAdjudicationMargin = 150;
// Longer commands are shown by their tail on the console, where the latest moves stand.
constexpr std::size_t kShownCommandChars = 40;

// Read when the first game of the process starts; later changes of the
// environment are not seen (the match thread alone touches it).
std::optional<std::int32_t> gMatchSeed;

void endGame(GameRecord& record, const char* termination, int result) {
  record.termination = termination;
  record.result = result;
}

std::string joined(const std::vector<std::string>& moves) {
  std::string text;
  for (const std::string& move : moves) {
    if (!text.empty()) text += ' ';
    text += move;
  }
  return text;
}

// A position without a king counts as not in check, so the attack test never gets kNoSquare.
bool sideToMoveInCheck(const Position& pos) {
  const int king = pos.kingSquare(pos.sideToMove);
  return king != kNoSquare && pos.isSquareAttacked(king, pos.sideToMove ^ 1);
}

// Mate or stalemate when the side to move has no legal move.
bool noMoveEnd(const Position& pos, bool ourTurn, GameRecord& record) {
  if (!legalMoves(pos).empty()) return false;
  // The side to move is the one mated, so a mate on our turn is our loss.
  if (sideToMoveInCheck(pos))
    endGame(record, ourTurn ? "checkmate against us" : "checkmate for us", ourTurn ? -1 : 1);
  else
    endGame(record, "stalemate", 0);
  return true;
}

// Minutes are not folded into hours: 3725 seconds give "62:05".
std::string clockText(std::int64_t startNs) {
  const std::int64_t seconds = (monotonicNs() - startNs) / 1000000000;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  return buffer;
}

// The depth is set to the maximum so that the time is what bounds the search. The search's own
// output goes into a null buffer; only the move, score and depth reach the console line begun by
// playGame.
Move ourMove(const Position& pos, const std::vector<std::uint64_t>& keys, int msPerMove, std::ostream& out) {
  SearchLimits limits;
  limits.multiPv = 1;
  limits.depth = kMaxDepth;
  // A time of 0 or less would leave our search without any limit.
  limits.moveTimeMs = std::max(msPerMove, 1);
  limits.moveOverheadMs = 50;
  NullBuffer nothing;
  std::ostream silent(&nothing);
  const SearchResult result = searchPosition(pos, limits, keys, silent);
  out << moveToUci(result.bestMove) << " (score " << result.score << ", depth " << result.depth << ")" << std::flush;
  return result.bestMove;
}

// How the opponent's turn ended.
enum class OpponentTurn { Moved, GameOver, Exited };

// The opponent's reply to the game so far; GameOver (with the record ended)
// when it gave none we can read.
OpponentTurn opponentMove(OpponentEngine& engine, const std::vector<std::string>& moves, int opponentMs,
                          std::ostream& out, GameRecord& record, Move& move) {
  // The whole game is sent again for every move, so the opponent needs no memory of earlier
  // requests.
  std::string command = "position startpos moves";
  for (const std::string& text : moves) command += ' ' + text;
  // A "bestmove" that came too late for an earlier request must not pass
  // for the answer to this one.
  engine.dropQueuedLines();
  engine.send(command);
  engine.send("go movetime " + std::to_string(opponentMs));
  // The clock starts after both commands are written, so time spent waiting on the pipe is not
  // charged to the opponent. The sum is made in 64 bits because opponentMs plus the grace could
  // overflow an int.
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(opponentMs) + gOpponentTimeouts.moveGraceMs);
  std::string line;
  // rfind from position 0 matches only at the start of the line, so an info line that contains the
  // word further on is passed over.
  const OpponentReply reply =
      engine.waitFor(line, deadline, [](const std::string& text) { return text.rfind("bestmove", 0) == 0; });
  // An exit leaves the record untouched, since the caller drops the game. A time-out or an
  // overflow below ends the record as a win for us, and the match goes on.
  if (reply == OpponentReply::Exited) {
    out << "EXITED\n" << std::flush;
    return OpponentTurn::Exited;
  }
  if (reply == OpponentReply::TimedOut) {
    out << "TIMEOUT\n";
    endGame(record, "opponent timeout", 1);
    return OpponentTurn::GameOver;
  }
  if (reply == OpponentReply::Overflowed) {
    out << "OVERFLOW\n";
    endGame(record, "opponent sent too much output", 1);
    return OpponentTurn::GameOver;
  }
  const std::string shown =
      command.size() <= kShownCommandChars ? command : "..." + command.substr(command.size() - kShownCommandChars);
  out << "(" << shown << ") -> " << line << std::flush;
  // Only the second word counts: "bestmove e2e4 ponder e7e5" yields e2e4, and a bare "bestmove"
  // leaves second empty, which loses the game for the opponent.
  std::istringstream words(line);
  std::string first;
  std::string second;
  words >> first >> second;
  bool ok = false;
  move = parseUciMoveText(second, &ok);
  if (second.empty() || !ok) {
    out << "  -> unparsable\n";
    endGame(record, "opponent sent no move", 1);
    return OpponentTurn::GameOver;
  }
  return OpponentTurn::Moved;
}

// One game of the level; none, with the reason in cut, when the match ends
// before the game does.
std::optional<GameRecord> playGame(const MatchContext& context, int game, int opponentMs, MatchCut& cut) {
  const MatchSettings& settings = *context.settings;
  OpponentEngine& engine = *context.engine;
  std::ostream& out = std::cout;
  const int ourColour = game % 2 == 0 ? White : Black;

  // The readyok shows that the opponent has worked through ucinewgame before the first position
  // arrives.
  engine.send("ucinewgame");
  engine.send("isready");
  if (engine.waitReadyOk() == OpponentReply::Exited) {
    cut = MatchCut::OpponentExited;
    return std::nullopt;
  }
  resetSearchTables();

  if (!gMatchSeed) gMatchSeed = matchSeedFromEnv();
  const std::uint32_t seed = gameSeed(*gMatchSeed, game);

  Position pos;
  pos.setFromFen(kStartFen);
  // The start position's key goes in first, so keys holds one entry more than moves and ends with
  // the current position's key.
  std::vector<std::uint64_t> keys{pos.key};
  std::vector<std::string> moves;
  const auto& line = toolOpenings()[static_cast<std::size_t>(game / 2) % toolOpenings().size()];
  for (const std::string& text : line) {
    const Move move = pos.parseMove(text);
    // The rest of a line builds on this move, so the opening is cut short here and the game starts
    // from the position reached.
    if (move == 0) break;
    pos.applyMove(move);
    moves.push_back(text);
    keys.push_back(pos.key);
  }
  // The result may be ignored: when no try succeeds, nothing has changed and the game starts from
  // the plain opening.
  if (seed != 0) playRandomPlies(pos, keys, moves, seed);

  GameRecord record;
  bool ended = false;
  // ply counts only the moves made in this loop, while record.plies also counts the opening: with
  // maxPlies 100, six opening moves and four random plies, a game can reach 110. With maxPlies
  // below 1 the loop is skipped and the opening position is judged at once.
  for (int ply = 0; settings.maxPlies >= 1;) {
    const bool ourTurn = pos.sideToMove == ourColour;
    if (gameEndsHere(pos, keys, ourTurn, record)) {
      ended = true;
      break;
    }
    ++ply;
    out << "      ply " << ply << "  " << (pos.sideToMove == White ? "white" : "black") << "  "
        << (ourTurn ? "us " : "sf ") << std::flush;
    // Every ply flushes this line first: the first one after the reader of
    // standard output has gone ends the match before the ply is played.
    if (standardOutputClosed()) {
      cut = MatchCut::ConsoleClosed;
      return std::nullopt;
    }
    Move move = 0;
    if (ourTurn) {
      move = ourMove(pos, keys, settings.msPerMove, out);
    } else {
      const OpponentTurn turn = opponentMove(engine, moves, opponentMs, out, record, move);
      if (turn == OpponentTurn::Exited) {
        cut = MatchCut::OpponentExited;
        return std::nullopt;
      }
      if (turn == OpponentTurn::GameOver) {
        ended = true;
        break;
      }
    }
    if (move == 0) {
      out << "  -> no move\n";
      endGame(record, "no move available", ourTurn ? -1 : 1);
      ended = true;
      break;
    }
    // Moves of both sides take the same check: the text is parsed again against the position, and
    // the move applied is the one the board returns. Whoever supplied a move that fails here loses
    // the game.
    const Move legal = pos.parseMove(moveToUci(move));
    if (legal == 0) {
      out << "  -> ILLEGAL\n";
      endGame(record, ourTurn ? "we played an illegal move" : "opponent played an illegal move", ourTurn ? -1 : 1);
      ended = true;
      break;
    }
    out << "  legal\n";
    pos.applyMove(legal);
    moves.push_back(moveToUci(legal));
    keys.push_back(pos.key);
    if (ply >= settings.maxPlies) break;
  }
  if (!ended) finishOutOfPlies(pos, ourColour, record);
  // The opening and random plies are included, so the movetext replays from the start position.
  record.movetext = joined(moves);
  record.plies = static_cast<std::int32_t>(moves.size());
  return record;
}

void addToTotals(const MatchContext& context, const LevelResult& level, std::int32_t games) {
  *context.totalWins += level.wins;
  *context.totalDraws += level.draws;
  *context.totalLosses += level.losses;
  // A huge negative games count from the command line must not wrap the
  // total over the levels.
  *context.totalGames = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{*context.totalGames} + games, INT32_MIN, INT32_MAX));
}

}  // namespace

std::int32_t matchSeedFromEnv() {
  const char* text = std::getenv("TOBRAK_MATCH_SEED");
  return text == nullptr ? 0 : parseIntSaturating(text);
}

void forgetMatchSeed() { gMatchSeed.reset(); }

// Points are doubled to stay in integers. With 10 games and 6 played, one draw and no win give 1 +
// 2 * 4 = 9, below 10, so the level is hopeless; two draws give 10, and it goes on.
bool levelHopeless(const LevelResult& level, int gamesPerLevel, int played) {
  const std::int64_t still = std::int64_t{gamesPerLevel} - played;
  return level.draws + 2 * (level.wins + still) < gamesPerLevel;
}

std::uint32_t gameSeed(std::int32_t matchSeed, int game) {
  if (matchSeed == 0) return 0;
  // Both games of a pair get the same seed, hence the same random plies with colours swapped:
  // match seed 1 gives 1000004 for games 0 and 1, and 1000005 for games 2 and 3. Unsigned
  // arithmetic lets large or negative seeds wrap in a defined way.
  return static_cast<std::uint32_t>(matchSeed) * 1000003u + static_cast<std::uint32_t>(game / 2) + 1u;
}

// The order matters to playRandomPlies, which picks by index: another generation order gives other
// games for the same seed.
std::vector<Move> legalMoves(const Position& pos) {
  MoveList list;
  pos.generateMoves(list, 0);
  std::vector<Move> legal;
  for (int i = 0; i < list.count; ++i)
    if (pos.isLegal(list.moves[i])) legal.push_back(list.moves[i]);
  return legal;
}

// The king is left out. The random-ply and adjudication limits are compared with these sums, so a
// change of the weights shifts what they mean.
std::int32_t materialOf(const Position& pos, int colour) {
  std::int32_t sum = 0;
  for (int type = Pawn; type <= Queen; ++type)
    sum += popcount(pos.pieces(colour, type)) * gEvalWeights.materialMg[type];
  return sum;
}

bool playRandomPlies(Position& pos, std::vector<std::uint64_t>& keys, std::vector<std::string>& moves,
                     std::uint32_t seed) {
  // One generator serves all tries, so each try continues the sequence and the same seed repeats
  // the same outcome.
  std::mt19937 rng(seed);
  for (int attempt = 0; attempt < kRandomTries; ++attempt) {
    // Each try works on copies, and only an accepted one is written back to the caller's position
    // and lists.
    Position trial = pos;
    std::vector<std::uint64_t> trialKeys;
    std::vector<std::string> trialMoves;
    bool failed = false;
    for (int i = 0; i < kRandomPlies && !failed; ++i) {
      const std::vector<Move> legal = legalMoves(trial);
      if (legal.empty()) {
        failed = true;
        break;
      }
      // A plain remainder, unlike the standard distributions, gives the same pick with every
      // standard library.
      const Move move = legal[rng() % legal.size()];
      trial.applyMove(move);
      trialMoves.push_back(moveToUci(move));
      trialKeys.push_back(trial.key);
    }
    // Without this test the game could start in a position that is already mate or stalemate.
    if (failed || legalMoves(trial).empty()) continue;
    const std::int32_t spread = materialOf(trial, White) - materialOf(trial, Black);
    if (spread > kRandomMaterialSpread || spread < -kRandomMaterialSpread) continue;
    pos = trial;
    keys.insert(keys.end(), trialKeys.begin(), trialKeys.end());
    moves.insert(moves.end(), trialMoves.begin(), trialMoves.end());
    return true;
  }
  return false;
}

bool gameEndsHere(const Position& pos, const std::vector<std::uint64_t>& keys, bool ourTurn, GameRecord& record) {
  // Mate is tested first, so one given on the hundredth half-move stands and is not turned into a
  // draw.
  if (noMoveEnd(pos, ourTurn, record)) return true;
  if (pos.halfmoveClock >= 100) {
    endGame(record, "50 move rule", 0);
    return true;
  }
  // keys must already hold the current position's key: a count of 3 means this position and two
  // earlier ones.
  int seen = 0;
  for (const std::uint64_t key : keys) seen += key == pos.key ? 1 : 0;
  if (seen >= 3) {
    endGame(record, "threefold repetition", 0);
    return true;
  }
  return false;
}

void finishOutOfPlies(const Position& pos, int ourColour, GameRecord& record) {
  if (noMoveEnd(pos, pos.sideToMove == ourColour, record)) return;
  // Positive when we are ahead; a difference of exactly 150 either way is still a draw.
  const std::int32_t d = materialOf(pos, ourColour) - materialOf(pos, ourColour ^ 1);
  if (d > kAdjudicationMargin)
    endGame(record, "adjudicated: material up", 1);
  else if (d < -kAdjudicationMargin)
    endGame(record, "adjudicated: material down", -1);
  else
    endGame(record, "adjudicated: equal", 0);
}

std::string pgnTag(const std::string& name, const std::string& value) {
  std::string text = "[" + name + " \"";
  for (const char c : value) {
    if (c == '\\' || c == '"') text += '\\';
    text += c;
  }
  return text + "\"]";
}

std::string pgnGameRecord(const GameRecord& record, int elo, int game, bool weAreWhite, const std::string& ourBot) {
  // The record is kept from our side, PGN from White's: a loss with Black, result -1, becomes
  // "1-0".
  const bool whiteWon = weAreWhite ? record.result > 0 : record.result < 0;
  const char* result = record.result == 0 ? "1/2-1/2" : whiteWon ? "1-0" : "0-1";
  std::string text;
  text += pgnTag("Round", std::to_string(elo) + "." + std::to_string(game + 1)) + "\n";
  text += pgnTag("White", weAreWhite ? ourBot : "opponent") + "\n";
  text += pgnTag("Black", weAreWhite ? "opponent" : ourBot) + "\n";
  text += pgnTag("Result", result) + "\n";
  text += pgnTag("Termination", record.termination) + "\n";
  // The result token closes the movetext, so strict PGN readers take the game.
  text += "\n" + record.movetext + (record.movetext.empty() ? "" : " ") + result + "\n\n";
  return text;
}

LevelResult playLevel(const MatchContext& context, int elo, int opponentMs) {
  const MatchSettings& settings = *context.settings;
  OpponentEngine& engine = *context.engine;
  std::ostream& out = std::cout;

  // UCI_Elo takes effect only while UCI_LimitStrength is on, so both are set, and isready then
  // waits until they are processed.
  engine.send("setoption name UCI_LimitStrength value true");
  engine.send("setoption name UCI_Elo value " + std::to_string(elo));
  engine.send("isready");
  LevelResult level;
  if (engine.waitReadyOk() == OpponentReply::Exited) {
    level.cut = MatchCut::OpponentExited;
    return level;
  }
  out << "\n--- level: opponent Elo " << elo << " with " << opponentMs << " ms/move (we play " << settings.msPerMove
      << " ms) ---\n";

  for (int game = 0; game < settings.gamesPerLevel; ++game) {
    const bool weAreWhite = game % 2 == 0;
    const std::optional<GameRecord> played = playGame(context, game, opponentMs, level.cut);
    // playGame has set level.cut, which leads to the branch after the loop.
    if (!played) break;
    const GameRecord& record = *played;
    if (record.result > 0)
      ++level.wins;
    else if (record.result < 0)
      ++level.losses;
    else
      ++level.draws;
    out << "  game " << game + 1 << "/" << settings.gamesPerLevel << "  [" << clockText(*context.startNs)
        << "]  we play " << (weAreWhite ? "white" : "black") << ", opening " << game / 2 + 1 << " -> "
        << (record.result > 0   ? "WIN"
            : record.result < 0 ? "LOSS"
                                : "DRAW")
        << " (" << record.plies << " plies, " << record.termination << ")\n"
        << std::flush;
    // A finished game is logged even when its line no longer reached the
    // console.
    if (context.pgn != nullptr) context.pgn->write(pgnGameRecord(record, elo, game, weAreWhite, settings.ourBot));
    if (standardOutputClosed()) {
      level.cut = MatchCut::ConsoleClosed;
      break;
    }
    // This break leaves cut at None, so an aborted level still gets its score and its line.
    if (levelHopeless(level, settings.gamesPerLevel, game + 1)) {
      out << "  -> 50 % unreachable, level aborted after " << game + 1 << " games\n" << std::flush;
      break;
    }
  }

  if (level.cut != MatchCut::None) {
    // The match ends here; its summary counts only the finished games.
    addToTotals(context, level, level.wins + level.draws + level.losses);
    return level;
  }
  // The divisor is the nominal number of games, so unplayed ones count as lost: one draw in 6
  // games of 10 scores 0.05.
  level.score = settings.gamesPerLevel != 0 ? (level.wins + level.draws / 2.0) / settings.gamesPerLevel
                                            : std::numeric_limits<double>::quiet_NaN();
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "  >>> level %4d: +%d =%d -%d   score %5.1f %%\n", elo, level.wins, level.draws,
                level.losses, 100.0 * level.score);
  out << buffer << std::flush;
  // An aborted level also enters the total with its nominal number of games, so the total can
  // exceed wins, draws and losses together.
  addToTotals(context, level, settings.gamesPerLevel);
  return level;
}

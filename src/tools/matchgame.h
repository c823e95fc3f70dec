// The games of one match level: opening line, seeded random plies, the move
// loop against the opponent, the end rules, the console lines and the PGN
// record of every game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/board.h"
#include "tools/settings.h"

class OpponentEngine;
class OutputFile;

// One finished game, always from our side.
struct GameRecord {
  std::int32_t result = 0;  // +1 won, 0 draw, -1 lost
  std::string termination;  // empty until the game ends
  std::string movetext;     // UCI texts from the start position, blank-separated
  std::int32_t plies = 0;
};

// Why a match ends before its walk does.
enum class MatchCut {
  None,
  OpponentExited,
  ConsoleClosed,  // standard output's reader has gone
};

struct LevelResult {
  std::int32_t wins = 0;
  std::int32_t draws = 0;
  std::int32_t losses = 0;
  double score = 0;  // (wins + draws / 2) / gamesPerLevel; NaN with no games
  // Set when the level stopped before it was through: score is not set, and
  // only its finished games went into the totals.
  MatchCut cut = MatchCut::None;
};

// What runMatch hands to every level; everything points into runMatch's
// frame. Only playLevel adds to the totals.
struct MatchContext {
  OpponentEngine* engine = nullptr;
  const MatchSettings* settings = nullptr;
  const std::int64_t* startNs = nullptr;
  OutputFile* pgn = nullptr;  // stops writing at its first failure
  std::int32_t* totalWins = nullptr;
  std::int32_t* totalDraws = nullptr;
  std::int32_t* totalLosses = nullptr;
  std::int32_t* totalGames = nullptr;
};

// Sets the opponent to UCI_Elo `elo`, plays the level's games with
// opponentMs per opponent move, prints them, logs them and adds the counts
// to the context's totals. A game the opponent exited in, or one still in
// play when standard output's reader has gone, is neither counted nor
// logged; the finished games of a level cut that way count in the
// totals by themselves, not as the level's nominal games.
LevelResult playLevel(const MatchContext& context, int elo, int opponentMs);

// The pieces of a game, open for the tests.

// TOBRAK_MATCH_SEED as a decimal integer; 0 when it is not set. The first
// game reads it.
std::int32_t matchSeedFromEnv();

// Test hook: the next game reads TOBRAK_MATCH_SEED again.
void forgetMatchSeed();

// After `played` games: even winning every remaining game cannot reach 50 %.
bool levelHopeless(const LevelResult& level, int gamesPerLevel, int played);

// Seed of game g's random plies: 0 (none) when the match seed is 0.
std::uint32_t gameSeed(std::int32_t matchSeed, int game);

// The legal moves in generation order.
std::vector<Move> legalMoves(const Position& pos);

// Pawns to queens of the colour at the middlegame values in force.
std::int32_t materialOf(const Position& pos, int colour);

// Four seeded random plies after the opening, at most 50 tries: a try must
// leave the side to move a legal move and the material within 60. On
// success pos, keys and moves are extended; otherwise nothing changes.
bool playRandomPlies(Position& pos, std::vector<std::uint64_t>& keys, std::vector<std::string>& moves,
                     std::uint32_t seed);

// The end rules tested before every ply: mate, stalemate, 50 moves,
// threefold repetition. False when the game goes on.
bool gameEndsHere(const Position& pos, const std::vector<std::uint64_t>& keys, bool ourTurn, GameRecord& record);

// A game that ran out of plies: a mate or stalemate made by the last ply
// stands; otherwise the material decides (more than 150 either way).
void finishOutOfPlies(const Position& pos, int ourColour, GameRecord& record);

// "[Name \"value\"]" with backslash and double quote escaped.
std::string pgnTag(const std::string& name, const std::string& value);

// The record of one game: five tags, an empty line, the movetext, an empty
// line.
std::string pgnGameRecord(const GameRecord& record, int elo, int game, bool weAreWhite, const std::string& ourBot);

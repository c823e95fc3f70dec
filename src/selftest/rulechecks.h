// Self-test groups on the rules and the shipped data: perft counts, board
// consistency along a random game, colour symmetry of the evaluation, the
// weight registry, move encoding, the style / Elo / bot tables and the data
// files.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/types.h"
#include "play/botdata.h"

class SelfTestReport;
struct Position;

// Plies of the random game that the board consistency check plays at most.
constexpr int kSanityWalkPlies = 200;

void checkPerft(SelfTestReport& report);
void checkBoardSanity(SelfTestReport& report);
void checkColourSymmetry(SelfTestReport& report);
void checkWeightRegistry(SelfTestReport& report);
void checkMoveEncoding(SelfTestReport& report);
void checkStyleTables(SelfTestReport& report);
// The same checks on the given tables; the self-test gives the compiled-in
// ones.
void checkStyleTablesOf(SelfTestReport& report, std::span<const StyleProfile> profiles, const std::vector<int>& levels);
void checkDataFiles(SelfTestReport& report, const std::string& dataDir);

// The same position with the colours swapped: ranks reversed, case swapped,
// side, castling and en-passant rank turned over; clocks reset to "0 1".
// Empty when the text has fewer than four fields.
std::string mirrorFen(const std::string& fen);

// The legal moves of the position in generation order.
void collectLegalMoves(const Position& pos, MoveList& legal);

// What a bots.txt holds: the entries the catalog reader takes from it (as
// listbots shows them), -1 when the file cannot be read (not a regular
// file, or beyond the reading bounds); exact when they are the bots of the
// style and level tables, each once with the Elo and style its id names,
// and nothing else.
struct CatalogCount {
  int entries = -1;
  bool exact = false;
};
CatalogCount countCatalogBots(const std::string& path);

// The board record. Position is a plain fixed-size value without heap
// members: there is no undo record, so callers copy it before a move.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "core/types.h"

extern const char* const kStartFen;

// Bit 0 of the generation flags: captures, en passant and promotions only.
constexpr unsigned kGenNoisyOnly = 1;

// 8-aligned also where 64-bit integers are 4-aligned (32-bit x86), so that
// copy-make moves it in whole 8-byte chunks.
struct alignas(8) Position {
  Bitboard byType[6];
  Bitboard byColour[2];
  Bitboard occupied;
  // Piece codes, one byte each: copy-make copies the mailbox with every move.
  std::int8_t board[64];
  std::int32_t sideToMove;
  std::uint32_t castlingRights;
  std::int32_t epSquare;
  std::int32_t halfmoveClock;
  std::int32_t fullmoveNumber;
  std::uint64_t key;

  // Text forms and keys.
  void clear();
  bool setFromFen(const std::string& fen, std::string* error = nullptr);
  std::string fen() const;
  std::uint64_t computeKey() const;

  // Rules.
  bool isSquareAttacked(int square, int byColour) const;
  void applyMove(Move move);
  bool givesCheck(Move move) const;
  void generateMoves(MoveList& list, unsigned flags = 0) const;
  bool hasLegalMove() const;
  Move parseMove(const std::string& text) const;
  // The legality test: make the move on a copy and check the mover's king.
  bool isLegal(Move move) const;
  // Lowest square holding a king of colour c, or kNoSquare.
  int kingSquare(int c) const;
  bool inCheck() const;

  // Diagnostics. From depth 4 on the counts share the root moves out among
  // `threads` threads (the caller's thread setting); the counts are the same.
  std::uint64_t perft(int depth, int threads) const;
  std::uint64_t perftDivide(int depth, std::ostream& out, int threads) const;
  void print(std::ostream& out) const;
  bool isConsistent(std::string* error = nullptr) const;

  Bitboard pieces(int c, int type) const { return byType[type] & byColour[c]; }

  bool operator==(const Position&) const = default;
};

std::string moveToUci(Move move);
Move parseUciMoveText(const std::string& text, bool* ok);

// What the asserts after make-move check: the move left the board
// consistent, unless it was not before or the move took a king (a position
// with the side not to move in check allows that).
bool keptConsistent(const Position& before, Move move, const Position& after);

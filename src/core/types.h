// Basic chess vocabulary shared by every module: squares, colours, pieces,
// castling rights, the 16-bit move word and the fixed-size move list.
#pragma once

#include <cstdint>

using Bitboard = std::uint64_t;

constexpr int kNoSquare = 64;

enum Color : int { White = 0, Black = 1 };

enum PieceType : int { Pawn = 0, Knight = 1, Bishop = 2, Rook = 3, Queen = 4, King = 5 };

// Piece code = PieceType + 6 * Color; NoPiece marks an empty square.
using Piece = std::int32_t;
constexpr Piece NoPiece = 12;

constexpr Piece makePiece(int color, int type) { return type + 6 * color; }
constexpr int pieceType(Piece p) { return p % 6; }
constexpr int pieceColor(Piece p) { return p / 6; }

enum CastlingRights : std::uint32_t {
  WhiteKingSide = 1,
  WhiteQueenSide = 2,
  BlackKingSide = 4,
  BlackQueenSide = 8,
};

enum MoveType : int { Normal = 0, Promotion = 1, EnPassant = 2, Castling = 3 };

// Bits 0-5 from, 6-11 to, 12-13 MoveType, 14-15 promotion piece - Knight.
// The word 0 means "no move".
using Move = std::uint16_t;

constexpr Move makeMove(int from, int to, int type = Normal, int promoIndex = 0) {
  return static_cast<Move>(from | (to << 6) | (type << 12) | (promoIndex << 14));
}
constexpr int moveFrom(Move m) { return m & 63; }
constexpr int moveTo(Move m) { return (m >> 6) & 63; }
constexpr int moveType(Move m) { return (m >> 12) & 3; }
// Promotion piece as PieceType (Knight..Queen).
constexpr int movePromotion(Move m) { return Knight + ((m >> 14) & 3); }

constexpr int squareFile(int sq) { return sq & 7; }
constexpr int squareRank(int sq) { return sq >> 3; }
constexpr int makeSquare(int file, int rank) { return file + 8 * rank; }
constexpr Bitboard squareBB(int sq) { return Bitboard{1} << sq; }

constexpr int kMaxMoves = 256;

struct MoveList {
  Move moves[kMaxMoves];
  std::int32_t count = 0;
};

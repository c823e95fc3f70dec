// Attack tables (leapers and magic bitboards for sliders), squares-between
// and line tables, Zobrist keys and the castling-rights mask. Built once per
// process by initAttackTables() then initZobrist(); read-only afterwards.
// The magic numbers are those a seeded search finds; they are compiled in,
// and the search itself is kept to check them.
#pragma once

#include <cstdint>
#include <string>

#include "core/types.h"

struct Magic {
  Bitboard mask;
  Bitboard magic;
  Bitboard* attacks;
  std::uint32_t shift;
};

extern Bitboard gPawnAttacks[2][64];
extern Bitboard gKnightAttacks[64];
extern Bitboard gKingAttacks[64];
extern Magic gRookMagics[64];
extern Magic gBishopMagics[64];
extern Bitboard gRookAttackTable[102400];
extern Bitboard gBishopAttackTable[5248];
extern Bitboard gBetweenBB[64][64];
extern Bitboard gLineBB[64][64];
extern std::uint64_t gMagicRngState;
extern std::uint64_t gZobristRngState;
extern std::uint64_t gZobristPsq[12][64];
extern std::uint64_t gZobristSide;
extern std::uint64_t gZobristCastling[16];
extern std::uint64_t gZobristEpFile[8];
extern std::int32_t gCastlingRightsMask[64];

constexpr Bitboard kFileABB = 0x0101010101010101ULL;
constexpr Bitboard kFileHBB = kFileABB << 7;
constexpr Bitboard kRank1BB = 0xFFULL;
constexpr Bitboard kRank8BB = kRank1BB << 56;

// Leaper tables, both sliders' records and tables, between and line tables;
// leaves gMagicRngState where the magic search would.
void initAttackTables();
// Masks, shifts, slices and attack sets of one slider type for the
// compiled-in magic numbers.
void initMagics(int pieceType, Bitboard* attackTable, Magic* magics);
// The seeded magic search of one slider type from generator state `state`:
// fills the records and the table as initMagics does and returns the state
// after the last square.
std::uint64_t searchMagics(int pieceType, Bitboard* attackTable, Magic* magics, std::uint64_t state);
// Runs the search for both slider types from the seed and compares it with
// what initAttackTables built: empty when the magics, records, tables and
// gMagicRngState all agree, else the first difference. A few hundred ms.
std::string magicTablesMismatch();
void initZobrist();
// initAttackTables() then initZobrist(), once per process however often it
// is called: a second draw would continue the generators and change every key.
void initRulesTables();

inline Bitboard rookAttacks(int sq, Bitboard occ) {
  const Magic& m = gRookMagics[sq];
  return m.attacks[((occ & m.mask) * m.magic) >> m.shift];
}

inline Bitboard bishopAttacks(int sq, Bitboard occ) {
  const Magic& m = gBishopMagics[sq];
  return m.attacks[((occ & m.mask) * m.magic) >> m.shift];
}

inline Bitboard queenAttacks(int sq, Bitboard occ) { return rookAttacks(sq, occ) | bishopAttacks(sq, occ); }

inline int popcount(Bitboard b) {
#if defined(__POPCNT__) || defined(__aarch64__)
  return __builtin_popcountll(b);
#else
  // Without a population-count instruction the builtin is a library call.
  b = b - ((b >> 1) & 0x5555555555555555ULL);
  b = (b & 0x3333333333333333ULL) + ((b >> 2) & 0x3333333333333333ULL);
  b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((b * 0x0101010101010101ULL) >> 56);
#endif
}
// Lowest set square; b must not be empty.
inline int lsb(Bitboard b) { return __builtin_ctzll(b); }
inline int popLsb(Bitboard& b) {
  const int sq = lsb(b);
  b &= b - 1;
  return sq;
}

// Squares attacked by a set of pawns of one colour, without wrapping across
// the rim files.
inline Bitboard pawnAttacksOf(int colour, Bitboard pawns) {
  if (colour == White) return ((pawns & ~kFileABB) << 7) | ((pawns & ~kFileHBB) << 9);
  return ((pawns & ~kFileABB) >> 9) | ((pawns & ~kFileHBB) >> 7);
}

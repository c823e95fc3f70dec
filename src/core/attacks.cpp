#include "core/attacks.h"

#include <mutex>
#include <vector>

Bitboard gPawnAttacks[2][64];
Bitboard gKnightAttacks[64];
Bitboard gKingAttacks[64];
Magic gRookMagics[64];
Magic gBishopMagics[64];
Bitboard gRookAttackTable[102400];
Bitboard gBishopAttackTable[5248];
Bitboard gBetweenBB[64][64];
Bitboard gLineBB[64][64];
std::uint64_t gMagicRngState = 0x9E3779B97F4A7C15ULL;
std::uint64_t gZobristRngState = 0xD1B54A32D192ED03ULL;
std::uint64_t gZobristPsq[12][64];
std::uint64_t gZobristSide;
std::uint64_t gZobristCastling[16];
std::uint64_t gZobristEpFile[8];
std::int32_t gCastlingRightsMask[64];

namespace {

constexpr std::uint64_t kMaxMagicCandidates = 100000000;

// Set bits per byte value: the magic search tests the top byte of millions
// of products, and a table beats a population count without POPCNT.
struct ByteBits {
  std::uint8_t count[256];
  constexpr ByteBits() : count() {
    for (int v = 0; v < 256; ++v) count[v] = static_cast<std::uint8_t>((v & 1) + ((v >> 1) & 1) + ((v >> 2) & 1) +
                                                                      ((v >> 3) & 1) + ((v >> 4) & 1) +
                                                                      ((v >> 5) & 1) + ((v >> 6) & 1) + (v >> 7));
  }
};
constexpr ByteBits kByteBits;

// xorshift64*: the same numbers on every platform and every run.
std::uint64_t nextRandom(std::uint64_t& state) {
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 0x2545F4914F6CDD1DULL;
}

// Adds the square (file, rank) when it is on the board.
void addIfOnBoard(Bitboard& set, int file, int rank) {
  if (file >= 0 && file < 8 && rank >= 0 && rank < 8) set |= squareBB(makeSquare(file, rank));
}

constexpr int kRookDirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int kBishopDirs[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

// Walks the four rays; the first occupied square ends a ray and is included.
Bitboard slidingAttacks(int pieceType, int sq, Bitboard occ) {
  const int (*dirs)[2] = pieceType == Rook ? kRookDirs : kBishopDirs;
  Bitboard attacks = 0;
  for (int d = 0; d < 4; ++d) {
    int f = squareFile(sq) + dirs[d][0];
    int r = squareRank(sq) + dirs[d][1];
    while (f >= 0 && f < 8 && r >= 0 && r < 8) {
      const Bitboard b = squareBB(makeSquare(f, r));
      attacks |= b;
      if (occ & b) break;
      f += dirs[d][0];
      r += dirs[d][1];
    }
  }
  return attacks;
}

Bitboard relevantMask(int pieceType, int sq) {
  const Bitboard ranks = ~(kRank1BB | kRank8BB) | (kRank1BB << (8 * squareRank(sq)));
  const Bitboard files = ~(kFileABB | kFileHBB) | (kFileABB << squareFile(sq));
  return slidingAttacks(pieceType, sq, 0) & ranks & files;
}

Bitboard emptyBoardAttacks(int pieceType, int sq) {
  return pieceType == Rook ? rookAttacks(sq, 0) : bishopAttacks(sq, 0);
}

Bitboard attacksWith(int pieceType, int sq, Bitboard occ) {
  return pieceType == Rook ? rookAttacks(sq, occ) : bishopAttacks(sq, occ);
}

}  // namespace

void initMagics(int pieceType, Bitboard* attackTable, Magic* magics) {
  std::vector<Bitboard> occupancies;
  std::vector<Bitboard> references;
  // Per slot, the number of the candidate that last wrote it: a slot written
  // by an earlier candidate counts as empty, which spares clearing the slice.
  std::vector<std::uint32_t> writtenBy;
  Bitboard* slice = attackTable;

  for (int sq = 0; sq < 64; ++sq) {
    Magic& m = magics[sq];
    m.mask = relevantMask(pieceType, sq);
    m.shift = static_cast<std::uint32_t>(64 - popcount(m.mask));
    m.attacks = slice;
    m.magic = 0;
    const std::size_t size = std::size_t{1} << popcount(m.mask);

    occupancies.clear();
    references.clear();
    Bitboard subset = 0;
    do {
      occupancies.push_back(subset);
      references.push_back(slidingAttacks(pieceType, sq, subset));
      subset = (subset - m.mask) & m.mask;
    } while (subset != 0);

    writtenBy.assign(size, 0);
    std::uint32_t attempt = 0;
    for (std::uint64_t tries = 0; tries < kMaxMagicCandidates; ++tries) {
      const std::uint64_t candidate =
          nextRandom(gMagicRngState) & nextRandom(gMagicRngState) & nextRandom(gMagicRngState);
      if (kByteBits.count[(m.mask * candidate) >> 56] < 6) continue;
      ++attempt;
      bool collision = false;
      for (std::size_t i = 0; i < occupancies.size(); ++i) {
        const std::size_t index = static_cast<std::size_t>((occupancies[i] * candidate) >> m.shift);
        if (writtenBy[index] != attempt) {
          writtenBy[index] = attempt;
          slice[index] = references[i];
        } else if (slice[index] != references[i]) {
          collision = true;
          break;
        }
      }
      if (!collision) {
        m.magic = candidate;
        break;
      }
    }
    // Slots the accepted magic never reaches hold 0, as after clearing.
    for (std::size_t i = 0; i < size; ++i)
      if (writtenBy[i] != attempt) slice[i] = 0;
    slice += size;
  }
}

void initAttackTables() {
  for (int sq = 0; sq < 64; ++sq) {
    const int f = squareFile(sq);
    const int r = squareRank(sq);
    Bitboard white = 0, black = 0, knight = 0, king = 0;
    addIfOnBoard(white, f - 1, r + 1);
    addIfOnBoard(white, f + 1, r + 1);
    addIfOnBoard(black, f + 1, r - 1);
    addIfOnBoard(black, f - 1, r - 1);
    constexpr int kJumps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    for (const auto& j : kJumps) addIfOnBoard(knight, f + j[0], r + j[1]);
    for (int df = -1; df <= 1; ++df)
      for (int dr = -1; dr <= 1; ++dr)
        if (df != 0 || dr != 0) addIfOnBoard(king, f + df, r + dr);
    gPawnAttacks[White][sq] = white;
    gPawnAttacks[Black][sq] = black;
    gKnightAttacks[sq] = knight;
    gKingAttacks[sq] = king;
  }

  initMagics(Rook, gRookAttackTable, gRookMagics);
  initMagics(Bishop, gBishopAttackTable, gBishopMagics);

  for (int a = 0; a < 64; ++a) {
    for (int b = 0; b < 64; ++b) {
      gLineBB[a][b] = 0;
      gBetweenBB[a][b] = 0;
      if (a == b) continue;
      int type = -1;
      if (emptyBoardAttacks(Rook, a) & squareBB(b))
        type = Rook;
      else if (emptyBoardAttacks(Bishop, a) & squareBB(b))
        type = Bishop;
      if (type < 0) continue;
      gLineBB[a][b] = (emptyBoardAttacks(type, a) & emptyBoardAttacks(type, b)) | squareBB(a) | squareBB(b);
      gBetweenBB[a][b] = attacksWith(type, a, squareBB(b)) & attacksWith(type, b, squareBB(a));
    }
  }
}

void initZobrist() {
  for (auto& piece : gZobristPsq)
    for (auto& key : piece) key = nextRandom(gZobristRngState);
  gZobristSide = nextRandom(gZobristRngState);
  for (auto& key : gZobristCastling) key = nextRandom(gZobristRngState);
  for (auto& key : gZobristEpFile) key = nextRandom(gZobristRngState);

  for (auto& mask : gCastlingRightsMask) mask = 15;
  gCastlingRightsMask[0] = 13;   // a1
  gCastlingRightsMask[4] = 12;   // e1
  gCastlingRightsMask[7] = 14;   // h1
  gCastlingRightsMask[56] = 7;   // a8
  gCastlingRightsMask[60] = 3;   // e8
  gCastlingRightsMask[63] = 11;  // h8
}

void initRulesTables() {
  static std::once_flag once;
  std::call_once(once, [] {
    initAttackTables();
    initZobrist();
  });
}

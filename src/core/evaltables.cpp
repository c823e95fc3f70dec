/*
 * Turns the fixed base piece-square tables and a caller's twelve weights into the arrays the
 * evaluation looks up. A rebuild first derives per-square bonuses from rank, file and distance to
 * the centre and adds them to the rescaled base values. It then packs the middlegame and endgame
 * results into one word per colour, so packing has to follow that step. Last come the king-zone,
 * forward-file and passed-span masks, which depend on the king attack table but not on the
 * weights. Results live in plain globals without locking, so no thread may read them during a
 * rebuild.
 */
#include "core/evaltables.h"

#include <algorithm>
#include <cstdlib>

#include "core/attacks.h"

// The published PeSTO tables in their own layout (rank 8 first).
const std::int32_t kPstBaseMg[6][64] = {
    // pawn
    {
        0,  0,   0,   0,   0,   0,  0,   0,   98,  134, 61,  95,  68, 126, 34, -11, -6, 7,   26,  31, 65, 56,
        25, -20, -14, 13,  6,   21, 23,  12,  17,  -23, -27, -2,  -5, 12,  17, 6,   10, -25, -26, -4, -4, -10,
        3,  3,   33,  -12, -35, -1, -20, -23, -15, 24,  38,  -22, 0,  0,   0,  0,   0,  0,   0,   0,
    },
    // knight
    {
        -167, -89, -34, -49, 61,  -97, -15, -107, -73, -41, 72,  36,  23,   62,  7,   -17, -47, 60,  37,  65,  84, 129,
        73,   44,  -9,  17,  19,  53,  37,  69,   18,  22,  -13, 4,   16,   13,  28,  19,  21,  -8,  -23, -9,  12, 10,
        19,   17,  25,  -16, -29, -53, -12, -3,   -1,  18,  -14, -19, -105, -21, -58, -33, -17, -28, -19, -23,
    },
    // bishop
    {
        -29, 4,  -82, -37, -25, -42, 7,  -8, -26, 16, -18, -13, 30,  59, 18,  -47, -16, 37,  43,  40,  35, 50,
        37,  -2, -4,  5,   19,  50,  37, 37, 7,   -2, -6,  13,  13,  26, 34,  12,  10,  4,   0,   15,  15, 15,
        14,  27, 18,  10,  4,   15,  16, 0,  7,   21, 33,  1,   -33, -3, -14, -21, -13, -12, -39, -21,
    },
    // rook
    {
        32, 42, 32,  51,  63,  9,   31,  43, 27, 32,  58,  62,  80,  67,  26, 44, -5, 19,  26,  36,  17,  45,
        61, 16, -24, -11, 7,   26,  24,  35, -8, -20, -36, -26, -12, -1,  9,  -7, 6,  -23, -45, -25, -16, -17,
        3,  0,  -5,  -33, -44, -16, -20, -9, -1, 11,  -6,  -71, -19, -13, 1,  17, 16, 7,   -37, -26,
    },
    // queen
    {
        -28, 0,  29,  12,  59,  44,  43, 45, -24, -39, -5, 1,   -16, 57,  28, 54, -13, -17, 7,   8,   29,  56,
        47,  57, -27, -27, -16, -16, -1, 17, -2,  1,   -9, -26, -9,  -10, -2, -4, 3,   -3,  -14, 2,   -11, -2,
        -5,  2,  14,  5,   -35, -8,  11, 2,  8,   15,  -3, 1,   -1,  -18, -9, 10, -15, -25, -31, -50,
    },
    // king
    {
        -65, 23,  16,  -15, -56, -34, 2,   13,  29,  -1,  -20, -7, -8,  -4,  -38, -29, -9,  24,  2,   -16, -20, 6,
        22,  -22, -17, -20, -12, -27, -30, -25, -14, -36, -49, -1, -27, -39, -46, -44, -33, -51, -14, -14, -22, -46,
        -44, -30, -15, -27, 1,   7,   -8,  -64, -43, -16, 9,   8,  -15, 36,  12,  -54, 8,   -28, 24,  14,
    },
};

// Endgame counterpart in the same layout. A pawn on a7 (entry 8) has 178 here against 98 in the
// middlegame table, which buildPst rescales to 202 and 111 before adding the weights.
const std::int32_t kPstBaseEg[6][64] = {
    // pawn
    {
        0,  0,  0,  0,  0,  0, 0,  0,  178, 173, 158, 134, 147, 132, 165, 187, 94, 100, 85, 67, 56, 53,
        82, 84, 32, 24, 13, 5, -2, 4,  17,  17,  13,  9,   -3,  -7,  -7,  -8,  3,  -1,  4,  7,  -6, 1,
        0,  -5, -1, -8, 13, 8, 8,  10, 13,  0,   2,   -7,  0,   0,   0,   0,   0,  0,   0,  0,
    },
    // knight
    {
        -58, -38, -13, -28, -31, -27, -63, -99, -25, -8,  -25, -2,  -9,  -25, -24, -52, -24, -20, 10,  9,   -1, -9,
        -19, -41, -17, 3,   22,  22,  22,  11,  8,   -18, -18, -6,  16,  25,  16,  17,  4,   -18, -23, -3,  -1, 15,
        10,  -3,  -20, -22, -42, -20, -10, -5,  -2,  -20, -23, -44, -29, -51, -23, -15, -22, -18, -50, -64,
    },
    // bishop
    {
        -14, -21, -11, -8,  -7,  -9,  -17, -24, -8, -4, 7,   -12, -3,  -13, -4,  -14, 2,  -8,  0,   -1,  -2, 6,
        0,   4,   -3,  9,   12,  9,   14,  10,  3,  2,  -6,  3,   13,  19,  7,   10,  -3, -9,  -12, -3,  8,  10,
        13,  3,   -7,  -15, -14, -18, -7,  -1,  4,  -9, -15, -27, -23, -9,  -23, -5,  -9, -16, -5,  -17,
    },
    // rook
    {
        13, 10,  18, 15,  12, 12, 8, 5, 11, 13, 13,  11, -3, 3, 8,  3,  7,  7,   7,  5,   4,  -3,
        -5, -3,  4,  3,   13, 1,  2, 1, -1, 2,  3,   5,  8,  4, -5, -6, -8, -11, -4, 0,   -5, -1,
        -7, -12, -8, -16, -6, -6, 0, 2, -9, -9, -11, -3, -9, 2, 3,  -1, -5, -13, 4,  -20,
    },
    // queen
    {
        -9, 22, 22, 27, 27,  19,  10,  20,  -17, 20,  32,  41,  58,  25,  30,  0,   -20, 6,   9,   49,  47, 35,
        19, 9,  3,  22, 24,  45,  57,  40,  57,  36,  -18, 28,  19,  47,  31,  34,  39,  23,  -16, -27, 15, 6,
        9,  17, 10, 5,  -22, -23, -30, -16, -16, -23, -36, -32, -33, -28, -22, -43, -5,  -32, -20, -41,
    },
    // king
    {
        -74, -35, -18, -18, -11, 15,  4,  -17, -12, 17, 14,  17,  17,  38,  23,  11,  10,  17,  23,  15,  20, 45,
        44,  13,  -8,  22,  24,  27,  26, 33,  26,  3,  -18, -4,  21,  24,  27,  23,  9,   -11, -19, -3,  11, 21,
        23,  16,  7,   -9,  -27, -11, 4,  13,  14,  4,  -5,  -17, -53, -34, -21, -11, -28, -14, -24, -43,
    },
};
// Zero until the first buildEvalTables call, which overwrites every entry, so a rebuild leaves
// nothing from earlier weights.
std::int32_t gPstMg[6][64];
std::int32_t gPstEg[6][64];
std::int64_t gPstPacked[2][6][64];
Bitboard gKingZone[64];
Bitboard gForwardFile[2][64];
Bitboard gPassedSpan[2][64];

namespace {

// The enumerators index the caller's weight array, so their order must match the registry order;
// moving one would silently apply a different weight.
enum PstWeight {
  PawnMgAdvance,
  PawnEgAdvance,
  KnightCenter,
  KnightRim,
  BishopCenter,
  BishopDiagonal,
  RookRank7,
  RookFileCenter,
  QueenCenter,
  KingMgShelter,
  KingMgCenter,
  KingEgCenter,
};

// 3 on the four centre squares, one less per ring outwards, 0 on the edge.
int centrality(int r, int f) {
  // Distance to the nearer of the two middle ranks, 0 to 3. On b3 the rank distance is 1 and the
  // file distance 2; the larger one counts, giving 3 - 2 = 1.
  const int rd = std::min(std::abs(r - 3), std::abs(r - 4));
  const int fd = std::min(std::abs(f - 3), std::abs(f - 4));
  return 3 - std::max(rd, fd);
}

// Same squares seen from the other side: ranks mirrored, files kept.
Bitboard flipRanks(Bitboard b) { return __builtin_bswap64(b); }

void buildPst(const std::int32_t* w) {
  for (int s = 0; s < 64; ++s) {
    const int r = squareRank(s);
    const int f = squareFile(s);
    const int c = centrality(r, f);
    const bool rim = f == 0 || f == 7;
    // Left uninitialised, so each of the six pieces must be assigned in both arrays before the
    // loop at the bottom reads them.
    std::int32_t addMg[6];
    std::int32_t addEg[6];

    addMg[Pawn] = r * w[PawnMgAdvance];
    addEg[Pawn] = r * w[PawnEgAdvance];

    const std::int32_t knightRim = rim ? w[KnightRim] : 0;
    addMg[Knight] = c * w[KnightCenter] + knightRim;
    // The product is formed before halving: with c = 3 and a weight of 5 this gives 15 / 2 = 7.
    // The rim term is not halved.
    addEg[Knight] = c * w[KnightCenter] / 2 + knightRim;

    // True on the 36 squares off the board's edge, whichever diagonal they lie on.
    const bool diagonal = f >= 1 && f <= 6 && r >= 1 && r <= 6;
    const std::int32_t bishopDiag = diagonal ? w[BishopDiagonal] : 0;
    addMg[Bishop] = c * w[BishopCenter] + bishopDiag;
    addEg[Bishop] = c * w[BishopCenter] / 2 + bishopDiag;

    // Rank index 6 is the seventh rank from the piece's own side, since Black reads these tables
    // mirrored. The file weight acts as a deduction on the a- and h-files, not as a bonus in the
    // middle.
    addMg[Rook] = (r == 6 ? w[RookRank7] : 0) - (rim ? w[RookFileCenter] : 0);
    addEg[Rook] = addMg[Rook];

    addMg[Queen] = c * w[QueenCenter];
    addEg[Queen] = 0;

    // Full weight on the first two ranks, nothing on the next two, and the same amount as a
    // penalty beyond them.
    const std::int32_t shelter = r <= 1 ? w[KingMgShelter] : r <= 3 ? 0 : -w[KingMgShelter];
    // The rim deduction applies on every rank. With a shelter weight of 15, a1 gets 15 - 7 = 8 and
    // e1 gets 15; centrality is 0 on both.
    addMg[King] = c * w[KingMgCenter] + shelter + (rim ? -(w[KingMgShelter] / 2) : 0);
    addEg[King] = c * w[KingEgCenter];

    for (int p = 0; p < 6; ++p) {
      // The base tables start at rank 8, so s ^ 56 flips the rank: a2 is square 8 and reads entry
      // 48. Multiplying before dividing keeps the precision, and the quotient truncates towards
      // zero: -35 becomes -3500 / 88 = -39.
      gPstMg[p][s] = kPstBaseMg[p][s ^ 56] * 100 / 88 + addMg[p];
      gPstEg[p][s] = kPstBaseEg[p][s ^ 56] * 100 / 88 + addEg[p];
    }
  }
}

void buildMasks() {
  for (int s = 0; s < 64; ++s) {
    gKingZone[s] = gKingAttacks[s] | squareBB(s);

    const int r = squareRank(s);
    const int f = squareFile(s);
    Bitboard forward = 0;
    Bitboard span = 0;
    // Starts one rank ahead, so a square on the last rank gets empty masks.
    for (int rr = r + 1; rr < 8; ++rr) {
      forward |= squareBB(makeSquare(f, rr));
      // Clamping the files keeps the span on the board: from a2 it covers files a and b on ranks 3
      // to 8, 12 squares.
      for (int ff = std::max(f - 1, 0); ff <= std::min(f + 1, 7); ++ff) span |= squareBB(makeSquare(ff, rr));
    }
    gForwardFile[White][s] = forward;
    gPassedSpan[White][s] = span;
  }
  // Needs a second pass, because s ^ 56 may be a square the first loop reaches later. For Black on
  // e7 the White mask of e2, e3 to e8, flips into e6 to e1.
  for (int s = 0; s < 64; ++s) {
    gForwardFile[Black][s] = flipRanks(gForwardFile[White][s ^ 56]);
    gPassedSpan[Black][s] = flipRanks(gPassedSpan[White][s ^ 56]);
  }
}

}  // namespace

void buildEvalTables(const std::int32_t* pstWeights) {
  buildPst(pstWeights);
  for (int c = 0; c < 2; ++c)
    for (int p = 0; p < 6; ++p)
      for (int s = 0; s < 64; ++s) {
        const int own = c == 0 ? s : s ^ 56;
        // Multiplies instead of shifting so that negative endgame values are well defined. A
        // negative middlegame value borrows from the upper half: 10 and -5 pack to 10 * 2^32 - 5,
        // and packedEg subtracts the -5 again before shifting to recover 10.
        gPstPacked[c][p][s] = std::int64_t{gPstEg[p][own]} * (std::int64_t{1} << 32) + gPstMg[p][own];
      }
  buildMasks();
}

/*
 * Scores a position from the view of the side to move. Attack maps, pins, passed pawns and the
 * phase are gathered into an EvalInfo first, the danger to each king is derived from it, and then
 * one function per theme adds middlegame and endgame values to each side's record. evaluate()
 * subtracts Black's record from White's, blends the two values by phase, applies the group
 * percentages, turns the sign for the side to move, and finally adds the tempo and scales drawish
 * endings. Pawn counts come from a per-thread cache when no pin disturbs them. Callers of the
 * separate steps must keep that order: info, king danger, side.
 */
#include "core/eval.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/attacks.h"
#include "core/board.h"
#include "core/evaltables.h"
#include "core/weights.h"

// The counts size the arrays indexed by these enumerators, so the build stops if the last one and
// its count drift apart.
static_assert(groupIndex(WeightGroup::Endgame) + 1 == kWeightGroupCount);
static_assert(termIndex(EvalTerm::Complexity) + 1 == kEvalTermCount);

// When set, pawnEntry returns null on this thread, and both the passed pawns and the pawn term are
// worked out from scratch.
thread_local constinit bool tPawnCacheDisabled = false;

const char* const kEvalTermNames[kEvalTermCount] = {
    "material", "pst",   "mobility",   "kingSafety", "pawns",      "rooks",      "pieces",
    "threats",  "space", "initiative", "endgame",    "aggression", "complexity",
};

namespace {

// Indexed by relative rank counted from 0. With a weight of 100 and a path factor of 100, a pawn
// on index 6 is worth 100 * 100 * 100 / 10000 = 100 in either phase.
constexpr int kPassedRankMg[8] = {0, 0, 0, 0, 0, 33, 100, 174};
constexpr int kPassedRankEg[8] = {0, 0, 7, 6, 23, 55, 100, 172};

constexpr Bitboard kDarkSquares = 0xAA55AA55AA55AA55ULL;  // a1's colour
// Files c..f of relative ranks 1..4.
constexpr Bitboard kSpaceArea[2] = {0x000000003C3C3C3C00ULL, 0x003C3C3C3C000000ULL};
// The danger is squared later, so this cap also bounds the penalty: the square never exceeds
// 360000.
constexpr int kMaxKingDanger = 600;

constexpr int kTermMaterial = termIndex(EvalTerm::Material);
constexpr int kTermPst = termIndex(EvalTerm::Pst);
constexpr int kTermMobility = termIndex(EvalTerm::Mobility);
constexpr int kTermKingSafety = termIndex(EvalTerm::KingSafety);
constexpr int kTermPawns = termIndex(EvalTerm::Pawns);
constexpr int kTermRooks = termIndex(EvalTerm::Rooks);
constexpr int kTermPieces = termIndex(EvalTerm::Pieces);
constexpr int kTermThreats = termIndex(EvalTerm::Threats);
constexpr int kTermSpace = termIndex(EvalTerm::Space);
constexpr int kTermInitiative = termIndex(EvalTerm::Initiative);
constexpr int kTermEndgame = termIndex(EvalTerm::Endgame);
constexpr int kTermAggression = termIndex(EvalTerm::Aggression);
constexpr int kTermComplexity = termIndex(EvalTerm::Complexity);

inline Bitboard fileMask(int file) { return kFileABB << file; }
inline Bitboard rankMask(int rank) { return Bitboard{0xFF} << (8 * rank); }
// The edge tests keep file - 1 from becoming a negative shift count and give the a- and h-files a
// single neighbour.
inline Bitboard adjacentFiles(int file) {
  return (file > 0 ? fileMask(file - 1) : 0) | (file < 7 ? fileMask(file + 1) : 0);
}
// b must not be empty, because __builtin_clzll is undefined for zero.
inline int msb(Bitboard b) { return 63 - __builtin_clzll(b); }
// Cheaper than a population count where the target has no popcnt instruction.
inline bool moreThanOne(Bitboard b) { return (b & (b - 1)) != 0; }
inline bool exactlyOne(Bitboard b) { return b && !moreThanOne(b); }
// Number of king moves between two squares, the larger of the file and rank differences, built at
// compile time. From a1 (0) to c2 (10) the differences are 2 and 1, so the distance is 2.
struct DistanceTable {
  std::uint8_t d[64][64];
  constexpr DistanceTable() : d() {
    for (int a = 0; a < 64; ++a)
      for (int b = 0; b < 64; ++b) {
        const int df = (a & 7) > (b & 7) ? (a & 7) - (b & 7) : (b & 7) - (a & 7);
        const int dr = (a >> 3) > (b >> 3) ? (a >> 3) - (b >> 3) : (b >> 3) - (a >> 3);
        d[a][b] = static_cast<std::uint8_t>(df > dr ? df : dr);
      }
  }
};
constexpr DistanceTable kDistance;
inline int distance(int a, int b) { return kDistance.d[a][b]; }
inline int relativeRank(int colour, int sq) { return colour == White ? squareRank(sq) : 7 - squareRank(sq); }
inline bool isDark(int sq) { return (kDarkSquares >> sq) & 1; }
inline int forward(int colour) { return colour == White ? 8 : -8; }

// Lowest king of a colour (several kings: the lowest, as move generation
// does), or kNoSquare.
inline int kingOf(const Position& pos, int colour) {
  const Bitboard kings = pos.pieces(colour, King);
  return kings ? lsb(kings) : kNoSquare;
}

// King zone widened by the three squares two ranks ahead of the king, the
// direction the attacks of the enemy come from.
inline Bitboard wideKingZone(int colour, int k) {
  // Two ranks ahead may lie off the board, as for a white king on the seventh rank; the range test
  // below then leaves the plain zone.
  const int rank = squareRank(k) + (colour == White ? 2 : -2);
  Bitboard zone = gKingZone[k];
  if (rank >= 0 && rank <= 7) zone |= rankMask(rank) & (fileMask(squareFile(k)) | adjacentFiles(squareFile(k)));
  return zone;
}

// ---------------------------------------------------------------------------
// Pawn cache: the pawn-structure counts that depend on the pawns of both
// sides alone, per search thread, keyed by the two pawn sets themselves (so
// a hit is exact, never a hash collision). Counts, not weighted values, are
// kept: a weight change needs no invalidation. The counts of backward and
// candidate pawns take the pawns' geometric attacks; the evaluation uses
// them only when no pin restricts a pawn's attacks.

struct PawnEntry {
  // Both sets are stored in full and compared on lookup, which is what makes a hit exact.
  Bitboard pawns[2];
  Bitboard passed[2];
  Bitboard attacks[2];  // geometric pawn attacks
  std::uint8_t isolated[2];
  std::uint8_t doubled[2];
  std::uint8_t connected[2];
  std::uint8_t backward[2];
  std::uint8_t candidate[2];
  bool filled;
  // Kept by file because the penalty near the king depends on the king's square, which is not part
  // of the lookup.
  std::uint8_t doubledOnFile[2][8];  // pawns beyond the first on each file
};

// 14 bits give 16384 entries per thread; pawnEntry takes its index from the top 14 bits of the
// hash.
constexpr int kPawnCacheBits = 14;

// Each thread's table lives on the heap (zero pages from calloc: all
// entries unfilled), not in thread-local storage, which would make every
// thread's start-up and stack carry it.
struct PawnCacheOwner {
  PawnEntry* table = nullptr;
  ~PawnCacheOwner() { std::free(table); }
};
// A borrowed copy of the owner's pointer. Lookups read it directly and enter allocatePawnCache
// only while it is null.
thread_local constinit PawnEntry* tPawnCache = nullptr;

// If calloc fails, the pointer stays null and the next lookup tries again, while the evaluation
// carries on without a cache.
[[gnu::noinline]] PawnEntry* allocatePawnCache() {
  thread_local PawnCacheOwner owner;  // frees the table when the thread ends
  if (owner.table == nullptr)
    owner.table = static_cast<PawnEntry*>(std::calloc(std::size_t{1} << kPawnCacheBits, sizeof(PawnEntry)));
  tPawnCache = owner.table;
  return tPawnCache;
}

// Whether our pawn on s is passed: no enemy pawn ahead on its own or a
// neighbouring file, and no own pawn ahead on its file.
inline bool isPassedPawn(int us, int s, Bitboard ours, Bitboard theirs) {
  return !(gPassedSpan[us][s] & theirs) && !(gForwardFile[us][s] & ours);
}

// Squares strictly behind some square of b on its file, from the colour's
// point of view (toward its first rank).
inline Bitboard behindFill(int colour, Bitboard b) {
  if (colour == White) {
    b >>= 8;
    b |= b >> 8;
    b |= b >> 16;
    b |= b >> 32;
  } else {
    b <<= 8;
    b |= b << 8;
    b |= b << 16;
    b |= b << 32;
  }
  return b;
}
// The edge file is removed before the shift, otherwise a square on a4 would wrap round to h3.
inline Bitboard westOf(Bitboard b) { return (b & ~kFileABB) >> 1; }
inline Bitboard eastOf(Bitboard b) { return (b & ~kFileHBB) << 1; }
// Every file that holds a square of b, as a whole-file set.
inline Bitboard filesOf(Bitboard b) {
  b |= b >> 8;
  b |= b >> 16;
  b |= b >> 32;
  return (b & 0xFF) * kFileABB;
}

// The counts by set operations, one pawn at a time only for the per-file
// doubled counts.
void fillPawnEntry(PawnEntry& e, Bitboard white, Bitboard black) {
  e.pawns[White] = white;
  e.pawns[Black] = black;
  e.attacks[White] = pawnAttacksOf(White, white);
  e.attacks[Black] = pawnAttacksOf(Black, black);
  for (int us = White; us <= Black; ++us) {
    const int them = us ^ 1;
    const Bitboard ours = e.pawns[us];
    const Bitboard theirs = e.pawns[them];
    int filesWithPawns = 0;
    for (int f = 0; f < 8; ++f) {
      const int n = popcount(ours & fileMask(f));
      // Three pawns on a file count as 2 here, and a single pawn or an empty file as 0.
      e.doubledOnFile[us][f] = static_cast<std::uint8_t>(n >= 2 ? n - 1 : 0);
      filesWithPawns += n != 0;
    }
    const Bitboard files = filesOf(ours);
    // A pawn is isolated when its file is not next to any file holding an own pawn; doubled
    // isolated pawns count one each.
    const Bitboard isolated = ours & ~(westOf(files) | eastOf(files));
    // Defended: an own pawn attacks it. Beside: an own pawn on a
    // neighbouring square of the same rank.
    const Bitboard defended = ours & e.attacks[us];
    const Bitboard beside = ours & (westOf(ours) | eastOf(ours));
    const Bitboard middleRanks = 0x00FFFFFFFFFFFF00ULL;  // relative ranks 1..6 of either colour
    // Moves each attacked square back one rank so that it lands on the pawn whose stop square it
    // is. A black pawn on d5 attacks e4, which shifts to e3, marking a white pawn there.
    const Bitboard stopAttacked = us == White ? e.attacks[them] >> 8 : e.attacks[them] << 8;
    const Bitboard backward = ours & middleRanks & ~defended & stopAttacked;
    const Bitboard theirSides = westOf(theirs) | eastOf(theirs);
    // Enemy pawns are widened to the neighbouring files and filled backwards, so the covered
    // squares are those with an enemy pawn ahead on three files. The second fill removes the rear
    // pawns of a doubled file.
    const Bitboard passed = ours & ~behindFill(us, theirs | theirSides) & ~behindFill(us, ours);
    const Bitboard ourAttacks = e.attacks[us];
    // Not passed, but our pawns attack some square ahead on its own or a neighbouring file, and no
    // enemy pawn stands ahead on a neighbouring file. Widening the attacks sideways before the
    // fill gives the same result as testing the pawn's span in evalPawnsDirect.
    const Bitboard candidate = ours & ~passed & behindFill(us, ourAttacks | westOf(ourAttacks) | eastOf(ourAttacks)) &
                               ~behindFill(us, theirSides);
    e.passed[us] = passed;
    e.isolated[us] = static_cast<std::uint8_t>(popcount(isolated));
    // Pawns less occupied files: eight pawns on six files give 2, the sum of the per-file counts.
    e.doubled[us] = static_cast<std::uint8_t>(popcount(ours) - filesWithPawns);
    e.connected[us] = static_cast<std::uint8_t>(popcount(defended | beside));
    e.backward[us] = static_cast<std::uint8_t>(popcount(backward));
    e.candidate[us] = static_cast<std::uint8_t>(popcount(candidate));
  }
  e.filled = true;
}

// The calling thread's entry for the position's pawns; null when the cache
// is switched off.
const PawnEntry* pawnEntry(const Position& pos) {
  if (tPawnCacheDisabled) return nullptr;
  PawnEntry* table = tPawnCache != nullptr ? tPawnCache : allocatePawnCache();
  if (table == nullptr) return nullptr;  // no memory: evaluate from scratch
  const Bitboard white = pos.pieces(White, Pawn);
  const Bitboard black = pos.pieces(Black, Pawn);
  // Two different pawn structures may share a slot; the comparison below then fails and the entry
  // is refilled, so a clash costs time but not correctness.
  const std::uint64_t hash = (white * 0x9E3779B97F4A7C15ULL) ^ (black * 0xC2B2AE3D27D4EB4FULL);
  PawnEntry& e = table[hash >> (64 - kPawnCacheBits)];
  if (!e.filled || e.pawns[White] != white || e.pawns[Black] != black) fillPawnEntry(e, white, black);
  return &e;
}

// ---------------------------------------------------------------------------
// One function per theme; each adds into the side's record.

void evalMaterialAndPst(const Position& pos, int us, int k, EvalTerms& out) {
  const EvalWeights& w = gEvalWeights;
  const std::int64_t(*pst)[64] = gPstPacked[us];
  std::int64_t packed = 0;
  for (int type = Pawn; type <= Queen; ++type) {
    const Bitboard pieces = pos.pieces(us, type);
    for (Bitboard b = pieces; b;) packed += pst[type][popLsb(b)];
    const int n = popcount(pieces);
    out.mg[kTermMaterial] += n * w.materialMg[type];
    out.eg[kTermMaterial] += n * w.materialEg[type];
  }
  out.mg[kTermPst] += packedMg(packed);
  out.eg[kTermPst] += packedEg(packed);
  if (k != kNoSquare) {
    // XOR with 56 mirrors the rank: a black king on e8 (60) reads the entry of e1 (4).
    const int flip = us == White ? 0 : 56;
    out.mg[kTermPst] += gPstMg[King][k ^ flip];
    out.eg[kTermPst] += gPstEg[King][k ^ flip] * w.kingActivity / 100;
  }
}

// Counts the exits of each knight, bishop, rook and queen that are neither own-occupied nor
// attacked by enemy pawns. The attack sets already respect pins, so a pinned piece is charged for
// its lost squares. The same value goes into both phases.
void evalMobility(const Position& pos, const EvalInfo& info, int us, EvalTerms& out) {
  const EvalWeights& w = gEvalWeights;
  const int them = us ^ 1;
  const Bitboard ours = pos.byColour[us];
  const Bitboard unsafe = ours | info.pawnAttacks[them];
  // Exits of a pawn-attacked minor: free of every cheap guard, or a capture
  // of a rook or queen.
  const Bitboard guarded = info.attacksBy[them][Knight] | info.attacksBy[them][Bishop] | info.attacksBy[them][King] |
                           ours | info.pawnAttacks[them];
  const Bitboard bigTargets = pos.pieces(them, Rook) | pos.pieces(them, Queen);
  int value = 0;
  for (int type = Knight; type <= Queen; ++type) {
    const int g = w.mobility[type - Knight];
    if (g == 0) continue;
    for (Bitboard b = pos.pieces(us, type); b;) {
      const int s = popLsb(b);
      const Bitboard att = info.pieceAttacks[s];
      const int m = popcount(att & ~unsafe);
      // Four exits are the neutral point: two cost 2 * g and seven earn 3 * g.
      value += g * (m - 4);
      if (type == Knight || type == Bishop) {
        int low = m;
        // The minimum is needed because a rook or queen guarded by a pawn counts as an exit here
        // but not in m. A minor with no exit at all thus totals -4 * g - 8 * g = -12 * g.
        if (info.pawnAttacks[them] & squareBB(s)) low = std::min(m, popcount(att & (~guarded | bigTargets)));
        if (low == 0)
          value -= 8 * g;
        else if (low == 1)
          value -= 4 * g;
      }
    }
  }
  out.mg[kTermMobility] += value;
  out.eg[kTermMobility] += value;
}

// Middlegame and endgame value of our passed pawn on s; the stop square and
// the path ahead decide its factor.
inline void addPassedPawn(const Position& pos, const EvalInfo& info, int us, int s, int& pmg, int& peg) {
  const EvalWeights& w = gEvalWeights;
  const int them = us ^ 1;
  const int r = relativeRank(us, s);
  // On the last rank the step ahead would leave the board, so the set stays empty and the three
  // stop-square cases cannot match.
  const Bitboard stop = r < 7 ? squareBB(s + forward(us)) : 0;
  int a;
  if (stop & pos.byColour[us])
    a = 75;
  else if (stop & pos.byColour[them])
    a = 50;
  else if ((stop & info.attacks[them]) && !(stop & info.attacks[us]))
    a = 75;
  else
    a = (gForwardFile[us][s] & (info.occupied | info.attacks[them])) ? 100 : 125;
  pmg += w.passedMg * a * kPassedRankMg[r] / 10000;
  peg += w.passedEg * a * kPassedRankEg[r] / 10000;
}

// From scratch; the reference the cached path must equal.
void evalPawnsDirect(const Position& pos, const EvalInfo& info, int us, int k, EvalTerms& out) {
  const EvalWeights& w = gEvalWeights;
  const int them = us ^ 1;
  const Bitboard ourPawns = pos.pieces(us, Pawn);
  const Bitboard theirPawns = pos.pieces(them, Pawn);
  int iso = 0, dbl = 0, dvk = 0, back = 0, conn = 0, cand = 0, pmg = 0, peg = 0;

  for (int f = 0; f < 8; ++f) {
    const Bitboard onFile = ourPawns & fileMask(f);
    if (!onFile) continue;
    const int n = popcount(onFile);
    if (!(ourPawns & adjacentFiles(f))) iso += w.pawnIsolated * n;
    if (n >= 2) {
      dbl += w.pawnDoubled * (n - 1);
      // Charged in addition to the ordinary doubled penalty when the file is the king's own or
      // next to it.
      if (k != kNoSquare && std::abs(f - squareFile(k)) <= 1) dvk += w.doubledVsKing * (n - 1);
    }
  }

  for (Bitboard b = ourPawns; b;) {
    const int s = popLsb(b);
    const Bitboard sq = squareBB(s);
    const int f = squareFile(s);
    const int r = relativeRank(us, s);
    // A reverse lookup: the squares an enemy pawn here would attack are exactly those from which
    // one of our pawns guards it.
    const bool defended = pawnAttacksOf(them, sq) & ourPawns;
    const Bitboard beside = ((sq << 1) & ~kFileABB) | ((sq >> 1) & ~kFileHBB);
    if (defended || (beside & ourPawns)) conn += w.pawnConnected;
    // A pawn on its last rank has no stop square.
    const Bitboard stop = r < 7 ? squareBB(s + forward(us)) : 0;
    if (r >= 1 && r <= 6 && !defended && (stop & info.pawnAttacks[them])) back += w.pawnBackward;

    if (info.passedPawns[us] & sq) {
      addPassedPawn(pos, info, us, s, pmg, peg);
    } else {
      // Only pawns that are not passed get here, so a candidate is held up by a pawn on its own
      // file or by enemy pawn control that the neighbouring-file test has ruled out.
      const Bitboard span = gPassedSpan[us][s];
      if ((span & info.pawnAttacks[us]) && !(span & theirPawns & adjacentFiles(f))) cand += w.pawnCandidate;
    }
  }
  const int h = iso + dbl + dvk + back;
  out.mg[kTermPawns] += h + pmg + conn + cand;
  // Halve the sums, not the single terms, and do so alike in evalPawns: -15 and -11 give -26 / 2 =
  // -13, while halving each first would give -7 - 5 = -12.
  out.eg[kTermPawns] += peg + cand / 2 + conn + h / 2;
}

// Uses the cached counts only if both sides' real pawn attacks and our passed pawns match the
// entry. A pinned pawn that loses an attack makes the sets differ and sends the call to
// evalPawnsDirect; either way the result has to be the same for the same position.
void evalPawns(const Position& pos, const EvalInfo& info, const PawnEntry* e, int us, int k, EvalTerms& out) {
  // The counts hold for geometric pawn attacks only.
  if (e == nullptr || info.pawnAttacks[White] != e->attacks[White] || info.pawnAttacks[Black] != e->attacks[Black] ||
      info.passedPawns[us] != e->passed[us])
    return evalPawnsDirect(pos, info, us, k, out);
  const EvalWeights& w = gEvalWeights;
  int doubledNearKing = 0;
  if (k != kNoSquare) {
    const int kf = squareFile(k);
    // The clamping keeps a king on the a- or h-file to two files.
    for (int f = std::max(kf - 1, 0); f <= std::min(kf + 1, 7); ++f) doubledNearKing += e->doubledOnFile[us][f];
  }
  int pmg = 0, peg = 0;
  for (Bitboard b = e->passed[us]; b;) addPassedPawn(pos, info, us, popLsb(b), pmg, peg);
  const int conn = w.pawnConnected * e->connected[us];
  const int cand = w.pawnCandidate * e->candidate[us];
  const int h = w.pawnIsolated * e->isolated[us] + w.pawnDoubled * e->doubled[us] + w.doubledVsKing * doubledNearKing +
                w.pawnBackward * e->backward[us];
  out.mg[kTermPawns] += h + pmg + conn + cand;
  out.eg[kTermPawns] += peg + cand / 2 + conn + h / 2;
}

// k is our king and e the enemy's; either may be kNoSquare, which drops only the terms that need
// it.
void evalRooks(const Position& pos, int us, int k, int e, EvalTerms& out) {
  const EvalWeights& w = gEvalWeights;
  const Bitboard rooks = pos.pieces(us, Rook);
  const Bitboard allPawns = pos.byType[Pawn];
  const Bitboard ourPawns = pos.pieces(us, Pawn);
  int mg = 0, eg = 0;
  for (Bitboard b = rooks; b;) {
    const int s = popLsb(b);
    const int f = squareFile(s);
    // No pawn of either colour makes the file open; only our own missing makes it semi-open, and
    // the king bonus applies to open files alone.
    if (!(allPawns & fileMask(f))) {
      mg += w.rookOpenFile;
      if (e != kNoSquare && std::abs(f - squareFile(e)) <= 1) mg += w.rookOpenFileVsKing;
    } else if (!(ourPawns & fileMask(f))) {
      mg += w.rookSemiOpenFile;
    }
    if (relativeRank(us, s) == 6) {
      mg += w.rookOnSeventh;
      eg += w.rookOnSeventh;
    }
  }
  // Tests the lowest against the highest rook only. Slider attacks include the first occupied
  // square, so the other rook is seen when nothing stands between them.
  if (moreThanOne(rooks) && (rookAttacks(lsb(rooks), pos.occupied) & squareBB(msb(rooks)))) mg += w.rookConnected;
  if (k != kNoSquare) {
    const int base = us == White ? 0 : 56;
    // Rook in the corner with the king right beside it: a1 and b1 here, h1 and g1 below, mirrored
    // to the eighth rank for Black.
    if ((rooks & squareBB(base + 0)) && k == base + 1) mg += w.rookTrapped;
    if ((rooks & squareBB(base + 7)) && k == base + 6) mg += w.rookTrapped;
  }
  out.mg[kTermRooks] += mg;
  out.eg[kTermRooks] += eg;
}

void evalPieces(const Position& pos, const EvalInfo& info, int us, EvalTerms& out) {
  const EvalWeights& w = gEvalWeights;
  const int them = us ^ 1;
  const Bitboard bishops = pos.pieces(us, Bishop);
  const Bitboard ourPawns = pos.pieces(us, Pawn);
  int mg = 0, eg = 0;
  if (moreThanOne(bishops)) {
    mg += w.bishopPair;
    eg += w.bishopPair / 2;
  }
  for (Bitboard b = pos.pieces(us, Knight); b;) {
    const int s = popLsb(b);
    const int r = relativeRank(us, s);
    // Relative ranks 3 to 5 are the fourth to sixth ranks as a player counts them. The knight must
    // be guarded by an own pawn and not be attacked by an enemy one.
    if (r >= 3 && r <= 5 && (info.pawnAttacks[us] & squareBB(s)) && !(info.pawnAttacks[them] & squareBB(s)))
      mg += w.knightOutpost;
  }
  // The squares b2 and g2 for White, b7 and g7 for Black.
  const Bitboard fianchetto = us == White ? squareBB(9) | squareBB(14) : squareBB(49) | squareBB(54);
  for (Bitboard b = bishops; b;) {
    const int s = popLsb(b);
    if (fianchetto & squareBB(s)) mg += w.fianchetto;
    // Counts our pawns on the bishop's own square colour, wherever they stand; each one adds the
    // weight once, and half as much in the endgame.
    const int c = popcount(ourPawns & (isDark(s) ? kDarkSquares : ~kDarkSquares));
    mg += w.badBishop * c;
    eg += w.badBishop * c / 2;
  }
  out.mg[kTermPieces] += mg;
  out.eg[kTermPieces] += eg;
}

// Counts attacks on enemy pieces by cheaper ones, undefended targets, pins and discovered attacks.
// All of it goes into the middlegame value only.
void evalThreats(const Position& pos, const EvalInfo& info, int us, int e, EvalTerms& out) {
  const EvalWeights& w = gEvalWeights;
  const int them = us ^ 1;
  Bitboard pinnedTheirs = 0;
  bool discovered = false;
  if (e != kNoSquare) {
    const Bitboard queens = pos.pieces(us, Queen);
    // Slider attacks from the enemy king on an empty board find each of our sliders aligned with
    // it, whatever stands between.
    Bitboard snipers = ((pos.pieces(us, Bishop) | queens) & bishopAttacks(e, 0)) |
                       ((pos.pieces(us, Rook) | queens) & rookAttacks(e, 0));
    while (snipers) {
      const Bitboard between = gBetweenBB[e][popLsb(snipers)] & pos.occupied;
      // Exactly one piece between slider and king matters: an enemy piece is pinned, an own piece
      // can uncover a check. No piece or several give nothing.
      if (!exactlyOne(between)) continue;
      if (between & pos.byColour[them])
        pinnedTheirs |= between;
      else
        discovered = true;
    }
  }
  // Each piece adds a fixed amount per threat, so the pieces are counted.
  const Bitboard theirPieces =
      pos.byColour[them] & (pos.byType[Knight] | pos.byType[Bishop] | pos.byType[Rook] | pos.byType[Queen]);
  // The set grows by one attacker type at a time, and each victim is counted before attackers of
  // its own type join. So a knight attacking a bishop counts, but a bishop attacking a knight does
  // not.
  Bitboard lower = info.pawnAttacks[us];
  int attackedByLower = popcount(pos.pieces(them, Knight) & lower);
  lower |= info.attacksBy[us][Knight];
  attackedByLower += popcount(pos.pieces(them, Bishop) & lower);
  lower |= info.attacksBy[us][Bishop];
  attackedByLower += popcount(pos.pieces(them, Rook) & lower);
  lower |= info.attacksBy[us][Rook];
  attackedByLower += popcount(pos.pieces(them, Queen) & lower);
  int mg = w.attackedByLower * attackedByLower;
  // Attacked by us and not defended at all; the defence set excludes squares a pinned defender
  // cannot reach.
  mg += w.hanging * popcount(theirPieces & info.attacks[us] & ~info.attacks[them]);
  // pinnedTheirs may also hold pawns, which the mask with theirPieces removes.
  mg += w.pinned * popcount(theirPieces & pinnedTheirs);
  if (discovered) mg += w.discovered;
  out.mg[kTermThreats] += mg;
}

void evalSpace(const Position& pos, const EvalInfo& info, int us, EvalTerms& out) {
  const int them = us ^ 1;
  // Own pieces other than pawns do not spoil a square; an own pawn, an enemy piece or an enemy
  // pawn attack does.
  const Bitboard safe = kSpaceArea[us] & ~pos.pieces(us, Pawn) & ~pos.byColour[them] & ~info.pawnAttacks[them];
  out.mg[kTermSpace] += gEvalWeights.spacePerSafeSquare * popcount(safe);
}

// Rewards pieces for standing near the enemy king. Distances run up to 7, so no piece counts below
// zero: at distance 2 a knight or bishop adds 10, a rook 15 and a queen 20. The endgame gets half
// the middlegame share.
void evalInitiative(const Position& pos, int us, int e, EvalTerms& out) {
  if (e == kNoSquare) return;
  int n = 0;
  for (Bitboard b = pos.pieces(us, Knight); b;) n += 14 - 2 * distance(popLsb(b), e);
  for (Bitboard b = pos.pieces(us, Bishop); b;) n += 14 - 2 * distance(popLsb(b), e);
  for (Bitboard b = pos.pieces(us, Rook); b;) n += 3 * (7 - distance(popLsb(b), e));
  for (Bitboard b = pos.pieces(us, Queen); b;) n += 28 - 4 * distance(popLsb(b), e);
  out.mg[kTermInitiative] += gEvalWeights.initiativeProgress * n / 10;
  out.eg[kTermInitiative] += gEvalWeights.initiativeProgress * n / 20;
}

// Middlegame cost of a king danger (and the attacker's gain).
int kingAttackPenalty(int danger) {
  const EvalWeights& w = gEvalWeights;
  return danger * danger * w.kingAttackUnits / (w.kingSaturation * 100);
}

// Judges the shelter of our king: the enemy's attack, the pawn shield, storming pawns and open
// files on up to three files, then weak squares around the king and lost time before castling.
void evalKingSafety(const Position& pos, const EvalInfo& info, int us, int k, const std::int32_t kingDanger[2],
                    EvalTerms& out) {
  if (k == kNoSquare) return;
  const EvalWeights& w = gEvalWeights;
  const int them = us ^ 1;
  const Bitboard ourPawns = pos.pieces(us, Pawn);
  const Bitboard theirPawns = pos.pieces(them, Pawn);
  const int kf = squareFile(k);
  const int q = squareRank(k);
  const int dir = us == White ? 1 : -1;

  // kingDanger is indexed by the attacker, so the enemy's entry is the danger to our king.
  int mg = -kingAttackPenalty(kingDanger[them]);

  for (int f = std::max(kf - 1, 0); f <= std::min(kf + 1, 7); ++f) {
    const Bitboard file = fileMask(f);
    int shield = 0;
    const int r1 = q + dir, r2 = q + 2 * dir;
    if (r1 >= 0 && r1 <= 7 && (ourPawns & squareBB(makeSquare(f, r1))))
      shield = 100;
    else if (r2 >= 0 && r2 <= 7 && (ourPawns & squareBB(makeSquare(f, r2))))
      shield = 35;
    // Slides between the two weights: with -20 for a missing shield and 10 for a full one, a pawn
    // two ranks ahead gives -20 + 30 * 35 / 100 = -10.
    mg += w.kingShieldMissing + (w.kingShieldPawn - w.kingShieldMissing) * shield / 100;

    // The nearest enemy pawn ahead of the king on this file.
    const Bitboard ahead = us == White ? (q < 7 ? ~Bitboard{0} << (8 * (q + 1)) : 0) : (Bitboard{1} << (8 * q)) - 1;
    const Bitboard stormers = theirPawns & file & ahead;
    if (stormers) {
      const int p = us == White ? lsb(stormers) : msb(stormers);
      const int n = std::abs(squareRank(p) - q);
      if (n <= 4) {
        // Our pawn directly in front of the stormer halves its effect. With a weight of -8 and a
        // distance of 2, the cost is -8 * 3 * 3 / 4 = -18 when free and -9 when blocked.
        const int div = (ourPawns & squareBB(p - 8 * dir)) ? 8 : 4;
        mg += w.kingPawnStorm * (5 - n) * (5 - n) / div;
      }
    }

    if (!((ourPawns | theirPawns) & file))
      mg += w.kingOpenFile;
    else if (!(ourPawns & file))
      mg += w.kingSemiOpenFile;
  }

  const bool theyHaveQueen = pos.pieces(them, Queen) != 0;
  if (theyHaveQueen) {
    // Squares near the king that the enemy reaches, pins ignored, and that we neither occupy nor
    // guard with a pawn. Each costs half the missing-shield weight, and as much again if attacked
    // twice.
    const Bitboard x = wideKingZone(us, k) & info.attacksNoPins[them] & ~pos.byColour[us] & ~info.pawnAttacks[us];
    mg += w.kingShieldMissing * popcount(x) / 2;
    mg += w.kingShieldMissing * popcount(x & info.attackedTwice[them]) / 2;
  }

  const int homeSquare = us == White ? 4 : 60;
  const std::uint32_t rights = us == White ? (WhiteKingSide | WhiteQueenSide) : (BlackKingSide | BlackQueenSide);
  // Applies only while the king is on its home square with a castling right left.
  if (k == homeSquare && (pos.castlingRights & rights)) mg += w.uncastledMg;

  out.mg[kTermKingSafety] += mg;
  const Bitboard theirPieces = pos.pieces(them, Knight) | pos.pieces(them, Bishop) | pos.pieces(them, Rook);
  // Shelter matters in the endgame value only while the enemy has a queen and at least one other
  // piece, and then at a third.
  if (theyHaveQueen && theirPieces) out.eg[kTermKingSafety] += mg / 3;
}

void evalEndgame(const EvalInfo& info, int us, int k, int e, EvalTerms& out) {
  if (k == kNoSquare || e == kNoSquare) return;
  int p = 0;
  for (Bitboard b = info.passedPawns[us]; b;) {
    const int s = popLsb(b);
    // Being near with our own king weighs more than keeping the enemy's away. At distances 1 and 5
    // a pawn adds 7 - 4 + 15 = 18. Distances are taken to the pawn itself, not to its promotion
    // square.
    p += 7 - 4 * distance(s, k) + 3 * distance(s, e);
  }
  out.eg[kTermEndgame] += gEvalWeights.passedKingProximity * p / 100;
}

// Rewards the attack on the enemy king and pawns advancing on it. The result is a middlegame value
// that evaluate() later rescales by the material deficit.
void evalAggression(const Position& pos, int us, int k, int e, const std::int32_t kingDanger[2], EvalTerms& out) {
  const EvalWeights& w = gEvalWeights;
  const int attack = w.aggrKingAttack * kingAttackPenalty(kingDanger[us]) / 400;
  int storm = 0;
  // No storm is counted against a king on the d- or e-file.
  if (e != kNoSquare && squareFile(e) != 3 && squareFile(e) != 4) {
    const int ef = squareFile(e);
    for (Bitboard b = pos.pieces(us, Pawn); b;) {
      const int s = popLsb(b);
      const int r = relativeRank(us, s);
      if (r < 2 || std::abs(squareFile(s) - ef) > 1) continue;
      // A pawn with any piece in front keeps a quarter. Our king within two files of the enemy's,
      // and a pawn close to our own king's file, each cut the rest further; an unhindered pawn on
      // relative rank 4 with a weight of 80 adds 80 * 3 * 100 / 800 = 30.
      int bonus = (r < 7 && (pos.occupied & squareBB(s + forward(us)))) ? 25 : 100;
      if (k != kNoSquare && std::abs(squareFile(k) - ef) <= 2) bonus /= 4;
      if (k != kNoSquare && std::abs(squareFile(s) - squareFile(k)) <= 1) bonus /= 2;
      storm += w.aggrPawnStorm * (r - 1) * bonus / 800;
    }
  }
  int mg = attack + storm;
  // While any queen is on the board the attack is raised or lowered by the distance of this weight
  // from 100: at 150 it adds half the attack again.
  if (pos.byType[Queen] && w.avoidQueenTrade != 100) mg += attack * (w.avoidQueenTrade - 100) / 100;
  out.mg[kTermAggression] += mg;
}

// ---------------------------------------------------------------------------
// Draw scaling of the final total.

std::int64_t scaleDrawish(const Position& pos, std::int64_t total) {
  const EvalWeights& w = gEvalWeights;
  const Bitboard pawns = pos.byType[Pawn], knights = pos.byType[Knight], bishops = pos.byType[Bishop];
  const Bitboard rooks = pos.byType[Rook], queens = pos.byType[Queen];
  const Bitboard minors = knights | bishops;

  std::int32_t base;
  const Bitboard wb = pos.pieces(White, Bishop), bb = pos.pieces(Black, Bishop);
  if (!(knights | rooks | queens) && pawns && exactlyOne(wb) && exactlyOne(bb) && isDark(lsb(wb)) != isDark(lsb(bb))) {
    base = std::min(w.drawOppositeBishops, 100);
  } else if (pawns | rooks | queens) {
    base = 100;
  } else {
    const bool bothColours = (bishops & kDarkSquares) && (bishops & ~kDarkSquares);
    // Only kings and minors are left. Both sides' minors are counted together; two or more with a
    // knight, or with bishops on both square colours, keep the full score.
    base = (popcount(minors) >= 2 && (knights || bothColours)) ? 100 : w.drawInsufficient;
  }

  // A factor of 100 leaves total untouched, and a negative one counts as zero, so scaling cannot
  // turn the sign.
  const auto scaled = [total](std::int32_t factor) {
    return factor == 100 ? total : std::max(factor, 0) * total / 100;
  };
  // The special endings all lack queens; most positions stop here.
  if (queens) return scaled(base);
  const int strong = total >= 0 ? pos.sideToMove : pos.sideToMove ^ 1;
  const int weak = strong ^ 1;
  const int strongRooks = popcount(pos.pieces(strong, Rook)), weakRooks = popcount(pos.pieces(weak, Rook));
  const int strongKnights = popcount(pos.pieces(strong, Knight));
  const int strongBishops = popcount(pos.pieces(strong, Bishop));
  const int strongMinors = strongKnights + strongBishops;
  const int weakMinors = popcount(minors & pos.byColour[weak]);

  std::int32_t x = 100;
  if (!pawns) {
    // The special cases take the minimum with base, so they can lower the factor but not raise it.
    if (strongRooks == 1 && strongMinors == 1 && weakRooks == 1 && weakMinors == 0)
      return scaled(std::min(w.drawRookMinorVsRook, base));
    if (strongRooks == 1 && strongMinors == 0 && weakRooks == 0 && weakMinors == 1)
      return scaled(std::min(w.drawRookVsMinor, base));
    if (strongKnights == 2 && strongBishops == 0 && weakMinors == 0 && !rooks) x = w.drawTwoKnights;
  }

  // A bishop of the wrong colour for the rook pawn's promotion corner.
  const Bitboard strongPawns = pos.pieces(strong, Pawn);
  // With queens already gone, the weaker side has a bare king here. Its pawnless corner defence
  // needs all our pawns on one rook file.
  if (!rooks && strongBishops == 1 && strongKnights == 0 && weakMinors == 0 && !pos.pieces(weak, Pawn) && strongPawns) {
    int corner = kNoSquare;
    if (!(strongPawns & ~kFileABB))
      corner = strong == White ? 56 : 0;
    else if (!(strongPawns & ~kFileHBB))
      corner = strong == White ? 63 : 7;
    // White pawns on the a-file, a dark-squared bishop and the black king on a8, a light square,
    // score 0. The king must stand on the corner itself.
    if (corner != kNoSquare && isDark(lsb(pos.pieces(strong, Bishop))) != isDark(corner) && kingOf(pos, weak) == corner)
      return 0;
  }
  return scaled(std::min(x, base));
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {

// pieceAttacks outside the piece squares is left as it was unless
// clearAll: the evaluation reads it only at the squares of pieces.
void computeEvalInfoWith(EvalInfo& info, const Position& pos, const PawnEntry* cached, bool clearAll) {
  if (clearAll) {
    info = EvalInfo{};
  } else {
    // Clears just the part of the record before pieceAttacks. The sets that are filled with |=
    // below rely on it, so a field placed after pieceAttacks needs its own reset, as phase has.
    std::memset(static_cast<void*>(&info), 0, offsetof(EvalInfo, pieceAttacks));
    info.phase = 0;
  }
  const Bitboard occ = pos.occupied;
  info.occupied = occ;

  for (int us = White; us <= Black; ++us) {
    const int them = us ^ 1;
    const int k = kingOf(pos, us);
    const Bitboard kingAtt = k != kNoSquare ? gKingAttacks[k] : 0;

    Bitboard pinned = 0;
    if (k != kNoSquare) {
      const Bitboard queens = pos.pieces(them, Queen);
      // Enemy sliders aligned with our king on an empty board; those with exactly one piece
      // between, and that piece ours, pin it.
      Bitboard snipers = ((pos.pieces(them, Rook) | queens) & rookAttacks(k, 0)) |
                         ((pos.pieces(them, Bishop) | queens) & bishopAttacks(k, 0));
      while (snipers) {
        const Bitboard between = gBetweenBB[k][popLsb(snipers)] & occ;
        if (exactlyOne(between) && (between & pos.byColour[us])) pinned |= between;
      }
    }
    // A pinned piece keeps only the attacks along the line through its king.
    auto restricted = [&](int sq, Bitboard attacks) {
      // Reads gLineBB only for a pinned piece, which implies a king, so k is a real square there.
      return (pinned & squareBB(sq)) ? attacks & gLineBB[k][sq] : attacks;
    };

    const Bitboard pawns = pos.pieces(us, Pawn);
    // Collects attacks as if there were no pins, while the other sets below respect them.
    Bitboard noPins = pawnAttacksOf(us, pawns) | kingAtt;
    Bitboard all = kingAtt;
    Bitboard twice = 0;
    Bitboard pawnAtt = 0;
    // Without pinned pawns all pawn attacks come from two shifts; otherwise each pawn is
    // restricted on its own.
    if (!(pawns & pinned)) {
      // A square is hit at most once per diagonal direction, so what two of
      // king, west and east attacks share is what is attacked twice.
      const Bitboard west = us == White ? (pawns & ~kFileABB) << 7 : (pawns & ~kFileABB) >> 9;
      const Bitboard east = us == White ? (pawns & ~kFileHBB) << 9 : (pawns & ~kFileHBB) >> 7;
      pawnAtt = west | east;
      twice = (west & east) | (kingAtt & pawnAtt);
      all |= pawnAtt;
    } else {
      for (Bitboard b = pawns; b;) {
        const int s = popLsb(b);
        const Bitboard a = restricted(s, pawnAttacksOf(us, squareBB(s)));
        twice |= all & a;
        all |= a;
        pawnAtt |= a;
      }
    }

    for (int type = Knight; type <= Queen; ++type) {
      for (Bitboard b = pos.pieces(us, type); b;) {
        const int s = popLsb(b);
        const Bitboard free = type == Knight   ? gKnightAttacks[s]
                              : type == Bishop ? bishopAttacks(s, occ)
                              : type == Rook   ? rookAttacks(s, occ)
                                               : queenAttacks(s, occ);
        const Bitboard a = restricted(s, free);
        info.pieceAttacks[s] = a;
        info.attacksBy[us][type] |= a;
        // twice must be updated before all, or every attack would overlap with itself.
        twice |= all & a;
        all |= a;
        noPins |= free;
      }
    }

    info.attacks[us] = all;
    info.attacksNoPins[us] = noPins;
    info.attacksBy[us][Pawn] = pawnAtt;
    info.attacksBy[us][King] = kingAtt;
    info.pawnAttacks[us] = pawnAtt;
    info.attackedTwice[us] = twice;

    if (cached != nullptr) {
      // The entry's passed pawns depend on the pawns alone, so pins do not matter for this copy.
      info.passedPawns[us] = cached->passed[us];
    } else {
      const Bitboard theirPawns = pos.pieces(them, Pawn);
      for (Bitboard b = pawns; b;) {
        const int s = popLsb(b);
        if (isPassedPawn(us, s, pawns, theirPawns)) info.passedPawns[us] |= squareBB(s);
      }
    }
  }

  // The starting set gives 4 + 4 + 2 * 4 + 4 * 2 = 24, the full middlegame. The minimum keeps
  // extra promoted pieces from pushing the blend past that.
  const int phase = popcount(pos.byType[Knight]) + popcount(pos.byType[Bishop]) + 2 * popcount(pos.byType[Rook]) +
                    4 * popcount(pos.byType[Queen]);
  info.phase = std::min(24, phase);
}

// Adds to out without clearing it, so the record must start at zero. info, pawns and kingDanger
// must all describe pos.
void evaluateSideWith(const Position& pos, const EvalInfo& info, const PawnEntry* pawns, Color side,
                      const std::int32_t kingDanger[2], EvalTerms& out) {
  const int us = side;
  const int k = kingOf(pos, us);
  const int e = kingOf(pos, us ^ 1);

  evalMaterialAndPst(pos, us, k, out);
  evalMobility(pos, info, us, out);
  evalPawns(pos, info, pawns, us, k, out);
  evalRooks(pos, us, k, e, out);
  evalPieces(pos, info, us, out);
  evalThreats(pos, info, us, e, out);
  evalSpace(pos, info, us, out);
  evalInitiative(pos, us, e, out);
  evalKingSafety(pos, info, us, k, kingDanger, out);
  evalEndgame(info, us, k, e, out);
  evalAggression(pos, us, k, e, kingDanger, out);
  // Black's record gets the same difference with the opposite sign, so it counts twice once the
  // records are subtracted.
  out.mg[kTermComplexity] += (kingDanger[us] - kingDanger[us ^ 1]) * gEvalWeights.complexityWeight / 400;
}

}  // namespace

// Clears the whole record, so pieceAttacks is zero on squares without a knight, bishop, rook or
// queen.
void computeEvalInfo(EvalInfo& info, const Position& pos) { computeEvalInfoWith(info, pos, pawnEntry(pos), true); }

// Danger that attacker poses to the other king, from checks on safe squares, attacks into the
// king's zone and pieces beside the king. Needs info filled for the same position; without a
// defending king it is 0.
std::int32_t computeKingDanger(const Position& pos, const EvalInfo& info, int attacker) {
  const int defender = attacker ^ 1;
  const int k = kingOf(pos, defender);
  if (k == kNoSquare) return 0;
  const EvalWeights& w = gEvalWeights;

  const Bitboard zone = wideKingZone(defender, k);
  // A checking square is safe if it holds none of the attacker's pieces, no enemy pawn guards it,
  // and it is either undefended or attacked twice by the attacker.
  const Bitboard safe =
      ~pos.byColour[attacker] & ~info.pawnAttacks[defender] & (~info.attacks[defender] | info.attackedTwice[attacker]);
  // Lines run outwards from the king, so each square on them is one from which such a slider would
  // give check.
  const Bitboard bishopLines = bishopAttacks(k, info.occupied);
  const Bitboard rookLines = rookAttacks(k, info.occupied);
  const Bitboard* by = info.attacksBy[attacker];
  // Squares are counted, not pieces, and at most two per piece type, so one type with many checks
  // cannot dominate.
  const int checks = std::min(popcount(by[Knight] & gKnightAttacks[k] & safe), 2) +
                     std::min(popcount(by[Bishop] & bishopLines & safe), 2) +
                     std::min(popcount(by[Rook] & rookLines & safe), 2) +
                     std::min(popcount(by[Queen] & (bishopLines | rookLines) & safe), 2);

  int danger = 0;
  for (int type = Knight; type <= Queen; ++type) danger += popcount(by[type] & zone) * w.tropism[type - Knight];
  // Counts the attacker's pieces and pawns standing next to the king, not their attacks.
  danger += w.kingRingAttack * popcount(pos.byColour[attacker] & gKingAttacks[k]);
  danger += w.safeCheck * checks;
  return std::min(danger, kMaxKingDanger);
}

void evaluateSide(const Position& pos, const EvalInfo& info, Color side, const std::int32_t kingDanger[2],
                  EvalTerms& out) {
  evaluateSideWith(pos, info, pawnEntry(pos), side, kingDanger, out);
}

// info starts uninitialised, and the partial clear in computeEvalInfoWith is enough because
// pieceAttacks is read only where a piece has written it. Both king dangers are needed before
// either side is scored.
EvalBreakdown evaluate(const Position& pos) {
  const EvalWeights& w = gEvalWeights;
  const PawnEntry* pawns = pawnEntry(pos);
  EvalInfo info;
  computeEvalInfoWith(info, pos, pawns, false);
  const std::int32_t kingDanger[2] = {computeKingDanger(pos, info, White), computeKingDanger(pos, info, Black)};

  EvalTerms side[2] = {};
  evaluateSideWith(pos, info, pawns, White, kingDanger, side[White]);
  evaluateSideWith(pos, info, pawns, Black, kingDanger, side[Black]);

  // A side behind in material plays its attack harder (or softer).
  std::int32_t aggression[2];
  for (int s = White; s <= Black; ++s) {
    // At most one side has a deficit, and it stops growing at 400. With a tolerance of 150 and a
    // deficit of 200 the factor is 100 + 50 * 200 / 400 = 125.
    const int deficit = std::clamp(side[s ^ 1].mg[kTermMaterial] - side[s].mg[kTermMaterial], 0, 400);
    const int x = (w.sacrificeTolerance - 100) * deficit;
    aggression[s] = std::clamp(100 + x / 400, 0, 150);
  }
  for (int s = White; s <= Black; ++s) side[s].mg[kTermAggression] = aggression[s] * side[s].mg[kTermAggression] / 100;

  EvalBreakdown result{};
  const int p = info.phase;
  std::int64_t total = 0;
  for (int t = 0; t < kEvalTermCount; ++t) {
    const int g = groupIndex(kEvalTermGroup[t]);
    const std::int32_t dm = side[White].mg[t] - side[Black].mg[t];
    const std::int32_t de = side[White].eg[t] - side[Black].eg[t];
    // A weighted sum still to be divided by 24: at phase 12, differences of 48 and 24 give 864,
    // which is 36.
    const std::int32_t blend = p * dm + (24 - p) * de;
    // Taken in 64 bits: absurd material with maximal group weights would
    // overflow 32 bits; ordinary figures are unchanged.
    // Percentages whose product is 10000 (both 100 as a rule) leave blend / 24.
    const std::int64_t percent = std::int64_t{w.groupPct[g]} * w.knowledgePct[g];
    const std::int64_t value =
        percent == 10000 ? blend / 24 : std::int64_t{w.groupPct[g]} * (blend / 24) * w.knowledgePct[g] / 10000;
    result.terms[t] = static_cast<std::int32_t>(value);
    result.mgSum += dm;
    result.egSum += de;
    total += value;
  }

  // Reports the plain blend, without the group percentages that terms and total carry.
  const auto blended = [&](int t) {
    return (p * (side[White].mg[t] - side[Black].mg[t]) + (24 - p) * (side[White].eg[t] - side[Black].eg[t])) / 24;
  };
  result.material = blended(kTermMaterial);
  result.pst = blended(kTermPst);

  // Everything so far is White minus Black. The turn must come before the tempo and scaleDrawish,
  // which both take the side to move's view.
  if (pos.sideToMove == Black) {
    for (int t = 0; t < kEvalTermCount; ++t) result.terms[t] = -result.terms[t];
    result.mgSum = -result.mgSum;
    result.egSum = -result.egSum;
    result.material = -result.material;
    result.pst = -result.pst;
    total = -total;
  }

  // Added before the draw scaling, so the bonus shrinks with the rest, while result.tempo reports
  // the unscaled weight.
  total += w.tempo;
  total = scaleDrawish(pos, total);

  result.phase = p;
  result.tempo = w.tempo;
  // The total is kept in 64 bits until here; clamping before the cast makes sure it fits.
  result.total = static_cast<std::int32_t>(std::clamp<std::int64_t>(total, -kEvalScoreLimit, kEvalScoreLimit));
  return result;
}

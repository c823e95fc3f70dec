#include "core/attacks.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/thread.h"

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
    for (int v = 0; v < 256; ++v)
      count[v] = static_cast<std::uint8_t>((v & 1) + ((v >> 1) & 1) + ((v >> 2) & 1) + ((v >> 3) & 1) + ((v >> 4) & 1) +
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
  const int(*dirs)[2] = pieceType == Rook ? kRookDirs : kBishopDirs;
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

namespace {

// One square's subsets as a trial places them, and the check of a trial.
struct MagicTrials {
  // Per subset: its occupancy and the number of its attack set among the
  // square's distinct sets (at most 144 for a rook, so a byte).
  std::vector<Bitboard> occupancies;
  std::vector<std::uint8_t> setIds;
  std::vector<Bitboard> distinctSets;
  // Per slot, (trial << 8) | set number as left by the trial that last
  // wrote it: a slot of an earlier trial counts as empty, so nothing is
  // cleared between trials.
  std::vector<std::uint32_t> slots;
  std::uint32_t trial = 0;
  static constexpr std::uint32_t kMaxTrial = (std::uint32_t{1} << 24) - 1;

  void prepare(int pieceType, int sq, Bitboard mask, std::size_t size) {
    occupancies.clear();
    setIds.clear();
    distinctSets.clear();
    // The order in which a trial places the subsets does not change whether
    // it collides, only how soon it finds out. Sparse candidates map subsets
    // of few squares onto few index bits, so those collide most and go
    // first: subsets by ascending size, and within a size those of the
    // higher squares first (measured: fewer placements per rejected trial).
    std::vector<Bitboard> bySize[13];
    Bitboard subset = 0;
    do {
      bySize[popcount(subset)].push_back(subset);
      subset = (subset - mask) & mask;
    } while (subset != 0);
    for (auto& group : bySize) {
      std::sort(group.begin(), group.end(), std::greater<Bitboard>());
      for (const Bitboard occ : group) {
        const Bitboard attacks = slidingAttacks(pieceType, sq, occ);
        std::size_t id = 0;
        while (id < distinctSets.size() && distinctSets[id] != attacks) ++id;
        if (id == distinctSets.size()) distinctSets.push_back(attacks);
        occupancies.push_back(occ);
        setIds.push_back(static_cast<std::uint8_t>(id));
      }
    }
    slots.assign(size, 0);
    trial = 0;
  }

  // True when no two subsets with different attack sets share an index.
  bool accepts(Bitboard candidate, unsigned shift) {
    if (trial == kMaxTrial) {
      std::fill(slots.begin(), slots.end(), 0u);
      trial = 0;
    }
    const std::uint32_t stamp = ++trial << 8;
    const std::size_t count = occupancies.size();
    const Bitboard* occ = occupancies.data();
    const std::uint8_t* ids = setIds.data();
    std::uint32_t* slot = slots.data();
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t index = static_cast<std::size_t>((occ[i] * candidate) >> shift);
      const std::uint32_t mine = stamp | ids[i];
      const std::uint32_t held = slot[index];
      if (held == mine) continue;
      if ((held & ~std::uint32_t{0xFF}) == stamp) return false;
      slot[index] = mine;
    }
    return true;
  }

  // The slice as the last trial left it; slots no occupancy reaches hold 0.
  void fill(Bitboard* slice) const {
    const std::uint32_t last = trial << 8;
    for (std::size_t i = 0; i < slots.size(); ++i)
      slice[i] = (slots[i] & ~std::uint32_t{0xFF}) == last ? distinctSets[slots[i] & 0xFF] : 0;
  }
};

// The candidates of the magic search in drawing order. They depend on the
// generator state alone, never on which candidate a square accepts, so a
// second thread draws them ahead (the generator is one long chain of
// dependent steps, the search's slowest part) while the search thread tests
// them. Without a second processor or thread the search thread draws them.
class CandidateStream {
 public:
  explicit CandidateStream(std::uint64_t state) : chunks_(kChunks), initial_(state) {
    if (std::thread::hardware_concurrency() > 1) {
      try {
        producer_ = EngineThread([this] { produce(); });
      } catch (const std::system_error&) {
        // Draw on the search thread.
      }
    }
  }
  ~CandidateStream() {
    stop_.store(true, std::memory_order_release);
    if (producer_.joinable()) producer_.join();
  }
  CandidateStream(const CandidateStream&) = delete;
  CandidateStream& operator=(const CandidateStream&) = delete;

  // The candidates not yet taken of the current chunk (at least one);
  // take(n) then consumes the first n of them.
  std::size_t peek(const Bitboard*& first) {
    if (offset_ == kChunk) {
      consumed_.store(++current_, std::memory_order_release);
      offset_ = 0;
    }
    if (offset_ == 0 && !ready_) {
      if (producer_.joinable()) {
        while (produced_.load(std::memory_order_acquire) <= current_) std::this_thread::yield();
      } else {
        fill(chunks_[current_ % kChunks], current_ == 0 ? initial_ : inlineState_);
        inlineState_ = endState_;
      }
      ready_ = true;
    }
    first = chunks_[current_ % kChunks].candidates + offset_;
    return kChunk - offset_;
  }
  void take(std::size_t n) {
    offset_ += n;
    if (offset_ == kChunk) ready_ = false;
  }

  // The generator state after the candidates taken so far.
  std::uint64_t state() const {
    if (offset_ == 0 && current_ == 0) return initial_;
    std::uint64_t s = chunks_[current_ % kChunks].startState;
    for (std::size_t i = 0; i < offset_; ++i) {
      nextRandom(s);
      nextRandom(s);
      nextRandom(s);
    }
    return s;
  }

  static constexpr std::size_t kChunk = 2048;

 private:
  static constexpr std::uint64_t kChunks = 8;
  struct Chunk {
    std::uint64_t startState;
    Bitboard candidates[kChunk];
  };

  void fill(Chunk& chunk, std::uint64_t s) {
    chunk.startState = s;
    for (std::size_t i = 0; i < kChunk; ++i) {
      const std::uint64_t a = nextRandom(s);
      const std::uint64_t b = nextRandom(s);
      chunk.candidates[i] = a & b & nextRandom(s);
    }
    endState_ = s;
  }

  void produce() {
    std::uint64_t s = initial_;
    for (std::uint64_t c = 0;; ++c) {
      while (c - consumed_.load(std::memory_order_acquire) >= kChunks) {
        if (stop_.load(std::memory_order_acquire)) return;
        std::this_thread::yield();
      }
      if (stop_.load(std::memory_order_acquire)) return;
      fill(chunks_[c % kChunks], s);
      s = endState_;
      produced_.store(c + 1, std::memory_order_release);
    }
  }

  std::vector<Chunk> chunks_;
  const std::uint64_t initial_;
  std::uint64_t endState_ = 0;     // state after the last chunk filled (by its filler)
  std::uint64_t inlineState_ = 0;  // without a producer: the state to go on from
  std::atomic<std::uint64_t> produced_{0};
  std::atomic<std::uint64_t> consumed_{0};
  std::atomic<bool> stop_{false};
  std::uint64_t current_ = 0;  // chunk being read
  std::size_t offset_ = 0;     // next candidate in it
  bool ready_ = false;         // the current chunk has been filled
  EngineThread producer_;
};

}  // namespace

void initMagics(int pieceType, Bitboard* attackTable, Magic* magics) {
  MagicTrials trials;
  Bitboard* slice = attackTable;
  CandidateStream stream(gMagicRngState);
  std::vector<std::uint16_t> passing(CandidateStream::kChunk);

  for (int sq = 0; sq < 64; ++sq) {
    Magic& m = magics[sq];
    m.mask = relevantMask(pieceType, sq);
    m.shift = static_cast<std::uint32_t>(64 - popcount(m.mask));
    m.attacks = slice;
    m.magic = 0;
    const std::size_t size = std::size_t{1} << popcount(m.mask);
    const Bitboard mask = m.mask;
    trials.prepare(pieceType, sq, mask, size);
    // The top-byte test runs without a branch over what the stream has
    // ready; the trials then take the passing candidates in order.
    std::uint64_t tried = 0;
    while (m.magic == 0 && tried < kMaxMagicCandidates) {
      const Bitboard* candidates = nullptr;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(stream.peek(candidates), kMaxMagicCandidates - tried));
      std::size_t count = 0;
      for (std::size_t i = 0; i < n; ++i) {
        passing[count] = static_cast<std::uint16_t>(i);
        count += kByteBits.count[(mask * candidates[i]) >> 56] >= 6;
      }
      std::size_t used = n;
      for (std::size_t k = 0; k < count; ++k) {
        if (trials.accepts(candidates[passing[k]], m.shift)) {
          m.magic = candidates[passing[k]];
          used = passing[k] + std::size_t{1};
          break;
        }
      }
      stream.take(used);
      tried += used;
    }
    trials.fill(slice);
    slice += size;
  }
  gMagicRngState = stream.state();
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

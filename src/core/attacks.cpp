#include "core/attacks.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/thread.h"

namespace {

// What searchMagics finds from kMagicSeed, square a1 first, and the
// generator state after the last bishop square. Compiled in, so that a start
// does no search; magicTablesMismatch() runs the search to check them.
constexpr std::uint64_t kMagicSeed = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kMagicStateAfterSearch = 0x7db1a3ec31697511ULL;
constexpr Bitboard kRookMagicNumbers[64] = {
    0x1080004008801020ULL, 0x0840092002c03000ULL, 0x1900200010400900ULL, 0x0880100008000480ULL, 0x4200100420080200ULL,
    0x8100020100080400ULL, 0x0200040110886200ULL, 0x0200008040220411ULL, 0x0404800084400220ULL, 0x0000401000402000ULL,
    0x0086001081220440ULL, 0x0408800800100280ULL, 0x000a001201040820ULL, 0x8848800200840080ULL, 0x4001000100040200ULL,
    0x0442000102105084ULL, 0x9080010020804100ULL, 0x0040404000201009ULL, 0x0000808010002009ULL, 0x2200090021d00100ULL,
    0x0008008008040080ULL, 0x0004004002010040ULL, 0x0011040008015042ULL, 0x00000a0001768104ULL, 0x0000800080204009ULL,
    0x2010004140002001ULL, 0x9800200280100080ULL, 0x1000100080080080ULL, 0x0442000a00049020ULL, 0x2100040080020080ULL,
    0x0800120400900148ULL, 0x0010040a00128541ULL, 0x2800804000800030ULL, 0x1010002000400041ULL, 0x4000200011004100ULL,
    0x0610008410800800ULL, 0x0400802402800800ULL, 0xc100020080800400ULL, 0x0002000802000401ULL, 0x0182085882000401ULL,
    0x0220204000808000ULL, 0x2860100040024022ULL, 0x0001002004110040ULL, 0x99101042000a0020ULL, 0x0004080004008080ULL,
    0x0010040002008080ULL, 0x2012004881020004ULL, 0x8300842444820011ULL, 0x0088403882010200ULL, 0x0820400080210100ULL,
    0x0110910040a00300ULL, 0x0801100280080480ULL, 0x0242009008200600ULL, 0x1002000489500200ULL, 0x0040800200010080ULL,
    0x0091800041000080ULL, 0x0000209300488001ULL, 0x04c1002414824001ULL, 0x020020000b001041ULL, 0x7000100004200901ULL,
    0x8002002004100802ULL, 0x30010002084c0007ULL, 0x0888221800813004ULL, 0x4000002840840112ULL,
};
constexpr Bitboard kBishopMagicNumbers[64] = {
    0xa010041108003100ULL, 0x006082020a002900ULL, 0x6810010619200000ULL, 0x08281a0520000408ULL, 0x0001104001000400ULL,
    0x0018901008048400ULL, 0x00040a0210245280ULL, 0x000200210808a402ULL, 0x9140048410821200ULL, 0x0800091010820041ULL,
    0x20504804832202c0ULL, 0x0100091401081000ULL, 0x8021011140000012ULL, 0x0810020804450400ULL, 0x208b0542109008a2ULL,
    0x0080084a08040204ULL, 0x0040e2a80811244cULL, 0x2505022008008108ULL, 0x0430220100420040ULL, 0x010a040420220040ULL,
    0x1105000290400000ULL, 0x0093001200822120ULL, 0x4000a62048043004ULL, 0x280120048a015004ULL, 0x006090002a020814ULL,
    0x44042000240800d0ULL, 0x01102800040a4400ULL, 0x1004080080220040ULL, 0x0001001011004024ULL, 0x0010044000805040ULL,
    0x0914041200820100ULL, 0x0004821012821480ULL, 0x0024040500c05021ULL, 0x0088611002080200ULL, 0x0116080a00040020ULL,
    0x4000020080080080ULL, 0x2450450140840040ULL, 0x0000880201484100ULL, 0x0222020404020092ULL, 0x8081110600002e00ULL,
    0x2842101105000801ULL, 0x1100809008001025ULL, 0x00020202221c0400ULL, 0x0422014022009020ULL, 0x0210046102100c00ULL,
    0xc004008082029102ULL, 0x00aa461801101200ULL, 0x0404080080201108ULL, 0x020542108c205002ULL, 0x0410544804100100ULL,
    0x0040910841100000ULL, 0x0400200042021100ULL, 0x00004204850400c0ULL, 0x0200100410a42102ULL, 0x1040020801210102ULL,
    0x0805040410420000ULL, 0x2884804130100200ULL, 0x800c262201242000ULL, 0x1058000194108800ULL, 0x0014221054420204ULL,
    0x0104000012a02200ULL, 0x0200881003300100ULL, 0x0140400202840100ULL, 0x0402020801010201ULL,
};

}  // namespace

Bitboard gPawnAttacks[2][64];
Bitboard gKnightAttacks[64];
Bitboard gKingAttacks[64];
Magic gRookMagics[64];
Magic gBishopMagics[64];
Bitboard gRookAttackTable[102400];
Bitboard gBishopAttackTable[5248];
Bitboard gBetweenBB[64][64];
Bitboard gLineBB[64][64];
std::uint64_t gMagicRngState = kMagicSeed;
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
// Either side that finds no chunk to fill or read blocks until the other
// hands one over.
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
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    chunkFree_.notify_one();
    if (producer_.joinable()) producer_.join();
  }
  CandidateStream(const CandidateStream&) = delete;
  CandidateStream& operator=(const CandidateStream&) = delete;

  // The candidates not yet taken of the current chunk (at least one);
  // take(n) then consumes the first n of them.
  std::size_t peek(const Bitboard*& first) {
    if (offset_ == kChunk) {
      ++current_;
      offset_ = 0;
      if (producer_.joinable()) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          consumed_ = current_;
        }
        chunkFree_.notify_one();
      }
    }
    if (offset_ == 0 && !ready_) {
      if (producer_.joinable()) {
        std::unique_lock<std::mutex> lock(mutex_);
        chunkFilled_.wait(lock, [this] { return produced_ > current_; });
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
      {
        std::unique_lock<std::mutex> lock(mutex_);
        chunkFree_.wait(lock, [&] { return stop_ || c - consumed_ < kChunks; });
        if (stop_) return;
      }
      fill(chunks_[c % kChunks], s);
      s = endState_;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        produced_ = c + 1;
      }
      chunkFilled_.notify_one();
    }
  }

  std::vector<Chunk> chunks_;
  const std::uint64_t initial_;
  std::uint64_t endState_ = 0;     // state after the last chunk filled (by its filler)
  std::uint64_t inlineState_ = 0;  // without a producer: the state to go on from
  // The hand-off between the two threads, under mutex_.
  std::mutex mutex_;
  std::condition_variable chunkFilled_;
  std::condition_variable chunkFree_;
  std::uint64_t produced_ = 0;  // chunks filled
  std::uint64_t consumed_ = 0;  // chunks read to the end
  bool stop_ = false;
  // The search thread's own.
  std::uint64_t current_ = 0;  // chunk being read
  std::size_t offset_ = 0;     // next candidate in it
  bool ready_ = false;         // the current chunk has been filled
  EngineThread producer_;
};

}  // namespace

namespace {

// Mask, shift and slice of one square; returns the slice's size. A square's
// slice starts right after the one of the square before.
std::size_t beginSlice(Magic& m, int pieceType, int sq, Bitboard* slice) {
  m.mask = relevantMask(pieceType, sq);
  m.shift = static_cast<std::uint32_t>(64 - popcount(m.mask));
  m.attacks = slice;
  m.magic = 0;
  return std::size_t{1} << popcount(m.mask);
}

}  // namespace

std::uint64_t searchMagics(int pieceType, Bitboard* attackTable, Magic* magics, std::uint64_t state) {
  MagicTrials trials;
  Bitboard* slice = attackTable;
  CandidateStream stream(state);
  std::vector<std::uint16_t> passing(CandidateStream::kChunk);

  for (int sq = 0; sq < 64; ++sq) {
    Magic& m = magics[sq];
    const std::size_t size = beginSlice(m, pieceType, sq, slice);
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
  return stream.state();
}

void initMagics(int pieceType, Bitboard* attackTable, Magic* magics) {
  const Bitboard* numbers = pieceType == Rook ? kRookMagicNumbers : kBishopMagicNumbers;
  Bitboard* slice = attackTable;
  for (int sq = 0; sq < 64; ++sq) {
    Magic& m = magics[sq];
    const std::size_t size = beginSlice(m, pieceType, sq, slice);
    m.magic = numbers[sq];
    std::fill(slice, slice + size, Bitboard{0});
    Bitboard subset = 0;
    do {
      slice[((subset & m.mask) * m.magic) >> m.shift] = slidingAttacks(pieceType, sq, subset);
      subset = (subset - m.mask) & m.mask;
    } while (subset != 0);
    slice += size;
  }
}

namespace {

// The first difference between what the search fills and what the lookups
// hold for one piece type; empty when there is none.
std::string sliderMismatch(const char* piece, const Magic* found, const Bitboard* foundTable, const Magic* held,
                           const Bitboard* heldTable, std::size_t tableSize) {
  for (int sq = 0; sq < 64; ++sq) {
    const Magic& a = found[sq];
    const Magic& b = held[sq];
    if (a.magic != b.magic || a.mask != b.mask || a.shift != b.shift || a.attacks - foundTable != b.attacks - heldTable)
      return std::string(piece) + " magic of square " + std::to_string(sq) + " differs from the search";
  }
  if (!std::equal(foundTable, foundTable + tableSize, heldTable))
    return std::string(piece) + " attack table differs from the search";
  return {};
}

}  // namespace

std::string magicTablesMismatch() {
  auto rookTable = std::make_unique<Bitboard[]>(std::size(gRookAttackTable));
  auto bishopTable = std::make_unique<Bitboard[]>(std::size(gBishopAttackTable));
  Magic rooks[64];
  Magic bishops[64];
  std::uint64_t state = searchMagics(Rook, rookTable.get(), rooks, kMagicSeed);
  state = searchMagics(Bishop, bishopTable.get(), bishops, state);
  std::string mismatch =
      sliderMismatch("rook", rooks, rookTable.get(), gRookMagics, gRookAttackTable, std::size(gRookAttackTable));
  if (mismatch.empty())
    mismatch = sliderMismatch("bishop", bishops, bishopTable.get(), gBishopMagics, gBishopAttackTable,
                              std::size(gBishopAttackTable));
  if (mismatch.empty() && state != gMagicRngState) mismatch = "magic generator state differs from the search";
  return mismatch;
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
  gMagicRngState = kMagicStateAfterSearch;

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

#include "core/tt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

static_assert(offsetof(TTEntry, key) == 0);
static_assert(offsetof(TTEntry, move) == 8);
static_assert(offsetof(TTEntry, score) == 10);
static_assert(offsetof(TTEntry, staticEval) == 12);
static_assert(offsetof(TTEntry, depthBound) == 14);
static_assert(offsetof(TTEntry, generation) == 15);

namespace {

// Keys with equal low 32 bits share bucket 0 of any table.
constexpr std::uint64_t bucketKey(std::uint64_t n) { return n << 32; }

class TTTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(tt.resizeKib(1), kTTMinEntries); }

  TTEntry probe(std::uint64_t key) {
    TTEntry e{};
    EXPECT_TRUE(tt.probe(key, e)) << "key " << key;
    return e;
  }
  bool hit(std::uint64_t key) {
    TTEntry e{};
    return tt.probe(key, e);
  }

  TranspositionTable tt;
};

TEST_F(TTTest, EmptyOrUnsizedTableMissesAndIgnoresStores) {
  EXPECT_FALSE(hit(12345));
  EXPECT_FALSE(hit(0));  // all-zero entries are empty, key 0 included

  TranspositionTable unsized;
  unsized.store(7, 1, 10, 0, 5, TTBound::Exact, 0);
  TTEntry e{};
  EXPECT_FALSE(unsized.probe(7, e));
  EXPECT_EQ(unsized.hashfull(), 0);

  tt.store(7, 1, 10, 0, 5, TTBound::Exact, 0);
  tt.release();
  EXPECT_EQ(tt.entryCount(), 0u);
  EXPECT_EQ(tt.mask, 0u);
  tt.store(7, 1, 10, 0, 5, TTBound::Exact, 0);
  EXPECT_FALSE(tt.probe(7, e));
}

// Whether assert() runs in this build (the sanitizer build keeps it on).
#ifdef NDEBUG
constexpr bool kAsserts = false;
#else
constexpr bool kAsserts = true;
#endif

TEST_F(TTTest, StoredFieldsReadBackAfterClamps) {
  struct Case {
    int score, staticEval, depth, ply;
    TTBound bound;
    int wantScore, wantEval, wantDepth;
    bool beyondSearch = false;  // no search stores it: an asserting build stops
  };
  const Case cases[] = {
      {100, -20, 5, 3, TTBound::Lower, 100, -20, 5},
      {0, 0, 70, 0, TTBound::Exact, 0, 0, 63},
      {0, 0, -3, 0, TTBound::Upper, 0, 0, 0, true},
      {0, 40000, 1, 0, TTBound::Exact, 0, 32767, 1, true},
      {0, -40000, 1, 0, TTBound::Exact, 0, -32767, 1, true},
      {30001, 0, 4, 5, TTBound::Exact, 30006, 0, 4},  // mate: stored relative to the node
      {-30001, 0, 4, 5, TTBound::Exact, -30006, 0, 4},
      {-32000, 0, 4, 5, TTBound::Upper, -32000, 0, 4},  // missing score untouched
      {30000, 0, 4, 5, TTBound::Exact, 30000, 0, 4},
      {32760, 0, 4, 20, TTBound::Exact, 32767, 0, 4, true},
      {-32700, 0, 4, 200, TTBound::Exact, -32767, 0, 4, true},
  };
  std::uint64_t key = 1;
  for (const Case& c : cases) {
    key += 4;  // a fresh bucket for every case
    if (kAsserts && c.beyondSearch) {
      EXPECT_DEATH(tt.store(key, 0x1234, c.score, c.staticEval, c.depth, c.bound, c.ply), "")
          << "score " << c.score << " eval " << c.staticEval << " depth " << c.depth << " ply " << c.ply;
      continue;
    }
    tt.store(key, 0x1234, c.score, c.staticEval, c.depth, c.bound, c.ply);
    const TTEntry e = probe(key);
    EXPECT_EQ(e.key, key);
    EXPECT_EQ(e.move, 0x1234);
    EXPECT_EQ(e.score, c.wantScore) << "score " << c.score << " ply " << c.ply;
    EXPECT_EQ(e.staticEval, c.wantEval);
    EXPECT_EQ(e.depth(), c.wantDepth);
    EXPECT_EQ(e.bound(), c.bound);
    EXPECT_EQ(e.generation, tt.generation);
  }
  // An entry without a bound would be one that no probe sees.
  if (kAsserts) {
    EXPECT_DEATH(tt.store(key + 4, 1, 0, 0, 1, TTBound::None, 0), "");
  }
}

TEST_F(TTTest, MateScoreReadBackAtAnotherPly) {
  tt.store(123, 1, 30993, 0, 6, TTBound::Exact, 4);
  const TTEntry e = probe(123);
  EXPECT_EQ(e.score, 30997);
  EXPECT_EQ(scoreFromTable(e.score, 2), 30995);
  EXPECT_EQ(scoreFromTable(-30997, 2), -30995);
  EXPECT_EQ(scoreFromTable(-32000, 2), -32000);
  EXPECT_EQ(scoreFromTable(250, 2), 250);
}

TEST_F(TTTest, SameKeyKeepsDeeperBoundOfThisSearch) {
  struct Case {
    const char* what;
    bool ageFirst;
    int depth;
    TTBound bound;
    bool replaces;
  };
  const Case cases[] = {
      {"shallower bound", false, 6, TTBound::Upper, false},
      {"shallower exact", false, 6, TTBound::Exact, true},
      {"shallower bound, older entry", true, 6, TTBound::Upper, true},
      {"one ply shallower", false, 7, TTBound::Upper, true},
  };
  for (const Case& c : cases) {
    tt.clear();
    tt.store(99, 11, 40, 0, 8, TTBound::Lower, 0);
    if (c.ageFirst) ++tt.generation;
    tt.store(99, 22, 50, 0, c.depth, c.bound, 0);
    const TTEntry e = probe(99);
    EXPECT_EQ(e.depth(), c.replaces ? c.depth : 8) << c.what;
    EXPECT_EQ(e.move, c.replaces ? 22 : 11) << c.what;
  }
}

TEST_F(TTTest, ZeroMoveKeepsStoredMove) {
  tt.store(99, 11, 40, 0, 3, TTBound::Lower, 0);
  tt.store(99, 0, 60, 0, 5, TTBound::Exact, 0);
  const TTEntry e = probe(99);
  EXPECT_EQ(e.move, 11);
  EXPECT_EQ(e.score, 60);
  // A new key in a slot starts without the old occupant's move.
  tt.clear();
  tt.store(bucketKey(1), 7, 0, 0, 1, TTBound::Exact, 0);
  for (std::uint64_t k = 2; k <= 4; ++k) tt.store(bucketKey(k), 7, 0, 0, 9, TTBound::Exact, 0);
  tt.store(bucketKey(5), 0, 0, 0, 2, TTBound::Exact, 0);
  EXPECT_EQ(probe(bucketKey(5)).move, 0);
}

TEST_F(TTTest, FullBucketReplacesLeastValuableSlot) {
  for (std::uint64_t k = 1; k <= 4; ++k)
    tt.store(bucketKey(k), static_cast<Move>(k), 0, 0, static_cast<int>(2 * k), TTBound::Exact, 0);
  for (std::uint64_t k = 1; k <= 4; ++k) EXPECT_EQ(probe(bucketKey(k)).move, k);

  tt.store(bucketKey(5), 5, 0, 0, 3, TTBound::Exact, 0);
  EXPECT_FALSE(hit(bucketKey(1)));  // depth 2 was cheapest
  EXPECT_TRUE(hit(bucketKey(5)));

  // Equal values: the lower index goes.
  tt.clear();
  for (std::uint64_t k = 1; k <= 4; ++k) tt.store(bucketKey(k), 1, 0, 0, 4, TTBound::Exact, 0);
  tt.store(bucketKey(5), 1, 0, 0, 4, TTBound::Exact, 0);
  EXPECT_FALSE(hit(bucketKey(1)));
  EXPECT_TRUE(hit(bucketKey(2)));

  // Age: depth 20 three generations old is worth -4, below a fresh depth 0.
  tt.clear();
  tt.store(bucketKey(1), 1, 0, 0, 20, TTBound::Exact, 0);
  tt.generation = 3;
  tt.store(bucketKey(2), 2, 0, 0, 0, TTBound::Exact, 0);
  for (std::uint64_t k = 3; k <= 4; ++k) tt.store(bucketKey(k), 1, 0, 0, 9, TTBound::Exact, 0);
  tt.store(bucketKey(5), 5, 0, 0, 1, TTBound::Exact, 0);
  EXPECT_FALSE(hit(bucketKey(1)));
  EXPECT_TRUE(hit(bucketKey(2)));

  // The age difference wraps modulo 256.
  tt.clear();
  tt.generation = 254;
  tt.store(bucketKey(1), 1, 0, 0, 30, TTBound::Exact, 0);
  tt.generation = 1;  // three generations later
  for (std::uint64_t k = 2; k <= 4; ++k) tt.store(bucketKey(k), 1, 0, 0, 7, TTBound::Exact, 0);
  tt.store(bucketKey(5), 5, 0, 0, 1, TTBound::Exact, 0);
  EXPECT_FALSE(hit(bucketKey(1)));  // 30 - 24 = 6 < 7
}

TEST_F(TTTest, DepthZeroStoresSpareRealResults) {
  // Same key, deeper entry: dropped even from an older search.
  tt.store(bucketKey(1), 1, 10, 0, 5, TTBound::Exact, 0);
  ++tt.generation;
  tt.store(bucketKey(1), 9, 90, 0, 0, TTBound::Exact, 0);
  EXPECT_EQ(probe(bucketKey(1)).move, 1);

  // A full bucket of this search: no depth-0 store gets in, of either key.
  tt.clear();
  for (std::uint64_t k = 1; k <= 4; ++k)
    tt.store(bucketKey(k), static_cast<Move>(k), 0, 0, static_cast<int>(2 * k), TTBound::Exact, 0);
  tt.store(bucketKey(1), 9, 900, 0, 0, TTBound::Exact, 0);
  tt.store(bucketKey(5), 5, 50, 0, 0, TTBound::Exact, 0);
  for (std::uint64_t k = 1; k <= 4; ++k) EXPECT_EQ(probe(bucketKey(k)).move, k);
  EXPECT_FALSE(hit(bucketKey(5)));

  // One generation later the depth-2 entry of another key gives way.
  ++tt.generation;
  tt.store(bucketKey(5), 5, 50, 0, 0, TTBound::Exact, 0);
  EXPECT_TRUE(hit(bucketKey(5)));
  EXPECT_FALSE(hit(bucketKey(1)));

  // Depth 0 over a depth-0 entry of the same key is fine.
  tt.store(bucketKey(5), 6, 60, 0, 0, TTBound::Exact, 0);
  EXPECT_EQ(probe(bucketKey(5)).move, 6);
}

TEST_F(TTTest, ResizeGivesPowersOfTwoAndResets) {
  struct Case {
    bool kib;
    std::uint64_t amount, entries;
  };
  const Case cases[] = {
      {false, 0, 65536}, {false, 1, 65536}, {false, 3, 131072}, {false, 32, 1u << 21},
      {true, 1, 1024},   {true, 0, 1024},   {true, 100, 4096},  {true, 32768, 1u << 21},
  };
  for (const Case& c : cases) {
    tt.store(5, 1, 0, 0, 1, TTBound::Exact, 0);
    tt.generation = 9;
    const std::uint64_t n = c.kib ? tt.resizeKib(c.amount) : tt.resizeMb(c.amount);
    EXPECT_EQ(n, c.entries) << (c.kib ? "KiB " : "MiB ") << c.amount;
    EXPECT_EQ(tt.entryCount(), c.entries);
    EXPECT_EQ(tt.mask, c.entries - 1);
    EXPECT_EQ(tt.generation, 0);
    EXPECT_FALSE(hit(5));
  }
  EXPECT_EQ(tt.sizeBytes(), std::uint64_t{32} << 20);
}

TEST(TTSizing, TargetIsCappedWithoutOverflow) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint64_t k32Bit = std::uint64_t{1} << 31;  // what a 32-bit process may ask for
  // 4096 MiB does not fit a 32-bit address space: the largest power that does.
  EXPECT_EQ(ttTargetEntries(std::uint64_t{4096} * 65536, k32Bit), std::uint64_t{1} << 27);
  EXPECT_EQ(ttTargetEntries(kMax, k32Bit), std::uint64_t{1} << 27);
  EXPECT_EQ(ttTargetEntries(kMax, kMax), std::uint64_t{1} << 59);  // 2^64 - 1 bytes hold less than 2^60 entries
  EXPECT_EQ(ttTargetEntries(196608, kMax), 131072u);
  EXPECT_EQ(ttTargetEntries(5, kMax), kTTMinEntries);
  EXPECT_EQ(ttTargetEntries(1u << 20, 0), kTTMinEntries);  // the floor always stays
  EXPECT_GE(ttMaxBytes(), std::uint64_t{32} << 20);
  EXPECT_LE(ttMaxBytes(), static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max()));
}

TEST_F(TTTest, HashfullCountsThisGenerationInFirstThousand) {
  EXPECT_EQ(tt.hashfull(), 0);
  for (std::uint64_t b = 0; b < 250; ++b) tt.store(b * 4, 1, 0, 0, 3, TTBound::Exact, 0);  // slot 0 of buckets 0..249
  tt.store(1020, 1, 0, 0, 3, TTBound::Exact, 0);  // beyond the first 1000 entries
  EXPECT_EQ(tt.hashfull(), 250);
  ++tt.generation;
  EXPECT_EQ(tt.hashfull(), 0);
}

TEST_F(TTTest, ClearEmptiesAndResetsGeneration) {
  tt.store(77, 1, 0, 0, 3, TTBound::Exact, 0);
  tt.generation = 200;
  tt.clear();
  EXPECT_EQ(tt.generation, 0);
  EXPECT_FALSE(hit(77));
  EXPECT_EQ(tt.entryCount(), kTTMinEntries);
}

// A large table is sized on fresh zero pages and cleared in place, both on
// several threads: it must start empty, come back empty after use, and keep
// its size.
TEST(TTLarge, SizeAndClearGiveAnEmptyTable) {
  TranspositionTable tt;
  ASSERT_EQ(tt.resizeMb(128), std::uint64_t{1} << 23);
  EXPECT_EQ(tt.hashfull(), 0);
  const std::uint64_t keys[] = {1, (std::uint64_t{1} << 23) - 4, 0x123456789ABCDEF0ULL};
  for (const std::uint64_t k : keys) tt.store(k, 7, 50, 5, 9, TTBound::Exact, 0);
  TTEntry e{};
  for (const std::uint64_t k : keys) EXPECT_TRUE(tt.probe(k, e)) << k;
  tt.generation = 9;
  tt.clear();
  EXPECT_EQ(tt.generation, 0);
  EXPECT_EQ(tt.entryCount(), std::uint64_t{1} << 23);
  for (const std::uint64_t k : keys) EXPECT_FALSE(tt.probe(k, e)) << k;
  for (std::size_t i = 0; i < tt.entryCount(); i += 4099) EXPECT_EQ(tt.entries[i].depthBound, 0) << i;
  tt.store(keys[0], 3, 1, 1, 2, TTBound::Lower, 0);
  EXPECT_TRUE(tt.probe(keys[0], e));
  EXPECT_EQ(e.move, 3);
}

#ifdef __linux__
// Pages of the table that the kernel has not mapped yet.
std::size_t unmappedPages(const TranspositionTable& tt) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t bytes = tt.entries.size() * sizeof(TTEntry);
  std::vector<unsigned char> resident((bytes + page - 1) / page);
  void* base = const_cast<TTEntry*>(tt.entries.data());
  if (mincore(base, bytes, resident.data()) != 0) return resident.size();
  return static_cast<std::size_t>(
      std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) == 0; }));
}

// The first search after a resize or a clear must not fault pages in: each
// page of the table is mapped before either returns.
TEST(TTLarge, EveryPageIsMappedAfterResizeAndClear) {
  TranspositionTable tt;
  for (const std::uint64_t mb : {1, 32, 64}) {  // one thread, then several
    ASSERT_EQ(tt.resizeMb(mb), mb * 65536) << mb;
    EXPECT_EQ(unmappedPages(tt), 0u) << mb << " MB after the resize";
    tt.clear();
    EXPECT_EQ(unmappedPages(tt), 0u) << mb << " MB after the clear";
  }
}
#endif

// Four writers hammer one bucket and one stripe; every hit must be a whole
// entry as some thread stored it, never a torn mix. Run under ThreadSanitizer.
TEST(TTThreads, FourWritersShareOneBucketCoherently) {
  TranspositionTable tt;
  ASSERT_EQ(tt.resizeKib(1), kTTMinEntries);
  std::atomic<bool> coherent{true};
  std::vector<std::thread> writers;
  for (std::uint64_t t = 0; t < 4; ++t) {
    writers.emplace_back([&tt, &coherent, t] {
      for (std::uint64_t i = 0; i < 5000; ++i) {
        const std::uint64_t v = 5000 * t + i + 1;
        const std::uint64_t key = (v << 32) + 0x1234;
        const int score = static_cast<int>(v % 1000);
        tt.store(key, static_cast<Move>(v & 0xFFFF), score, -score, 8, TTBound::Exact, 0);
        TTEntry e{};
        if (tt.probe(key, e) &&
            (e.move != static_cast<Move>(v & 0xFFFF) || e.score != score || e.staticEval != -score || e.depth() != 8))
          coherent.store(false, std::memory_order_release);
      }
    });
  }
  for (std::thread& w : writers) w.join();
  EXPECT_TRUE(coherent.load(std::memory_order_acquire));
  EXPECT_GT(tt.hashfull(), 0);
}

TEST(TTGlobal, StartUpSizeIsThirtyTwoMiBAtGenerationZero) {
  initTranspositionTable();
  EXPECT_EQ(gTranspositionTable.entryCount(), kTTDefaultEntries);
  EXPECT_EQ(gTranspositionTable.mask, kTTDefaultEntries - 1);
  EXPECT_EQ(gTranspositionTable.sizeBytes(), std::uint64_t{33554432});
  EXPECT_EQ(gTranspositionTable.generation, 0);
}

}  // namespace

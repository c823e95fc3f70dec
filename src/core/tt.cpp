#include "core/tt.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "core/searchtypes.h"
#include "core/thread.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define TOBRAK_TABLE_MMAP 1
#endif

TranspositionTable gTranspositionTable;

namespace {

constexpr int kEmptyValue = -10000;
constexpr int kAgePenalty = 8;

int clampInt(long long v, int lo, int hi) { return static_cast<int>(std::clamp<long long>(v, lo, hi)); }

std::uint64_t floorPowerOfTwo(std::uint64_t n) {
  std::uint64_t p = 1;
  while (p <= n / 2) p *= 2;
  return p;
}

// n * unit without wrapping: saturates at the top of uint64.
std::uint64_t saturatingMul(std::uint64_t n, std::uint64_t unit) {
  if (n > std::numeric_limits<std::uint64_t>::max() / unit) return std::numeric_limits<std::uint64_t>::max();
  return n * unit;
}

// Below this size one thread does the work on a table's storage; above, the
// search's automatic thread count shares it in slices.
constexpr std::size_t kParallelTableBytes = std::size_t{64} << 20;
// Slices are whole huge pages, so no huge page is faulted in by two threads.
constexpr std::size_t kSliceAlign = std::size_t{2} << 20;

// Calls work(begin, bytes) on disjoint slices that together cover the
// storage, at once on several threads when the storage is large.
template <typename Work>
void forEachSlice(void* storage, std::size_t bytes, const Work& work) {
  auto* const base = static_cast<unsigned char*>(storage);
  const int threads = bytes >= kParallelTableBytes ? threadCountFor(0, usableProcessorCount()) : 1;
  const std::size_t perThread =
      (bytes / static_cast<std::size_t>(threads) + kSliceAlign - 1) / kSliceAlign * kSliceAlign;
  runOnThreads(threads, [&](int index) {
    const std::size_t begin = std::min(bytes, perThread * static_cast<std::size_t>(index));
    const std::size_t end = index == threads - 1 ? bytes : std::min(bytes, begin + perThread);
    if (end > begin) work(base + begin, end - begin);
  });
}

void zeroStorage(void* storage, std::size_t bytes) {
  forEachSlice(storage, bytes, [](unsigned char* p, std::size_t n) { std::memset(p, 0, n); });
}

#ifdef TOBRAK_TABLE_MMAP
std::atomic<bool> gPrefaultStopped{false};

// The mapping ahead goes in steps of this many bytes (whole huge pages), so a
// stop is seen within one step.
constexpr std::size_t kPrefaultStep = std::size_t{8} << 20;

// Has the kernel map every page of fresh anonymous memory now, so that no
// search pays for a first touch. False when the system has no memory for
// them. After stopTablePrefault the pages not yet mapped are left to fault in
// on first use.
bool mapEveryPage(void* pages, std::size_t bytes) {
  std::atomic<bool> shortOfMemory{false};
  const long pageSize = sysconf(_SC_PAGESIZE);
  const std::size_t page = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096;
  forEachSlice(pages, bytes, [&](unsigned char* slice, std::size_t sliceBytes) {
    for (std::size_t done = 0; done < sliceBytes; done += kPrefaultStep) {
      if (gPrefaultStopped.load(std::memory_order_relaxed)) return;
      unsigned char* const p = slice + done;
      const std::size_t n = std::min(kPrefaultStep, sliceBytes - done);
#if defined(MADV_POPULATE_WRITE)
      // One call maps the whole step, and reports a shortage instead of
      // leaving it to the fault of some later store.
      if (madvise(p, n, MADV_POPULATE_WRITE) != 0 && errno == ENOMEM) {
        shortOfMemory.store(true, std::memory_order_relaxed);
        return;
      }
#endif
      // Where the call is unknown (or only accepted, as under emulators) the
      // pages are touched; a page that is mapped already costs one store.
      // The pages are zero, so writing zero keeps the table empty.
      auto* const bytesOf = static_cast<volatile unsigned char*>(p);
      for (std::size_t i = 0; i < n; i += page) bytesOf[i] = 0;
    }
  });
  return !shortOfMemory.load(std::memory_order_relaxed);
}
#endif

}  // namespace

void* allocateTablePages(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
#ifdef TOBRAK_TABLE_MMAP
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  // Fewer TLB misses on the random probes of a large table; a hint only.
  if (bytes >= (std::size_t{2} << 20)) madvise(p, bytes, MADV_HUGEPAGE);
#endif
  if (!mapEveryPage(p, bytes)) {
    munmap(p, bytes);
    throw std::bad_alloc();
  }
  return p;
#else
  void* p = ::operator new (bytes, std::align_val_t{64});
  zeroStorage(p, bytes);
  return p;
#endif
}

void stopTablePrefault(bool stop) noexcept {
#ifdef TOBRAK_TABLE_MMAP
  gPrefaultStopped.store(stop, std::memory_order_relaxed);
#else
  (void)stop;
#endif
}

void releaseTablePages(void* pages, std::size_t bytes) noexcept {
  if (pages == nullptr) return;
  if (bytes == 0) bytes = 1;
#ifdef TOBRAK_TABLE_MMAP
  munmap(pages, bytes);
#else
  ::operator delete (pages, std::align_val_t{64});
#endif
}

std::uint64_t ttTargetEntries(std::uint64_t requested, std::uint64_t maxBytes) {
  const std::uint64_t fit = std::max<std::uint64_t>(maxBytes / sizeof(TTEntry), kTTMinEntries);
  return floorPowerOfTwo(std::clamp(requested, kTTMinEntries, fit));
}

std::uint64_t ttMaxBytes() {
  const TTStorage none;
  std::uint64_t limit = static_cast<std::uint64_t>(none.max_size()) * sizeof(TTEntry);
  limit = std::min<std::uint64_t>(limit, std::numeric_limits<std::size_t>::max() / 2);
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    const std::uint64_t phys = saturatingMul(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(pageSize));
    limit = std::min(limit, phys / 2);
  }
#endif
  return limit;
}

std::uint64_t TranspositionTable::resizeEntries(std::uint64_t requested) {
  release();
  for (std::uint64_t n = ttTargetEntries(requested, ttMaxBytes()); n >= kTTMinEntries; n /= 2) {
    try {
      // Default-initialised elements on fresh zero pages: the allocation has
      // mapped them, nothing more is written.
      entries.resize(static_cast<std::size_t>(n));
      mask = n - 1;
      return n;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
  }
  return 0;
}

std::uint64_t TranspositionTable::resizeMb(std::uint64_t mb) {
  return resizeEntries(saturatingMul(std::max<std::uint64_t>(mb, 1), 65536));
}

std::uint64_t TranspositionTable::resizeKib(std::uint64_t kib) {
  return resizeEntries(saturatingMul(std::max<std::uint64_t>(kib, 1), 64));
}

void TranspositionTable::release() {
  TTStorage().swap(entries);
  mask = 0;
  generation = 0;
}

void TranspositionTable::clear() {
  generation = 0;
  // In place: the pages stay mapped, so the next search touches no new one.
  if (!entries.empty()) zeroStorage(entries.data(), entries.size() * sizeof(TTEntry));
}

bool TranspositionTable::probe(std::uint64_t key, TTEntry& out) {
  if (entries.empty()) return false;
  const std::size_t first = static_cast<std::size_t>(key & mask & ~std::uint64_t{kTTBucketSize - 1});
  std::lock_guard<TTStripe> lock(stripes[(first / kTTBucketSize) % kTTStripes]);
  for (std::size_t i = first; i < first + kTTBucketSize; ++i) {
    const TTEntry& e = entries[i];
    if (e.key == key && e.bound() != TTBound::None) {
      out = e;
      return true;
    }
  }
  return false;
}

void TranspositionTable::store(std::uint64_t key, Move move, int score, int staticEval, int depth, TTBound bound,
                               int ply) {
  // What the search stores; the clamps below keep other values in the fields.
  assert(bound == TTBound::Lower || bound == TTBound::Upper || bound == TTBound::Exact);
  assert(depth >= 0 && ply >= 0 && ply <= kMaxPly);
  assert(std::abs(score) <= kScoreInfinite && std::abs(staticEval) <= kScoreInfinite);
  if (entries.empty()) return;
  const std::size_t first = static_cast<std::size_t>(key & mask & ~std::uint64_t{kTTBucketSize - 1});
  std::lock_guard<TTStripe> lock(stripes[(first / kTTBucketSize) % kTTStripes]);

  // The slot: this key's entry, else the one least worth keeping.
  TTEntry* slot = nullptr;
  for (std::size_t i = first; i < first + kTTBucketSize; ++i) {
    if (entries[i].key == key && entries[i].bound() != TTBound::None) {
      slot = &entries[i];
      break;
    }
  }
  if (slot == nullptr) {
    int lowest = std::numeric_limits<int>::max();
    for (std::size_t i = first; i < first + kTTBucketSize; ++i) {
      const TTEntry& e = entries[i];
      const int value =
          e.bound() == TTBound::None ? kEmptyValue : e.depth() - kAgePenalty * ((generation - e.generation) & 255);
      if (value < lowest) {
        lowest = value;
        slot = &entries[i];
      }
    }
  }

  const bool holdsKey = slot->key == key && slot->bound() != TTBound::None;
  // Quiescence results never push out real results of this key or this search.
  if (depth == 0 && slot->bound() != TTBound::None && slot->depth() >= 1 &&
      (slot->key == key || slot->generation == generation))
    return;
  // Keep a clearly deeper bound of this search.
  if (holdsKey && slot->generation == generation && bound != TTBound::Exact &&
      slot->depth() >= static_cast<long long>(depth) + 2)
    return;

  if (!(holdsKey && move == 0)) slot->move = move;
  const long long tableScore = score == -32000   ? score
                               : score >= 30001  ? static_cast<long long>(score) + ply
                               : score <= -30001 ? static_cast<long long>(score) - ply
                                                 : score;
  slot->score = static_cast<std::int16_t>(clampInt(tableScore, -32767, 32767));
  slot->staticEval = static_cast<std::int16_t>(clampInt(staticEval, -32767, 32767));
  slot->depthBound = static_cast<std::uint8_t>(clampInt(depth, 0, 63) * 4 + (static_cast<int>(bound) & 3));
  slot->generation = generation;
  slot->key = key;
}

int TranspositionTable::hashfull() {
  const std::size_t n = std::min<std::size_t>(1000, entries.size());
  if (n == 0) return 0;
  std::size_t used = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::lock_guard<TTStripe> lock(stripes[(i / kTTBucketSize) % kTTStripes]);
    const TTEntry& e = entries[i];
    if (e.bound() != TTBound::None && e.generation == generation) ++used;
  }
  return static_cast<int>(used * 1000 / n);
}

void initTranspositionTable() {
  gTranspositionTable.resizeEntries(kTTDefaultEntries);
  gTranspositionTable.generation = 0;
}

// The transposition table: one process-wide hash of search results, shared by
// every search thread. Entries are 16 bytes, grouped in buckets of four; each
// bucket is guarded by one of 256 striped mutexes, so a probe or store holds
// exactly one lock and threads never deadlock. Resizing, clearing and moving
// the generation take no lock: they happen only while no search runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/types.h"

enum class TTBound : std::uint8_t { None = 0, Upper = 1, Lower = 2, Exact = 3 };

// An entry whose bound is None is empty whatever its key, so all-zero
// storage is an empty table.
struct TTEntry {
  std::uint64_t key;
  Move move;
  std::int16_t score;       // mate scores relative to this node, not the root
  std::int16_t staticEval;  // -32000 when none
  std::uint8_t depthBound;  // depth (0..63) * 4 + bound
  std::uint8_t generation;

  int depth() const { return depthBound >> 2; }
  TTBound bound() const { return static_cast<TTBound>(depthBound & 3); }
};
static_assert(sizeof(TTEntry) == 16, "TTEntry must pack into 16 bytes");

constexpr std::size_t kTTStripes = 256;
constexpr std::uint64_t kTTMinEntries = 1024;
constexpr std::uint64_t kTTDefaultEntries = std::uint64_t{1} << 21;  // 32 MiB
constexpr std::size_t kTTBucketSize = 4;

// Table storage comes straight from the system as fresh zero pages (huge
// pages where the system gives them), aligned to the page, so a bucket of
// four entries is one cache line and all-zero storage is an empty table.
// Every page is mapped before allocateTablePages returns, on several threads
// for a large table: the first search after a resize must not pay for page
// faults it cannot interrupt. Throws std::bad_alloc when the pages cannot be
// had. Elements are default-initialised: the pages are zero already.
void* allocateTablePages(std::size_t bytes);
void releaseTablePages(void* pages, std::size_t bytes) noexcept;
// While stopped, a table being allocated maps no more pages ahead: its size
// stands and the rest fault in on first use. The library stops it while a
// session closes (a resize to gigabytes maps for seconds) and allows it again
// when the next session starts.
void stopTablePrefault(bool stop) noexcept;

template <typename T>
struct TablePageAllocator {
  using value_type = T;
  TablePageAllocator() = default;
  template <typename U>
  TablePageAllocator(const TablePageAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocateTablePages(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { releaseTablePages(p, n * sizeof(T)); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const TablePageAllocator<U>&) const noexcept {
    return true;
  }
};

using TTStorage = std::vector<TTEntry, TablePageAllocator<TTEntry>>;

// One lock per cache line: threads that lock neighbouring stripes must not
// contend for the line that holds both.
struct alignas(64) TTStripe {
  std::mutex mutex;
  void lock() { mutex.lock(); }
  void unlock() { mutex.unlock(); }
  bool try_lock() { return mutex.try_lock(); }
};

struct TranspositionTable {
  TTStripe stripes[kTTStripes];
  TTStorage entries;       // a power of two, or empty before sizing
  std::uint64_t mask = 0;  // entries - 1 (0 when empty)
  std::uint8_t generation = 0;

  TranspositionTable() = default;
  TranspositionTable(const TranspositionTable&) = delete;
  TranspositionTable& operator=(const TranspositionTable&) = delete;

  // True and a copy of the entry when the bucket holds the key. No ply
  // adjustment: convert a mate score with scoreFromTable.
  bool probe(std::uint64_t key, TTEntry& out);
  void store(std::uint64_t key, Move move, int score, int staticEval, int depth, TTBound bound, int ply);

  // Both empty the table and set generation 0. The request is capped to what
  // the machine can hold and falls back to smaller powers of two when the
  // allocation fails; neither throws. They return the new entry count.
  std::uint64_t resizeMb(std::uint64_t mb);
  std::uint64_t resizeKib(std::uint64_t kib);
  // Largest power of two not above `requested` (at least kTTMinEntries) that
  // could be allocated, with the fallback; 0 entries when even that fails.
  std::uint64_t resizeEntries(std::uint64_t requested);
  // Releases the storage: no entries, mask 0, generation 0.
  void release();

  // Every entry zero, generation 0. Written in place (on several threads for
  // a large table), so the pages stay mapped.
  void clear();
  // Starts loading the bucket of a key into the cache; a search calls it as
  // soon as it knows a child's key, long before the child probes.
  void prefetch(std::uint64_t key) const {
    if (!entries.empty()) __builtin_prefetch(entries.data() + (key & mask & ~std::uint64_t{kTTBucketSize - 1}));
  }
  // Per mille of the first min(1000, size) entries written in this generation.
  int hashfull();

  std::uint64_t entryCount() const { return entries.size(); }
  std::uint64_t sizeBytes() const { return std::uint64_t{entries.size()} * sizeof(TTEntry); }
};

// Entry count a resize to `requested` entries aims for before any allocation
// failure: the largest power of two not above max(requested, kTTMinEntries)
// that fits in maxBytes (entries of 16 bytes); at least kTTMinEntries.
std::uint64_t ttTargetEntries(std::uint64_t requested, std::uint64_t maxBytes);

// Bytes a table may take on this machine: bounded by the address space and by
// half of the physical memory when that can be read.
std::uint64_t ttMaxBytes();

// The table keeps mate scores relative to the node that stored them (store
// adds the ply); this turns a stored score back into one seen from the root
// at `ply`.
inline int scoreFromTable(int score, int ply) {
  if (score == -32000) return score;
  if (score >= 30001) return score - ply;
  if (score <= -30001) return score + ply;
  return score;
}

extern TranspositionTable gTranspositionTable;

// Start-up sizing: kTTDefaultEntries empty entries at generation 0.
void initTranspositionTable();

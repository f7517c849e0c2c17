#include "loader/frame_block_cache.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VVD_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VVD_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef VVD_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace vvd::frame_blocks {

namespace {

// Marks memory that no frame may touch (held for reuse, not yet cut), and gives it back.
void Poison([[maybe_unused]] const void* at, [[maybe_unused]] std::size_t size) noexcept {
#ifdef VVD_ADDRESS_SANITIZER
  ASAN_POISON_MEMORY_REGION(at, size);
#endif
}
void Unpoison([[maybe_unused]] const void* at, [[maybe_unused]] std::size_t size) noexcept {
#ifdef VVD_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(at, size);
#endif
}

// Every block starts with a header: its size class in the first word (the link of its list
// while it is held for reuse) and the slab it was cut from in the second (null: the heap).
constexpr std::size_t kBlockHeader = 16;
// Size classes: 64-byte steps up to 2,560 bytes (cut from slabs), then powers of two from
// 4 KiB to 512 KiB (from the heap), so that the large frames of a batch reuse their blocks
// too instead of growing and trimming the heap batch after batch.
constexpr std::size_t kStep = 64;
constexpr std::size_t kSmallClasses = 40;
constexpr std::size_t kLargeClasses = 8;
constexpr std::size_t kClasses = kSmallClasses + kLargeClasses;
// Heap blocks held for reuse per thread; slab blocks are always held (their slabs are bounded).
constexpr std::size_t kMaxCachedHeapBytes = std::size_t{32} << 20;
constexpr std::size_t kSlabSize = std::size_t{2} << 20;
constexpr std::size_t kSlabHeader = 64;
// Slab memory of all threads together; past it fresh blocks come from the heap.
constexpr std::size_t kMaxSlabBytes = std::size_t{128} << 20;
// How much of the next free block of a class a pop fetches ahead.
constexpr std::size_t kPrefetchBytes = 1024;

// The start of a slab: how many holders it has (its cutting thread while it cuts, and every
// block cut from it and not given back).
struct Slab {
  std::atomic<std::int64_t> holders{1};
};

std::atomic<std::size_t> gSlabBytes{0};

void LetGoOfSlab(Slab* slab) noexcept {
  if (slab->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  slab->~Slab();
  Unpoison(slab, kSlabSize);
  ::munmap(slab, kSlabSize);
  gSlabBytes.fetch_sub(kSlabSize, std::memory_order_relaxed);
}

std::size_t ClassBytes(std::uint8_t cls) noexcept {
  return cls <= kSmallClasses ? std::size_t{cls} * kStep : std::size_t{4096} << (cls - kSmallClasses - 1);
}

std::uint8_t ClassOf(std::size_t total) noexcept {
  const std::size_t small = (total + kStep - 1) / kStep;
  if (small <= kSmallClasses) return static_cast<std::uint8_t>(small);
  for (std::uint8_t cls = kSmallClasses + 1; cls <= kClasses; ++cls)
    if (total <= ClassBytes(cls)) return cls;
  return 0;
}

Slab* SlabOf(const std::uint8_t* block) noexcept {
  Slab* slab = nullptr;
  std::memcpy(&slab, block + 8, sizeof slab);
  return slab;
}

void WriteHeader(std::uint8_t* block, std::uint8_t cls, Slab* slab) noexcept {
  const std::uint64_t word = cls;
  std::memcpy(block, &word, sizeof word);
  std::memcpy(block + 8, &slab, sizeof slab);
}

// A block that leaves the caches for good: back to its slab or to the heap.
void GiveBack(std::uint8_t* block, std::uint8_t cls) noexcept {
  if (Slab* slab = SlabOf(block)) {
    Poison(block, ClassBytes(cls));
    LetGoOfSlab(slab);
    return;
  }
  std::free(block);
}

// Set once the thread's cache is gone: later blocks go straight to and from the heap.
constinit thread_local bool tCacheGone = false;

class Cache {
public:
  constexpr Cache() = default;
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;
  ~Cache() {
    for (std::uint8_t cls = 1; cls <= kClasses; ++cls) {
      while (std::uint8_t* block = Pop(cls)) GiveBack(block, cls);
    }
    if (slab_) LetGoOfSlab(slab_);
    slab_ = nullptr;
    tCacheGone = true;
  }

  std::uint8_t* acquire(std::size_t total, std::uint8_t cls) noexcept {
    std::uint8_t* block = nullptr;
    if (cls != 0) {
      const std::size_t bytes = ClassBytes(cls);
      if ((block = Pop(cls))) {
        cachedBytes_ -= bytes;
        if (!SlabOf(block)) cachedHeapBytes_ -= bytes;
        WriteHeader(block, cls, SlabOf(block));
      } else if (cls <= kSmallClasses && (block = CutFromSlab(bytes))) {
        WriteHeader(block, cls, slab_);
      }
      if (block) {
        Poison(block + total, bytes - total);  // the slack of the class
        return block;
      }
      total = bytes;  // a heap block of the whole class, so that it can be cached later
    }
    block = static_cast<std::uint8_t*>(std::malloc(total));
    if (block) WriteHeader(block, cls, nullptr);
    return block;
  }

  void release(std::uint8_t* block) noexcept {
    const std::uint8_t cls = block[0];
    const bool fromHeap = SlabOf(block) == nullptr;
    if (cls == 0 || (fromHeap && cachedHeapBytes_ + ClassBytes(cls) > kMaxCachedHeapBytes)) {
      GiveBack(block, cls);
      return;
    }
    std::memcpy(block, &heads_[cls], sizeof(void*));
    heads_[cls] = block;
    cachedBytes_ += ClassBytes(cls);
    if (fromHeap) cachedHeapBytes_ += ClassBytes(cls);
    Poison(block, ClassBytes(cls));
  }

  std::size_t CachedBytes() const noexcept { return cachedBytes_; }

private:
  std::uint8_t* Pop(std::uint8_t cls) noexcept {
    std::uint8_t* block = heads_[cls];
    if (!block) return nullptr;
    Unpoison(block, ClassBytes(cls));
    std::memcpy(&heads_[cls], block, sizeof(void*));
    // The next block of the class was freed long ago: it is fetched now (up to kPrefetchBytes),
    // so that the next pop and the frame written into it do not wait for memory.
    if (const std::uint8_t* next = heads_[cls]) {
      const std::size_t bytes = std::min(ClassBytes(cls), kPrefetchBytes);
      for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(next + at, 1);
    }
    return block;
  }

  std::uint8_t* CutFromSlab(std::size_t bytes) noexcept {
    if (!slab_ || static_cast<std::size_t>(slabEnd_ - slabNext_) < bytes) {
      if (!NewSlab()) return nullptr;
    }
    std::uint8_t* block = slabNext_;
    slabNext_ += bytes;
    slab_->holders.fetch_add(1, std::memory_order_relaxed);
    Unpoison(block, bytes);
    return block;
  }

  // Maps twice the slab size and keeps the aligned middle, so that a system that backs every
  // mapping with huge pages where it can (transparent huge pages "always") can use one. The
  // rest of the previous slab (less than a block) stays unused; the previous slab goes when its
  // last block does.
  bool NewSlab() noexcept {
    if (gSlabBytes.fetch_add(kSlabSize, std::memory_order_relaxed) + kSlabSize > kMaxSlabBytes) {
      gSlabBytes.fetch_sub(kSlabSize, std::memory_order_relaxed);
      return false;
    }
    const std::size_t span = 2 * kSlabSize;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
      gSlabBytes.fetch_sub(kSlabSize, std::memory_order_relaxed);
      return false;
    }
    auto* start = static_cast<std::uint8_t*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t head = (kSlabSize - address % kSlabSize) % kSlabSize;
    if (head != 0) ::munmap(start, head);
    ::munmap(start + head + kSlabSize, kSlabSize - head);
    std::uint8_t* memory = start + head;
    // Ordinary pages, not huge ones: where huge pages are given on request only (the usual
    // setting), the kernel compacts memory to find one at the first touch, which took up to
    // 25 ms per slab on the virtual machines measured, against well under a millisecond for
    // the 512 faults of ordinary pages.
    if (slab_) LetGoOfSlab(slab_);
    slab_ = ::new (memory) Slab;
    slabNext_ = memory + kSlabHeader;
    slabEnd_ = memory + kSlabSize;
    Poison(slabNext_, kSlabSize - kSlabHeader);
    return true;
  }

  std::array<std::uint8_t*, kClasses + 1> heads_{};  // by class; [0] unused
  std::size_t cachedBytes_ = 0;
  std::size_t cachedHeapBytes_ = 0;
  Slab* slab_ = nullptr;
  std::uint8_t* slabNext_ = nullptr;
  std::uint8_t* slabEnd_ = nullptr;
};

constinit thread_local Cache tCache;

}  // namespace

void* Acquire(std::size_t Size) noexcept {
  if (Size > SIZE_MAX - kBlockHeader) return nullptr;
  const std::size_t total = kBlockHeader + Size;
  std::uint8_t* block = nullptr;
  if (tCacheGone) {
    if ((block = static_cast<std::uint8_t*>(std::malloc(total)))) WriteHeader(block, 0, nullptr);
  } else {
    block = tCache.acquire(total, ClassOf(total));
  }
  return block ? block + kBlockHeader : nullptr;
}

void Release(void* Block) noexcept {
  if (!Block) return;
  std::uint8_t* block = static_cast<std::uint8_t*>(Block) - kBlockHeader;
  if (tCacheGone) {
    GiveBack(block, block[0]);
    return;
  }
  tCache.release(block);
}

tUsage Usage() noexcept {
  tUsage usage;
  usage.SlabBytes = gSlabBytes.load(std::memory_order_relaxed);
  usage.CachedBytes = tCacheGone ? 0 : tCache.CachedBytes();
  return usage;
}

}  // namespace vvd::frame_blocks

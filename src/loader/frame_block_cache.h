#pragma once
// Memory blocks of frames: each tRawFrame made by a loader lives in one block with its bytes.
// Batches allocate and free thousands of such blocks at a time, which in the general heap is
// slow; this cache keeps recently freed blocks per thread for reuse (by size class, up to
// 512 KiB) and cuts fresh small blocks from 2 MiB slabs (one system call per slab instead of
// one allocation per block).
//
// Threads: every thread has its own cache. A block may be freed on another thread than the one
// that made it (frames are handed between worker threads); it then joins that thread's cache.
// A slab counts the blocks cut from it that are not yet given back and goes back to the system
// when the last one is. When a thread ends its cache gives back everything it holds; blocks
// freed after that (in late destructors) go straight back to the heap or their slab.
//
// Sanitizer builds run the same code; blocks held for reuse and uncut slab memory are poisoned
// by hand, so that a use after free is still seen.
#include <cstddef>

namespace vvd::frame_blocks {

// A block of Size usable bytes, 16-byte aligned; null when memory is exhausted. Blocks up to
// 512 KiB come from the cache; larger ones from the heap.
void* Acquire(std::size_t Size) noexcept;
// Gives back a block from Acquire (null is ignored), on any thread.
void Release(void* Block) noexcept;

struct tUsage {
  std::size_t SlabBytes = 0;    // slab memory mapped by all threads
  std::size_t CachedBytes = 0;  // bytes of blocks this thread holds for reuse
};
tUsage Usage() noexcept;

}  // namespace vvd::frame_blocks

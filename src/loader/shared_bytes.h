#pragma once
// tSharedBytes: a block of bytes shared by reference count, what a file window reads into and
// what frames borrow their bytes from. The block lives as long as any reference does, on any
// thread; a holder may write into it only while it holds the only reference (Unshared).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace vvd {

class tSharedBytes {
public:
  tSharedBytes() noexcept = default;
  // A new block of Size bytes (uninitialised); empty when memory is exhausted.
  static tSharedBytes Allocate(std::size_t Size) noexcept;
  // A new block holding a copy of Bytes; empty when memory is exhausted.
  static tSharedBytes CopyOf(std::span<const std::uint8_t> Bytes) noexcept;

  tSharedBytes(const tSharedBytes& Other) noexcept : block_(Other.block_) {
    if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  tSharedBytes(tSharedBytes&& Other) noexcept : block_(std::exchange(Other.block_, nullptr)) {}
  tSharedBytes& operator=(tSharedBytes Other) noexcept {
    std::swap(block_, Other.block_);
    return *this;
  }
  ~tSharedBytes() { reset(); }
  void reset() noexcept;

  explicit operator bool() const noexcept { return block_ != nullptr; }
  std::uint8_t* data() const noexcept { return block_ ? reinterpret_cast<std::uint8_t*>(block_ + 1) : nullptr; }
  std::size_t size() const noexcept { return block_ ? block_->size : 0; }
  // True when this is the only reference: nobody else reads the bytes.
  bool Unshared() const noexcept { return block_ && block_->refs.load(std::memory_order_acquire) == 1; }

  // References counted in bulk, for a holder that hands out many (a window lending its block
  // to every frame of a batch): one atomic operation instead of one per reference.
  // Count more references on the block; each is handed out once by AdoptCounted, and those
  // left over go back through DropCounted. Needs a block.
  void CountReferences(std::uint32_t Count) const noexcept { block_->refs.fetch_add(Count, std::memory_order_relaxed); }
  // A new reference that takes over one counted before (no atomic operation).
  tSharedBytes AdoptCounted() const noexcept {
    tSharedBytes bytes;
    bytes.block_ = block_;
    return bytes;
  }
  // Gives back Count references counted before and not handed out. This holder's own
  // reference keeps the block alive.
  void DropCounted(std::uint32_t Count) const noexcept { block_->refs.fetch_sub(Count, std::memory_order_release); }
  // Whether Other refers to the same block.
  bool SameBlock(const tSharedBytes& Other) const noexcept { return block_ == Other.block_; }
  // Lets this reference go without counting it down (no atomic operation): the caller gives it
  // back later through DropCounted on another reference to the same block, which lives until
  // then. For a holder that lets many references go at once (frames freed in a batch).
  void ForgetCounted() noexcept { block_ = nullptr; }

private:
  struct alignas(16) Block {
    std::atomic<std::uint32_t> refs;
    std::size_t size;
  };
  Block* block_ = nullptr;
};

}  // namespace vvd

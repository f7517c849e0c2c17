/*
 * Allocates and frees the single memory block that holds a reference count, a size and, right
 * behind them, the shared bytes.
 */
#include "loader/shared_bytes.h"

#include <cstring>
#include <new>

namespace vvd {

tSharedBytes tSharedBytes::Allocate(std::size_t Size) noexcept {
  tSharedBytes bytes;
  // The bytes start right after the Block object, whose 16-byte alignment data() therefore shares;
  // a Size of 0 still gives a block that tests true.
  void* memory = ::operator new(sizeof(Block) + Size, std::align_val_t{alignof(Block)}, std::nothrow);
  if (memory == nullptr) return bytes;
  bytes.block_ = ::new (memory) Block{{1}, Size};
  return bytes;
}

tSharedBytes tSharedBytes::CopyOf(std::span<const std::uint8_t> Bytes) noexcept {
  tSharedBytes bytes = Allocate(Bytes.size());
  if (bytes && !Bytes.empty()) std::memcpy(bytes.data(), Bytes.data(), Bytes.size());
  return bytes;
}

void tSharedBytes::reset() noexcept {
  if (block_ == nullptr) return;
  // The last reference frees the block; acquire orders the other holders' reads before it.
  if (block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->~Block();
    ::operator delete(block_, std::align_val_t{alignof(Block)});
  }
  block_ = nullptr;
}

}  // namespace vvd

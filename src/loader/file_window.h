#pragma once
// tFileWindow: a bounded view of a file that slides along it. Readers ask for the bytes of a
// range; the window reads them (and what follows, up to its capacity) in one large read when
// they are not in memory yet. Memory stays at the capacity whatever the size of the file, and
// a file cut by another program while it is read gives fewer bytes, never a fault.
//
// The bytes a call returns stay valid until the next call of Bytes on the same window.
#include <cstdint>
#include <memory>
#include <span>

#include "platform/read_only_file.h"

namespace vvd {

class tFileWindow {
public:
  static constexpr std::size_t kDefaultCapacity = std::size_t{4} << 20;

  explicit tFileWindow(std::size_t Capacity = kDefaultCapacity) noexcept : capacity_(Capacity) {}

  // Reads from File (which must outlive the use of the window); forgets what it held.
  void attach(const platform::ReadOnlyFile* File) noexcept;
  // Frees the memory and forgets the file.
  void release() noexcept;

  // The bytes of [Offset, Offset + Length), or fewer when the file ends before (none past its
  // end). A request larger than the capacity grows the window to fit it. Empty with Failed set
  // when the system refuses the read.
  std::span<const std::uint8_t> Bytes(std::uint64_t Offset, std::uint64_t Length);
  // True after a read the system refused (errno in SystemError).
  bool Failed() const noexcept { return systemError_ != 0; }
  int SystemError() const noexcept { return systemError_; }
  // Bytes held in memory (the buffer's size).
  std::size_t BufferSize() const noexcept { return bufferSize_; }

private:
  bool Fill(std::uint64_t Offset, std::uint64_t Length);

  const platform::ReadOnlyFile* file_ = nullptr;
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t bufferSize_ = 0;
  std::uint64_t start_ = 0;   // file offset of buffer_[0]
  std::uint64_t filled_ = 0;  // bytes of the file held from start_
  int systemError_ = 0;
};

}  // namespace vvd

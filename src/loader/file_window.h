#pragma once
// tFileWindow: a bounded view of a file that slides along it. Readers ask for the bytes of a
// range; the window reads them (and what follows, up to its capacity) in one large read when
// they are not in memory yet. Memory stays at the capacity (twice it with read-ahead) whatever
// the size of the file, and a file cut by another program while it is read gives fewer bytes,
// never a fault.
//
// With read-ahead on, a thread of the window's own reads the stretch after the current one
// while the caller works through it, so that reading front to back waits for no read of the
// system once it is under way; the thread starts with the first stretch read ahead (a file
// that fits in the window never starts it).
//
// The bytes a call returns stay valid until the next call of Bytes on the same window, or as
// long as a copy of Holder() taken right after the call lives: the window's buffers are shared
// blocks (tSharedBytes), and a buffer that someone else still holds is never written again (the
// window takes a fresh or a spare block instead). This is how frames borrow their bytes.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "loader/shared_bytes.h"
#include "platform/read_only_file.h"

namespace vvd {

class tFileWindow {
public:
  static constexpr std::size_t kDefaultCapacity = std::size_t{4} << 20;
  // Room in front of a stretch read ahead for the bytes of the current one that a request
  // still needs (a record that began before it).
  static constexpr std::size_t kReadAheadHeadroom = std::size_t{512} << 10;
  // How far ahead of the walk PrefetchAhead loads bytes, and the step of its loads.
  static constexpr std::uint64_t kPrefetchDistance = 4096;
  static constexpr std::uint64_t kCacheLine = 64;

  explicit tFileWindow(std::size_t Capacity = kDefaultCapacity) noexcept : capacity_(Capacity) {}
  ~tFileWindow();
  tFileWindow(const tFileWindow&) = delete;
  tFileWindow& operator=(const tFileWindow&) = delete;

  // Reads from File (which must outlive the use of the window); forgets what it held.
  void attach(const platform::ReadOnlyFile* File) noexcept;
  // Frees the memory and forgets the file.
  void release() noexcept;
  // Read-ahead on or off (off by default).
  void setReadAhead(bool Value) noexcept;
  // Holds Bytes whole as the contents of a file that is not read: every request is answered
  // from them, with fewer bytes past their end and none past it, and frames borrow them
  // (they stay as long as a holder does). Forgets the file it read. For readers of bytes in
  // memory: fuzzing and tests, which would otherwise pay a file and the window's own blocks
  // for every input.
  void attachBytes(tSharedBytes Bytes) noexcept;

  // The bytes of [Offset, Offset + Length), or fewer when the file ends before (none past its
  // end). A request larger than the capacity grows the window to fit it. Empty with Failed set
  // when the system refuses the read.
  std::span<const std::uint8_t> Bytes(std::uint64_t Offset, std::uint64_t Length) {
    const bool inside = Offset >= start_ && Offset - start_ <= filled_ && Length <= filled_ - (Offset - start_);
    if (!inside && !Fill(Offset, Length)) return {};
    const std::uint64_t at = Offset - start_;
    const std::uint64_t count = Length < filled_ - at ? Length : filled_ - at;
    return {data_ + at, static_cast<std::size_t>(count)};
  }
  // For a reader walking the window front to back: the processor starts loading the bytes
  // from the last call's end up to kPrefetchDistance past Offset into its cache, so that they
  // are there when the walk comes to them (the system's copy into the window leaves them in
  // memory only). A hint: nothing is read, nothing can fault.
  void PrefetchAhead(std::uint64_t Offset) noexcept {
    const std::uint64_t end = start_ + filled_;
    // Loads start at the walk when it passed them or went back (a ring buffer wrapping).
    if (prefetched_ < Offset || prefetched_ - Offset > kPrefetchDistance) prefetched_ = Offset;
    const std::uint64_t from = prefetched_;
    if (from < start_ || from >= end) return;
    const std::uint64_t to = end - Offset > kPrefetchDistance ? Offset + kPrefetchDistance : end;
    for (std::uint64_t at = from; at < to; at += kCacheLine) __builtin_prefetch(data_ + (at - start_));
    prefetched_ = to;
  }
  // The block that holds the bytes the last call of Bytes returned.
  const tSharedBytes& Holder() const noexcept { return buffer_; }
  // A reference to that block, for a frame that borrows its bytes: the same as a copy of
  // Holder(), but references are counted kLendBatch at a time, so that a batch of frames does
  // not pay an atomic operation each (those left over go back when the window moves on).
  tSharedBytes Lend() noexcept {
    if (!buffer_) return {};
    if (lendable_ == 0) {
      buffer_.CountReferences(kLendBatch);
      lendable_ = kLendBatch;
    }
    --lendable_;
    return buffer_.AdoptCounted();
  }
  // True after a read the system refused (errno in SystemError).
  bool Failed() const noexcept { return systemError_ != 0; }
  int SystemError() const noexcept { return systemError_; }
  // Bytes held in memory (the buffers' sizes).
  std::size_t BufferSize() const noexcept { return buffer_.size() + ahead_.size(); }

private:
  bool Fill(std::uint64_t Offset, std::uint64_t Length);
  // Moves to the stretch read ahead when it continues the current one and holds the request.
  bool TakeReadAhead(std::uint64_t Offset, std::uint64_t Length);
  void StartReadAhead();
  // Waits until no read ahead is under way.
  void WaitReadAhead() noexcept;
  void StopThread() noexcept;
  void RunReadAhead();
  // A block of at least Size bytes that nobody else holds: a spare one or a new one.
  tSharedBytes TakeBlock(std::size_t Size) noexcept;
  // Puts a block the window no longer reads into aside (it may still be borrowed).
  void Retire(tSharedBytes& Block) noexcept;

  // Gives back the references Lend counted and did not hand out (before buffer_ is checked
  // for borrowers, replaced or freed).
  void ReturnLendable() noexcept {
    if (lendable_ == 0) return;
    buffer_.DropCounted(lendable_);
    lendable_ = 0;
  }

  // Blocks kept aside for reuse once their borrowers are gone.
  static constexpr std::size_t kSpareBlocks = 3;
  static constexpr std::uint32_t kLendBatch = 1024;

  const platform::ReadOnlyFile* file_ = nullptr;
  bool inMemory_ = false;  // buffer_ holds the whole contents (attachBytes)
  std::size_t capacity_;
  tSharedBytes buffer_;
  const std::uint8_t* data_ = nullptr;  // file offset start_ in buffer_
  std::uint64_t start_ = 0;
  std::uint64_t filled_ = 0;  // bytes of the file held from start_
  std::uint64_t prefetched_ = 0;  // file offset up to which PrefetchAhead loaded bytes
  std::uint32_t lendable_ = 0;    // references counted on buffer_ that Lend has not handed out
  int systemError_ = 0;

  // Read-ahead: the thread reads [aheadOffset_, + capacity_) into ahead_ after the headroom.
  bool readAhead_ = false;
  tSharedBytes ahead_;
  std::vector<tSharedBytes> spares_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  bool aheadBusy_ = false;    // a read is asked for or under way
  bool aheadValid_ = false;   // ahead_ holds the result of the last read asked for
  bool stopping_ = false;
  std::uint64_t aheadOffset_ = 0;
  std::uint64_t aheadLength_ = 0;
  std::int64_t aheadGot_ = 0;  // bytes read, -1 on a failure
};

}  // namespace vvd

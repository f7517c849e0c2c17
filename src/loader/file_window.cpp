#include "loader/file_window.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vvd {

tFileWindow::~tFileWindow() {
  StopThread();
  ReturnLendable();
}

void tFileWindow::StopThread() noexcept {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  stopping_ = false;
  aheadBusy_ = false;
  aheadValid_ = false;
}

void tFileWindow::WaitReadAhead() noexcept {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !aheadBusy_; });
}

void tFileWindow::attach(const platform::ReadOnlyFile* File) noexcept {
  WaitReadAhead();
  aheadValid_ = false;
  if (inMemory_) {
    // The bytes held belong to their holders, not to the window's reads.
    ReturnLendable();
    buffer_.reset();
    inMemory_ = false;
  }
  file_ = File;
  start_ = 0;
  prefetched_ = 0;
  filled_ = 0;
  data_ = buffer_.data();
  systemError_ = 0;
}

void tFileWindow::attachBytes(tSharedBytes Bytes) noexcept {
  StopThread();
  ReturnLendable();
  ahead_.reset();
  file_ = nullptr;
  inMemory_ = true;
  buffer_ = std::move(Bytes);
  data_ = buffer_.data();
  start_ = 0;
  filled_ = buffer_.size();
  prefetched_ = 0;
  systemError_ = 0;
}

void tFileWindow::release() noexcept {
  StopThread();
  file_ = nullptr;
  inMemory_ = false;
  ReturnLendable();
  buffer_.reset();
  ahead_.reset();
  spares_.clear();
  data_ = nullptr;
  start_ = 0;
  prefetched_ = 0;
  filled_ = 0;
}

void tFileWindow::setReadAhead(bool Value) noexcept {
  if (!Value) {
    StopThread();
    ahead_.reset();
  }
  readAhead_ = Value;
}

tSharedBytes tFileWindow::TakeBlock(std::size_t Size) noexcept {
  for (auto it = spares_.begin(); it != spares_.end(); ++it) {
    if (it->Unshared() && it->size() >= Size) {
      tSharedBytes block = std::move(*it);
      spares_.erase(it);
      return block;
    }
  }
  return tSharedBytes::Allocate(Size);
}

void tFileWindow::Retire(tSharedBytes& Block) noexcept {
  if (Block && spares_.size() < kSpareBlocks) spares_.push_back(std::move(Block));
  Block.reset();
}

void tFileWindow::RunReadAhead() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || (aheadBusy_ && !aheadValid_); });
    if (stopping_) return;
    const std::uint64_t offset = aheadOffset_;
    const std::uint64_t length = aheadLength_;
    std::uint8_t* target = ahead_.data() + kReadAheadHeadroom;
    lock.unlock();
    const std::int64_t got = file_->readAt(offset, std::span<std::uint8_t>(target, static_cast<std::size_t>(length)));
    lock.lock();
    aheadGot_ = got;
    aheadValid_ = true;
    aheadBusy_ = false;
    changed_.notify_all();
  }
}

void tFileWindow::StartReadAhead() {
  if (!readAhead_ || file_ == nullptr) return;
  const std::uint64_t next = start_ + filled_;
  // Only after a full stretch that the file goes on from.
  if (filled_ < capacity_ || next >= file_->size()) return;
  const std::size_t wanted = kReadAheadHeadroom + capacity_;
  // The stretch goes into a block nobody borrows from.
  if (!ahead_ || ahead_.size() < wanted || !ahead_.Unshared()) {
    Retire(ahead_);
    ahead_ = TakeBlock(wanted);
    if (!ahead_) return;
  }
  {
    std::lock_guard lock(mutex_);
    aheadOffset_ = next;
    aheadLength_ = std::min<std::uint64_t>(capacity_, file_->size() - next);
    aheadValid_ = false;
    aheadBusy_ = true;
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { RunReadAhead(); });
  changed_.notify_all();
}

bool tFileWindow::TakeReadAhead(std::uint64_t Offset, std::uint64_t Length) {
  if (!thread_.joinable()) return false;
  WaitReadAhead();
  if (!aheadValid_) return false;
  aheadValid_ = false;
  if (aheadGot_ <= 0 || aheadOffset_ != start_ + filled_ || Offset < start_ || Offset > start_ + filled_) return false;
  const std::uint64_t kept = start_ + filled_ - Offset;
  const auto got = static_cast<std::uint64_t>(aheadGot_);
  if (kept > kReadAheadHeadroom || Length > kept + got) return false;
  std::uint8_t* front = ahead_.data() + (kReadAheadHeadroom - kept);
  if (kept > 0) std::memcpy(front, data_ + (Offset - start_), static_cast<std::size_t>(kept));
  std::swap(buffer_, ahead_);
  data_ = front;
  start_ = Offset;
  filled_ = kept + got;
  return true;
}

bool tFileWindow::Fill(std::uint64_t Offset, std::uint64_t Length) {
  // Everything is held already: a request beyond gets what lies before the end, or nothing.
  if (inMemory_) return Offset <= filled_;
  ReturnLendable();
  if (file_ == nullptr || !file_->isOpen()) {
    systemError_ = EBADF;
    return false;
  }
  if (TakeReadAhead(Offset, Length)) {
    StartReadAhead();
    return true;
  }
  // Reads fill the buffer up to the capacity (or the request), but not past the file size
  // known at opening: a file that grew is read as it was. A buffer for the rest of a smaller
  // file is all it needs: a list of thousands of small captures opens each of them.
  const std::uint64_t size = file_->size();
  const std::uint64_t rest = Offset < size ? size - Offset : 0;
  const std::size_t wanted = static_cast<std::size_t>(std::max<std::uint64_t>(Length, capacity_));
  const std::size_t needed = static_cast<std::size_t>(std::max<std::uint64_t>(Length, std::min<std::uint64_t>(rest, capacity_)));
  // Bytes already held from Offset on move to the front instead of being read again.
  std::uint64_t kept = 0;
  if (Offset >= start_ && Offset - start_ < filled_) kept = filled_ - (Offset - start_);
  // No pointer arithmetic on an empty window (its data pointer may be null).
  const std::uint8_t* keptBytes = kept > 0 ? data_ + (Offset - start_) : nullptr;
  if (buffer_.size() < needed || !buffer_.Unshared()) {
    // A larger buffer, or the current one is borrowed: another block.
    tSharedBytes fresh = TakeBlock(std::max(needed, buffer_.size()));
    if (!fresh) {
      systemError_ = ENOMEM;
      filled_ = 0;
      return false;
    }
    if (kept > 0) std::memcpy(fresh.data(), keptBytes, static_cast<std::size_t>(kept));
    Retire(buffer_);
    buffer_ = std::move(fresh);
  } else if (kept > 0 && keptBytes != buffer_.data()) {
    std::memmove(buffer_.data(), keptBytes, static_cast<std::size_t>(kept));
  }
  data_ = buffer_.data();
  start_ = Offset;
  filled_ = kept;
  const std::uint64_t end = Offset + std::min<std::uint64_t>(rest, wanted);
  if (Offset + filled_ < end) {
    const std::int64_t got = file_->readAt(
        Offset + filled_, std::span<std::uint8_t>(buffer_.data() + filled_, static_cast<std::size_t>(end - Offset - filled_)));
    if (got < 0) {
      systemError_ = errno != 0 ? errno : EIO;
      filled_ = 0;
      return false;
    }
    filled_ += static_cast<std::uint64_t>(got);
  }
  StartReadAhead();
  return true;
}

}  // namespace vvd

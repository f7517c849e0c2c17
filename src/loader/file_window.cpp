#include "loader/file_window.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vvd {

void tFileWindow::attach(const platform::ReadOnlyFile* File) noexcept {
  file_ = File;
  start_ = 0;
  filled_ = 0;
  systemError_ = 0;
}

void tFileWindow::release() noexcept {
  file_ = nullptr;
  buffer_.reset();
  bufferSize_ = 0;
  start_ = 0;
  filled_ = 0;
}

std::span<const std::uint8_t> tFileWindow::Bytes(std::uint64_t Offset, std::uint64_t Length) {
  const bool inside = Offset >= start_ && Offset - start_ <= filled_ && Length <= filled_ - (Offset - start_);
  if (!inside && !Fill(Offset, Length)) return {};
  const std::uint64_t at = Offset - start_;
  const std::uint64_t count = std::min(Length, filled_ - at);
  return {buffer_.get() + at, static_cast<std::size_t>(count)};
}

bool tFileWindow::Fill(std::uint64_t Offset, std::uint64_t Length) {
  if (file_ == nullptr || !file_->isOpen()) {
    systemError_ = EBADF;
    return false;
  }
  const std::size_t wanted = static_cast<std::size_t>(std::max<std::uint64_t>(Length, capacity_));
  // Bytes already held from Offset on move to the front instead of being read again.
  std::uint64_t kept = 0;
  if (Offset >= start_ && Offset - start_ < filled_) kept = filled_ - (Offset - start_);
  if (wanted > bufferSize_) {
    auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
    if (kept > 0) std::memcpy(bigger.get(), buffer_.get() + (Offset - start_), static_cast<std::size_t>(kept));
    buffer_ = std::move(bigger);
    bufferSize_ = wanted;
  } else if (kept > 0 && Offset != start_) {
    std::memmove(buffer_.get(), buffer_.get() + (Offset - start_), static_cast<std::size_t>(kept));
  }
  start_ = Offset;
  filled_ = kept;
  // Reads fill the buffer, but not past the file size known at opening: a file that grew
  // is read as it was.
  const std::uint64_t size = file_->size();
  const std::uint64_t end = Offset < size ? std::min<std::uint64_t>(size, Offset + bufferSize_) : Offset;
  if (Offset + filled_ >= end) return true;
  const std::int64_t got = file_->readAt(
      Offset + filled_, std::span<std::uint8_t>(buffer_.get() + filled_, static_cast<std::size_t>(end - Offset - filled_)));
  if (got < 0) {
    systemError_ = errno != 0 ? errno : EIO;
    filled_ = 0;
    return false;
  }
  filled_ += static_cast<std::uint64_t>(got);
  return true;
}

}  // namespace vvd

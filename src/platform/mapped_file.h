#pragma once
// A whole file mapped read-only into memory, for readers of alert files that walk them whole.
// Capture files are never mapped: their readers go through bounded windows
// (loader/file_window.h). Offsets and sizes are 64-bit. Closing (or destroying, or opening another file) unmaps.
#include <cstdint>
#include <span>
#include <string>

namespace vvd::platform {

class MappedFile {
public:
  enum class OpenResult { Mapped, NotFound, Empty, OpenFailed, MapFailed };

  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;

  // Maps the whole file read-only with a sequential-access hint. A mapping that is still open
  // is closed first. Anything but Mapped leaves the object closed; errorText() then tells why.
  OpenResult open(const std::string& path);
  void close() noexcept;

  bool isOpen() const noexcept { return data_ != nullptr; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::uint64_t size() const noexcept { return size_; }
  std::span<const std::uint8_t> bytes() const noexcept {
    return {data_, static_cast<std::size_t>(size_)};
  }
  // Last modification time of the mapped file: seconds since 1970-01-01 UTC and nanoseconds.
  std::int64_t modifiedSeconds() const noexcept { return modifiedSeconds_; }
  std::uint32_t modifiedNanoseconds() const noexcept { return modifiedNanoseconds_; }
  // The operating system's text for the last failure of open (empty after success).
  const std::string& errorText() const noexcept { return errorText_; }

private:
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::int64_t modifiedSeconds_ = 0;
  std::uint32_t modifiedNanoseconds_ = 0;
  std::string errorText_;
};

}  // namespace vvd::platform

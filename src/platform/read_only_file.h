#pragma once
// A regular file opened for reading by offset (pread): what a reader uses that keeps only a
// bounded window of a file in memory instead of mapping the whole of it. The file may change
// while it is open; a read past its current end gives the bytes that are there.
#include <cstdint>
#include <span>
#include <string>

namespace vvd::platform {

class ReadOnlyFile {
public:
  enum class OpenResult { Opened, NotFound, Empty, OpenFailed };

  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Opens a regular file. A file still open is closed first. Anything but Opened leaves the
  // object closed (Empty too); errorText() then tells why.
  OpenResult open(const std::string& path);
  void close() noexcept;

  bool isOpen() const noexcept { return handle_ >= 0; }
  // The size when opened.
  std::uint64_t size() const noexcept { return size_; }
  // Reads up to Target.size() bytes from Offset; returns how many were read (fewer at the
  // file's current end), or -1 with errno set on a failure of the system.
  std::int64_t readAt(std::uint64_t Offset, std::span<std::uint8_t> Target) const noexcept;
  // Tells the system the bytes of [Offset, Offset + Length) will be read soon.
  void adviseWillRead(std::uint64_t Offset, std::uint64_t Length) const noexcept;

  std::int64_t modifiedSeconds() const noexcept { return modifiedSeconds_; }
  std::uint32_t modifiedNanoseconds() const noexcept { return modifiedNanoseconds_; }
  const std::string& errorText() const noexcept { return errorText_; }

private:
  int handle_ = -1;
  std::uint64_t size_ = 0;
  std::int64_t modifiedSeconds_ = 0;
  std::uint32_t modifiedNanoseconds_ = 0;
  std::string errorText_;
};

}  // namespace vvd::platform

#pragma once
// A regular file opened for reading by offset (pread): what a reader uses that keeps only a
// bounded window of a file in memory instead of mapping the whole of it. The file may change
// while it is open; a read past its current end gives the bytes that are there.
//
// A program reads an input through one open file: every step that reads it (its format, its
// header, its records, a copy of its bytes) reads through the same object, shared where several
// readers need it (reads by offset do not disturb each other, also on several threads). A file
// that another program puts under the name meanwhile (a capture tool rotating its files) is then
// never mixed with it; stillNamed tells before anything is done to the file by its name.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace vvd::platform {

// For tests: Hook is called with the path after every open of a file by ReadOnlyFile::open that
// the system granted (the file may still be refused after it, as empty or not regular), on the
// thread that opened, so that a test can put another file under the name between an open and
// what a program does after it. An empty hook removes it.
void SetOpenedForReadingHook(std::function<void(const std::string& Path)> Hook);

class ReadOnlyFile {
public:
  enum class OpenResult { Opened, NotFound, Empty, OpenFailed };

  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Opens a regular file (never waiting for a named pipe or device: those are refused). A file
  // still open is closed first. Anything but Opened leaves the object closed (Empty too);
  // errorText() then tells why, and systemError() gives the system's error of a refused open
  // (0 for a file that is empty or no regular file).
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
  int systemError() const noexcept { return systemError_; }
  // The system's descriptor while open (-1 otherwise): for system calls that take one, such as
  // copying a range of the file or reading its facts.
  int descriptor() const noexcept { return handle_; }

  // Whether Path names this open file now: false when the name is gone or names another file
  // (one put under it since the open), or when this object is closed.
  bool stillNamed(const std::string& Path) const noexcept;
  // Sets the file's last modification time (the access time stays) through the open file;
  // false with errno set on failure.
  bool setModificationTime(std::int64_t Seconds, std::uint32_t Nanoseconds) const noexcept;

private:
  int handle_ = -1;
  int systemError_ = 0;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  std::uint64_t size_ = 0;
  std::int64_t modifiedSeconds_ = 0;
  std::uint32_t modifiedNanoseconds_ = 0;
  std::string errorText_;
};

}  // namespace vvd::platform

#include "loader/format_detection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "loader/capture_formats.h"

namespace vvd {

tCaptureFileType DetectCaptureFileType(std::span<const std::uint8_t> leadingBytes) noexcept {
  for (const auto& format : CaptureFormats())
    if (format.HasSignature(leadingBytes)) return format.Type;
  return cfUnknown;
}

tCaptureFileType GetCaptureFileType(const std::string& fileName) {
  tSharedBytes none;
  return GetCaptureFileType(fileName, 0, none);
}

namespace {

// Reads up to Size bytes from the start; the count read (less at the end of the file or on an
// error, whose number goes to Error).
std::size_t ReadLeading(int handle, std::uint8_t* buffer, std::size_t Size, int& Error) {
  std::size_t filled = 0;
  while (filled < Size) {
    const ssize_t count = ::read(handle, buffer + filled, Size - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) Error = errno;
    if (count <= 0) break;  // end of file, or a folder or unreadable file
    filled += static_cast<std::size_t>(count);
  }
  return filled;
}

}  // namespace

tCaptureFileType GetCaptureFileType(const std::string& fileName, std::size_t WholeUpTo, tSharedBytes& Whole,
                                    int* ReadError) {
  Whole.reset();
  int ignored = 0;
  int& error = ReadError != nullptr ? *ReadError : ignored;
  error = 0;
  // Non-blocking, and regular files only: opening a named pipe or a device must not hang
  // or consume someone else's data.
  const int handle = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) {
    error = errno;
    return cfUnknown;
  }
  struct stat status {};
  if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(handle);
    return cfUnknown;
  }
  const auto size = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
  if (size > 0 && size <= WholeUpTo) {
    tSharedBytes bytes = tSharedBytes::Allocate(size);
    if (bytes) {
      const std::size_t filled = ReadLeading(handle, bytes.data(), size, error);
      ::close(handle);
      const tCaptureFileType type =
          DetectCaptureFileType(std::span<const std::uint8_t>(bytes.data(), std::min(filled, kCaptureSignatureBytes)));
      // A file that changed size while read is left to the readers that open it themselves.
      if (type != cfUnknown && filled == size) Whole = std::move(bytes);
      return type;
    }
  }
  std::array<std::uint8_t, kCaptureSignatureBytes> buffer{};
  const std::size_t filled = ReadLeading(handle, buffer.data(), buffer.size(), error);
  ::close(handle);
  return DetectCaptureFileType(std::span<const std::uint8_t>(buffer.data(), filled));
}

}  // namespace vvd

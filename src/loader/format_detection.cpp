#include "loader/format_detection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // Non-blocking, and regular files only: opening a named pipe or a device must not hang
  // or consume someone else's data.
  const int handle = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return cfUnknown;
  struct stat status {};
  if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(handle);
    return cfUnknown;
  }
  std::array<std::uint8_t, kCaptureSignatureBytes> buffer{};
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t count = ::read(handle, buffer.data() + filled, buffer.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // end of file, or a folder or unreadable file
    filled += static_cast<std::size_t>(count);
  }
  ::close(handle);
  return DetectCaptureFileType(std::span<const std::uint8_t>(buffer.data(), filled));
}

}  // namespace vvd

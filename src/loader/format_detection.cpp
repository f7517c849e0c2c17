#include "loader/format_detection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/byte_cursor.h"

namespace vvd {

namespace {

constexpr char kENCSignature[] = "TRSNIFF data    ";  // 16 bytes, four trailing blanks
constexpr char kCAPSignature[] = {'X', 'C', 'P', '\0'};

}  // namespace

tCaptureFileType DetectCaptureFileType(std::span<const std::uint8_t> leadingBytes) noexcept {
  if (leadingBytes.size() >= 16 && std::memcmp(leadingBytes.data(), kENCSignature, 16) == 0) return cfENC;
  if (leadingBytes.size() < 4) return cfUnknown;
  if (std::memcmp(leadingBytes.data(), kCAPSignature, 4) == 0) return cfCAP;
  ByteCursor cursor(leadingBytes);
  switch (cursor.u32le()) {
    case 0x0A0D0D0A: return cfPCAPng;
    case 0xA1B2C3D4:  // standard
    case 0xD4C3B2A1:
    case 0xA1B2CD34:  // modified
    case 0x34CDB2A1:
    case 0xA1B23C4D:  // nanosecond
    case 0x4D3CB2A1: return cfPCAP;
    default: return cfUnknown;
  }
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

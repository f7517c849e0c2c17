#include "platform/file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/stop_probe.h"

namespace vvd::platform {

namespace {

// Reads exactly Size bytes at Offset; false when the file holds fewer (errno 0) or on an error.
bool ReadAt(int Handle, char* Buffer, std::size_t Size, std::int64_t Offset) {
  errno = 0;
  while (Size > 0) {
    const ssize_t got = ::pread(Handle, Buffer, Size, Offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    Buffer += got;
    Size -= static_cast<std::size_t>(got);
    Offset += got;
  }
  return true;
}

}  // namespace

int WriteAll(int Handle, const void* Data, std::size_t Size) noexcept {
  const auto* bytes = static_cast<const char*>(Data);
  while (Size > 0) {
    const ssize_t written = ::write(Handle, bytes, Size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : EIO;
    bytes += written;
    Size -= static_cast<std::size_t>(written);
  }
  return 0;
}

int CopyRange(int In, std::int64_t Offset, std::int64_t Length, int Out, std::size_t BlockSize,
              const std::function<bool(std::int64_t Reached)>& AfterBlock) {
  loff_t from = Offset;
  bool useCopyRange = true;
  std::vector<char> buffer;
  while (Length > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(Length, static_cast<std::int64_t>(BlockSize)));
    if (useCopyRange) {
      const ssize_t copied = ::copy_file_range(In, &from, Out, nullptr, chunk, 0);
      if (copied > 0) {
        Length -= copied;
        CountWork(tProbeWork::Bytes, static_cast<std::uint64_t>(copied));
        if (AfterBlock && !AfterBlock(from)) return ECANCELED;
        continue;
      }
      if (copied < 0 && errno == EINTR) continue;
      if (copied == 0) return EIO;  // the file ended early
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
      useCopyRange = false;  // not across these file systems: plain reads and writes
      buffer.resize(BlockSize);
    }
    if (!ReadAt(In, buffer.data(), chunk, from)) return errno != 0 ? errno : EIO;
    if (const int error = WriteAll(Out, buffer.data(), chunk); error != 0) return error;
    from += static_cast<loff_t>(chunk);
    Length -= static_cast<std::int64_t>(chunk);
    CountWork(tProbeWork::Bytes, chunk);
    if (AfterBlock && !AfterBlock(from)) return ECANCELED;
  }
  return 0;
}

}  // namespace vvd::platform

#include "platform/file_head.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "platform/descriptor.h"
#include "platform/file_info.h"
#include "platform/file_replace.h"

namespace vvd::platform {

namespace {

int WriteAll(int Handle, const char* Data, std::size_t Size) noexcept {
  while (Size > 0) {
    const ssize_t written = ::write(Handle, Data, Size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    Data += written;
    Size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Copies from In at Offset to its end to where Out stands (not opened for appending, which the
// system's copy refuses): by the system where it can (no copy through this process), else in
// pieces of 64 KiB.
int CopyRest(int In, std::uint64_t Offset, int Out) noexcept {
  off_t from = static_cast<off_t>(Offset);
  for (;;) {
    const ssize_t copied = ::copy_file_range(In, &from, Out, nullptr, std::size_t{1} << 30, 0);
    if (copied == 0) return 0;
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    // Not between these files or on this system: copied by hand from where it stands.
    if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) break;
    return errno;
  }
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t read = ::pread(In, buffer.data(), buffer.size(), from);
    if (read < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (read == 0) return 0;
    if (const int error = WriteAll(Out, buffer.data(), static_cast<std::size_t>(read)); error != 0) return error;
    from += read;
  }
}

}  // namespace

int ReplaceFileHead(const std::string& Path, std::uint64_t HeadLength, std::string_view NewHead) {
  Descriptor in(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return errno;
  struct stat status {};
  if (::fstat(in.get(), &status) != 0) return errno;
  if (static_cast<std::uint64_t>(status.st_size) < HeadLength) return EINVAL;
  int error = 0;
  const std::string temporary = CreateTemporarySibling(Path, &error);
  if (temporary.empty()) return error;
  error = [&] {
    Descriptor out(::open(temporary.c_str(), O_WRONLY | O_CLOEXEC));
    if (out.get() < 0) return errno;
    if (const int failed = WriteAll(out.get(), NewHead.data(), NewHead.size()); failed != 0) return failed;
    if (const int failed = CopyRest(in.get(), HeadLength, out.get()); failed != 0) return failed;
    if (const int failed = out.close(); failed != 0) return failed;
    if (!SetFileModificationTime(temporary, FileTime{status.st_mtim.tv_sec,
                                                     static_cast<std::uint32_t>(status.st_mtim.tv_nsec)}))
      return errno != 0 ? errno : EIO;
    // Over the file in one step, not forced to the disk: see the header.
    return ::rename(temporary.c_str(), Path.c_str()) != 0 ? errno : 0;
  }();
  if (error != 0) RemoveFile(temporary);
  return error;
}

}  // namespace vvd::platform

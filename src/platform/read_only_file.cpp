#include "platform/read_only_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vvd::platform {

ReadOnlyFile::~ReadOnlyFile() { close(); }

ReadOnlyFile::OpenResult ReadOnlyFile::open(const std::string& path) {
  close();
  errorText_.clear();
  size_ = 0;
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) {
    const int error = errno;
    errorText_ = std::strerror(error);
    return error == ENOENT || error == ENOTDIR ? OpenResult::NotFound : OpenResult::OpenFailed;
  }
  struct stat info {};
  if (::fstat(handle, &info) != 0) {
    errorText_ = std::strerror(errno);
    ::close(handle);
    return OpenResult::OpenFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    errorText_ = "not a regular file";
    ::close(handle);
    return OpenResult::OpenFailed;
  }
  modifiedSeconds_ = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  modifiedNanoseconds_ = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
  if (info.st_size <= 0) {
    ::close(handle);
    return OpenResult::Empty;
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
  handle_ = handle;
  // Whole-file reads go front to back: a larger read-ahead by the system.
  ::posix_fadvise(handle_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return OpenResult::Opened;
}

void ReadOnlyFile::close() noexcept {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
}

std::int64_t ReadOnlyFile::readAt(std::uint64_t Offset, std::span<std::uint8_t> Target) const noexcept {
  if (handle_ < 0) {
    errno = EBADF;
    return -1;
  }
  std::uint64_t done = 0;
  while (done < Target.size()) {
    const ssize_t got = ::pread(handle_, Target.data() + done, Target.size() - done,
                                static_cast<off_t>(Offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;  // the file ends here (it may have been cut since it was opened)
    done += static_cast<std::uint64_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

void ReadOnlyFile::adviseWillRead(std::uint64_t Offset, std::uint64_t Length) const noexcept {
  if (handle_ >= 0 && Length > 0)
    ::posix_fadvise(handle_, static_cast<off_t>(Offset), static_cast<off_t>(Length), POSIX_FADV_WILLNEED);
}

}  // namespace vvd::platform

#include "platform/read_only_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vvd::platform {

namespace {

// The hook of SetOpenedForReadingHook; opens look at the flag only.
std::mutex hookMutex;
std::function<void(const std::string&)> openedHook;
std::atomic<bool> hookSet{false};

// The system's open of a file by name for reading (read only, closed on exec, and Flags); the
// descriptor, or -1 with errno set.
int OpenForReading(const std::string& Path, int Flags) noexcept {
  const int handle = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | Flags);
  if (handle >= 0 && hookSet.load(std::memory_order_acquire)) {
    const int saved = errno;
    try {
      std::function<void(const std::string&)> hook;
      {
        const std::lock_guard lock(hookMutex);
        hook = openedHook;
      }
      if (hook) hook(Path);
    } catch (...) {
      // A test's hook that fails says so itself; the open stands.
    }
    errno = saved;
  }
  return handle;
}

}  // namespace

void SetOpenedForReadingHook(std::function<void(const std::string& Path)> Hook) {
  const std::lock_guard lock(hookMutex);
  hookSet.store(static_cast<bool>(Hook), std::memory_order_release);
  openedHook = std::move(Hook);
}

ReadOnlyFile::~ReadOnlyFile() { close(); }

ReadOnlyFile::OpenResult ReadOnlyFile::open(const std::string& path) {
  close();
  errorText_.clear();
  systemError_ = 0;
  size_ = 0;
  // Without blocking: opening a named pipe or a device must not wait or consume someone
  // else's data. For a regular file the flag changes nothing; it is cleared all the same.
  const int handle = OpenForReading(path, O_NONBLOCK);
  if (handle < 0) {
    systemError_ = errno;
    errorText_ = std::strerror(systemError_);
    return systemError_ == ENOENT || systemError_ == ENOTDIR ? OpenResult::NotFound : OpenResult::OpenFailed;
  }
  struct stat info {};
  if (::fstat(handle, &info) != 0) {
    systemError_ = errno;
    errorText_ = std::strerror(systemError_);
    ::close(handle);
    return OpenResult::OpenFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    errorText_ = "not a regular file";
    ::close(handle);
    return OpenResult::OpenFailed;
  }
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags >= 0) ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
  modifiedSeconds_ = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  modifiedNanoseconds_ = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
  device_ = static_cast<std::uint64_t>(info.st_dev);
  inode_ = static_cast<std::uint64_t>(info.st_ino);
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

bool ReadOnlyFile::stillNamed(const std::string& Path) const noexcept {
  if (handle_ < 0) return false;
  struct stat info {};
  return ::stat(Path.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_dev) == device_ &&
         static_cast<std::uint64_t>(info.st_ino) == inode_;
}

bool ReadOnlyFile::setModificationTime(std::int64_t Seconds, std::uint32_t Nanoseconds) const noexcept {
  if (handle_ < 0 || Nanoseconds > 999'999'999U) {
    errno = handle_ < 0 ? EBADF : EINVAL;
    return false;
  }
  struct timespec times[2] {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(Seconds);
  times[1].tv_nsec = static_cast<long>(Nanoseconds);
  return ::futimens(handle_, times) == 0;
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

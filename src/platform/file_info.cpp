#include "platform/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <filesystem>

#include "platform/folders.h"

namespace vvd::platform {
namespace {

// The last component of a path, trailing "/" ignored.
std::string_view BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A name with a zero byte names no file: the system would read it only up to that byte, and a
// name from a list file would find another file than the one it says.
bool StatPath(const std::string& path, struct stat& info) {
  return !path.empty() && path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::optional<FileInfo> QueryFileInfo(const std::string& path) {
  struct stat info {};
  if (!StatPath(path, info)) return std::nullopt;
  FileInfo result;
  result.size = static_cast<std::int64_t>(info.st_size);
  result.isDirectory = S_ISDIR(info.st_mode);
  const std::string_view name = BaseName(path);
  result.isHidden = name.size() > 1 && name.front() == '.' && name != "..";
  // Root may write anything, so a file without any write permission counts as read-only too.
  result.isReadOnly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                      ::access(path.c_str(), W_OK) != 0;
  result.modified.seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  result.modified.nanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
  return result;
}

std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  if (!StatPath(path, info)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

std::int64_t RegularFileSize(const std::string& path) {
  struct stat info {};
  if (!StatPath(path, info) || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return StatPath(path, info) && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat info {};
  return StatPath(path, info) && S_ISDIR(info.st_mode);
}

std::optional<FileTime> FileModificationTime(const std::string& path) {
  struct stat info {};
  if (!StatPath(path, info)) return std::nullopt;
  return FileTime{static_cast<std::int64_t>(info.st_mtim.tv_sec),
                  static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
}

bool SetFileModificationTime(const std::string& path, FileTime time) {
  if (path.empty() || time.nanoseconds > 999'999'999U) {
    errno = path.empty() ? ENOENT : EINVAL;
    return false;
  }
  struct timespec times[2] {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(time.seconds);
  times[1].tv_nsec = static_cast<long>(time.nanoseconds);
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool IsDirectoryWritable(const std::string& directory) {
  if (directory.empty()) return false;
  const std::string probe = WithTrailingSeparator(directory) + "writetest.tmp";
  const int handle = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (handle < 0) return false;
  ::close(handle);
  ::unlink(probe.c_str());
  return true;
}

std::string CurrentFolder() {
  std::error_code error;
  const auto folder = std::filesystem::current_path(error);
  if (error) return {};
  return WithTrailingSeparator(folder.string());
}

}  // namespace vvd::platform

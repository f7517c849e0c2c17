#include "platform/file_replace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "platform/file_ops.h"

namespace vvd::platform {

namespace {
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int SyncDescriptor(int descriptor) {
  while (::fsync(descriptor) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}
}  // namespace

std::string CreateTemporarySibling(const std::string& target, int* error) {
  if (error) *error = 0;
  if (target.empty() || target.back() == '/') {
    if (error) *error = EINVAL;
    return {};
  }
  std::string pattern = target + ".XXXXXX.tmp";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int descriptor = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (descriptor < 0) {
    if (error) *error = errno;
    return {};
  }
  // mkostemps creates with 0600; a replacement should look like the file it replaces.
  struct stat existing {};
  mode_t mode = 0644;
  if (::stat(target.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(descriptor, mode);
  ::close(descriptor);
  return std::string(name.data());
}

int SyncFile(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return errno;
  const int result = SyncDescriptor(descriptor);
  ::close(descriptor);
  return result;
}

int ReplaceFileWith(const std::string& temporary, const std::string& target) {
  if (::rename(temporary.c_str(), target.c_str()) != 0) return errno;
  // The rename is durable only once the folder is on the disk; a failure to sync it does not
  // undo the replacement, so it is not reported.
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    SyncDescriptor(folder);
    ::close(folder);
  }
  return 0;
}

int WriteFileThroughTemporary(const std::string& target, std::string_view text, bool replaceExisting) {
  int error = 0;
  const std::string temporary = CreateTemporarySibling(target, &error);
  if (temporary.empty()) return error;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) error = EIO;
  }
  if (error == 0) error = SyncFile(temporary);
  if (error == 0) error = replaceExisting ? ReplaceFileWith(temporary, target) : RenameNoReplace(temporary, target);
  if (error != 0) RemoveFile(temporary);
  return error;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

std::string ErrorText(int error) {
  char buffer[256];
  // GNU strerror_r returns the text (which may or may not be the buffer).
  return std::string(::strerror_r(error, buffer, sizeof buffer));
}

}  // namespace vvd::platform

/*
 * Takes read access or ownership away from the test by changing a file's mode or owner and
 * dropping effective capabilities of the calling thread, then tries the forbidden operation to
 * learn whether that worked. Both classes save the old state as they go, so their destructors can
 * undo the steps reached even when the constructor gave up early. Create and destroy a scope on
 * the same thread, because the capability calls act on the caller.
 */
#include "support/unreadable_files.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vvd::test {
namespace {

// Both capabilities have numbers below 32 and so lie in the first of the two 32-bit words,
// data[0].
constexpr unsigned kReadPastPermissions = (1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH);

bool ReadCapabilities(__user_cap_data_struct (&data)[2]) {
  // Version 3 needs an array of two data structs; pid 0 means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

bool WriteCapabilities(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

// The error of opening Path for reading (a folder as a folder); 0 when it opens.
int OpenError(const std::filesystem::path& Path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
  const int flags = std::filesystem::is_directory(Path) ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK;
  const int handle = ::open(Path.c_str(), flags | O_CLOEXEC);
  if (handle < 0) return errno;
  ::close(handle);
  return 0;
}

}  // namespace

ScopedUnreadable::ScopedUnreadable(std::vector<std::filesystem::path> Paths) {
  for (std::filesystem::path& path : Paths) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      why_ = "cannot look at " + path.string() + ": " + std::strerror(errno);
      return;
    }
    ::chmod(path.c_str(), 0);
    modes_.emplace_back(std::move(path), info.st_mode & 07777);
  }
  __user_cap_data_struct data[2]{};
  if (ReadCapabilities(data) && (data[0].effective & kReadPastPermissions) != 0) {
    effective_[0] = data[0].effective;
    effective_[1] = data[1].effective;
    data[0].effective &= ~kReadPastPermissions;
    capabilitiesDropped_ = WriteCapabilities(data);
  }
  active_ = true;
  for (const auto& [path, mode] : modes_) {
    if (const int error = OpenError(path); error != EACCES) {
      active_ = false;
      why_ = path.string() + " can still be read (" + (error == 0 ? "opened" : std::strerror(error)) +
             "): the tests cannot take read permission away here";
      return;
    }
  }
}

ScopedUnreadable::~ScopedUnreadable() {
  // Capabilities return before the modes, so that root can reach a path inside a folder still at
  // mode 0.
  if (capabilitiesDropped_) {
    __user_cap_data_struct data[2]{};
    if (ReadCapabilities(data)) {
      data[0].effective = effective_[0];
      data[1].effective = effective_[1];
      WriteCapabilities(data);
    }
  }
  for (const auto& [path, mode] : modes_) ::chmod(path.c_str(), mode);
}

ScopedNotOwned::ScopedNotOwned(std::filesystem::path Path) : path_(std::move(Path)) {
  constexpr uid_t kNobody = 65534;
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) {
    why_ = "cannot look at " + path_.string() + ": " + std::strerror(errno);
    return;
  }
  owner_ = info.st_uid;
  group_ = info.st_gid;
  mode_ = info.st_mode & 07777;
  if (::chown(path_.c_str(), kNobody, kNobody) != 0) {
    why_ = "cannot give " + path_.string() + " to another user: " + std::strerror(errno);
    return;
  }
  given_ = true;
  ::chmod(path_.c_str(), 0666);
  // Dropped after the chmod, which needs it now that the file belongs to someone else.
  constexpr unsigned kActAsOwner = 1U << CAP_FOWNER;
  __user_cap_data_struct data[2]{};
  if (ReadCapabilities(data) && (data[0].effective & kActAsOwner) != 0) {
    effective_ = data[0].effective;
    data[0].effective &= ~kActAsOwner;
    capabilityDropped_ = WriteCapabilities(data);
  }
  // Setting an explicit modification time needs ownership; setting the current time would be
  // allowed to anyone with write permission, which mode 0666 grants.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
  if (::utimensat(AT_FDCWD, path_.c_str(), times, 0) == 0 || errno != EPERM) {
    why_ = "the times of " + path_.string() + " can still be set: the tests cannot act as another user here";
    return;
  }
  active_ = true;
}

ScopedNotOwned::~ScopedNotOwned() {
  if (capabilityDropped_) {
    __user_cap_data_struct data[2]{};
    if (ReadCapabilities(data)) {
      data[0].effective = effective_;
      WriteCapabilities(data);
    }
  }
  // chown comes first because it may clear the set-user-ID and set-group-ID bits, which the chmod
  // then puts back.
  if (given_) {
    ::chown(path_.c_str(), owner_, group_);
    ::chmod(path_.c_str(), mode_);
  }
}

}  // namespace vvd::test

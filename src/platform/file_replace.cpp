#include "platform/file_replace.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/file_ops.h"
#include "platform/file_steps.h"
#include "platform/stop_probe.h"

namespace vvd::platform {

namespace {
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The target's name of a file named as CreateTemporarySibling names them, "<target's name>" +
// kTemporaryMark + six letters or digits (mkostemps' alphabet) + ".tmp", optionally followed by
// one of SQLite's companion suffixes; empty for any other name. The mark is what makes the file
// ours: "a.pcapng.backup.tmp" or "a.pcapng.123456.tmp" are a user's.
std::string_view TargetNameOfTemporary(std::string_view name) {
  for (std::string_view companion : {"-journal", "-wal", "-shm"}) {
    if (name.ends_with(companion)) {
      name.remove_suffix(companion.size());
      break;
    }
  }
  constexpr std::string_view kSuffix = ".tmp";
  constexpr std::size_t kUnique = 6;
  constexpr std::size_t kTail = kTemporaryMark.size() + kUnique + kSuffix.size();
  if (name.size() <= kTail || !name.ends_with(kSuffix)) return {};
  const std::string_view tail = name.substr(name.size() - kTail);
  if (!tail.starts_with(kTemporaryMark)) return {};
  for (const char c : tail.substr(kTemporaryMark.size(), kUnique))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return {};
  return name.substr(0, name.size() - kTail);
}

// Whether the entry is a regular file (a link is not followed, whatever its name) last changed
// before limit (nanoseconds since 1970).
bool RegularFileChangedBefore(const std::string& path, std::int64_t limit) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec < limit;
}

std::int64_t Nanoseconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// When this process began, read from the clock the file system stamps files with (the kernel's
// coarse clock, which a file's modification time never falls behind): a file changed after it
// began is never older than this.
std::chrono::system_clock::time_point ProcessStart() noexcept {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return {};
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
}

// Taken while the program is loaded, before it writes anything.
[[maybe_unused]] const std::chrono::system_clock::time_point kTakenAtLoad = RunStart();

// What runs that never ended left in the folders this run writes into: each folder is read
// once, at the first temporary file made in it, and its leftovers are kept by their target's
// name until a writer of that target comes. Once is enough: what is older than this run was
// there when it began, and a writer of thousands of files in one folder (an extraction of one
// file per conversation) then reads the folder once, not at each file.
class tLeftoverTemporaries {
public:
  void RemoveOf(const std::string& target) {
    const std::string name = NameOf(target);
    if (name.empty()) return;
    const std::string folder = FolderOf(target);
    const std::int64_t limit = Nanoseconds(RunStart());
    std::vector<std::string> names;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      auto found = byFolder_.find(folder);
      if (found == byFolder_.end()) {
        std::optional<tByTarget> read = Read(folder, limit);
        // A folder that cannot be read now is asked again by the next writer.
        if (!read) return;
        found = byFolder_.emplace(folder, std::move(*read)).first;
      }
      const auto [from, to] = found->second.equal_range(name);
      for (auto at = from; at != to; ++at) names.push_back(std::move(at->second));
      found->second.erase(from, to);
    }
    // Checked again when removed: a run that took such a file up again since keeps it.
    for (const std::string& left : names) {
      const std::string path = folder + "/" + left;
      if (RegularFileChangedBefore(path, limit)) ::unlink(path.c_str());
    }
  }

private:
  using tByTarget = std::unordered_multimap<std::string, std::string>;

  static std::optional<tByTarget> Read(const std::string& folder, std::int64_t limit) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return std::nullopt;
    tByTarget byTarget;
    while (const dirent* item = ::readdir(directory)) {
      const std::string_view name = item->d_name;
      const std::string_view target = TargetNameOfTemporary(name);
      if (target.empty() || !RegularFileChangedBefore(folder + "/" + std::string(name), limit)) continue;
      byTarget.emplace(std::string(target), std::string(name));
    }
    ::closedir(directory);
    return byTarget;
  }

  std::mutex mutex_;
  std::unordered_map<std::string, tByTarget> byFolder_;
};

tLeftoverTemporaries& LeftoverTemporaries() {
  static tLeftoverTemporaries leftovers;
  return leftovers;
}

int SyncDescriptor(int descriptor) {
  while (::fsync(descriptor) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Renames temporary over target and forces the folder's entry to the disk; the caller forced
// the file's content.
int RenameOver(const std::string& temporary, const std::string& target) {
  if (::rename(temporary.c_str(), target.c_str()) != 0) return errno;
  NoteFileStep(FileStep::Replaced, target);
  // The rename is durable only once the folder is on the disk; a failure to sync it does not
  // undo the replacement, so it is not reported.
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    SyncDescriptor(folder);
    ::close(folder);
  }
  return 0;
}
}  // namespace

std::chrono::system_clock::time_point RunStart() noexcept {
  static const std::chrono::system_clock::time_point start = ProcessStart();
  return start;
}

std::string CreateTemporarySibling(const std::string& target, int* error) {
  if (error) *error = 0;
  if (target.empty() || target.back() == '/') {
    if (error) *error = EINVAL;
    return {};
  }
  LeftoverTemporaries().RemoveOf(target);
  std::string pattern = target + std::string(kTemporaryMark) + "XXXXXX.tmp";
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
  if (result == 0) NoteFileStep(FileStep::Synced, path);
  return result;
}

int ReplaceFileWith(const std::string& temporary, const std::string& target) {
  // Renamed before its content is on the disk, the file could be found empty under the real
  // name after a crash, where the earlier file was.
  if (const int error = SyncFile(temporary); error != 0) return error;
  return RenameOver(temporary, target);
}

int PutFileInPlace(const std::string& temporary, const std::string& target, bool replaceExisting, bool syncNewFile) {
  if (syncNewFile) {
    if (const int error = SyncFile(temporary); error != 0) return error;
  }
  // A free name first: only an existing file costs the sync before its replacement.
  const int error = RenameNoReplace(temporary, target);
  if (error == 0 || !replaceExisting) return error;
  // The name is taken (or the file system can neither refuse to replace nor link, and tells
  // nothing about the name): over it, forced to the disk first.
  return syncNewFile ? RenameOver(temporary, target) : ReplaceFileWith(temporary, target);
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
  // Settings and lists: small, and a new one lost in a crash would cost the user a setting.
  if (error == 0) error = PutFileInPlace(temporary, target, replaceExisting, true);
  if (error != 0) RemoveFile(temporary);
  return error;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

int RemoveStaleTemporarySiblings(const std::string& target, std::chrono::system_clock::time_point olderThan) {
  const std::string base = NameOf(target);
  if (base.empty()) return 0;
  const std::string folder = FolderOf(target);
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return 0;
  const std::int64_t limit = Nanoseconds(olderThan);
  int removed = 0;
  while (const dirent* item = ::readdir(directory)) {
    const std::string_view name = item->d_name;
    if (TargetNameOfTemporary(name) != base) continue;
    const std::string path = folder + "/" + std::string(name);
    if (RegularFileChangedBefore(path, limit) && ::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(directory);
  return removed;
}

TemporarySibling::TemporarySibling(TemporarySibling&& other) noexcept
    : target_(std::move(other.target_)), path_(std::exchange(other.path_, {})) {}

TemporarySibling& TemporarySibling::operator=(TemporarySibling&& other) noexcept {
  if (this != &other) {
    Discard();
    target_ = std::move(other.target_);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

int TemporarySibling::Create(const std::string& target) {
  Discard();
  int error = 0;
  path_ = CreateTemporarySibling(target, &error);
  target_ = target;
  return error;
}

int TemporarySibling::PutInPlace(bool replaceExisting) {
  if (path_.empty()) return EINVAL;
  const int error = PutFileInPlace(path_, target_, replaceExisting);
  if (error == 0) {
    path_.clear();
    CountWork(tProbeWork::Outputs);
  }
  return error;
}

void TemporarySibling::Discard() noexcept {
  if (path_.empty()) return;
  RemoveFile(path_);
  path_.clear();
}

std::string ErrorText(int error) {
  char buffer[256];
  // GNU strerror_r returns the text (which may or may not be the buffer).
  return std::string(::strerror_r(error, buffer, sizeof buffer));
}

}  // namespace vvd::platform

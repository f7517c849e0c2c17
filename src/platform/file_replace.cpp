#include "platform/file_replace.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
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

// The name of a file named as CreateTemporarySibling names them without its tail: "<name>" +
// kTemporaryMark + six letters or digits (mkostemps' alphabet) + ".tmp"; empty for any other name.
std::string_view WithoutTemporaryTail(std::string_view name) {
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

// The name of the temporary file itself of a name that may carry one of SQLite's companion
// suffixes ("-journal", "-wal", "-shm").
std::string_view WithoutCompanionSuffix(std::string_view name) {
  for (std::string_view companion : {"-journal", "-wal", "-shm"})
    if (name.ends_with(companion)) return name.substr(0, name.size() - companion.size());
  return name;
}

// The target's name of a file named as CreateTemporarySibling names them, optionally followed
// by one of SQLite's companion suffixes; empty for any other name. The mark is what makes the
// file ours: "a.pcapng.backup.tmp" or "a.pcapng.123456.tmp" are a user's. A temporary name of a
// temporary name (as a database saved into a temporary file once made, "a.db.vivuvidare-Ab3xZ9.tmp
// .vivuvidare-Qq1111.tmp") belongs to the first target: its writers write that target.
std::string_view TargetNameOfTemporary(std::string_view name) {
  std::string_view target = WithoutTemporaryTail(WithoutCompanionSuffix(name));
  while (!target.empty()) {
    const std::string_view outer = WithoutTemporaryTail(target);
    if (outer.empty()) break;
    target = outer;
  }
  return target;
}

// Whether the entry is a regular file (a link is not followed, whatever its name) last changed
// before limit (nanoseconds since 1970).
bool RegularFileChangedBefore(const std::string& path, std::int64_t limit) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec < limit;
}

// The temporary files this process made and holds, each with the descriptor that holds its
// advisory lock (flock: bound to the open file, so that a second open of the same file in this
// process is refused the lock too, and closing another descriptor of it, as SQLite does with its
// own, leaves it). The lock tells the cleanup of any run that the file is at work, whatever its
// time says.
class tHeldTemporaries {
public:
  void Hold(const std::string& path, int descriptor) {
    int previous = -1;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      auto [at, fresh] = held_.try_emplace(path, descriptor);
      if (!fresh) previous = std::exchange(at->second, descriptor);
    }
    if (previous >= 0) ::close(previous);
  }
  void LetGo(const std::string& path) noexcept {
    int descriptor = -1;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto found = held_.find(path);
      if (found == held_.end()) return;
      descriptor = found->second;
      held_.erase(found);
    }
    ::close(descriptor);
  }
  bool Holds(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return held_.contains(path);
  }

private:
  std::mutex mutex_;
  std::unordered_map<std::string, int> held_;
};

tHeldTemporaries& HeldTemporaries() {
  static tHeldTemporaries held;
  return held;
}

bool SameFile(const struct stat& one, const struct stat& other) noexcept {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Takes the lock of the file just made at path through descriptor, waiting while a cleanup holds
// it. False when the name no longer holds that file: a cleanup of another run took it for a
// leftover between its making and the lock (its time may come from another clock), and it is gone.
bool LockMadeFile(int descriptor, const std::string& path) {
  while (::flock(descriptor, LOCK_EX) != 0) {
    // A file system without advisory locks: the file is judged by its time alone.
    if (errno != EINTR) return true;
  }
  struct stat made {};
  struct stat named {};
  return ::fstat(descriptor, &made) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(made, named);
}

// Opens the file at path for its lock, not following a link; -1 when it cannot be opened.
int OpenForLock(const std::string& path) {
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int descriptor = ::open(path.c_str(), O_RDONLY | flags);
  if (descriptor < 0 && errno == EACCES) descriptor = ::open(path.c_str(), O_WRONLY | flags);
  return descriptor;
}

// Whether a run at work holds the lock of the temporary file at path (tried without waiting).
// A file that cannot be opened, or a file system without advisory locks, tells nothing: false.
bool LockedByARun(const std::string& path) {
  const int descriptor = OpenForLock(path);
  if (descriptor < 0) return false;
  const bool locked = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(descriptor);
  return locked;
}

std::int64_t Nanoseconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// Removes the entry at path of a run that never ended: a regular file (a link is not followed,
// whatever its name) last changed before limit (nanoseconds since 1970) that no run holds: its
// lock is taken without waiting, and kept while the name goes, before it is removed (a run at
// work holds it from the file's making to its end). A companion of SQLite's goes only while no run
// holds the temporary file it belongs to (ownerPath). True when removed.
bool RemoveIfLeftOver(const std::string& path, const std::string& ownerPath, std::int64_t limit) {
  if (!RegularFileChangedBefore(path, limit)) return false;
  if (ownerPath != path) {
    if (LockedByARun(ownerPath)) return false;
    return ::unlink(path.c_str()) == 0;
  }
  const int descriptor = OpenForLock(path);
  if (descriptor >= 0) {
    const bool held = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    struct stat opened {};
    struct stat named {};
    // The file locked is the one the name holds, and it is still old: a run that took the name
    // up again since keeps it.
    const bool same = ::fstat(descriptor, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                      SameFile(opened, named) && RegularFileChangedBefore(path, limit);
    const bool removed = !held && same && ::unlink(path.c_str()) == 0;
    ::close(descriptor);
    return removed;
  }
  // Not to be opened (no permission): its time alone judges it, as it always did.
  return ::unlink(path.c_str()) == 0;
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
    // Checked again when removed: a run that took such a file up again since, or holds it,
    // keeps it.
    for (const std::string& left : names)
      RemoveIfLeftOver(folder + "/" + left, folder + "/" + std::string(WithoutCompanionSuffix(left)), limit);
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
  LetGoOfTemporary(temporary);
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
  std::vector<char> name;
  int descriptor = -1;
  // Made and locked: a cleanup of another run that took the new file for a leftover before the
  // lock (by a time from another clock) removed it, and another is made.
  for (int attempt = 0; descriptor < 0; ++attempt) {
    name.assign(pattern.begin(), pattern.end());
    name.push_back('\0');
    descriptor = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (descriptor < 0) {
      if (error) *error = errno;
      return {};
    }
    if (!LockMadeFile(descriptor, name.data())) {
      ::close(descriptor);
      descriptor = -1;
      if (attempt == 8) {
        if (error) *error = EAGAIN;
        return {};
      }
    }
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
  std::string path(name.data());
  // The descriptor stays open while the file is ours: it holds the lock.
  HeldTemporaries().Hold(path, descriptor);
  return path;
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

bool RemoveFile(const std::string& path) {
  const bool removed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
  // Gone (or not ours to remove): held no longer either way.
  LetGoOfTemporary(path);
  return removed;
}

bool HoldsTemporary(const std::string& path) { return HeldTemporaries().Holds(path); }

void LetGoOfTemporary(const std::string& path) noexcept { HeldTemporaries().LetGo(path); }

int HoldTemporaryAgain(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return errno;
  if (!LockMadeFile(descriptor, path)) {
    ::close(descriptor);
    return ENOENT;
  }
  HeldTemporaries().Hold(path, descriptor);
  return 0;
}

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
    if (RemoveIfLeftOver(path, folder + "/" + std::string(WithoutCompanionSuffix(name)), limit)) ++removed;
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

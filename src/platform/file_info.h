#pragma once
// Size, attributes and modification time of files, and the writability probe of folders. A
// name holding a zero byte names no file (it exists for none of these).
#include <cstdint>
#include <optional>
#include <string>

namespace vvd::platform {

// A file time: seconds since 1970-01-01 00:00:00 UTC plus nanoseconds (0..999,999,999).
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

struct FileInfo {
  std::int64_t size = 0;
  bool isDirectory = false;
  bool isHidden = false;    // the name starts with "."
  bool isReadOnly = false;  // we may not write it, or it has no write permission at all
  FileTime modified;
};

// What the file system says about a file or folder; empty when it cannot be read.
std::optional<FileInfo> QueryFileInfo(const std::string& path);

// The size in bytes; -1 when it cannot be read.
std::int64_t FileSize(const std::string& path);
// The size of a regular file (links followed); -1 for anything else or a missing file. One
// look at the file.
std::int64_t RegularFileSize(const std::string& path);

// True for an existing file that is not a folder.
bool FileExists(const std::string& path);

// True for an existing folder.
bool DirectoryExists(const std::string& path);

// The last modification time; empty when it cannot be read.
std::optional<FileTime> FileModificationTime(const std::string& path);

// Sets the last modification time (the access time stays); false on failure or when the
// nanoseconds are out of range (errno then tells why).
bool SetFileModificationTime(const std::string& path, FileTime time);

// True when the file "writetest.tmp" could be created anew in the folder; the probe file is
// removed again at once. False for a missing folder, a denied access or an existing probe file.
bool IsDirectoryWritable(const std::string& directory);

// The current working folder with a trailing "/"; empty when it cannot be read.
std::string CurrentFolder();

}  // namespace vvd::platform

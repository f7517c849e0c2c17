// Files, folders and versions.
#include <string>

#include "base/general_helpers.h"
#include "platform/file_info.h"
#include "platform/folders.h"
#include "platform/version.h"

namespace vvd {

// No value means that the query gave no information; an existing file with none of these three
// attributes gives an empty set instead.
std::optional<TFileAttributes> FileAttributesOf(const std::string& fileName) {
  const auto info = platform::QueryFileInfo(fileName);
  if (!info) return std::nullopt;
  TFileAttributes attributes;
  if (info->isReadOnly) attributes.include(atrReadOnly);
  if (info->isHidden) attributes.include(atrHidden);
  if (info->isDirectory) attributes.include(atrDirectory);
  return attributes;
}

bool IsDirectoryWritable(const std::string& directory) {
  return platform::IsDirectoryWritable(directory);
}

// An absolute name is only checked, not changed. Any other name is appended directly to the
// current folder, whose text must therefore bring its own trailing "/". Empty means not found.
std::string FindFileInCurrentDir(const std::string& name) {
  if (name.empty()) return {};
  if (name.front() == '/') return platform::FileExists(name) ? name : std::string();
  const std::string folder = platform::CurrentFolder();
  // Without this check the bare name would be tested and returned without a folder.
  if (folder.empty()) return {};
  const std::string candidate = folder + name;
  return platform::FileExists(candidate) ? candidate : std::string();
}

std::int64_t FileSizeOf(const std::string& fileName) { return platform::FileSize(fileName); }

// Gives "0" when no version text is available, so callers always get a non-empty fallback.
std::string FileVersionText(const std::string& fileName) {
  return platform::ProgramVersionText(fileName).value_or("0");
}

std::string AppDataFolder() { return platform::ApplicationDataFolder(); }

std::string TempFolder() { return platform::TemporaryFolder(); }

}  // namespace vvd

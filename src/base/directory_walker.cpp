#include "base/directory_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/general_helpers.h"
#include "platform/file_info.h"

namespace vvd {

namespace {

constexpr char kPathDelimiter = '/';

char FoldAscii(char ch) noexcept { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Bytes of the UTF-8 character that starts at position (1 for a stray continuation byte).
std::size_t CharLength(std::string_view text, std::size_t position) noexcept {
  std::size_t length = 1;
  while (position + length < text.size() &&
         (static_cast<unsigned char>(text[position + length]) & 0xC0u) == 0x80u && length < 4)
    ++length;
  return length;
}

// "*" any run, "?" one character, other characters themselves with A-Z folded.
bool Glob(std::string_view name, std::string_view mask) noexcept {
  std::size_t n = 0;
  std::size_t m = 0;
  std::size_t starMask = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && mask[m] == '?') {
      n += CharLength(name, n);
      ++m;
    } else if (m < mask.size() && FoldAscii(mask[m]) == FoldAscii(name[n])) {
      ++n;
      ++m;
    } else if (starMask != std::string_view::npos) {
      // Let the last "*" take one more character and try again from there.
      m = starMask + 1;
      starName += CharLength(name, starName);
      n = starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool LessIgnoringCase(const std::string& a, const std::string& b) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const char x = FoldAscii(a[i]);
    const char y = FoldAscii(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // names that differ in letter case only: a fixed order all the same
}

// The extension of the file name (after its last ".", without the dot); a leading dot starts
// no extension.
std::string_view ExtensionOf(std::string_view path) noexcept {
  const auto slash = path.rfind(kPathDelimiter);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

enum class EntryKind { kFile, kDirectory, kUnreachableLink, kOther };

// What an entry is: regular files (also behind a symbolic link) are files; real folders are
// folders; a link the system cannot follow is an unreachable link (LinkError: why); links to
// folders, pipes, sockets and devices are none of these.
EntryKind KindOf(int directoryFd, const struct dirent& entry, int& LinkError) noexcept {
  struct stat info {};
  switch (entry.d_type) {
    case DT_REG:
      return EntryKind::kFile;
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_LNK:
      break;
    case DT_UNKNOWN:
      if (fstatat(directoryFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kOther;
      if (S_ISREG(info.st_mode)) return EntryKind::kFile;
      if (S_ISDIR(info.st_mode)) return EntryKind::kDirectory;
      if (!S_ISLNK(info.st_mode)) return EntryKind::kOther;
      break;
    default:
      return EntryKind::kOther;
  }
  // A symbolic link: only one that leads to a regular file counts, as a file.
  if (fstatat(directoryFd, entry.d_name, &info, 0) != 0) {
    LinkError = errno;
    return EntryKind::kUnreachableLink;
  }
  return S_ISREG(info.st_mode) ? EntryKind::kFile : EntryKind::kOther;
}

struct DirCloser {
  void operator()(DIR* dir) const noexcept { closedir(dir); }
};

}  // namespace

tDirParser::tDirParser(std::string BaseDirectory, std::string FileMask, bool ScanRecursive)
    : prot_BaseDir(std::move(BaseDirectory)), prot_FileMask(std::move(FileMask)), prot_Recursive(ScanRecursive) {
  // An empty folder stays empty (the current folder when walking), never the root folder.
  if (!prot_BaseDir.empty() && prot_BaseDir.back() != kPathDelimiter) prot_BaseDir += kPathDelimiter;
}

std::string tDirParser::getFileName(int Index) const {
  if (Index < 1 || Index > FileCount()) return {};
  return prot_FileList[static_cast<std::size_t>(Index - 1)];
}

void tDirParser::BulkSetValidExtensions(std::string_view Extensions, std::string_view Separator, bool IncludesDot) {
  prot_validExtensions.clear();
  const int count = CountDelimitedFields(Extensions, Separator);
  for (int index = 1; index <= count; ++index) {
    std::string field = GetDelimitedField(Extensions, Separator, index);
    if (IncludesDot) field.erase(std::remove(field.begin(), field.end(), '.'), field.end());
    prot_validExtensions.push_back(std::move(field));
  }
}

bool tDirParser::MatchesMask(std::string_view name, std::string_view mask) noexcept {
  if (Glob(name, mask)) return true;
  // "name.*" also stands for "name" without any extension.
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
    return Glob(name, mask.substr(0, mask.size() - 2));
  return false;
}

bool tDirParser::hasValidExtension(std::string_view FileName) const noexcept {
  if (prot_validExtensions.empty()) return true;
  const std::string_view extension = ExtensionOf(FileName);
  for (const auto& valid : prot_validExtensions)
    if (EqualIgnoringCase(extension, valid)) return true;
  return false;
}

void tDirParser::addFile(const std::string& FileName) {
  if (EventOnAddFile) EventOnAddFile(*this, FileName);
  if (hasValidExtension(FileName)) prot_FileList.push_back(FileName);
}

void tDirParser::processFile(const std::string& /*FileName*/) {}

void tDirParser::execute() {
  if (prot_FileMask.empty()) prot_FileMask = "*.*";
  if (prot_BaseDir.empty()) {
    prot_BaseDir = platform::CurrentFolder();
    if (prot_BaseDir.empty()) prot_BaseDir = ".";
  }
  prot_FileList.clear();
  if (prot_BaseDir.back() != kPathDelimiter) prot_BaseDir += kPathDelimiter;

  walkDirectory(prot_BaseDir);

  if (!prot_ProcessPerDir) {
    // By index: a subclass may look at the list while processing.
    for (std::size_t index = 0; index < prot_FileList.size(); ++index) {
      const std::string fileName = prot_FileList[index];
      processFile(fileName);
    }
  }
}

void tDirParser::walkDirectory(const std::string& directory) {
  if (EventOnScanDirectory) EventOnScanDirectory(*this, directory);

  // The files and the unreachable links that match the mask, with the link's error (0: a file).
  std::vector<std::pair<std::string, int>> files;
  std::vector<std::string> folders;
  {
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
    if (!dir) {
      const int error = errno;
      if (EventOnUnreadableDirectory) EventOnUnreadableDirectory(*this, directory, error);
      return;
    }
    const int fd = dirfd(dir.get());
    while (const struct dirent* entry = readdir(dir.get())) {
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      int linkError = 0;
      switch (KindOf(fd, *entry, linkError)) {
        case EntryKind::kFile:
          if (MatchesMask(name, prot_FileMask)) files.emplace_back(name, 0);
          break;
        case EntryKind::kUnreachableLink:
          if (MatchesMask(name, prot_FileMask)) files.emplace_back(name, linkError != 0 ? linkError : ENOENT);
          break;
        case EntryKind::kDirectory:
          // Hidden folders are not entered.
          if (prot_Recursive && name.front() != '.') folders.emplace_back(name);
          break;
        case EntryKind::kOther:
          break;
      }
    }
  }
  // The system returns entries in no useful order; a fixed order keeps outputs repeatable.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return LessIgnoringCase(a.first, b.first); });
  std::sort(folders.begin(), folders.end(), LessIgnoringCase);

  for (const auto& [name, linkError] : files) {
    const std::string path = directory + name;
    if (linkError != 0) {
      // Judged by its name as a file of that name would be: a link the walk would not have
      // collected anyway is nothing passed over.
      if (EventOnUnreachableLink && hasValidExtension(path)) EventOnUnreachableLink(*this, path, linkError);
      continue;
    }
    addFile(path);
    if (prot_ProcessPerDir) processFile(path);
  }
  for (const auto& name : folders) walkDirectory(directory + name + kPathDelimiter);
}

}  // namespace vvd

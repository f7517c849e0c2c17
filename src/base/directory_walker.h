#pragma once
// Collects the files below a folder that match a file mask and, optionally, a list of
// extensions, walking subfolders when asked.
//
// The walk is the same every time for the same folder: the entries of each folder are taken
// in name order (letter case ignored), its files first, then its subfolders depth-first.
// Hidden files (a leading dot) are collected; hidden subfolders are not entered. Symbolic
// links to files count as files; links to folders are not followed, so a link loop cannot
// trap the walk. Only regular files are collected (a pipe or device would block a reader). A
// link that matches the mask and the extension list but leads to nothing the system can reach
// is not collected either: OnUnreachableLink names it. A link whose name the walk would not
// have collected as a file is passed over as that file would be.
//
// Masks: "*" any run of characters, "?" one character, letter case ignored (A-Z only), and a
// mask ending in ".*" also matches names without a dot ("*.*" matches every name). The mask
// applies to files only; subfolders are always walked.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vvd {

class tDirParser;

// Fired for each file entry that matches the mask (also for those the extension list then
// rejects), with the full path.
using tOnAddFile = std::function<void(tDirParser& Sender, const std::string& Filename)>;
// Fired for each folder entered, with its path ending in "/".
using tOnScanDirectory = std::function<void(tDirParser& Sender, const std::string& Path)>;
// Fired for a folder that could not be opened (its path ending in "/", the system's error
// number: EACCES without read permission), whose files are therefore not collected.
using tOnUnreadableDirectory = std::function<void(tDirParser& Sender, const std::string& Path, int Error)>;
// Fired for a symbolic link that matches the mask and the extension list but leads nowhere the
// system can follow (its target is missing, links lead round in a loop, or a folder on the way
// cannot be searched),
// with its full path and the system's error number (ENOENT, ELOOP, EACCES); in the folder's
// name order among its files. It is not collected.
using tOnUnreachableLink = std::function<void(tDirParser& Sender, const std::string& Path, int Error)>;

class tDirParser {
public:
  // Empty folder and mask, subfolders included, files processed after the walk.
  tDirParser() = default;
  // The folder gets a trailing "/" when it lacks one; an empty folder stays empty.
  tDirParser(std::string BaseDirectory, std::string FileMask, bool ScanRecursive);
  virtual ~tDirParser() = default;
  tDirParser(const tDirParser&) = delete;
  tDirParser& operator=(const tDirParser&) = delete;

  const std::string& BaseDirectory() const noexcept { return prot_BaseDir; }
  void setBaseDirectory(std::string value) { prot_BaseDir = std::move(value); }
  const std::string& FileMask() const noexcept { return prot_FileMask; }
  void setFileMask(std::string value) { prot_FileMask = std::move(value); }
  bool IncludeSubDirs() const noexcept { return prot_Recursive; }
  void setIncludeSubDirs(bool value) noexcept { prot_Recursive = value; }
  bool ProcessFileInDir() const noexcept { return prot_ProcessPerDir; }
  void setProcessFileInDir(bool value) noexcept { prot_ProcessPerDir = value; }
  // Accepted extensions without the dot; empty accepts every file.
  std::vector<std::string>& ValidExtensions() noexcept { return prot_validExtensions; }
  const std::vector<std::string>& ValidExtensions() const noexcept { return prot_validExtensions; }
  void setOnAddFile(tOnAddFile handler) { EventOnAddFile = std::move(handler); }
  void setOnScanDirectory(tOnScanDirectory handler) { EventOnScanDirectory = std::move(handler); }
  void setOnUnreadableDirectory(tOnUnreadableDirectory handler) { EventOnUnreadableDirectory = std::move(handler); }
  void setOnUnreachableLink(tOnUnreachableLink handler) { EventOnUnreachableLink = std::move(handler); }

  // Number of files collected.
  int FileCount() const noexcept { return static_cast<int>(prot_FileList.size()); }
  // The collected path at Index, counted from 1; empty when Index is out of range.
  std::string getFileName(int Index) const;
  const std::vector<std::string>& FileList() const noexcept { return prot_FileList; }

  // Empties the extension list, then adds each field of Extensions split at Separator
  // (trimmed); with IncludesDot every "." is removed from a field first. A text ending in the
  // separator adds an empty entry, which accepts files without an extension.
  void BulkSetValidExtensions(std::string_view Extensions, std::string_view Separator, bool IncludesDot);

  // Walks and collects. The list is emptied first. An empty mask means "*.*", an empty folder
  // the current one. A folder that does not exist or cannot be read gives its OnScanDirectory
  // and its OnUnreadableDirectory, and nothing else; nothing is thrown by the walker itself.
  void execute();

  // True when name matches mask by the rules above.
  static bool MatchesMask(std::string_view name, std::string_view mask) noexcept;

protected:
  // Called for each file entry found: fires OnAddFile, then appends the file when it has a
  // valid extension.
  virtual void addFile(const std::string& FileName);
  // Whether the extension list is empty or holds the file's extension (letter case ignored).
  bool hasValidExtension(std::string_view FileName) const noexcept;
  // The processing hook; does nothing here.
  virtual void processFile(const std::string& FileName);

  tOnAddFile EventOnAddFile;
  tOnScanDirectory EventOnScanDirectory;
  tOnUnreadableDirectory EventOnUnreadableDirectory;
  tOnUnreachableLink EventOnUnreachableLink;
  std::string prot_BaseDir;
  std::string prot_FileMask;
  bool prot_Recursive = true;
  bool prot_ProcessPerDir = false;
  std::vector<std::string> prot_validExtensions;
  std::vector<std::string> prot_FileList;

private:
  void walkDirectory(const std::string& directory);
};

}  // namespace vvd

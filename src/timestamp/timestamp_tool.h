#pragma once
// stampel: sets a capture file's modification time to the time of its first frame and, on
// request, corrects the file's extension to its real format.
//
//   stampel [options] <filename>     /r subfolders, /v verbose, /e fix extension, /h help
//
// Every parameter that is not a switch names files: an existing file, or a mask for a walk of
// its folder (only the extensions pcap, pcapng, cap, enc and dmp); the shell may give several.
// "-h", "--help", "/?" and "/h" give the usage text. Results go to standard output, every
// failure (a missing file, a folder, a mask without match, a file that cannot be read or set,
// a folder of the walk that cannot be read, a link of a capture's extension that leads to no
// file) to standard error
// with the file's name and, where the system gave one, its reason, whether /v is given or not.
// The file time is the first frame's UTC time rounded down to 2 seconds, and must lie in the
// years 1980 to 2107 (local time). A renamed file never replaces an existing one.
//
// Exit code 0 when every file was handled (set, already right, or an empty capture), 1 when
// any was skipped or failed, or the arguments named no file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/base_enums.h"
#include "base/date_time.h"
#include "console/console.h"
#include "platform/file_info.h"

namespace vvd {

// The name of a system error of setting a file time: "ACCESS_DENIED", "FILE_NOT_FOUND",
// "PATH_NOT_FOUND", "TOO_MANY_OPEN_FILES", "INVALID_HANDLE", "INVALID_FUNCTION"; empty for
// other errors.
std::string FileErrorName(int SystemError);

// What follows "failed" in the line of a failed file operation: ": ", the error's name
// (FileErrorName, or "FILE_EXISTS") and the system's reason in brackets, or the reason alone
// where the error has no name: ": ACCESS_DENIED (Operation not permitted)", ": No space left on
// device". The name alone does not tell why: EPERM (a file of another owner) and EACCES are both
// ACCESS_DENIED.
std::string FailureReason(int SystemError, std::string_view Name);

// The extension a format's files get: ".enc", ".cap", ".pcap", ".pcapng"; empty otherwise.
std::string ProperExtension(tCaptureFileType Format);

// The file time of a first frame whose UTC time is UTCSeconds and local time LocalSeconds:
// rounded down to even seconds; none when the local time lies outside 1980-01-01 to
// 2107-12-31 23:59:58.
std::optional<platform::FileTime> FileTimeOfFirstFrame(std::int64_t UTCSeconds, std::int64_t LocalSeconds);

class tTimestampTool {
public:
  explicit tTimestampTool(console::tConsole& Console) : console_(Console) {}

  // The whole program; returns the exit code.
  int RunTimestampTool(const std::vector<std::string>& Parameters);
  // Adjusts one file; false when it was skipped or something failed.
  bool AdjustFileTimestamp(const std::string& Path);

  bool Verbose() const noexcept { return verbose_; }
  void setVerbose(bool Value) noexcept { verbose_ = Value; }
  bool FixExtension() const noexcept { return fixExtension_; }
  void setFixExtension(bool Value) noexcept { fixExtension_ = Value; }

private:
  void WriteUsage();
  // One file of a run: adjusts it, reporting any error with the file's name; false when it
  // failed.
  bool AdjustOne(const std::string& Path);
  // Renames Path to its proper extension without replacing anything; false on failure.
  bool RenameToExtension(const std::string& Path, const std::string& Current, const std::string& Proper);

  console::tConsole& console_;
  bool verbose_ = false;
  bool fixExtension_ = false;
};

}  // namespace vvd

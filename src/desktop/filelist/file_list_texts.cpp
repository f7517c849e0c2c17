/*
 * Turns facts handed in by the caller into the file list's wording and decisions: cell texts, log
 * lines, add and drop verdicts, progress arithmetic and follow-up states. The functions keep no
 * state between calls, so they can be called in whatever order the caller needs. Only the lookup
 * of a list line consults the disk; the add check works from a size and the drop check from flags
 * the caller already has. Both of these and the lookup share one test for the per-folder database,
 * so a file is kept out by the same rule on each path. Where a state has no text, the result is
 * empty, which the caller can take as nothing to say.
 */
#include "desktop/filelist/file_list_texts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "base/formatting.h"
#include "base/general_helpers.h"
#include "base/user_texts.h"
#include "desktop/preferences/preference_values.h"

namespace vvd::desktop {
namespace {

std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::string_view FileListHeader(FileListColumn column) noexcept {
  // The enumerator's value is the index, so these texts have to stay in the order of
  // FileListColumn, and a new column needs its text here and a higher kFileListColumnCount.
  static constexpr std::array<std::string_view, kFileListColumnCount> kHeaders = {
      "No.", "Filename", "Size (Bytes)", "Type", "First Frame Time", "Duration", "Frames", "Status"};
  return kHeaders[static_cast<std::size_t>(column)];
}

std::string FileListCellText(const FileListCellFacts& facts, FileListColumn column) {
  switch (column) {
    case FileListColumn::No:
      return std::to_string(facts.No);
    case FileListColumn::Filename:
      return std::string(facts.FileName);
    case FileListColumn::Size:
      return SizeToText(facts.FileSize);
    case FileListColumn::Type:
      return std::string(CaptureFileTypeName(facts.Type));
    case FileListColumn::FirstFrameTime:
      // A default DateTime stands for no time. With frames counted the time is "unknown"; with a
      // count of 0 it is "not available".
      if (facts.FirstFrameTime != DateTime{}) return FormatDateTimeText(facts.FirstFrameTime);
      return facts.FrameCount != 0 ? "unknown" : "not available";
    case FileListColumn::Duration:
      return std::string(facts.CaptureDuration);
    case FileListColumn::Frames:
      // The flag decides, not the count: a scanned file that holds no frames shows its zero, while
      // "not scanned" means the count says nothing yet.
      return facts.PacketStatisticsRead ? ThousandsText(static_cast<std::int64_t>(facts.FrameCount)) : "not scanned";
    case FileListColumn::Status:
      return std::string(ProcessingStatusName(facts.Status));
  }
  return {};
}

bool ShowsProgressBar(tProcessingStatus status) noexcept {
  return status == psScanningBasics || status == psScanningPCAPngStruct || status == psScanningConversations ||
         status == psTaskProcessing;
}

// "/caps/a.pcap" gives "a.pcap", a name without a slash comes back whole, and a path that ends in
// a slash gives an empty name.
std::string NamePart(std::string_view fullName) {
  const auto slash = fullName.find_last_of('/');
  return std::string(slash == std::string_view::npos ? fullName : fullName.substr(slash + 1));
}

std::string FileListLineTarget(std::string_view line, const std::string& listFolder,
                               std::string_view databaseFileName) {
  // Lists written with CR LF line ends leave the CR on the line, where it would become part of the
  // file name. One CR at most is cut.
  if (line.ends_with('\r')) line.remove_suffix(1);
  // A zero byte ends a name for the system: such a line would add a file it does not name.
  if (line.empty() || line.find('\0') != std::string_view::npos) return {};
  std::string name = FindFileInCurrentDir(std::string(line));
  // The list's own folder is only a fallback: a file of the same name found from the current
  // folder wins.
  if (name.empty() && !listFolder.empty()) {
    std::error_code error;
    const std::string besideList = listFolder + "/" + std::string(line);
    // The overload with an error code answers false when the path can't be examined, where the
    // other one would throw; such a line then counts as not found.
    if (std::filesystem::is_regular_file(besideList, error)) name = besideList;
  }
  // Tested on the name that was found, so the database is kept out whichever folder it came from.
  if (name.empty() || IsDatabaseFile(name, databaseFileName)) return {};
  return name;
}

// Only fullName is cut to its name part; databaseFileName has to come without a folder to match.
bool IsDatabaseFile(std::string_view fullName, std::string_view databaseFileName) {
  // Both sides folded: a name set in the preferences with capitals still keeps its file out.
  return SameTextAscii(NamePart(fullName), databaseFileName);
}

AddCheck CheckFileToAdd(std::string_view fullName, std::int64_t size, std::string_view databaseFileName) {
  // Has to precede the minimum check, since a size of -1 is below 24 too and would be reported as
  // too small. Both limits themselves are accepted: 24 and 2,147,483,647 bytes pass.
  if (size < 0) return AddCheck::Missing;
  if (size < kMinTraceFileSize) return AddCheck::TooSmall;
  if (size > kMaxTraceFileSize) return AddCheck::TooBig;
  if (IsDatabaseFile(fullName, databaseFileName)) return AddCheck::DatabaseFile;
  return AddCheck::Accept;
}

std::string MissingFileLogText(std::string_view name) { return "Cannot find file " + Quote(name) + ", ignoring"; }

std::string UnreadableFileText(std::string_view name, std::string_view reason) {
  return "Cannot read file " + Quote(name) + ": " + std::string(reason) + ", ignoring";
}

std::string UnreadableFolderText(std::string_view folder, std::string_view reason) {
  return "Cannot read folder " + Quote(folder) + ": " + std::string(reason) + ", ignoring";
}

std::string UnreachableLinkText(std::string_view link, std::string_view reason) {
  return "Cannot follow link " + Quote(link) + ": " + std::string(reason) + ", ignoring";
}

// Accept has no reason to tell and gives an empty text. Without a default label, a compiler that
// checks switches can point out a new enumerator that lacks its text.
std::string_view AddCheckReason(AddCheck check) noexcept {
  switch (check) {
    case AddCheck::Missing: return "not found";
    case AddCheck::TooSmall: return "too small";
    case AddCheck::TooBig: return "too big";
    case AddCheck::DatabaseFile: return "the folder's database";
    case AddCheck::Accept: break;
  }
  return {};
}

std::string TooSmallFileText(std::string_view name) {
  return "Error: file " + Quote(name) + " is too small, ignoring (and all others with the same problem).";
}

// The limit in the text comes from the constant CheckFileToAdd compares with, so the two can't
// drift apart.
std::string TooBigFileText(std::string_view name) {
  return "Error: file " + Quote(name) + " is too big (max " + ThousandsText(kMaxTraceFileSize) +
         " bytes), ignoring (and all others with the same problem).";
}

std::string UnknownFileTypeText(std::string_view name) {
  return "Cannot add file " + Quote(name) + ": unknown file type";
}

std::string AddDirectoryQuestion(std::string_view folder) {
  return "Do you want to add all files in " + Quote(folder) + "?";
}

DropKind ClassifyDroppedPath(std::string_view path, bool isFile, bool isFolder, std::string_view databaseFileName) {
  // The file flag is looked at first and isFolder only when it is false. The suffix test below
  // needs more than five characters, so a file named just ".task" is taken as a capture.
  if (isFile) {
    if (IsDatabaseFile(path, databaseFileName)) return DropKind::Ignored;
    const std::string name = NamePart(path);
    // Exactly ".task": a capture named "X.TASK" stays a capture.
    return name.size() > 5 && name.ends_with(".task") ? DropKind::TaskFile : DropKind::TraceFile;
  }
  return isFolder ? DropKind::Folder : DropKind::Ignored;
}

std::string TaskFileDroppedLogText(std::string_view name) {
  return "Task file " + Quote(name) + " dropped: task files are opened from the task list";
}

bool DetachUnknownTypeWarningsWhileWalking(const CheckBoxValue& warnAlsoIfAddingFromDirectory) noexcept {
  return warnAlsoIfAddingFromDirectory.enabled && !warnAlsoIfAddingFromDirectory.checked;
}

std::string_view ScanStatusLabelText(tProcessingStatus status) noexcept {
  switch (status) {
    case psScanningBasics:
      return "Scanning (Frame Details)";
    case psScanningPCAPngStruct:
      return "Scanning (PCAPng Details)";
    case psScanningConversations:
      return "Scanning (Full Scan)";
    default:
      return {};
  }
}

std::string ScanRateText(std::uint64_t frames, std::chrono::nanoseconds elapsed) {
  // Also keeps the division below from a zero or negative time.
  if (frames == 0 || elapsed.count() <= 0) return "n/a";
  // Computed in floating point because frames times 1e9 would overflow 64 bits from about 18.4
  // billion frames on. Example: 3,000 frames in 1,500,000,000 ns give 2,000 frames per second.
  const long double rate = static_cast<long double>(frames) * 1e9L / static_cast<long double>(elapsed.count());
  constexpr auto kMost = static_cast<long double>(std::numeric_limits<std::int64_t>::max());
  // The rate is capped before rounding, as llround has no defined result for a value beyond its
  // range.
  return ThousandsText(rate >= kMost ? std::numeric_limits<std::int64_t>::max() : std::llround(rate));
}

std::string CompletedScanLogText(std::string_view fileName, tProcessingStatus status, std::int32_t seconds) {
  std::string_view stage;
  switch (status) {
    case psScanningBasics:
      // The stage texts begin with the quote that closes the file name, giving: "a.pcap" for frame
      // details in 1 second.
      stage = "\" for frame details in ";
      break;
    case psScanningPCAPngStruct:
      stage = "\" for PCAPng structure details in ";
      break;
    case psScanningConversations:
      stage = "\" completely in ";
      break;
    default:
      return {};
  }
  return "Completed scanning file \"" + std::string(fileName) + std::string(stage) + std::to_string(seconds) +
         (seconds == 1 ? " second" : " seconds");
}

std::string AbortedScanLogText(std::string_view fileName, tProcessingStatus status, std::int32_t seconds,
                               const ScanStopPoint& reached) {
  std::string_view stage;
  switch (status) {
    case psScanningBasics:
      stage = "\" for frame details after ";
      break;
    case psScanningPCAPngStruct:
      stage = "\" for PCAPng structure details after ";
      break;
    // A stopped full scan lands here as well and gets no text, unlike a completed one in
    // CompletedScanLogText.
    default:
      return {};
  }
  std::string text = "Aborted scanning file \"" + std::string(fileName) + std::string(stage) + std::to_string(seconds) +
                     (seconds == 1 ? " second: " : " seconds: ");
  // Only this stage counts frames. The count is capped at INT64_MAX before the cast, so a huge one
  // can't turn negative.
  if (status == psScanningBasics)
    text += ThousandsText(static_cast<std::int64_t>(std::min<std::uint64_t>(reached.frames, INT64_MAX))) +
            (reached.frames == 1 ? " frame, " : " frames, ");
  return text + ThousandsText(reached.bytesRead) + " of " + ThousandsText(reached.fileSize) + " bytes read";
}

std::string ScanErrorLogText(std::string_view message, std::string_view fullName) {
  return WithErrorPrefix(message) + " (" + std::string(fullName) + ")";
}

std::int64_t TotalProgressPosition(std::int32_t scanFileIndex, std::int32_t percentage) noexcept {
  // The index counts from 1: file 3 at 40 % gives 300 + 40 - 100 = 240, two finished files and 40
  // % of the third. Widening before the multiplication keeps a long list from overflowing 32 bits.
  return static_cast<std::int64_t>(scanFileIndex) * 100 + percentage - 100;
}

bool ShowThresholdInformation(bool aborted, std::int32_t notFullyScanned,
                              const CheckBoxValue& doNotWarnAboutScanThreshold) noexcept {
  if (aborted || notFullyScanned == 0) return false;
  // A disabled box doesn't silence the message even when it is checked.
  return !(doNotWarnAboutScanThreshold.enabled && doNotWarnAboutScanThreshold.checked);
}

std::string FilesPanelText(std::int32_t fileCount) { return "Files: " + std::to_string(fileCount); }

std::string TotalsPanelText(bool incomplete, std::int64_t frames, std::int64_t bytes) {
  // One file without statistics hides both sums, and the numbers passed in are ignored.
  if (incomplete) return "Total Frames: n/a    Total Bytes: n/a";
  return "Total Frames: " + ThousandsText(frames) + "    Total Bytes: " + ThousandsText(bytes);
}

// Only the two waiting states swap here; a finished state such as psTaskComplete outlasts a change
// of the task list and is reset by RunStartStatus.
tProcessingStatus PendingStatus(tProcessingStatus current, int tasks) {
  if (current == psNoTaskAssigned && tasks > 0) return psTaskPending;
  if (current == psTaskPending && tasks == 0) return psNoTaskAssigned;
  return current;
}

tProcessingStatus RunStartStatus(tProcessingStatus current, int tasks) {
  if (tasks == 0) return current;
  switch (current) {
    case psNoTaskAssigned:
    case psTaskPending:
    case psTaskProcessing:
    case psTaskSkipped:
    case psTaskComplete:
    case psTaskAborted:
    case psTaskFailed:
      return psTaskPending;
    // States outside the task group, such as psNewFile and the scanning ones, pass through, so the
    // start of a run doesn't hide them.
    default:
      return current;
  }
}

}  // namespace vvd::desktop

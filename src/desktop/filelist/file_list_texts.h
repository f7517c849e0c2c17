#pragma once
// What the capture-file list decides and says, without widgets: the cell texts of a row, the
// status-bar and log texts, which files are refused before they reach the file set, how a
// dropped path is taken, the rules of the scan's messages, and the states that follow the task
// list. The window shows the answers.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base_enums.h"
#include "base/date_time.h"

namespace vvd::desktop {

struct CheckBoxValue;

// The columns of the file list, in their order.
enum class FileListColumn { No, Filename, Size, Type, FirstFrameTime, Duration, Frames, Status };
inline constexpr int kFileListColumnCount = 8;
// "No.", "Filename", "Size (Bytes)", "Type", "First Frame Time", "Duration", "Frames", "Status".
std::string_view FileListHeader(FileListColumn column) noexcept;

// The cached facts of one file that its row shows (read from the entry, never from the file).
struct FileListCellFacts {
  std::int32_t No = 0;
  std::string_view FileName;
  std::int64_t FileSize = 0;
  tCaptureFileType Type = cfNone;
  DateTime FirstFrameTime{};
  std::string_view CaptureDuration;
  std::uint64_t FrameCount = 0;
  bool PacketStatisticsRead = false;
  tProcessingStatus Status = psNewFile;
};
std::string FileListCellText(const FileListCellFacts& facts, FileListColumn column);

// Whether a row in this state shows the in-cell progress bar.
bool ShowsProgressBar(tProcessingStatus status) noexcept;

// ---- Adding ----------------------------------------------------------------------------------
inline constexpr std::int64_t kMinTraceFileSize = 24;
inline constexpr std::int64_t kMaxTraceFileSize = 2'147'483'647;

enum class AddCheck { Accept, Missing, TooSmall, TooBig, DatabaseFile };
// The checks before a file reaches the file set, in their order: a missing file (size < 0),
// the size limits, then the per-folder database's name (the name part, A-Z folded, equal to
// databaseFileName).
AddCheck CheckFileToAdd(std::string_view fullName, std::int64_t size, std::string_view databaseFileName);
// True when the name part of fullName, A-Z folded, equals databaseFileName.
bool IsDatabaseFile(std::string_view fullName, std::string_view databaseFileName);
// The name without its folder.
std::string NamePart(std::string_view fullName);

// The capture file a line of a "/filelist" file names: the line without a CR at its end, as a
// regular file from the current folder, else from the list's folder (listFolder, empty when the
// list lies in the current folder). Empty for a blank line, a line holding a zero byte, a name
// found in neither, and the per-folder database (databaseFileName).
std::string FileListLineTarget(std::string_view line, const std::string& listFolder,
                               std::string_view databaseFileName);

std::string MissingFileLogText(std::string_view name);  // Cannot find file "x", ignoring
// A file or a folder that could not be read, with the system's reason: Cannot read file "x":
// Permission denied, ignoring (the log page and standard error say it). So is a symbolic link
// that leads to no file: Cannot follow link "x": Too many levels of symbolic links, ignoring.
std::string UnreadableFileText(std::string_view name, std::string_view reason);
std::string UnreadableFolderText(std::string_view folder, std::string_view reason);
std::string UnreachableLinkText(std::string_view link, std::string_view reason);
// Why a file was not listed, for who named it (the command line): "not found", "too small",
// "too big", "the folder's database", "not a capture file of a known format", or the system's
// reason it could not be read.
std::string_view AddCheckReason(AddCheck check) noexcept;
inline constexpr std::string_view kUnknownFormatReason = "not a capture file of a known format";
std::string TooSmallFileText(std::string_view name);
std::string TooBigFileText(std::string_view name);
std::string UnknownFileTypeText(std::string_view name);
std::string AddDirectoryQuestion(std::string_view folder);

// A dropped path: a file (a ".task" one, the extension compared exactly, is a task file), a
// folder, or nothing to add (missing, the database file).
enum class DropKind { TraceFile, TaskFile, Folder, Ignored };
DropKind ClassifyDroppedPath(std::string_view path, bool isFile, bool isFolder, std::string_view databaseFileName);
std::string TaskFileDroppedLogText(std::string_view name);

// Unknown-type warnings during a walk (folder, wildcard, list): off while "also if adding
// files from a directory" is enabled and unchecked.
bool DetachUnknownTypeWarningsWhileWalking(const CheckBoxValue& warnAlsoIfAddingFromDirectory) noexcept;

// ---- Scanning --------------------------------------------------------------------------------
// "Scanning (Frame Details)", "Scanning (PCAPng Details)", "Scanning (Full Scan)"; empty for
// other states.
std::string_view ScanStatusLabelText(tProcessingStatus status) noexcept;
// The status label once a scan has ended: its stage texts above would say it still runs.
inline constexpr std::string_view kScanCompleteText = "Scan complete";
inline constexpr std::string_view kScanAbortedText = "Scan aborted";
// The frames per second of a scan that ended: the frames it read over the time it took,
// thousands separated; "n/a" when it read none (every file came from the database) or took no
// measurable time.
std::string ScanRateText(std::uint64_t frames, std::chrono::nanoseconds elapsed);
// Completed scanning file "x" for frame details in n seconds ("in 1 second"; and the other
// stages); empty for states that end no stage.
std::string CompletedScanLogText(std::string_view fileName, tProcessingStatus status, std::int32_t seconds);
// How far a stopped read of a file came: the frames it read (a structure scan counts none) and
// the bytes of the file it got through.
struct ScanStopPoint {
  std::uint64_t frames = 0;
  std::int64_t bytesRead = 0;
  std::int64_t fileSize = 0;
};
// Aborted scanning file "x" for frame details after n seconds: 1,234 frames, 56,789 of
// 1,000,000 bytes read ("for PCAPng structure details", which reads no frames: "56,789 of
// 1,000,000 bytes read"); empty for states that end no stage.
std::string AbortedScanLogText(std::string_view fileName, tProcessingStatus status, std::int32_t seconds,
                               const ScanStopPoint& reached);
// "Error: " + message + " (" + full name + ")": a file whose scan failed (a message that says
// "Error" itself keeps its own).
std::string ScanErrorLogText(std::string_view message, std::string_view fullName);
// Position of the total progress bar: the files finished before the current one count 100
// each, the current one its percentage.
std::int64_t TotalProgressPosition(std::int32_t scanFileIndex, std::int32_t percentage) noexcept;
inline constexpr std::string_view kThresholdInformationText =
    "Some files were not scanned since their file sizes exceed the auto scan threshold";
// The information box after a pending scan: not after an abort, only when a file stayed not
// fully scanned, and not when "Do not warn ..." is enabled and checked.
bool ShowThresholdInformation(bool aborted, std::int32_t notFullyScanned,
                              const CheckBoxValue& doNotWarnAboutScanThreshold) noexcept;

// ---- States that follow the task list --------------------------------------------------------
// A file's state after the task list changed: "No task assigned" becomes "Task pending" when a
// task is listed, "Task pending" goes back when none is; other states stay.
tProcessingStatus PendingStatus(tProcessingStatus current, int tasks);
// A file's state as a task of a run of tasks tasks starts: every file waits ("Task pending")
// until the task reaches it, whatever the last run or the task before left on its row ("Task
// complete", "Task failed", ...); the scan's states stay, and a run without a task changes
// nothing.
tProcessingStatus RunStartStatus(tProcessingStatus current, int tasks);

// ---- Status bar ------------------------------------------------------------------------------
std::string FilesPanelText(std::int32_t fileCount);
// "Total Frames: n    Total Bytes: m", or "n/a" for both when a file lacks statistics.
std::string TotalsPanelText(bool incomplete, std::int64_t frames, std::int64_t bytes);

}  // namespace vvd::desktop

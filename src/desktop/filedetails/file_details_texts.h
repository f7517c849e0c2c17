#pragma once
// What the details area of the main window and the commands on selected files say, without
// widgets: the QuickInfo texts of one capture file, the file-list popup's captions and
// enabling, and the warnings of the file-time and rename commands. The window shows the answers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/base_enums.h"
#include "base/base_records.h"
#include "base/frame_time_stamp.h"

namespace vvd {
class tTracefileEntry;
}

namespace vvd::desktop {

// The facts of one file the QuickInfo page shows, as the entry holds them (never read from
// the file here).
struct FileDetailsFacts {
  std::string FullName;
  tProcessingStatus Status = psNewFile;
  std::int64_t FileSize = 0;
  std::int64_t AutoScanThreshold = 0;
  tFrameTimeStamp FirstFrame{};
  tFrameTimeStamp LastFrame{};
  tGeneralTraceStats Statistics{};
  std::uint64_t FrameCount = 0;
  std::string CaptureDuration;
  bool PacketStatisticsRead = false;
  bool PCAPngStructRead = false;
  bool ConversationsScanned = false;
  std::size_t FrameCommentCount = 0;
  // UTF-8, as the entry keeps it.
  std::string FileComment;
  std::size_t InterfaceCount = 0;
};
// The entry's facts. Asks FirstFrameTimestamp (which reads the file's first frame when it is
// not known yet); the last frame's time is taken only when the statistics know it, so showing
// a file never starts a full read.
FileDetailsFacts FileDetailsFactsOf(tTracefileEntry& entry);

// The texts of the QuickInfo value labels, one member per label, and the state of its
// "Scan Now" button.
struct FileDetailsTexts {
  std::string Filename;
  std::string ScanStatus;
  std::string PacketCount;
  std::string FirstFrame;
  std::string LastFrame;
  std::string TraceDuration;
  std::string FrameSlided;
  std::string StrictTimeOrder;
  std::string MinFrameSize;
  std::string MaxFrameSize;
  std::string AverageFrameSize;
  std::string DataSize;
  std::string FrameComments;
  std::string HeaderOverhead;
  std::string SlicedDataSize;
  std::string FileComment;
  std::string InterfaceCount;
  bool ScanNowShown = false;

  friend bool operator==(const FileDetailsTexts&, const FileDetailsTexts&) = default;
};
inline constexpr std::size_t kFileDetailsTextCount = 17;

// Every value "n/a", "Scan Now" hidden: no row is shown.
FileDetailsTexts ClearedFileDetails();
// The page for one file. Without statistics every statistics value reads "unknown" and
// "Scan Now" shows. The first frame reads "unknown" only while no frame was found: a frame of
// time 0 shows "1970-01-01 00:00:00", as the last frame does.
FileDetailsTexts PresentFileDetails(const FileDetailsFacts& facts);
// The scan-status text on its own (part of PresentFileDetails).
std::string FileScanStatusText(const FileDetailsFacts& facts);
// Whether "Scan Now" shows once the selection settled. It starts the full scan of the file the
// page shows, so it shows while a row is selected and that file lacks statistics, whatever the
// other files of the list lack (a file the readers refuse has none and keeps none).
// shownStatisticsRead: the shown file's PacketStatisticsRead; empty while no file is shown.
bool SettledScanNowShown(bool anySelected, std::optional<bool> shownStatisticsRead) noexcept;

// ---- File-list popup -----------------------------------------------------------------------
struct FileListPopupState {
  // "&Remove Files" and, following it, "Set File &Timestamp to" (with both time entries),
  // "Re&name Files" and "File &Comments" (with "Export to &descript.ion file").
  bool SelectionCommandsEnabled = false;
  bool ScanEnabled = false;
  std::string_view RemoveCaption;
  std::string_view ScanCaption;
};
// selectedRows: rows selected; anyNotConversationScanned: a selected entry whose
// conversations were not scanned yet.
FileListPopupState FileListPopupRule(std::size_t selectedRows, bool anyNotConversationScanned) noexcept;

// ---- Commands on selected files ------------------------------------------------------------
inline constexpr std::string_view kConfirmationRequiredTitle = "Confirmation required";
inline constexpr std::string_view kScanForLastFrameQuestion =
    "Some files have not yet been scanned and so the timestamp of the last frame is unknown. Scanning might take "
    "a while. Do you want to scan those files?";
inline constexpr std::string_view kTaskCompleteText = "Task complete.";

// The warning after a file time could not be set; result is what the entry returned (the
// system's error number, or the entry's code for an unknown frame time). Empty for 0.
std::string FileTimeWarningText(std::string_view fullName, std::int32_t result);
// The warning after a rename the file system or an existing target refused.
std::string RenameWarningText(std::string_view fullName, std::string_view newName);
// The log line of a "descript.ion" that could not be written.
std::string DescriptionExportFailedText(std::string_view fullName, std::string_view reason);

}  // namespace vvd::desktop

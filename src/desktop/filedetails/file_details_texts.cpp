/*
 * Turns what is known of a capture file into the strings the window shows. FileDetailsFactsOf is
 * the one step that asks the entry; it copies the answers into plain facts, and PresentFileDetails
 * works from that copy alone, so the wording can be exercised without a file or a widget. The
 * remaining functions give the button and popup rules and the warning texts from their arguments.
 * No state is kept between calls.
 */
#include "desktop/filedetails/file_details_texts.h"

#include <cerrno>

#include "base/general_helpers.h"
#include "fileset/tracefile_entry.h"

namespace vvd::desktop {
namespace {

constexpr std::string_view kNotAvailable = "n/a";
constexpr std::string_view kUnknown = "unknown";
constexpr std::string_view kNotScannedText = "not scanned (file size exceeds scan threshold)";

std::string Bytes(std::int64_t value) { return ThousandsText(value) + " bytes"; }

std::string FramesScannedText(std::uint64_t frameCount) {
  return frameCount != 0 ? "all packets scanned for general statistics and PCAPng structure"
                         : "no packets available for scanning";
}

// Covers fourteen of the seventeen texts; Filename, ScanStatus and FirstFrame are left to the
// caller because they can be known without statistics. A new statistics member has to join this
// list, or its label stays empty for a cleared or unscanned file.
void SetStatisticsTexts(FileDetailsTexts& texts, std::string_view value) {
  for (std::string* text : {&texts.PacketCount, &texts.LastFrame, &texts.TraceDuration, &texts.FrameSlided,
                            &texts.StrictTimeOrder, &texts.MinFrameSize, &texts.MaxFrameSize, &texts.AverageFrameSize,
                            &texts.DataSize, &texts.FrameComments, &texts.HeaderOverhead, &texts.SlicedDataSize,
                            &texts.FileComment, &texts.InterfaceCount})
    *text = value;
}

// Whether the file's first frame was found. Time 0 (1970-01-01 00:00:00) is a real frame's
// time, shown as such: only a file whose first frame was not read, or that has none, has none.
bool FirstFrameKnown(const FileDetailsFacts& facts) {
  // One sign is enough. With time 0 and offset 0, a file whose statistics count 5 frames is still
  // known, while one that counts 0 frames is not.
  return facts.FirstFrame != tFrameTimeStamp{} || facts.Statistics.FirstFrameOffset != 0 ||
         (facts.PacketStatisticsRead && facts.FrameCount != 0);
}

}  // namespace

FileDetailsFacts FileDetailsFactsOf(tTracefileEntry& entry) {
  FileDetailsFacts facts;
  facts.FullName = entry.FullName();
  facts.Status = entry.ProcessingStatus();
  facts.FileSize = entry.FileSize();
  facts.AutoScanThreshold = entry.AutoScanThreshold();
  // May read the first frame from the file, so it comes before the statistics are copied: an
  // earlier copy would miss anything that read stores in them, and FirstFrameKnown looks at their
  // FirstFrameOffset.
  facts.FirstFrame = entry.FirstFrameTimestamp();
  facts.Statistics = entry.GeneralStatistics();
  facts.FrameCount = entry.FrameCount();
  facts.CaptureDuration = entry.CaptureDuration();
  facts.PacketStatisticsRead = entry.PacketStatisticsRead();
  facts.PCAPngStructRead = entry.PCAPngStructRead();
  facts.ConversationsScanned = entry.ConversationsScanned();
  // With statistics the last frame is known; without them asking could start a full read.
  if (facts.PacketStatisticsRead && facts.FrameCount != 0) facts.LastFrame = entry.LastFrameTimestamp();
  facts.FrameCommentCount = entry.PacketCommentList().size();
  facts.FileComment = entry.FileComment();
  facts.InterfaceCount = static_cast<std::size_t>(entry.CaptureInterfaces().Count());
  return facts;
}

FileDetailsTexts ClearedFileDetails() {
  FileDetailsTexts texts;
  texts.Filename = kNotAvailable;
  texts.ScanStatus = kNotAvailable;
  texts.FirstFrame = kNotAvailable;
  SetStatisticsTexts(texts, kNotAvailable);
  return texts;
}

// A new file needs both the structure and the statistics read to count as scanned, whereas in any
// other status the statistics alone decide and ConversationsScanned is not consulted.
std::string FileScanStatusText(const FileDetailsFacts& facts) {
  if (facts.Status == psNewFile) {
    std::string text(kNotScannedText);
    if (facts.PCAPngStructRead && facts.PacketStatisticsRead) text = FramesScannedText(facts.FrameCount);
    // Comes last so that it overrides both texts above.
    if (facts.ConversationsScanned) text = "Fully Scanned";
    return text;
  }
  if (facts.PacketStatisticsRead) return FramesScannedText(facts.FrameCount);
  // After the pending scan a file above the threshold stays without statistics.
  if (facts.AutoScanThreshold > 0 && facts.FileSize > facts.AutoScanThreshold) return std::string(kNotScannedText);
  // Reached with no threshold (0 or less) or a file not above it: at a threshold of 1000, a size
  // of 1000 ends here and 1001 reads as not scanned.
  return std::string(kNotAvailable);
}

// has_value is tested before the dereference, so an empty optional simply gives false.
bool SettledScanNowShown(bool anySelected, std::optional<bool> shownStatisticsRead) noexcept {
  return anySelected && shownStatisticsRead.has_value() && !*shownStatisticsRead;
}

FileDetailsTexts PresentFileDetails(const FileDetailsFacts& facts) {
  FileDetailsTexts texts;
  texts.Filename = facts.FullName;
  // Set ahead of the statistics check, so an unscanned file still shows its first frame's time.
  texts.FirstFrame = FirstFrameKnown(facts) ? facts.FirstFrame.asDateTimeString() : kUnknown;
  texts.ScanStatus = FileScanStatusText(facts);
  if (!facts.PacketStatisticsRead) {
    SetStatisticsTexts(texts, kUnknown);
    texts.ScanNowShown = true;
    return texts;
  }
  const tGeneralTraceStats& stats = facts.Statistics;
  texts.PacketCount = ThousandsText(stats.FrameCount);
  // Together with the early return above, this is the same condition under which
  // FileDetailsFactsOf fills LastFrame; loosening it would print the default time as if it were a
  // real one.
  if (facts.FrameCount != 0) {
    texts.LastFrame = facts.LastFrame.asDateTimeString();
    // Not known while the span of statistics kept before is not (the file is read again).
    texts.TraceDuration = facts.CaptureDuration.empty() ? std::string(kUnknown) : facts.CaptureDuration + " h";
    texts.MinFrameSize = Bytes(stats.MinFrameSize);
    texts.MaxFrameSize = Bytes(stats.MaxFrameSize);
    texts.AverageFrameSize = Bytes(stats.AverageFrameSize);
  } else {
    texts.LastFrame = kNotAvailable;
    texts.TraceDuration = kNotAvailable;
    texts.MinFrameSize = texts.MaxFrameSize = texts.AverageFrameSize = "0 bytes";
  }
  texts.DataSize = Bytes(stats.TotalWireBytes);
  // Whatever in the file is not stored frame data. It subtracts the stored bytes, not the wire
  // bytes: a sliced file of 1000 bytes holding 900 frame bytes from 5000 on the wire gives 100,
  // where the wire total would give -4000.
  texts.HeaderOverhead = Bytes(facts.FileSize - stats.TotalFrameBytes);
  if (stats.isSliced) {
    texts.FrameSlided =
        stats.SliceSizeConstant ? "yes (at " + std::to_string(stats.SliceSize) + " bytes)" : "yes (dynamic)";
    texts.SlicedDataSize = Bytes(stats.TotalFrameBytes);
  } else {
    texts.FrameSlided = "no";
    texts.SlicedDataSize = kNotAvailable;
  }
  texts.StrictTimeOrder = stats.TimeOrderCorrect ? "correct" : "out of order";
  texts.FrameComments = ThousandsText(static_cast<std::int64_t>(facts.FrameCommentCount));
  texts.FileComment = facts.FileComment.empty() ? std::string(kNotAvailable) : facts.FileComment;
  texts.InterfaceCount = std::to_string(facts.InterfaceCount);
  return texts;
}

// Zero rows take the plural captions with both commands disabled. The captions view string
// literals, so the returned state may outlive this call.
FileListPopupState FileListPopupRule(std::size_t selectedRows, bool anyNotConversationScanned) noexcept {
  FileListPopupState state;
  state.SelectionCommandsEnabled = selectedRows > 0;
  state.ScanEnabled = selectedRows > 0 && anyNotConversationScanned;
  state.RemoveCaption = selectedRows == 1 ? "&Remove File" : "&Remove Files";
  state.ScanCaption = selectedRows == 1 ? "&Scan File" : "&Scan Files";
  return state;
}

std::string FileTimeWarningText(std::string_view fullName, std::int32_t result) {
  if (result == 0) return {};
  // The quote opened here is closed by each branch below, so a new case has to start its text with
  // the closing quote.
  std::string text = "Warning: could not update file timestamp for \"" + std::string(fullName);
  switch (result) {
    case EACCES:
    case EPERM:
    case EROFS:
      return text + "\". Check if the file is write protected.";
    case EBUSY:
    case ETXTBSY:
      return text + "\". Maybe the file is in use by another process.";
    // Shares the switch with the system's error numbers, so its value must differ from those
    // listed; equal case labels do not compile.
    case tTracefileEntry::kFrameTimeUnknown:
      return text + "\" - no frame found";
    default:
      return text + "\". Maybe the file is in use by another process or write protected.";
  }
}

std::string RenameWarningText(std::string_view fullName, std::string_view newName) {
  return "Warning: could not rename file \"" + std::string(fullName) + "\" to \"" + std::string(newName) + "\".";
}

std::string DescriptionExportFailedText(std::string_view fullName, std::string_view reason) {
  return "Could not export the file comment of \"" + std::string(fullName) + "\" to descript.ion: " +
         std::string(reason);
}

}  // namespace vvd::desktop

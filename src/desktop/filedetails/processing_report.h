#pragma once
// What work running in the window shows on the details pane: the "Processing Status" tab (its
// total bar, its Abort, the "File Scan" and "Extraction Details" pages) while it runs, and the
// log. The file list reports its scans here and the task list its runs; the details pane shows
// them. Abort itself reaches the work as the details pane's signal, which the window connects.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/conversation_records.h"

namespace vvd::desktop {

// The "Processing Status" texts of one progress step of a task run (run_details.h makes them).
// A missing text leaves its label as it is.
struct RunDetailTexts {
  std::string Status;    // "Extracting conversations", "Editing files", ...
  std::string FileName;  // the file's full name
  std::optional<std::string> FramesPerSecond;  // only while a rate is known (above 0)
  std::int32_t TotalPercent = 0;               // of the total bar, 0..100
  // An extraction's "Extraction Details": the per-conversation mode's writers; none in the
  // single-file mode and in the other tasks.
  std::optional<std::string> ActiveWriterCount;
  std::optional<std::string> MaxWriterCount;
  std::optional<std::string> FilesCreated;
  std::optional<std::string> TotalFramesRead;  // "read / to scan", thousands separated
  std::optional<std::string> FramesWritten;
};

// What a detail label shows while it has no value (the metadata labels always).
inline constexpr const char* kDetailNotAvailable = "n/a";

class ProcessingReport {
public:
  virtual ~ProcessingReport() = default;

  // "Total Progress": from 0 to maximum, at 0.
  virtual void StartTotalProgress(int maximum) = 0;
  // The bar's position, kept within its range.
  virtual void SetTotalProgress(std::int64_t position) = 0;
  // "Abort" is live while work it can stop runs.
  virtual void SetAbortEnabled(bool enabled) = 0;

  // The status tab in front with its "File Scan" page for a file whose scan starts (status: its
  // label text); the first file of a scan sets the eight counts to 0.
  virtual void ShowFileScan(const std::string& fileName, std::string_view status, bool firstFile) = 0;
  // The frames per second and the conversation counts of the file being scanned.
  virtual void ShowScanProgress(std::int32_t framesPerSecond, const tConversationCountTable& counts) = 0;
  // The file whose scan ended and its final conversation counts, also when its scan reported no
  // progress (read from the database, or only its quick details).
  virtual void ShowScanEnd(const std::string& fileName, const tConversationCountTable& counts) = 0;
  // A scan has ended: its state in place of the stage it ran last ("Scan complete", "Scan
  // aborted") and the rate of the frames it read (the label's text).
  virtual void ShowScanFinished(std::string_view status, const std::string& framesPerSecond) = 0;

  // The status tab in front for a task run (every value "n/a" until the run reports it, the bar
  // from 0 to 100, Abort live), with its "Extraction Details" below for an extraction and no
  // page below for the other tasks (their figures are the file, the state, the rate and the
  // bar); hidden again with QuickInfo in front.
  virtual void ShowRunDetails(bool shown, bool extraction) = 0;
  virtual void ShowRunProgress(const RunDetailTexts& texts) = 0;

  // QuickInfo in front (the status tab stays as it is).
  virtual void ShowQuickInfo() = 0;
  // One line at the end of the log page.
  virtual void AppendLog(const std::string& line) = 0;
};

}  // namespace vvd::desktop

#pragma once
// The summary's extraction commands without widgets: the parameters of an extraction of the
// selected rows (one file, or one file per row) and one run of the extraction task with its
// progress handed to callbacks. The window only shows the texts.
//
//   ExtractSelection selection{&files, &storage, &filters, interfaces, page, totalFrames};
//   ExtractRunner runner({.OnNextFile = ..., .OnProgress = ...});
//   const ExtractOutcome outcome = runner.Run(selection, SingleFileParameters(selection, target, replace));
//   if (!outcome.Error.empty()) ShowBox(BoxKind::Error, outcome.Error);
//   status.setText(ExtractDoneText(outcome, target));
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/interface_lists.h"
#include "desktop/summary/number_format.h"
#include "desktop/summary/summary_types.h"
#include "tasks/task_processor_extract.h"

namespace vvd::desktop {

// What the window extracts from: its file list and storage (borrowed), the filters of the
// selected rows, their merged interfaces, the active page and the selection's frames.
struct ExtractSelection {
  tTracefileList* Files = nullptr;
  tConversationStorage* Storage = nullptr;
  const tFilterSet* Filters = nullptr;
  tInterfaceFileIDList Interfaces;
  SummaryPage Page = SummaryPage::MACEndpoints;
  std::int64_t TotalFrames = 0;
};

// Which records tell the per-file writer where a row ends, by the active page.
tMultiWriteMode WriteModeOfPage(SummaryPage page) noexcept;

// The output schema of one file per row: the directory text, "/" added when it does not end
// in one, then the pattern with "\" read as a folder separator "/".
std::string PerRowSchema(const std::string& directory, const std::string& pattern);

// One file: the target replaced only when replaceExisting (the user agreed, or Open's own
// temporary file).
tExtractionParameters SingleFileParameters(const ExtractSelection& selection, const std::string& target,
                                           bool replaceExisting);
// One file per row; truncationLayer 0 (none) or 2 to 4.
tExtractionParameters PerRowParameters(const ExtractSelection& selection, const std::string& directory,
                                       const std::string& pattern, std::uint8_t truncationLayer);

struct ExtractCallbacks {
  // The name (without folder) of each file the run is about to read.
  std::function<void(const std::string& fileName)> OnNextFile;
  // The percentage processed, at most 100.
  std::function<void(int percent)> OnProgress;
  // Every 1,024 frames (and each file completed after the last frame) whatever the progress:
  // the window handles its events; true stops the run there.
  std::function<bool()> OnPoll;
};

struct ExtractOutcome {
  tTaskErrorCode Result = ecSuccess;
  // The full name of the last file the run started to read (skipped files not counted).
  std::string LastSourceFile;
  // "Error: " and the reason when the run failed or raised; empty otherwise. An output that
  // cannot be written (one file per row: a file of that name exists already) stops the run.
  std::string Error;
  // The files the run left under their real names (after a failure or a stop: those completed
  // before it), and the frames it wrote into them (counted only for a run that completed).
  std::vector<std::string> OutputFiles;
  std::int64_t FramesWritten = 0;
  // Frames the run could not handle and went on without (logged); the last one's text.
  std::int64_t FrameErrors = 0;
  std::string LastFrameError;
  // What the readers found damaged in the input files (a capture cut in the middle, a record of
  // an impossible length), one text per record as the tasks say it ("Error: \"a.pcapng\": frame
  // 4 at offset 1,234: truncated: ...; reading stopped here"), logged by the task; and whether
  // it cost frames (the run then ended with ecWarning: the frames after it were not extracted).
  std::vector<std::string> Damage;
  bool DamageCostFrames = false;
};

// "Status: Extracting frames (p% complete)", p capped at 100.
std::string ExtractProgressText(int percent);

// What an extraction did, for the status bar, the log and the warning box: how many frames went
// into how many files, and where (place: the output file, or the folder of one file per row).
//   Extracted 3 frames into 1 file: "/data/x.pcapng"
//   Extracted 1,204 frames into 5 files in "/data/extract/"
//   Extraction stopped: 2 files written to "/data/extract/" before the error   (failed)
//   Extraction stopped: 2 files written to "/data/extract/" before the stop    (stopped)
//   Extraction stopped: no file written to "/data/extract/"
// Frames that could not be extracted are named after it: " - 2 frames not extracted (see the log)";
// then damage of the input, its first record and how many more the log names:
//   Extracted 2 frames into 1 file: "/data/x.pcapng" - Error: "/data/in.pcapng": frame 4 at offset
//   1,234: truncated: ...; reading stopped here (1 more on the log)
// Counts are written in the list's number format.
std::string ExtractDoneText(const ExtractOutcome& outcome, const std::string& place,
                            const NumberFormat& format = NumberFormat());
// The same text in its parts, which ExtractDoneText joins with " - ": what went where, the frames
// not extracted, the damage. The status bar shortens each part on its own when the whole does
// not fit, so that none hides another.
std::vector<std::string> ExtractDoneParts(const ExtractOutcome& outcome, const std::string& place,
                                          const NumberFormat& format = NumberFormat());
// What the log page gets of an extraction, so that it holds what the status bar and the box
// refer it to: each damage record of the input, the last frame that could not be extracted (its
// text), then ExtractDoneText (": " and the error after it when the run failed).
std::vector<std::string> ExtractLogLines(const ExtractOutcome& outcome, const std::string& place,
                                         const NumberFormat& format = NumberFormat());

class ExtractRunner {
public:
  explicit ExtractRunner(ExtractCallbacks callbacks = {}) : callbacks_(std::move(callbacks)) {}
  ExtractOutcome Run(const ExtractSelection& selection, const tExtractionParameters& parameters) const;

private:
  ExtractCallbacks callbacks_;
};

}  // namespace vvd::desktop

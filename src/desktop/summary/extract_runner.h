#pragma once
// The summary's extraction commands without widgets: the parameters of an extraction of the
// selected rows (one file, or one file per row) and one run of the extraction task with its
// progress handed to callbacks. The window only shows the texts.
//
//   ExtractSelection selection{&files, &storage, &filters, interfaces, page, totalFrames};
//   ExtractRunner runner({.OnNextFile = ..., .OnProgress = ...});
//   const ExtractOutcome outcome = runner.Run(selection, SingleFileParameters(selection, target, replace));
//   if (!outcome.Error.empty()) ShowBox(BoxKind::Error, outcome.Error);
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "base/interface_lists.h"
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
};

struct ExtractOutcome {
  tTaskErrorCode Result = ecSuccess;
  // The full name of the last file the run started to read (skipped files not counted).
  std::string LastSourceFile;
  // "Error: " and the reason when the run failed or raised; empty otherwise.
  std::string Error;
};

// "Status: Extracting frames (p% complete)", p capped at 100.
std::string ExtractProgressText(int percent);

class ExtractRunner {
public:
  explicit ExtractRunner(ExtractCallbacks callbacks = {}) : callbacks_(std::move(callbacks)) {}
  ExtractOutcome Run(const ExtractSelection& selection, const tExtractionParameters& parameters) const;

private:
  ExtractCallbacks callbacks_;
};

}  // namespace vvd::desktop

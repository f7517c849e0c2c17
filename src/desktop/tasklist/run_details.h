#pragma once
// Where a task run stands, as the task runner reports it at each progress step, and the texts
// the details pane's "Processing Status" shows for it (RunDetailTexts, processing_report.h): an
// extraction's with its "Extraction Details", every other task's with the file it works on, its
// state, its rate and the run's total. Plain values: no window needed.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/filedetails/processing_report.h"
#include "frameprocessors/frame_processor_multi_writer.h"
#include "tasks/task_list.h"
#include "tasks/task_processor_extract.h"

namespace vvd::desktop {

struct ExtractionProgressRecord {
  std::string_view FileName;  // full name of the file being read; valid during the report
  std::int32_t FramesPerSecond = 0;
  std::int64_t TotalFrameReadCount = 0;
  std::int64_t TotalFramesToScan = 0;  // 0 until the run knows it
  tExtractionMode Mode = xmNone;
  tMultiWriteStatistics Writers;  // the per-conversation mode's files
};

// Frames read in percent of the frames to scan, truncated; 0 while nothing is known to scan,
// never above 100.
std::int32_t ExtractionTotalPercent(std::int64_t framesRead, std::int64_t framesToScan) noexcept;

RunDetailTexts ExtractionDetailTextsOf(const ExtractionProgressRecord& progress);

// A run of an anonymisation, edit, separation or merge task at one of its progress steps.
struct TaskProgressRecord {
  tTaskType Type = ttNone;
  std::string_view FileName;         // the input being read (a merge's: its output); valid during the report
  std::int32_t FramesPerSecond = 0;  // 0 while no whole second was measured (FrameRate)
  std::int32_t TotalPercent = 0;     // of the whole task
};

// What "Status:" says while a task of the type runs: "Anonymizing files", "Editing files",
// "Separating sections", "Merging files", "Extracting conversations".
std::string_view RunStatusText(tTaskType type) noexcept;

RunDetailTexts TaskDetailTextsOf(const TaskProgressRecord& progress);

// The total percent of a task run file by file: of files files, those before position (counted
// from 1) are done and the one at position is at percent; truncated, within 0..100.
std::int32_t FileByFileTotalPercent(std::int32_t position, std::int32_t files, std::int32_t percent) noexcept;

// The frames per second of a run's frames, by the rule of the task processors (task_processor.h):
// measured over intervals of at least one whole second; a step sooner keeps the last figure and
// the interval goes on.
class FrameRate {
public:
  using Clock = std::chrono::steady_clock;

  // A new measure (a new input file): its frames count from 0 at now; no figure yet.
  void Start(Clock::time_point now) noexcept;
  // frames counted since Start, at now: the figure (0 until a whole second has passed).
  std::int32_t Update(std::uint64_t frames, Clock::time_point now) noexcept;

private:
  Clock::time_point intervalStart_{};
  std::uint64_t intervalFrames_ = 0;
  std::int32_t perSecond_ = 0;
};

}  // namespace vvd::desktop

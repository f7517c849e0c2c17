#pragma once
// Where an extraction run stands, as the task runner reports it at each progress step, and the
// texts the details pane's "Extraction Details" show for it (ExtractionDetailTexts,
// processing_report.h). Plain values: no window needed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/filedetails/processing_report.h"
#include "frameprocessors/frame_processor_multi_writer.h"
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

ExtractionDetailTexts ExtractionDetailTextsOf(const ExtractionProgressRecord& progress);

}  // namespace vvd::desktop

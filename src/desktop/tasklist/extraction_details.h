#pragma once
// Where an extraction run stands, as the task runner reports it at each progress step, and the
// texts the main window's "Extraction Details" show for it. Plain values: no window needed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The labels' texts for one progress step. A missing text leaves its label as it is.
struct ExtractionDetailTexts {
  std::string Status;    // "Extracting conversations"
  std::string FileName;  // the file's full name
  std::optional<std::string> FramesPerSecond;  // only while a rate is known (above 0)
  std::int32_t TotalPercent = 0;               // of the total bar, 0..100
  // The per-conversation mode's writers; none in the single-file mode.
  std::optional<std::string> ActiveWriterCount;
  std::optional<std::string> MaxWriterCount;
  std::optional<std::string> FilesCreated;
  std::optional<std::string> TotalFramesRead;  // "read / to scan", thousands separated
  std::optional<std::string> FramesWritten;
};

// What a detail label shows while it has no value (the metadata labels always).
inline constexpr const char* kDetailNotAvailable = "n/a";

// Frames read in percent of the frames to scan, truncated; 0 while nothing is known to scan,
// never above 100.
std::int32_t ExtractionTotalPercent(std::int64_t framesRead, std::int64_t framesToScan) noexcept;

ExtractionDetailTexts ExtractionDetailTextsOf(const ExtractionProgressRecord& progress);

}  // namespace vvd::desktop

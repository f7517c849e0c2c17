/*
 * Formats one progress record as display strings. ExtractionDetailTextsOf takes the percentage
 * from ExtractionTotalPercent and fills the writer figures only in the mode that writes a file per
 * conversation.
 */
#include "desktop/tasklist/extraction_details.h"

#include <algorithm>

#include "base/general_helpers.h"

namespace vvd::desktop {

// Multiplies before it divides, so the fraction is not lost early: 1 of 3 frames gives 100 / 3 =
// 33.
std::int32_t ExtractionTotalPercent(std::int64_t framesRead, std::int64_t framesToScan) noexcept {
  if (framesToScan <= 0 || framesRead <= 0) return 0;
  // Frames of a file that grew since its scan may outnumber those to scan.
  return static_cast<std::int32_t>(std::min<std::int64_t>(framesRead, framesToScan) * 100 / framesToScan);
}

ExtractionDetailTexts ExtractionDetailTextsOf(const ExtractionProgressRecord& progress) {
  ExtractionDetailTexts texts;
  texts.Status = "Extracting conversations";
  // Copied, so that the text outlives the view in the record.
  texts.FileName = std::string(progress.FileName);
  // Without a rate the text keeps its default instead of reading 0.
  if (progress.FramesPerSecond > 0) texts.FramesPerSecond = std::to_string(progress.FramesPerSecond);
  texts.TotalPercent = ExtractionTotalPercent(progress.TotalFrameReadCount, progress.TotalFramesToScan);
  if (progress.Mode == xmFilePerConversation) {
    texts.ActiveWriterCount = std::to_string(progress.Writers.ActiveWriterCount);
    texts.MaxWriterCount = std::to_string(progress.Writers.MaxWriterCount);
    texts.FilesCreated = std::to_string(progress.Writers.FilesCreated);
    texts.TotalFramesRead = ThousandsText(progress.TotalFrameReadCount) + " / " + ThousandsText(progress.TotalFramesToScan);
    texts.FramesWritten = ThousandsText(progress.Writers.FramesWritten);
  }
  return texts;
}

}  // namespace vvd::desktop

/*
 * Formats the progress of task runs for display and does the arithmetic behind it. Two functions
 * turn a progress record into texts and share RunStatusText for the state line, while the others
 * compute percentages and a frame rate. FrameRate alone keeps state: Start must come before the
 * updates of a new measure, because each update is compared with the last interval.
 */
#include "desktop/tasklist/run_details.h"

#include <algorithm>
#include <limits>

#include "base/general_helpers.h"

namespace vvd::desktop {

std::int32_t ExtractionTotalPercent(std::int64_t framesRead, std::int64_t framesToScan) noexcept {
  if (framesToScan <= 0 || framesRead <= 0) return 0;
  // Frames of a file that grew since its scan may outnumber those to scan.
  return static_cast<std::int32_t>(std::min<std::int64_t>(framesRead, framesToScan) * 100 / framesToScan);
}

RunDetailTexts ExtractionDetailTextsOf(const ExtractionProgressRecord& progress) {
  RunDetailTexts texts;
  texts.Status = std::string(RunStatusText(ttExtract));
  texts.FileName = std::string(progress.FileName);
  // Every figure of the page is written as the scan writes its rate and counts: grouped.
  if (progress.FramesPerSecond > 0) texts.FramesPerSecond = ThousandsText(progress.FramesPerSecond);
  texts.TotalPercent = ExtractionTotalPercent(progress.TotalFrameReadCount, progress.TotalFramesToScan);
  // In other modes the writer texts and the frame counts keep their defaults.
  if (progress.Mode == xmFilePerConversation) {
    texts.ActiveWriterCount = ThousandsText(progress.Writers.ActiveWriterCount);
    texts.MaxWriterCount = ThousandsText(progress.Writers.MaxWriterCount);
    texts.FilesCreated = ThousandsText(progress.Writers.FilesCreated);
    texts.TotalFramesRead = ThousandsText(progress.TotalFrameReadCount) + " / " + ThousandsText(progress.TotalFramesToScan);
    texts.FramesWritten = ThousandsText(progress.Writers.FramesWritten);
  }
  return texts;
}

std::string_view RunStatusText(tTaskType type) noexcept {
  switch (type) {
    case ttAnonymize: return "Anonymizing files";
    case ttEdit: return "Editing files";
    case ttSeparate: return "Separating sections";
    case ttMerge: return "Merging files";
    case ttExtract: return "Extracting conversations";
    // Leaves the switch for the general text below, as a value outside the enumeration does.
    case ttNone: break;
  }
  return "Processing tasks";
}

RunDetailTexts TaskDetailTextsOf(const TaskProgressRecord& progress) {
  RunDetailTexts texts;
  texts.Status = std::string(RunStatusText(progress.Type));
  texts.FileName = std::string(progress.FileName);
  // The rate as the extraction gives it: only while one is known, grouped as the scan's.
  if (progress.FramesPerSecond > 0) texts.FramesPerSecond = ThousandsText(progress.FramesPerSecond);
  texts.TotalPercent = std::clamp(progress.TotalPercent, 0, 100);
  return texts;
}

std::int32_t FileByFileTotalPercent(std::int32_t position, std::int32_t files, std::int32_t percent) noexcept {
  if (files <= 0 || position <= 0) return 0;
  // Finished files count 100 each: position 2 of 4 at 50 percent gives (100 + 50) / 4 = 37. A
  // position beyond the last file is taken as the last, and the sum is 64-bit so that many files
  // cannot overflow it.
  const std::int64_t done = static_cast<std::int64_t>(std::min(position, files) - 1) * 100 + std::clamp(percent, 0, 100);
  return static_cast<std::int32_t>(done / files);
}

void FrameRate::Start(Clock::time_point now) noexcept {
  intervalStart_ = now;
  intervalFrames_ = 0;
  perSecond_ = 0;
}

std::int32_t FrameRate::Update(std::uint64_t frames, Clock::time_point now) noexcept {
  // Whole seconds, truncated: 300 frames in 2.5 seconds give 300 / 2 = 150.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - intervalStart_).count();
  // The interval start stays, so short steps add up until a second is full; this also keeps the
  // divisor below at 1 or more.
  if (seconds < 1) return perSecond_;
  // A count lower than the remembered one gives 0 instead of wrapping around.
  const std::uint64_t counted = frames >= intervalFrames_ ? frames - intervalFrames_ : 0;
  const std::uint64_t perSecond = counted / static_cast<std::uint64_t>(seconds);
  perSecond_ = static_cast<std::int32_t>(std::min<std::uint64_t>(perSecond, std::numeric_limits<std::int32_t>::max()));
  // Both values move together, so the next figure covers just the frames and time after this step.
  intervalStart_ = now;
  intervalFrames_ = frames;
  return perSecond_;
}

}  // namespace vvd::desktop

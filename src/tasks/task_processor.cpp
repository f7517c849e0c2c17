#include "tasks/task_processor.h"

#include <algorithm>
#include <limits>

#include "base/log.h"
#include "platform/stop_probe.h"

namespace vvd {

namespace {

// Whole percent of Done in Total (Total > 0), at most 100, without overflow for any sizes.
std::int32_t WholePercent(std::uint64_t Done, std::uint64_t Total) noexcept {
  if (Done >= Total) return 100;
  if (Done <= std::numeric_limits<std::uint64_t>::max() / 100) return static_cast<std::int32_t>(Done * 100 / Total);
  // Beyond 10^17 a hundredth of Total is exact enough.
  return static_cast<std::int32_t>(std::min<std::uint64_t>(Done / (Total / 100), 99));
}

}  // namespace

tTaskProcessor::tTaskProcessor() = default;

tTaskProcessor::tTaskProcessor(tTracefileEntry* InputFile, std::int64_t InputFileSize, const tOutputlocation& Output)
    : prot_Inputfile(InputFile), prot_OutputLocation(Output), inputFileSize_(InputFileSize) {}

tTaskProcessor::~tTaskProcessor() = default;

void tTaskProcessor::ResetProgress() noexcept {
  percentage_.store(0, std::memory_order_relaxed);
  fps_.store(0, std::memory_order_relaxed);
  intervalStarted_ = false;
  intervalFrames_ = 0;
}

void tTaskProcessor::UpdateProgressByOffset(std::int64_t Offset) {
  if (inputFileSize_ <= 0 || Offset < 0 || !EventOnAdvancePercentProcessed) return;
  const std::int32_t percent = WholePercent(static_cast<std::uint64_t>(Offset), static_cast<std::uint64_t>(inputFileSize_));
  if (percent <= percentage_.load(std::memory_order_relaxed)) return;
  percentage_.store(percent, std::memory_order_relaxed);
  EventOnAdvancePercentProcessed(*this, prot_Inputfile, percent);
}

void tTaskProcessor::UpdateProgressByFrameCount(std::uint64_t FramesDone, std::uint64_t FramesExpected) {
  if (FramesExpected == 0 || !EventOnAdvancePercentProcessed) return;
  const std::int32_t percent = WholePercent(FramesDone, FramesExpected);
  if (percent <= percentage_.load(std::memory_order_relaxed)) return;
  percentage_.store(percent, std::memory_order_relaxed);
  const tClock::time_point now = Now();
  if (!intervalStarted_) {
    intervalStarted_ = true;
    intervalStart_ = now;
    intervalFrames_ = FramesDone;
  } else if (const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - intervalStart_).count();
             seconds >= 1) {
    // Only whole seconds give a figure; a shorter step leaves the interval running.
    const std::uint64_t frames = FramesDone >= intervalFrames_ ? FramesDone - intervalFrames_ : 0;
    const std::uint64_t perSecond = frames / static_cast<std::uint64_t>(seconds);
    fps_.store(static_cast<std::int32_t>(std::min<std::uint64_t>(perSecond, std::numeric_limits<std::int32_t>::max())),
               std::memory_order_relaxed);
    intervalStart_ = now;
    intervalFrames_ = FramesDone;
  }
  EventOnAdvancePercentProcessed(*this, prot_Inputfile, percent);
}

bool tTaskProcessor::Poll(std::uint32_t Steps) {
  platform::CountWork(platform::tProbeWork::Frames, Steps);
  framesPolled_.store(framesPolled_.load(std::memory_order_relaxed) + Steps, std::memory_order_relaxed);
  pollSteps_ += Steps;
  if (pollSteps_ >= kPollInterval) {
    pollSteps_ = 0;
    if (EventOnPoll) EventOnPoll(*this);
  }
  return AbortRequested();
}

bool tTaskProcessor::PollStep() {
  pollSteps_ = 0;
  if (EventOnPoll) EventOnPoll(*this);
  return AbortRequested();
}

bool tTaskProcessor::ReportFrameError(std::uint64_t FrameIndex, tATErrorLocation ErrorLocation) {
  bool abortTask = false;
  if (EventOnErrorProcessingFrame) EventOnErrorProcessingFrame(prot_Inputfile, FrameIndex, ErrorLocation, abortTask);
  return abortTask;
}

bool tTaskProcessor::ReportFrameError(std::uint64_t FrameIndex, tATErrorLocation ErrorLocation, std::string Text,
                                      const tTracefileEntry* File) {
  lastError_ = std::move(Text);
  bool abortTask = false;
  if (EventOnErrorProcessingFrame)
    EventOnErrorProcessingFrame(File != nullptr ? File : prot_Inputfile, FrameIndex, ErrorLocation, abortTask);
  return abortTask;
}

bool tTaskProcessor::NothingReadForDamage(std::uint64_t FramesRead) {
  if (FramesRead > 0 || !inputDamage_.LostFrames()) return false;
  lastError_ = NothingReadText(inputDamage_);
  log::Error(lastError_);
  return true;
}

bool tTaskProcessor::ReportOutputError(std::uint64_t FrameIndex, tATErrorLocation ErrorLocation, std::string Text) {
  lastError_ = std::move(Text);
  bool abortTask = false;
  if (EventOnErrorProcessingFrame) EventOnErrorProcessingFrame(nullptr, FrameIndex, ErrorLocation, abortTask);
  return abortTask;
}

}  // namespace vvd

#pragma once
// tTaskProcessor: the base of the objects that carry out one task (anonymise, extract, edit,
// separate) on capture files. It holds the input file and the output location, counts errors,
// reports progress, and carries the events through which the desktop program follows a run.
//
// A processor lives for one run: its creator attaches handlers, calls Execute (in a worker
// thread of the desktop program) and frees it. The handlers run in the thread that runs the
// task. From any other thread a caller may read PercentageProcessed and FramesPerSecond and
// ask the task to stop with RequestAbort; subclasses look at AbortRequested between frames
// (and at the AbortTask answer of onErrorProcessingFrame) and end with ecAbort.
//
// Notes: what a run left undone on purpose and why (Notes) is kept for the caller to say with
// the file; it does not change the result.
//
// Damaged input: what a reader found damaged in an input file (a record cut or corrupt, a
// section of an unknown version skipped) is kept in DamageMessages; a run whose input lost
// frames to damage ends with ecWarning instead of ecSuccess (tInputDamage).
//
// Progress is whole percent, reported only when it grows. Frames per second are measured
// over intervals of at least one whole second: a progress step sooner than that keeps the
// last figure and the interval goes on.
//
// Whatever the progress, a run raises onPoll every kPollInterval frames (and at each output it
// completes, while it reads or after its last frame, at each block of bytes it copies): a caller that lets its
// window handle events there is reached by an abort also while the percent stands still, e.g.
// over a file whose frame count is not known yet.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/base_enums.h"
#include "base/output_location.h"
#include "tasks/input_damage.h"

namespace vvd {

// An entry of the capture-file list: the input file of a task (never owned by the task).
class tTracefileEntry;
class tTraceLoader;

// Result of Execute.
enum class tTaskErrorCode : std::uint8_t { ecSuccess, ecWarning, ecFailure, ecAbort };
using enum tTaskErrorCode;
template <>
inline constexpr std::size_t kEnumCount<tTaskErrorCode> = 4;

class tTaskProcessor {
public:
  using tClock = std::chrono::steady_clock;

  // Work on a file begins.
  using tOnStartProcessingFile = std::function<void(tTracefileEntry* FileEntry)>;
  // A file is left out.
  using tOnSkippingFile = std::function<void(tTracefileEntry* FileEntry)>;
  // Work on a file ended with that many errors.
  using tOnFinishProcessingFile = std::function<void(tTracefileEntry* FileEntry, std::int64_t ErrorCount)>;
  // Percent done grew.
  using tOnAdvancePercentProcessed =
      std::function<void(tTaskProcessor& Sender, tTracefileEntry* FileEntry, std::int32_t PercentageParsed)>;
  // The run goes on (see onPoll above).
  using tOnPoll = std::function<void(tTaskProcessor& Sender)>;
  // Reading, processing or writing a frame failed; set AbortTask to end the task.
  using tOnErrorProcessingTask = std::function<void(const tTracefileEntry* FileEntry, std::uint64_t FrameIndex,
                                                    tATErrorLocation ErrorLocation, bool& AbortTask)>;

  static constexpr std::int32_t kDefaultProgressSampleRate = 1'000;
  // Frames between two onPoll events.
  static constexpr std::uint32_t kPollInterval = 1'024;

  // No input file (the extraction task, which reads a whole file list).
  tTaskProcessor();
  // One input file of InputFileSize bytes (its size as listed; progress by offset is measured
  // against it) and a copy of the output location.
  tTaskProcessor(tTracefileEntry* InputFile, std::int64_t InputFileSize, const tOutputlocation& Output);
  virtual ~tTaskProcessor();
  tTaskProcessor(const tTaskProcessor&) = delete;
  tTaskProcessor& operator=(const tTaskProcessor&) = delete;

  // Runs the task.
  virtual tTaskErrorCode Execute() = 0;

  // --- from any thread ---
  void RequestAbort() noexcept { abortRequested_.store(true, std::memory_order_relaxed); }
  bool AbortRequested() const noexcept { return abortRequested_.load(std::memory_order_relaxed); }
  std::int32_t PercentageProcessed() const noexcept { return percentage_.load(std::memory_order_relaxed); }
  std::int32_t FramesPerSecond() const noexcept { return fps_.load(std::memory_order_relaxed); }
  // The frames the processor's runs have taken (counted by Poll, once a frame): a caller that
  // shows a run's rate measures it with this, whatever the run bases its percent on.
  std::uint64_t FramesPolled() const noexcept { return framesPolled_.load(std::memory_order_relaxed); }

  tTracefileEntry* InputFile() const noexcept { return prot_Inputfile; }
  std::int64_t InputFileSize() const noexcept { return inputFileSize_; }
  const tOutputlocation& OutputLocation() const noexcept { return prot_OutputLocation; }
  std::int64_t ErrorCount() const noexcept { return prot_ParseErrorCount; }
  // The text of the last error the run reported (a frame, a read or an output), naming what
  // it concerns; "" when none. During onErrorProcessingFrame: that error's.
  const std::string& LastErrorText() const noexcept { return lastError_; }
  std::int32_t ProgressSampleRate() const noexcept { return prot_ProgressSampleRate; }
  // The damage the readers met in the input files of the last run, one text per record (see
  // tInputDamage); empty when every file was whole.
  const std::vector<std::string>& DamageMessages() const noexcept { return inputDamage_.Messages(); }
  // What the last run left undone on purpose, one text per cause ("1 frame kept its VLAN tags:
  // inside a tunnel", "link type 0 not decoded: 614 frames written without payload"): said with
  // the file, in the log and on its task's line, without making the run a failure. Empty when
  // nothing was left.
  const std::vector<std::string>& Notes() const noexcept { return notes_; }
  // Whether that damage cost frames (the run ended with ecWarning for it).
  bool DamageCostFrames() const noexcept { return inputDamage_.LostFrames(); }

  void setOnStartProcessingFile(tOnStartProcessingFile Handler) { EventOnStartProcessingOfFile = std::move(Handler); }
  void setOnSkippingFile(tOnSkippingFile Handler) { EventOnSkippingFile = std::move(Handler); }
  void setOnFinishProcessingFile(tOnFinishProcessingFile Handler) { EventOnFinishProcessingFile = std::move(Handler); }
  void setOnAdvancePercentageProcessed(tOnAdvancePercentProcessed Handler) {
    EventOnAdvancePercentProcessed = std::move(Handler);
  }
  void setOnErrorProcessingFrame(tOnErrorProcessingTask Handler) { EventOnErrorProcessingFrame = std::move(Handler); }
  void setOnPoll(tOnPoll Handler) { EventOnPoll = std::move(Handler); }

protected:
  // Percentage 0, no measuring interval, frames per second 0.
  void ResetProgress() noexcept;
  // Progress by position in the input file: whole percent of Offset in InputFileSize (at most
  // 100), reported when it grew. Nothing without a positive size, a handler or for a
  // negative offset.
  void UpdateProgressByOffset(std::int64_t Offset);
  // Progress by frames: whole percent of FramesDone in FramesExpected (at most 100), reported
  // when it grew; before the report FramesPerSecond is measured (see above). Nothing when
  // FramesExpected is 0 or no handler is assigned.
  void UpdateProgressByFrameCount(std::uint64_t FramesDone, std::uint64_t FramesExpected);

  // Counts Steps frames of work and raises onPoll each time kPollInterval of them have
  // gathered; then answers AbortRequested. Loops call it where they would ask AbortRequested,
  // once a frame.
  bool Poll(std::uint32_t Steps = 1);
  // The same for a step of work that is no frame and may take as long as a poll interval of
  // frames (an output completed, while reading or after the last frame; a block of bytes
  // copied): raises onPoll
  // at once, then answers AbortRequested.
  bool PollStep();

  // Raises onErrorProcessingFrame and returns its AbortTask answer (false without a handler).
  bool ReportFrameError(std::uint64_t FrameIndex, tATErrorLocation ErrorLocation);
  // The same for an error described by Text (kept as LastErrorText first) of the input file
  // File (the current input file when null).
  bool ReportFrameError(std::uint64_t FrameIndex, tATErrorLocation ErrorLocation, std::string Text,
                        const tTracefileEntry* File = nullptr);
  // The same for an error of an output that no input frame met (completing the outputs after
  // the last frame): no input file is named, the current one had no part in it.
  bool ReportOutputError(std::uint64_t FrameIndex, tATErrorLocation ErrorLocation, std::string Text);
  // Forgets the last error (a run starts).
  void ClearLastError() noexcept { lastError_.clear(); }

  // Keeps the damage Loader met for DamageMessages. Call before the loader is opened again.
  void RecordInputDamage(const tTraceLoader& Loader) { inputDamage_.Add(Loader); }
  // The run's record of damage: cleared when a run starts; damage no reader describes is
  // added to it directly.
  tInputDamage& InputDamage() noexcept { return inputDamage_; }
  // The notes of the run (see Notes): cleared when a run starts, set when it did its work.
  void setNotes(std::vector<std::string> Texts) { notes_ = std::move(Texts); }
  // The result of a run that did its work: ecWarning when damage cost frames, else ecSuccess.
  tTaskErrorCode SuccessOrDamaged() const noexcept { return inputDamage_.LostFrames() ? ecWarning : ecSuccess; }
  // An input that gave no frame for its damage (cut inside its header or its first record)
  // leaves no output: true when FramesRead is 0 and the damage recorded cost frames, the
  // failure kept as LastErrorText (NothingReadText). The caller puts nothing in place and
  // fails the file. A file without frames and without damage makes an output as any other.
  bool NothingReadForDamage(std::uint64_t FramesRead);

  // The clock of progress and timing; tests put a clock of their own in its place.
  virtual tClock::time_point Now() const { return tClock::now(); }
  // Timing for subclasses: StartStopWatch, then Elapsed since.
  void StartStopWatch() { prot_StopWatch = Now(); }
  tClock::duration Elapsed() const { return Now() - prot_StopWatch; }

  tOnStartProcessingFile EventOnStartProcessingOfFile;
  tOnSkippingFile EventOnSkippingFile;
  tOnFinishProcessingFile EventOnFinishProcessingFile;
  tOnAdvancePercentProcessed EventOnAdvancePercentProcessed;
  tOnErrorProcessingTask EventOnErrorProcessingFrame;
  tOnPoll EventOnPoll;

  tTracefileEntry* prot_Inputfile = nullptr;
  tOutputlocation prot_OutputLocation;
  std::int64_t prot_ParseErrorCount = 0;
  std::int32_t prot_ProgressSampleRate = kDefaultProgressSampleRate;
  tClock::time_point prot_StopWatch{};

private:
  std::int64_t inputFileSize_ = 0;
  std::atomic<std::int32_t> percentage_{0};
  std::atomic<std::int32_t> fps_{0};
  bool intervalStarted_ = false;
  tClock::time_point intervalStart_{};
  std::uint64_t intervalFrames_ = 0;
  std::uint32_t pollSteps_ = 0;  // frames since the last onPoll
  std::atomic<std::uint64_t> framesPolled_{0};
  std::atomic<bool> abortRequested_{false};
  tInputDamage inputDamage_;
  std::string lastError_;
  std::vector<std::string> notes_;
};

}  // namespace vvd

#pragma once
// tTaskProcessorMerge: writes the frames of all files of a file list into one PCAPng file, every
// frame's interface remapped onto one output interface list by an interface mapper, optionally
// only the frames a filter set selects.
//
// Modes: mmConcatenate writes the files one after the other in list order; mmMergeByTimestamp
// writes all frames in time order (a k-way merge over the files, one reader per file, so
// memory grows with the number of files, not their frames; frames of equal time keep the list
// order of their files and their order within a file).
//
// The section header may carry a comment naming the files merged (mscListFiles) or their number
// (mscFileCount); with AddSourceFilePacketComment the first frame written from each file
// carries the file's full name as a comment (frames a filter dropped do not use it up).
//
// Output: written under a temporary name next to MergeTargetFilename and put in its place when
// complete (the user chose that name: an existing file there is replaced). A failed or aborted
// run leaves nothing under the target's name. With AdjustFileTimestamp the output gets the date
// of the first input file, of the first or last frame written, or ManualTimestamp.
//
// An interface the mapping did not see (declared after a file's first packets, in a later
// section, or in a file whose interfaces were not read) is mapped when its first frame comes,
// by the mapper's mode; a new output interface gets its block written before that frame. A
// frame whose interface its file never declared, or one the relevant interfaces exclude, is
// dropped and counted; a file of no readable format is skipped with a message. Both end the run with ecWarning.
// So does damage that cost frames (a cut or corrupt record, a section of an unknown version):
// the frames the reader gave are merged, the damage is kept in DamageMessages.
// Errors of readers, writer and chain are raised (the writer removes the temporary file); a
// reader's error names its file, and FailedFile tells which file it was. The inputs the run had
// not opened when a reader's error ended it are opened then all the same (and closed): each
// one the readers refuse too keeps its own reason, not the first one's.
//
// Each file's own share of this (why it was skipped or ended the run, its damage, its dropped
// frames, the frames it gave) is in FileReports, so that each file is judged by what happened to
// it alone.
//
// Execute runs in the caller's thread; RequestAbort may be called from any thread and ends the
// run within the next 1,024 frames (tTaskProcessor::kPollInterval, as every task) with ecAbort
// (nothing is written). Every 1,024 frames, just before it asks, the run raises onPoll whatever
// its progress: a caller that lets its window handle events there is reached by an abort asked
// for in them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/base_enums.h"
#include "base/date_time.h"
#include "base/frame_time_stamp.h"
#include "filters/filter_set.h"
#include "frameprocessors/interface_mapper.h"
#include "frameprocessors/interface_routes.h"
#include "tasks/input_damage.h"
#include "tasks/task_processor.h"

namespace vvd {

class tPCAPngWriter;
class tMergeWriterStage;

enum class tMergeMode : std::uint8_t { mmConcatenate, mmMergeByTimestamp };
using enum tMergeMode;

// What the output's section-header comment says.
enum class tMergeSHBComment : std::uint8_t { mscListFiles, mscFileCount, mscNone };
using enum tMergeSHBComment;

struct tMergeParameters {
  tMergeMode MergeMode = mmConcatenate;
  std::string MergeTargetFilename;
  // Borrowed; its file list is the list of files to merge and its mapping must be in place.
  tInterfaceMapper* InterfaceMapper = nullptr;
  bool FilterFrames = false;
  const tFilterSet* FilterSet = nullptr;  // borrowed
  tMergeSHBComment AddSHBComment = mscListFiles;
  bool AddSourceFilePacketComment = false;
  bool AdjustFileTimestamp = false;
  tFileTimestampMode AdjustTimestampMode = tsmNone;
  DateTime ManualTimestamp{};
};

// The section-header comment of a merge of these files (names without folder), "" for mscNone.
std::string MergeSectionComment(tMergeSHBComment Kind, const std::vector<std::string>& FileNames);

// What the last run met in one input file.
struct tMergeFileReport {
  std::string Error;         // why the file was skipped or ended the run; "" when it was read
  tInputDamage Damage;       // what its reader found damaged
  std::int64_t FramesDropped = 0;  // frames whose interface is unknown or has no target
  std::int64_t FramesRead = 0;     // frames its reader gave the merge (FramesDropped not counted)
};

class tTaskProcessorMerge {
public:
  // Whole percent of the input bytes read, reported when it grew.
  using tOnAdvancePercentage = std::function<void(std::int32_t Percentage)>;

  explicit tTaskProcessorMerge(const tMergeParameters& Parameters);
  tTaskProcessorMerge(const tTaskProcessorMerge&) = delete;
  tTaskProcessorMerge& operator=(const tTaskProcessorMerge&) = delete;

  // Runs the merge once. A missing mapper or target name, or a mapping without any target of
  // files that declare interfaces, raises InvalidArgumentError and writes nothing.
  tTaskErrorCode Execute();

  void RequestAbort() noexcept { abortRequested_.store(true, std::memory_order_relaxed); }
  void setOnAdvancePercentage(tOnAdvancePercentage Handler) { onPercentage_ = std::move(Handler); }
  void setOnPoll(std::function<void()> Handler) { onPoll_ = std::move(Handler); }

  const std::string& SectionComment() const noexcept { return priv_comment_; }
  std::int64_t FramesWritten() const noexcept { return framesWritten_; }
  // Frames whose interface is unknown or has no target.
  std::int64_t FramesDropped() const noexcept { return framesDropped_; }
  // Messages of files skipped.
  const std::vector<std::string>& ErrorMessages() const noexcept { return errorMessages_; }
  // What the readers found damaged in the files of the last run (see tInputDamage).
  const std::vector<std::string>& DamageMessages() const noexcept { return inputDamage_.Messages(); }
  // The last run's report of each input file, in list order (position 1 first); files the run
  // did not reach have empty reports.
  const std::vector<tMergeFileReport>& FileReports() const noexcept { return fileReports_; }
  // The list position of the file whose reader's error ended the last run; 0 when none did.
  std::int32_t FailedFile() const noexcept { return failedFile_; }
  const tFrameTimeStamp& LowestTimestamp() const noexcept { return priv_lowesttimestamp_; }
  const tFrameTimeStamp& HighestTimestamp() const noexcept { return priv_highesttimestamp_; }

private:
  bool AbortRequested() const noexcept { return abortRequested_.load(std::memory_order_relaxed); }
  // Raises onPoll, then answers AbortRequested.
  bool Poll();
  void ReportProgress(std::int64_t BytesRead);
  // Writes everything under a temporary name and puts it in place; false when aborted.
  bool WriteMergedFile(tCaptureInterfaceList& OutputInterfaces);
  // An interface of file FileIndex the mapping did not hold, met while merging: mapped by the
  // mapper's mode into the file's routes, given an output entry (its block written at once,
  // before its first frame) when its target has none yet.
  void MapLateInterface(std::int32_t FileIndex, const tCaptureInterface& Input, tCaptureInterfaceList& OutputInterfaces,
                        tPCAPngWriter& Writer, tMergeWriterStage& Output, tInterfaceRoutes& Routes);

  tMergeParameters priv_params_;
  std::string priv_comment_;
  DateTime priv_firstfiletimestamp_{};
  tFrameTimeStamp priv_lowesttimestamp_{};
  tFrameTimeStamp priv_highesttimestamp_{};
  std::int64_t framesWritten_ = 0;
  std::int64_t framesDropped_ = 0;
  std::vector<std::string> errorMessages_;
  tInputDamage inputDamage_;
  std::vector<tMergeFileReport> fileReports_;
  std::int32_t failedFile_ = 0;
  std::int64_t totalBytes_ = 0;
  std::int32_t percentage_ = 0;
  tOnAdvancePercentage onPercentage_;
  std::function<void()> onPoll_;
  std::atomic<bool> abortRequested_{false};
};

}  // namespace vvd

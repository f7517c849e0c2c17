#pragma once
// tTaskProcessorExtract: copies the frames a filter set selects from all capture files of a
// file list into one PCAPng file, or into one PCAPng file per endpoint or conversation.
//
// One run over the whole list: a file-set reader of its own reads the files in list order
// (only those between the frame-location markers, below), an interface mapper maps every
// input interface onto the output interface list, and each frame in scope goes through a
// processing chain:
//   xmSingleFile           "FilterSet" -> "Output" (a PCAPng writer of OutputSchema)
//   xmFilePerConversation  ["FilterSet"] -> ["MetaEnhancer"] -> "MultiOutput" (the schema of
//                          OutputSchema; the filter stage only with filters, the metadata
//                          stage only with metadata)
//
// Markers: the earliest first and latest last frame location of the filters (their
// HelpFirstSeen and HelpLastSeen, which the file set's storage gives them); frames outside
// are dropped and files outside are not read. Without filters, or when any filter has no
// recorded locations (made by hand, or read from a task file), every file is read.
//
// Scope: files without an entry in ActiveInterfaceList (when it is not empty) are skipped with
// onSkippingFile; frames of interfaces the mapper left unmapped are dropped. An interface a
// file declares after its first frames or in a later section is mapped by the mapping mode
// when the reader meets it (a new output interface is declared in the outputs before its first
// frame).
//
// Errors are reported as by the other tasks: logged, counted in ErrorCount, kept as
// LastErrorText and raised through onErrorProcessingFrame with the frame's index in its file
// and the frame's own input file (a batch may hold the end of one file and the start of the
// next; null for errors of the output before the first file). Each is also counted against
// that input file in its FileReport, and onFinishProcessingFile gives each file its own count:
//   ateFrameProcessing  a frame whose interface number names no interface its file declared
//                       ("Could not get interface for frame #<index>
//                       (tTaskProcessorExtract.Execute...ProcessChain)"), or one a stage
//                       could not handle;
//   ateLoader           a file that could not be read (on): missing, of no readable format,
//                       its header refused (an unsupported version) or a read that failed;
//                       the reader goes on with the next, and the file is finished as one
//                       whose reading failed (FileReport.ReadFailed);
//   ateWriter           an output that could not be created, written or put in place (each
//                       per-conversation output that cannot be created once, naming it and
//                       the system's reason; its later frames are dropped).
// "Go on" drops that frame (or the rest of that file); "Abort" ends the run with ecFailure.
// A single output that failed to write ends the run with ecFailure whatever the answer.
//
// Damage in an input file (a cut or corrupt record, a section of an unknown version): its
// frames before the damage are extracted, the damage is kept in DamageMessages and the file's
// FileReport and, when it cost frames, the run ends with ecWarning.
//
// Results: ecSuccess; ecWarning after damage that cost frames (above); ecAbort after
// RequestAbort (from any thread, checked before every frame); ecFailure after an error
// answered with abort, or when an output could not be completed. None of these errors leaves
// execute as an exception.
//
// Outputs are written under temporary names and put in place when complete; an existing file
// is never replaced (except the single output with ReplaceExistingTarget); a failed or stopped run leaves nothing incomplete under a real name (in
// the per-conversation mode the files already complete stay).
//
// Progress: by frames over the whole run (single output) or over the current file (one file
// per conversation, every ProgressSampleRate frames); MultiWriteStatistics is current in every
// progress event. onFinishProcessingFile comes once every frame of the file went through the
// chain (not when the reader has merely read them), so a frame error of its last frames
// answered with abort leaves the file unfinished; a stopped or failed run finishes no file
// whose frames it did not all handle.
//
// The storage's frame-position index is entered for the kinds the write mode needs that it does
// not hold yet; an index that is current is used as it is.
//
// The conversation storage (the file set's) and the file list are borrowed; a storage is
// needed for the per-conversation mode, where it tells where each record ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/base_enums.h"
#include "base/base_records.h"
#include "base/date_time.h"
#include "base/interface_lists.h"
#include "fileset/tracefile_list.h"
#include "fileset/tracefile_set_loader.h"
#include "filters/filter_set.h"
#include "filters/metadata_entry.h"
#include "frameprocessors/frame_processor_multi_writer.h"
#include "frameprocessors/interface_mapper.h"
#include "frameprocessors/process_chain.h"
#include "storage/conversation_storage.h"
#include "tasks/task_processor.h"

namespace vvd {

enum class tExtractionMode : std::uint8_t { xmNone, xmSingleFile, xmFilePerConversation };
using enum tExtractionMode;
template <>
inline constexpr std::size_t kEnumCount<tExtractionMode> = 3;

struct tExtractionParameters {
  tTracefileList* TraceFileList = nullptr;  // borrowed
  const tFilterSet* FilterList = nullptr;   // borrowed; none is an empty set
  tExtractionMode ExtractionMode = xmNone;
  tInterfaceTransferScope InterfaceTransferScope = itsKeepAll;  // carried, not read
  // xmSingleFile: the output file's full name; xmFilePerConversation: the file-name schema.
  std::string OutputSchema;
  tInterfaceMapMode InterfaceMappingMode = immMerge;
  tInterfaceFileIDList ActiveInterfaceList;  // empty: every file and interface
  std::int64_t TotalExpectedFrameCount = 0;  // carried, not read
  tMultiWriteMode WriteMode = mwmNone;       // which records the storage indexes for closing files
  bool MatchAllOnEmptyList = false;
  bool AdjustFileTimestamp = false;  // per-conversation mode only
  tFileTimestampMode AdjustTimestampMode = tsmNone;
  DateTime ManualTimestamp{};
  tMetaDataSet MetaDataSet;
  std::uint8_t TruncateAfterLayer = 0;
  // Most output files open at once in the per-conversation mode; 0: from the descriptor limit.
  std::int32_t MaxOpenFiles = 0;
  // xmSingleFile: an existing file of the output name is replaced when the run completes (the
  // user agreed to it); a run that fails leaves it as it was. A folder of that name is still
  // refused. The per-conversation mode ignores it.
  bool ReplaceExistingTarget = false;

  void initialize() { *this = tExtractionParameters{}; }
};

class tPCAPngWriter;

// What the last run met in one input file.
struct tExtractFileReport {
  std::int64_t ErrorCount = 0;  // errors of its frames and of its reading
  std::string LastError;        // the text of the last of them
  bool ReadFailed = false;      // it could not be read, or not to its end
  tInputDamage Damage;          // what its reader found damaged
  std::int64_t FramesRead = 0;  // frames its reader gave (none: its damage let none through)
};

class tTaskProcessorExtract : public tTaskProcessor {
public:
  // Before each file of the run; SkipFile comes in true for a file out of scope.
  using tOnNextFile = std::function<void(tTaskProcessorExtract& Sender, std::int32_t FileIndex,
                                         tTracefileEntry& FileEntry, bool& SkipFile)>;

  static constexpr std::int32_t kBatchSize = 100'000;
  static constexpr std::int32_t kMaxStoredFrames = 10'000;
  // Bytes of a batch in the per-conversation mode (besides the batch size in frames).
  static constexpr std::int64_t kMultiFileBatchBytes = 1024 * 1024;
  // FrameError's file position for an error of the outputs completed after the last frame.
  static constexpr std::int32_t kOutputsAtEnd = -1;

  // The parameters are copied; their file list must be given (InvalidArgumentError) and
  // outlive the task, like ConversationStore (may be null for the single-file mode).
  tTaskProcessorExtract(tConversationStorage* ConversationStore, const tExtractionParameters& Parameters);
  ~tTaskProcessorExtract() override;

  // Runs the extraction (see Results above). Raises only InvalidArgumentError for an empty
  // output name in the single-file mode.
  tTaskErrorCode execute();
  tTaskErrorCode Execute() override { return execute(); }

  tExtractionMode ExtractionMode() const noexcept { return priv_params_.ExtractionMode; }
  // The multi-file writer's statistics of the current or last run, current in every progress
  // and finish-file event; zeros without one.
  tMultiWriteStatistics MultiWriteStatistics() const noexcept { return multiWriteStatistics_; }
  // What the last run met in the input file Entry (an empty report for a file it did not read).
  const tExtractFileReport& FileReport(const tTracefileEntry& Entry) const noexcept;
  // The real names of the files the last run wrote.
  const std::vector<std::string>& OutputFiles() const noexcept { return outputFiles_; }
  // Frames the last run wrote into its outputs (into the single output only once it was put in
  // place).
  std::int64_t FramesWritten() const noexcept { return framesWritten_; }

  const tFileFrameLocation& FirstFrameLocation() const noexcept { return priv_firstframelocation_; }
  const tFileFrameLocation& LastFrameLocation() const noexcept { return priv_lastframelocation_; }
  std::int64_t TotalFramesToScan() const noexcept { return priv_totalframestoscan_; }
  std::int32_t FilesToProcess() const noexcept { return priv_filesToProcess_; }
  std::int32_t FilesProcessed() const noexcept { return priv_filesProcessed_; }
  std::int64_t CurrentFileFrameReadCount() const noexcept { return priv_currentfilereadframecount_; }
  std::int64_t CurrentFileFrameByteCount() const noexcept { return priv_currentfilereadframebytes_; }
  std::int64_t TotalFrameReadCount() const noexcept { return priv_totalreadframecount_; }
  std::int64_t TotalFrameByteCount() const noexcept { return priv_totalreadframebytes_; }
  std::int64_t CurrentFileFramesProcessed() const noexcept { return priv_currentfileframesprocessed_; }
  // Frames handed to the chain in the last run.
  std::int64_t FramesInScope() const noexcept { return framesInScope_; }

  void setOnNextFile(tOnNextFile Handler) { EventOnNextFile = std::move(Handler); }

  // Whether a frame location lies between the markers (both frame indexes 0: everything).
  static bool InsideMarkers(const tFileFrameLocation& Location, const tFileFrameLocation& First,
                            const tFileFrameLocation& Last) noexcept;

private:
  void DetermineFrameLocationMarkers();
  // The files the frames are read from: those between the markers' files (every file when
  // none is recorded) that hold an interface of the active list (every file when it is empty).
  std::int32_t SourceFileCount() const;
  tTaskErrorCode ExtractToSingleFile();
  tTaskErrorCode ExtractToMultipleFiles();
  // The reading loop: ecSuccess, ecAbort after RequestAbort, ecFailure when an error was
  // answered with abort. Interfaces met while reading are mapped by Mapper into
  // OutputInterfaces; Writer (the single output) declares a new output interface at once.
  // OutputStage is the chain's last stage, the one that writes.
  tTaskErrorCode RunReadingLoop(tProcessChain& Chain, const tFrameProcessor& OutputStage, bool MultiFile,
                                tInterfaceMapper& Mapper, tCaptureInterfaceList& OutputInterfaces,
                                tPCAPngWriter* Writer);
  // Hands a frame of the file at list position FileIndex to the chain; an error is reported
  // (writing when it arose in OutputStage). False when the run must end: the answer was
  // abort, or the single output failed for good.
  bool PushFrame(tProcessChain& Chain, std::unique_ptr<tRawFrame> Frame, std::uint64_t FrameIndex,
                 std::int32_t FileIndex, const tFrameProcessor& OutputStage);
  // An error of the input file at list position FileIndex (0: of the output alone, met with a
  // frame of the current input file; kOutputsAtEnd: of the outputs completed after the last
  // frame, naming no input file): logged naming that file, kept as LastErrorText, counted
  // (also in its FileReport), reported; true when the answer is abort.
  bool FrameError(std::uint64_t FrameIndex, tATErrorLocation Location, const std::string& Text,
                  std::int32_t FileIndex = 0);
  // A write error of the single output: the output's own (logged, kept as LastErrorText,
  // counted in its report), naming the input frame whose bytes the output refused, of whatever
  // file, where the writer knows it (else no frame, met with the current input file); true when
  // the answer is abort.
  bool OutputWriteError(const EWriterException& Failure, const std::string& Text);
  // The report of the file at list position FileIndex (0: the output's own).
  tExtractFileReport& ReportOf(std::int32_t FileIndex) noexcept;
  // The multi-file writer's statistics as they are now (nothing without one).
  void RefreshMultiWriteStatistics() noexcept;
  void OnNextFile(tTracefileSetLoader& Reader, std::int32_t FileIndex, tTracefileEntry& FileEntry, bool& SkipFile);
  void OnCloseFile(std::int32_t FileIndex, tTracefileEntry& FileEntry);
  // Raises onFinishProcessingFile for the files the reader closed whose index is below Before
  // (their frames all went through the chain).
  void ReportFinishedFiles(std::int32_t Before);

  tOnNextFile EventOnNextFile;
  tConversationStorage* priv_conversationstore_;
  tFileFrameLocation priv_firstframelocation_;
  tFileFrameLocation priv_lastframelocation_;
  std::int64_t priv_totalframestoscan_ = 0;
  tExtractionParameters priv_params_;
  tFrameProcessorMultiWriter* priv_multiwriteprocessor_ = nullptr;  // during a per-conversation run
  std::int32_t priv_filesToProcess_ = 0;
  std::int32_t priv_filesProcessed_ = 0;
  std::int64_t priv_currentfilereadframecount_ = 0;
  std::int64_t priv_currentfilereadframebytes_ = 0;
  std::int64_t priv_totalreadframecount_ = 0;
  std::int64_t priv_totalreadframebytes_ = 0;
  std::int64_t priv_currentfileframesprocessed_ = 0;
  std::int64_t framesInScope_ = 0;
  tMultiWriteStatistics multiWriteStatistics_;
  std::vector<std::string> outputFiles_;
  std::int64_t framesWritten_ = 0;
  // By list position; entry 0 collects errors that are no input file's.
  std::vector<tExtractFileReport> fileReports_;
  // Files the reader closed whose last frames are still in the batch being handled.
  std::vector<std::pair<std::int32_t, tTracefileEntry*>> readFiles_;  // list index, entry
};

}  // namespace vvd

#include "tasks/task_processor_extract.h"

#include <chrono>
#include <limits>
#include <utility>

#include "base/errors.h"
#include "base/log.h"
#include "frameprocessors/interface_routes.h"
#include "frameprocessors/frame_processor_filter.h"
#include "frameprocessors/frame_processor_meta_enhancer.h"
#include "loader/pcapng_writer.h"
#include "platform/file_info.h"
#include "platform/file_ops.h"
#include "platform/file_replace.h"
#include "tasks/refused_input_frame.h"

namespace vvd {

tTaskProcessorExtract::tTaskProcessorExtract(tConversationStorage* ConversationStore,
                                             const tExtractionParameters& Parameters)
    : tTaskProcessor(), priv_conversationstore_(ConversationStore), priv_params_(Parameters) {
  if (priv_params_.TraceFileList == nullptr)
    throw InvalidArgumentError("Error: no file list to extract from (tTaskProcessorExtract.create)");
  priv_params_.TraceFileList->updateFirstAndLastFrameLocators();
  priv_firstframelocation_ = priv_params_.TraceFileList->FirstFrameLocation();
  priv_lastframelocation_ = priv_params_.TraceFileList->LastFrameLocation();
  log::WriteLazy(log::Level::Debug, [this] {
    return "ActiveInterface count: " + std::to_string(priv_params_.ActiveInterfaceList.size());
  });
}

tTaskProcessorExtract::~tTaskProcessorExtract() = default;

bool tTaskProcessorExtract::InsideMarkers(const tFileFrameLocation& Location, const tFileFrameLocation& First,
                                          const tFileFrameLocation& Last) noexcept {
  if (First.FileFrameIndex == 0 && Last.FileFrameIndex == 0) return true;
  return !(Location < First) && !(Location > Last);
}

void tTaskProcessorExtract::DetermineFrameLocationMarkers() {
  const log::MethodScope scope("tTaskProcessorExtract.DetermineFrameLocationMarkers");
  const tFilterSet* filters = priv_params_.FilterList;
  if (filters != nullptr && filters->count() > 0) {
    // A copy to walk: the walk keeps its position in the set.
    tFilterSet walk;
    walk.AddFilterSet(*filters);
    bool first = true;
    bool everyFilterHasPositions = true;
    tFileFrameLocation earliest;
    tFileFrameLocation latest;
    for (tFrameFilter filter = walk.getFirst(); !filter.isUnspecified(); filter = walk.getNext()) {
      if (filter.HelpFirstSeen.isZero() && filter.HelpLastSeen.isZero()) {
        everyFilterHasPositions = false;
        break;
      }
      if (first || filter.HelpFirstSeen < earliest) earliest = filter.HelpFirstSeen;
      if (first || filter.HelpLastSeen > latest) latest = filter.HelpLastSeen;
      first = false;
    }
    // A filter without recorded positions may match anywhere: the whole list is read.
    if (everyFilterHasPositions && !first) {
      priv_firstframelocation_ = earliest;
      priv_lastframelocation_ = latest;
    }
  }
  const tFileFrameLocation& from = priv_firstframelocation_;
  const tFileFrameLocation& to = priv_lastframelocation_;
  if (from.isZero() && to.isZero()) {
    priv_totalframestoscan_ = 0;
  } else if (from == to) {
    priv_totalframestoscan_ = from.FileFrameIndex;
  } else {
    std::int64_t total = 0;
    const tTracefileList& list = *priv_params_.TraceFileList;
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    const auto add = [&total](std::uint64_t frames) {
      total = frames > static_cast<std::uint64_t>(kMost - total) ? kMost : total + static_cast<std::int64_t>(frames);
    };
    for (std::int32_t index = std::max(from.FileIndex, 1); index < to.FileIndex && index <= list.Count(); ++index)
      if (FileIndexExistsInList(priv_params_.ActiveInterfaceList, index)) add(list.getFile(index).FrameCount());
    // A last file whose frames were never counted (not scanned, unreadable) adds nothing known.
    if (to.FileFrameIndex > 0 && to.FileFrameIndex < kMost) add(static_cast<std::uint64_t>(to.FileFrameIndex));
    priv_totalframestoscan_ = total;
  }
}

std::int32_t tTaskProcessorExtract::SourceFileCount() const {
  const tTracefileList& list = *priv_params_.TraceFileList;
  // As the set reader is reset for the run.
  const std::int32_t from = std::max(priv_firstframelocation_.FileIndex, 1);
  std::int32_t to = list.Count();
  if (priv_lastframelocation_.FileIndex != 0 && priv_lastframelocation_.FileIndex < to)
    to = priv_lastframelocation_.FileIndex;
  std::int32_t count = 0;
  for (std::int32_t index = from; index <= to; ++index)
    if (FileIndexExistsInList(priv_params_.ActiveInterfaceList, index)) ++count;
  return count;
}

tTaskErrorCode tTaskProcessorExtract::execute() {
  const log::MethodScope scope("tTaskProcessorExtract.execute");
  outputFiles_.clear();
  framesWritten_ = 0;
  InputDamage().clear();
  multiWriteStatistics_.initialize();
  framesInScope_ = 0;
  prot_ParseErrorCount = 0;
  ClearLastError();
  fileReports_.assign(static_cast<std::size_t>(priv_params_.TraceFileList->Count()) + 1, tExtractFileReport{});
  DetermineFrameLocationMarkers();
  // The storage is the file set's, which windows show while this runs: its index of first and
  // last frames is entered only for kinds it does not hold yet (every change of the set's
  // records drops it), never rebuilt.
  if (priv_conversationstore_ != nullptr)
    priv_conversationstore_->UpdateFirstAndLastDictionaries(priv_params_.WriteMode, false);
  switch (priv_params_.ExtractionMode) {
    case xmSingleFile: return ExtractToSingleFile();
    case xmFilePerConversation: return ExtractToMultipleFiles();
    case xmNone: break;
  }
  return ecSuccess;
}

tTaskErrorCode tTaskProcessorExtract::ExtractToSingleFile() {
  const log::MethodScope scope("tTaskProcessorExtract.ExtractToSingleFile");
  const std::string& target = priv_params_.OutputSchema;
  if (target.empty())
    throw InvalidArgumentError("Error: no output file name (tTaskProcessorExtract.ExtractToSingleFile)");
  // The user's files are never replaced unless the caller asked for it; a folder never is.
  if (platform::DirectoryExists(target) || (!priv_params_.ReplaceExistingTarget && platform::FileExists(target))) {
    FrameError(0, ateWriter, "Error: output file exists already: \"" + target + "\" (tTaskProcessorExtract.ExtractToSingleFile)");
    return ecFailure;
  }

  tInterfaceMapper mapper(*priv_params_.TraceFileList, priv_params_.InterfaceMappingMode);
  mapper.RelevantInterfaceList() = priv_params_.ActiveInterfaceList;
  mapper.doAutoMapping();
  tCaptureInterfaceList outputInterfaces;
  mapper.getTargetInterfaceList(outputInterfaces);

  // Written under a temporary name that the writer holds: whatever ends the run early, the
  // writer takes the file with it.
  tPCAPngWriter writer(target, true);
  writer.setWriteThroughTemporary(true);
  if (!writer.Open()) {
    FrameError(0, ateWriter,
               "Error: cannot open output file \"" + target + "\": " + platform::ErrorText(writer.IOStatus()) +
                   " (tTaskProcessorExtract.ExtractToSingleFile)");
    return ecFailure;
  }
  tTaskErrorCode result = ecSuccess;
  try {
    writer.HeaderCommentList().push_back("File extracted from " + std::to_string(SourceFileCount()) +
                                         " source files by Corvane");
    writer.WriteGenericHeader(outputInterfaces);
    {
      tProcessChain chain;
      const tFrameProcessor& output =
          chain.AddProcessor(std::make_unique<tFrameProcessor>("Output", &writer, kMaxStoredFrames));
      if (priv_params_.FilterList != nullptr)
        chain.AddProcessor(std::make_unique<tFrameProcessorFilter>("FilterSet", *priv_params_.FilterList,
                                                                   priv_params_.MatchAllOnEmptyList));
      else
        chain.AddProcessor(std::make_unique<tFrameProcessorFilter>("FilterSet", priv_params_.MatchAllOnEmptyList));
      result = RunReadingLoop(chain, output, false, mapper, outputInterfaces, &writer);
      // ecWarning: the input was damaged, what the readers gave is written; when they gave no
      // frame for their damage, nothing is put in place.
      if (result == ecWarning && NothingReadForDamage(static_cast<std::uint64_t>(priv_totalreadframecount_)))
        return ecFailure;
      if (result != ecSuccess && result != ecWarning) return result;
      // Without any interface (none mapped, none met while reading) no frame can have reached
      // the chain: the file is its header alone.
      if (outputInterfaces.Count() > 0) {
        try {
          chain.Finish();
        } catch (const EWriterException& failure) {
          // Frames the output cannot hold were dropped; the others are written.
          if (OutputWriteError(failure, failure.what()) || writer.Failed()) return ecFailure;
        }
      }
    }
    if (outputInterfaces.Count() > 0) writer.Flush();
    writer.Close();
  } catch (const EWriterException& failure) {
    // The output cannot be completed: nothing is put in place.
    const std::string text = failure.what();
    OutputWriteError(failure, text.find("\"" + target + "\"") == std::string::npos ? text + ". File: \"" + target + "\""
                                                                                    : text);
    return ecFailure;
  }
  if (const int error = writer.PutInPlace(priv_params_.ReplaceExistingTarget); error != 0) {
    FrameError(0, ateWriter,
               "Error: output file not put in place \"" + target + "\": " + platform::ErrorText(error) +
                   " (tTaskProcessorExtract.ExtractToSingleFile)");
    return ecFailure;
  }
  outputFiles_.push_back(target);
  framesWritten_ = writer.FramesWritten();
  return result;
}

tTaskErrorCode tTaskProcessorExtract::ExtractToMultipleFiles() {
  const log::MethodScope scope("tTaskProcessorExtract.ExtractToMultipleFiles");
  tMultiWriteParams params;
  params.initialize();
  tProcessChain chain;
  chain.setDoNotAddStub(true);

  tInterfaceMapper mapper(*priv_params_.TraceFileList, priv_params_.InterfaceMappingMode);
  mapper.RelevantInterfaceList() = priv_params_.ActiveInterfaceList;
  mapper.doAutoMapping();
  tCaptureInterfaceList outputInterfaces;
  mapper.getTargetInterfaceList(outputInterfaces);

  params.InterfaceList = &outputInterfaces;
  params.FileSchema = priv_params_.OutputSchema;
  params.ConversationStore = priv_conversationstore_;
  params.MaxFrameCountBeforeWrite = kMaxStoredFrames;
  params.TruncateAfterLayer = priv_params_.TruncateAfterLayer;
  params.MaxOpenFiles = priv_params_.MaxOpenFiles;
  if (priv_params_.AdjustFileTimestamp) {
    params.AbsoluteTimestamp = priv_params_.ManualTimestamp;
    params.FileTimestampMode = priv_params_.AdjustTimestampMode;
  } else {
    params.AbsoluteTimestamp = DateTime{};
    params.FileTimestampMode = tsmNone;
  }
  auto multiWriter = std::make_unique<tFrameProcessorMultiWriter>("MultiOutput", params);
  // Each file completed is a step polled: thousands may be completed after the last frame, and
  // many small ones within a poll interval of frames while reading.
  multiWriter->setStopCheck([this] { return PollStep(); });
  priv_multiwriteprocessor_ = multiWriter.get();
  chain.AddProcessor(std::move(multiWriter));
  if (!priv_params_.MetaDataSet.empty())
    chain.AddProcessor(std::make_unique<tFrameProcessorMetaEnhancer>("MetaEnhancer", priv_params_.MetaDataSet, nullptr,
                                                                     kMaxStoredFrames));
  if (priv_params_.FilterList != nullptr && priv_params_.FilterList->count() > 0)
    chain.AddProcessor(std::make_unique<tFrameProcessorFilter>("FilterSet", *priv_params_.FilterList,
                                                               priv_params_.MatchAllOnEmptyList));

  // The stage is freed with the chain; what it tells is kept before.
  struct tForget {
    tTaskProcessorExtract& task;
    ~tForget() {
      task.multiWriteStatistics_ = task.priv_multiwriteprocessor_->Statistics();
      task.priv_multiwriteprocessor_ = nullptr;
    }
  } forget{*this};
  tTaskErrorCode result = RunReadingLoop(chain, *priv_multiwriteprocessor_, true, mapper, outputInterfaces, nullptr);
  // A stopped or failed run is not finished: the files in progress are discarded (below), those
  // completed before stay. A damaged input (ecWarning) is no failure: what the readers gave is
  // written. A stop while the files are completed after the last frame leaves the rest to be
  // discarded in the same way.
  if (result == ecSuccess || result == ecWarning) {
    try {
      chain.Finish();
    } catch (const std::exception& failure) {
      // The stage tried every file; what could not be completed is named in the message, and
      // no input file: the files were completed after the last one was read.
      FrameError(0, ateWriter, failure.what(), kOutputsAtEnd);
      result = ecFailure;
    }
    if (result != ecFailure && AbortRequested()) result = ecAbort;
  }
  // Now, not with the chain: OutputFiles names only what stands.
  if (result == ecAbort || result == ecFailure) priv_multiwriteprocessor_->Discard();
  outputFiles_ = priv_multiwriteprocessor_->CreatedFiles();
  framesWritten_ = priv_multiwriteprocessor_->Statistics().FramesWritten;
  return result;
}

bool tTaskProcessorExtract::PushFrame(tProcessChain& Chain, std::unique_ptr<tRawFrame> Frame, std::uint64_t FrameIndex,
                                      std::int32_t FileIndex, const tFrameProcessor& OutputStage) {
  const std::int64_t reachedOutput = OutputStage.FramesProcessed();
  try {
    Chain.ProcessFrame(std::move(Frame));
  } catch (const EWriterException& failure) {
    // The single output takes nothing more once a write failed: there is nothing to go on with.
    if (const tPCAPngWriter* writer = OutputStage.TraceWriter())
      return !OutputWriteError(failure, failure.what()) && !writer->Failed();
    // A conversation's file refused bytes: they are named for the input frame they were, of
    // whatever file, where the writer knows it; else the error is the frame's file's and names
    // no frame.
    const std::int32_t refusedFile = RefusedInputFile(failure);
    const bool known = refusedFile >= 1 && refusedFile <= priv_params_.TraceFileList->Count();
    return !FrameError(known ? RefusedInputFrame(failure) : 0, ateWriter, failure.what(), known ? refusedFile : FileIndex);
  } catch (const std::exception& failure) {
    // Raised once the frame reached the output stage: an output file could not be written.
    const tATErrorLocation location = OutputStage.FramesProcessed() > reachedOutput ? ateWriter : ateFrameProcessing;
    return !FrameError(FrameIndex, location, failure.what(), FileIndex);
  }
  return true;
}

void tTaskProcessorExtract::OnNextFile(tTracefileSetLoader& Reader, std::int32_t FileIndex,
                                       tTracefileEntry& FileEntry, bool& SkipFile) {
  (void)Reader;
  if (FileIndexExistsInList(priv_params_.ActiveInterfaceList, FileIndex)) {
    prot_Inputfile = &FileEntry;
    priv_currentfileframesprocessed_ = 0;
    ResetProgress();
    if (priv_multiwriteprocessor_ != nullptr) priv_multiwriteprocessor_->setCurrentInputFilename(FileEntry.FileName());
    if (EventOnNextFile) EventOnNextFile(*this, FileIndex, FileEntry, SkipFile);
    if (EventOnStartProcessingOfFile) EventOnStartProcessingOfFile(&FileEntry);
    return;
  }
  SkipFile = true;
  if (EventOnNextFile) EventOnNextFile(*this, FileIndex, FileEntry, SkipFile);
  if (EventOnSkippingFile) EventOnSkippingFile(&FileEntry);
  log::WriteLazy(log::Level::Verbose,
                 [&] { return "Skipping File \"" + FileEntry.FileName() + "\" - not in scope of extraction"; });
}

void tTaskProcessorExtract::OnCloseFile(std::int32_t FileIndex, tTracefileEntry& FileEntry) {
  (void)FileIndex;
  // The reader closes a file when it has read its last frames, before they went through the
  // chain: the file is finished once the batch holding them is done.
  readFiles_.emplace_back(FileIndex, &FileEntry);
}

void tTaskProcessorExtract::ReportFinishedFiles(std::int32_t Before) {
  std::size_t done = 0;
  while (done < readFiles_.size() && readFiles_[done].first < Before) ++done;
  if (done == 0) return;
  RefreshMultiWriteStatistics();
  for (std::size_t i = 0; i < done; ++i)
    if (EventOnFinishProcessingFile)
      EventOnFinishProcessingFile(readFiles_[i].second, ReportOf(readFiles_[i].first).ErrorCount);
  readFiles_.erase(readFiles_.begin(), readFiles_.begin() + static_cast<std::ptrdiff_t>(done));
}

void tTaskProcessorExtract::RefreshMultiWriteStatistics() noexcept {
  if (priv_multiwriteprocessor_ != nullptr) multiWriteStatistics_ = priv_multiwriteprocessor_->Statistics();
}

tExtractFileReport& tTaskProcessorExtract::ReportOf(std::int32_t FileIndex) noexcept {
  if (FileIndex < 0 || static_cast<std::size_t>(FileIndex) >= fileReports_.size()) return fileReports_[0];
  return fileReports_[static_cast<std::size_t>(FileIndex)];
}

const tExtractFileReport& tTaskProcessorExtract::FileReport(const tTracefileEntry& Entry) const noexcept {
  static const tExtractFileReport kNone;
  const tTracefileList& list = *priv_params_.TraceFileList;
  for (std::int32_t index = 1; index <= list.Count() && static_cast<std::size_t>(index) < fileReports_.size(); ++index)
    if (&list.getFile(index) == &Entry) return fileReports_[static_cast<std::size_t>(index)];
  return kNone;
}

bool tTaskProcessorExtract::FrameError(std::uint64_t FrameIndex, tATErrorLocation Location, const std::string& Text,
                                       std::int32_t FileIndex) {
  tTracefileList& list = *priv_params_.TraceFileList;
  tTracefileEntry* file = FileIndex >= 1 && FileIndex <= list.Count() ? &list.getFile(FileIndex) : nullptr;
  std::string text = Text;
  if (file != nullptr && text.find("\"" + file->FullName() + "\"") == std::string::npos)
    text = FrameIndex > 0 ? WithInputFrame(std::move(text), FrameIndex, file->FullName())
                          : text + ". File: \"" + file->FullName() + "\"";
  log::Error(text);
  ++prot_ParseErrorCount;
  tExtractFileReport& report = ReportOf(file != nullptr ? FileIndex : 0);
  ++report.ErrorCount;
  report.LastError = text;
  if (FileIndex == kOutputsAtEnd) return ReportOutputError(FrameIndex, Location, std::move(text));
  return ReportFrameError(FrameIndex, Location, std::move(text), file);
}

bool tTaskProcessorExtract::OutputWriteError(const EWriterException& Failure, const std::string& Text) {
  tTracefileList& list = *priv_params_.TraceFileList;
  const std::int32_t file = RefusedInputFile(Failure);
  tTracefileEntry* entry = file >= 1 && file <= list.Count() ? &list.getFile(file) : nullptr;
  const std::uint64_t frame = entry != nullptr ? RefusedInputFrame(Failure) : 0;
  std::string text = entry != nullptr ? WithInputFrame(Text, frame, entry->FullName()) : Text;
  log::Error(text);
  ++prot_ParseErrorCount;
  tExtractFileReport& report = ReportOf(0);
  ++report.ErrorCount;
  report.LastError = text;
  return ReportFrameError(frame, ateWriter, std::move(text), entry);
}

tTaskErrorCode tTaskProcessorExtract::RunReadingLoop(tProcessChain& Chain, const tFrameProcessor& OutputStage,
                                                     bool MultiFile, tInterfaceMapper& Mapper,
                                                     tCaptureInterfaceList& OutputInterfaces, tPCAPngWriter* Writer) {
  const char* routine = MultiFile ? "tTaskProcessorExtract.ExecuteMultiFileProcessChain"
                                  : "tTaskProcessorExtract.ExecuteSingleFileProcessChain";
  const log::MethodScope scope(routine);
  tTracefileList& list = *priv_params_.TraceFileList;
  tTracefileSetLoader reader(list, kBatchSize);
  if (MultiFile) {
    // The multi-file writer writes each frame at once and frees it: frames may borrow the
    // reader's bytes, and small batches are handled while they are still in the caches.
    reader.setBorrowFrameBytes(true);
    reader.setMaxBatchBytes(kMultiFileBatchBytes);
  }
  // The interface routes of each file whose frames may still come (a batch may hold the end of
  // one file and the start of the next).
  std::vector<std::unique_ptr<tInterfaceRoutes>> routes(static_cast<std::size_t>(list.Count()) + 1);
  reader.setOnNextFile([&](tTracefileSetLoader& sender, std::int32_t index, tTracefileEntry& entry, bool& skip) {
    OnNextFile(sender, index, entry, skip);
    if (skip || index < 1 || index > list.Count()) return;
    auto& fileRoutes = routes[static_cast<std::size_t>(index)];
    if (!fileRoutes) fileRoutes = std::make_unique<tInterfaceRoutes>();
    fileRoutes->assign(entry.CaptureInterfaces(), OutputInterfaces);
  });
  // Interfaces a file declares after its first frames or in later sections are mapped when the
  // reader meets them, before any frame names them.
  reader.setOnNewInterface([&](tTracefileSetLoader&, std::int32_t index, const tCaptureInterface& declared) {
    if (index < 1 || index > list.Count()) return;
    tInterfaceRoutes* fileRoutes = routes[static_cast<std::size_t>(index)].get();
    if (fileRoutes == nullptr || declared.InterfaceID < 0 ||
        fileRoutes->isKnown(static_cast<std::uint32_t>(declared.InterfaceID)))
      return;
    const tCaptureInterface* added = nullptr;
    fileRoutes->MapLateInterface(Mapper, index, declared, OutputInterfaces, added);
    // The single output declares it at once; the multi-file writer declares it in each of its
    // files before that file's first frame of it.
    if (added != nullptr && Writer != nullptr) Writer->WriteInterfaceDescriptionBlock(*added);
  });
  reader.setOnCloseFile([this](tTracefileSetLoader& sender, std::int32_t index, tTracefileEntry& entry) {
    // The file's reader is still open: what it found damaged is kept for the run's result.
    if (const tTraceLoader* loader = sender.CurrentLoader()) {
      tInputDamage& damage = ReportOf(index).Damage;
      damage.Add(*loader);
      InputDamage().Append(damage);
    }
    ReportOf(index).FramesRead = sender.CurrentFileFrameReadCount();
    OnCloseFile(index, entry);
  });
  readFiles_.clear();
  reader.reset(priv_firstframelocation_.FileIndex, priv_lastframelocation_.FileIndex);
  priv_filesToProcess_ = reader.FilesToProcess();
  priv_filesProcessed_ = reader.FilesProcessed();
  if (priv_totalframestoscan_ == 0) priv_totalframestoscan_ = reader.TotalFrameCount();
  priv_totalreadframecount_ = 0;
  priv_totalreadframebytes_ = 0;
  const tFileFrameLocation first = priv_firstframelocation_;
  const tFileFrameLocation last = priv_lastframelocation_;
  // A batch may hold the end of one file and the start of the next (whose next-file event came
  // when the batch was read): the input file name follows each frame's own file.
  std::int32_t namedFile = 0;
  // Files below this index have had their routes released.
  std::int32_t released = 1;

  while (!reader.isEOF()) {
    if (AbortRequested()) return ecAbort;
    const auto batchStart = std::chrono::steady_clock::now();
    try {
      reader.readBatch();
    } catch (const EWriterException& failure) {
      // Declaring an interface met while reading failed: the single output cannot go on.
      OutputWriteError(failure, failure.what());
      return ecFailure;
    } catch (const std::exception& failure) {
      // The reader has closed the file it could not read and goes on with the next one; the
      // frames it read before are in the batch, and the file is finished after them.
      const std::int32_t index = reader.CurrentFileIndex();
      if (index >= 1 && index <= list.Count()) {
        ReportOf(index).ReadFailed = true;
        OnCloseFile(index, list.getFile(index));
      }
      const std::string name = index >= 1 && index <= list.Count() ? list.getFile(index).FullName() : reader.CurrentFilename();
      std::string text = failure.what();
      if (text.find("\"" + name + "\"") == std::string::npos) text += " File: \"" + name + "\"";
      if (FrameError(static_cast<std::uint64_t>(reader.CurrentFileFrameReadCount()), ateLoader, text, index))
        return ecFailure;
    }
    for (std::int32_t i = 1; i <= reader.FramesAvailable(); ++i) {
      if (Poll()) return ecAbort;
      std::unique_ptr<tRawFrame> frame = reader.takeFrameByIndex(i);
      if (!frame) continue;
      // A frame of a later file: the files read before it are done.
      if (!readFiles_.empty() && readFiles_.front().first < frame->TracefileID()) ReportFinishedFiles(frame->TracefileID());
      ++priv_currentfileframesprocessed_;
      ++priv_totalreadframecount_;
      priv_totalreadframebytes_ += frame->FrameSize();
      const tFileFrameLocation location = frame->FilePosition();
      if (InsideMarkers(location, first, last)) {
        const tInterfaceRoutes* fileRoutes =
            frame->TracefileID() >= 1 && frame->TracefileID() <= list.Count()
                ? routes[static_cast<std::size_t>(frame->TracefileID())].get()
                : nullptr;
        const tInterfaceRoute* route = fileRoutes != nullptr ? fileRoutes->find(frame->InterfaceID()) : nullptr;
        const auto index = static_cast<std::uint64_t>(location.FileFrameIndex);
        if (route == nullptr || !route->known) {
          log::Fatal("Could not get interface #" + std::to_string(frame->InterfaceID()) + " for frame #" +
                     std::to_string(index) + " (" + routine + ")");
          const std::int32_t fileIndex = frame->TracefileID();
          frame.reset();
          if (FrameError(index, ateFrameProcessing,
                         "Could not get interface for frame #" + std::to_string(index) + " (" + routine + ")", fileIndex))
            return ecFailure;
        } else {
          if (priv_multiwriteprocessor_ != nullptr && frame->TracefileID() != namedFile) {
            namedFile = frame->TracefileID();
            priv_multiwriteprocessor_->setCurrentInputFilename(list.getFile(namedFile).FileName());
          }
          if (route->mapped) {
            frame->setInterfaceID(route->outputID);
            frame->setInterfaceLinkID(route->linkID);
            ++framesInScope_;
            const std::int32_t fileIndex = frame->TracefileID();
            if (!PushFrame(Chain, std::move(frame), index, fileIndex, OutputStage)) return ecFailure;
          }
        }
      }
      if (MultiFile) {
        priv_currentfilereadframecount_ = reader.CurrentFileFrameReadCount();
        priv_currentfilereadframebytes_ = reader.CurrentFileFrameByteCount();
        priv_filesProcessed_ = reader.FilesProcessed();
        if (prot_ProgressSampleRate > 0 && priv_currentfileframesprocessed_ % prot_ProgressSampleRate == 0 &&
            prot_Inputfile != nullptr) {
          RefreshMultiWriteStatistics();
          UpdateProgressByFrameCount(static_cast<std::uint64_t>(priv_currentfileframesprocessed_),
                                     prot_Inputfile->FrameCount());
        }
      } else {
        UpdateProgressByFrameCount(static_cast<std::uint64_t>(priv_totalreadframecount_),
                                   static_cast<std::uint64_t>(priv_totalframestoscan_));
      }
    }
    // Files before the open one are done: their frames were all in this batch or earlier.
    for (; released < reader.CurrentFileIndex() && released <= list.Count(); ++released)
      routes[static_cast<std::size_t>(released)].reset();
    // Every file the reader closed had its last frames in this batch or earlier.
    ReportFinishedFiles(std::numeric_limits<std::int32_t>::max());
    if (MultiFile)
      log::WriteLazy(log::Level::Debug, [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - batchStart);
        return "Multiloader batch processing of " + std::to_string(reader.FramesAvailable()) + " took " +
               std::to_string(ms.count()) + "ms";
      });
  }
  return SuccessOrDamaged();
}

}  // namespace vvd

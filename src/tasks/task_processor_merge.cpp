#include "tasks/task_processor_merge.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <queue>
#include <tuple>

#include "base/errors.h"
#include "base/log.h"
#include "frameprocessors/frame_processor_filter.h"
#include "frameprocessors/process_chain.h"
#include "loader/pcapng_writer.h"
#include "platform/file_replace.h"
#include "platform/stop_probe.h"
#include "tasks/merge_input.h"
#include "tasks/merge_writer_stage.h"

namespace vvd {

namespace {

// Frames between two progress reports and abort checks (the interval of every task's poll).
constexpr std::int64_t kProgressInterval = tTaskProcessor::kPollInterval;
// A merge by time reads its files ahead, each on a thread of its own, when it merges no more
// than this many: with more, each file's threads and buffers would add up.
constexpr std::size_t kMaxFilesReadAhead = 4;

// A frame's instant for ordering frames of different files: its file's own (UTC) time where
// the reader moved it to local time, else the time as the file held it.
struct FrameInstant {
  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;
  friend auto operator<=>(const FrameInstant&, const FrameInstant&) = default;
};

FrameInstant InstantOf(const tRawFrame& Frame) noexcept {
  const std::int64_t offset = Frame.UTCOffset() ? std::int64_t{*Frame.UTCOffset()} * 60 : 0;
  return {Frame.Timestamp().datetime.seconds - offset, Frame.Timestamp().nanoseconds};
}

// One input of the run with its pending source comment.
struct MergeSource {
  std::unique_ptr<tMergeInput> input;
  bool commentPending = false;
  bool open = false;
};

// Whether the files are captures that declare no interface at all (a section of custom blocks
// only): they merge into a valid file of no frames. Files of no capture format declare none
// either, and leave nothing to merge.
bool OnlyCapturesWithoutInterfaces(tTracefileList& Files) {
  bool capture = false;
  for (std::int32_t f = 1; f <= Files.Count(); ++f) {
    tTracefileEntry& file = Files.getFile(f);
    if (file.CaptureInterfaces().Count() > 0) return false;
    const tCaptureFileType type = file.TracefileType();
    capture = capture || (type != cfUnknown && type != cfNone);
  }
  return capture;
}

}  // namespace

std::string MergeSectionComment(tMergeSHBComment Kind, const std::vector<std::string>& FileNames) {
  if (Kind == mscNone) return {};
  std::string comment = "File created by Corvane by merging:\r\n";
  if (Kind == mscFileCount) {
    comment += "Number of files merged:" + std::to_string(FileNames.size()) + "\r\n";
  } else {
    for (std::size_t i = 0; i < FileNames.size(); ++i)
      comment += "File" + std::to_string(i + 1) + ": " + FileNames[i] + "\r\n";
  }
  return comment;
}

tTaskProcessorMerge::tTaskProcessorMerge(const tMergeParameters& Parameters) : priv_params_(Parameters) {}

bool tTaskProcessorMerge::Poll() {
  if (onPoll_) onPoll_();
  return AbortRequested();
}

void tTaskProcessorMerge::ReportProgress(std::int64_t BytesRead) {
  if (!onPercentage_ || totalBytes_ <= 0) return;
  const auto percent = static_cast<std::int32_t>(std::min<std::int64_t>(100, BytesRead * 100 / totalBytes_));
  if (percent <= percentage_) return;
  percentage_ = percent;
  onPercentage_(percent);
}

tTaskErrorCode tTaskProcessorMerge::Execute() {
  log::MethodScope scope("tTaskProcessorMerge.Execute");
  if (priv_params_.InterfaceMapper == nullptr)
    throw InvalidArgumentError("Error: no interface mapper given (tTaskProcessorMerge.Execute)");
  if (priv_params_.MergeTargetFilename.empty())
    throw InvalidArgumentError("Error: no output file name given (tTaskProcessorMerge.Execute)");
  tTracefileList& files = priv_params_.InterfaceMapper->TraceFileList();

  tCaptureInterfaceList outputInterfaces;
  priv_params_.InterfaceMapper->getTargetInterfaceList(outputInterfaces);
  // No interface mapped: nothing could be merged, unless the captures declare none.
  if (outputInterfaces.Count() == 0 && !OnlyCapturesWithoutInterfaces(files))
    throw InvalidArgumentError("Error: no interface is mapped to an output interface (tTaskProcessorMerge.Execute)");

  std::vector<std::string> names;
  for (std::int32_t f = 1; f <= files.Count(); ++f) names.push_back(files.getFile(f).FileName());
  priv_comment_ = MergeSectionComment(priv_params_.AddSHBComment, names);

  inputDamage_.clear();
  errorMessages_.clear();
  framesDropped_ = 0;
  failedFile_ = 0;
  fileReports_.assign(static_cast<std::size_t>(files.Count()), tMergeFileReport{});
  if (!WriteMergedFile(outputInterfaces)) return ecAbort;
  return framesDropped_ > 0 || !errorMessages_.empty() || inputDamage_.LostFrames() ? ecWarning : ecSuccess;
}

void tTaskProcessorMerge::MapLateInterface(std::int32_t FileIndex, const tCaptureInterface& Input,
                                           tCaptureInterfaceList& OutputInterfaces, tPCAPngWriter& Writer,
                                           tMergeWriterStage& Output, tInterfaceRoutes& Routes) {
  const tCaptureInterface* added = nullptr;
  Routes.MapLateInterface(*priv_params_.InterfaceMapper, FileIndex, Input, OutputInterfaces, added);
  if (added == nullptr) return;
  // A new output interface: its block goes out after the frames before and before any frame
  // that names it.
  Output.Finish();
  Writer.WriteInterfaceDescriptionBlock(*added);
}

bool tTaskProcessorMerge::WriteMergedFile(tCaptureInterfaceList& OutputInterfaces) {
  tTracefileList& files = priv_params_.InterfaceMapper->TraceFileList();
  // The writer holds the output under a temporary name until it is put in place: a stopped or
  // failed run (an exception included) leaves nothing behind.
  tPCAPngWriter writer(priv_params_.MergeTargetFilename, true);
  writer.setWriteThroughTemporary(true);
  // Full buffers go to the file on the writer's own thread, batches are written on another.
  writer.setWriteBehind(true);
  writer.setMaxFramesInMem(tMergeWriterStage::kBatchFrames);
  if (!writer.Open())
    throw IOError("Error: output file could not be created: " + platform::ErrorText(writer.IOStatus()) +
                  ". File: \"" + priv_params_.MergeTargetFilename + "\"");
  if (!priv_comment_.empty()) writer.HeaderCommentList().push_back(priv_comment_);
  writer.WriteGenericHeader(OutputInterfaces);

  // Each frame carries its file's position in the list; done with, it goes back to its input
  // to be freed on the thread that read it. The sources and the frames the chain drops go
  // before the chain, which hands frames to them.
  std::vector<MergeSource> sources;
  const auto retire = [&sources](std::vector<std::unique_ptr<tRawFrame>>& Frames) {
    for (auto& frame : Frames) {
      const auto file = frame ? static_cast<std::size_t>(frame->TracefileID()) : 0;
      if (file >= 1 && file <= sources.size()) sources[file - 1].input->Retire(std::move(frame));
    }
  };
  std::vector<std::unique_ptr<tRawFrame>> dropped;
  // The chain goes before the writer it writes to.
  tProcessChain chain;
  auto output = std::make_unique<tMergeWriterStage>(writer, retire);
  tMergeWriterStage& outputStage = *output;
  chain.AddProcessor(std::move(output));
  if (priv_params_.FilterFrames && priv_params_.FilterSet != nullptr && !priv_params_.FilterSet->empty())
    chain.AddProcessor(std::make_unique<tFrameProcessorFilter>("FilterSet", *priv_params_.FilterSet, true));
  // Frames the chain drops are retired too (see tFrameContext::setRetiredFrames).
  chain.setRetiredFrames(&dropped);

  totalBytes_ = 0;
  for (std::int32_t f = 1; f <= files.Count(); ++f) {
    tTracefileEntry& entry = files.getFile(f);
    const std::int64_t size = entry.FileSize();
    if (f == 1) priv_firstfiletimestamp_ = entry.FileDate();
    if (size > 0) totalBytes_ += size;
    const auto mapLate = [this, f, &OutputInterfaces, &writer, &outputStage](const tCaptureInterface& Input,
                                                                          tInterfaceRoutes& Routes) {
      MapLateInterface(f, Input, OutputInterfaces, writer, outputStage, Routes);
    };
    sources.push_back({std::make_unique<tMergeInput>(entry, f, OutputInterfaces, mapLate), false, false});
  }

  // Concatenation reads one file at a time: its reading is the slowest stage, and the window
  // reads the file ahead on a thread of its own too.
  const bool concatenate = priv_params_.MergeMode == mmConcatenate;
  const bool readAhead = concatenate || sources.size() <= kMaxFilesReadAhead;
  const auto reportOf = [this](const MergeSource& source) -> tMergeFileReport& {
    return fileReports_[static_cast<std::size_t>(source.input->FileIndex() - 1)];
  };
  // A reader's error names its file and ends the run.
  const auto failed = [&](const MergeSource& source, const std::exception& failure) {
    const std::string name = "\"" + source.input->Entry().FullName() + "\"";
    std::string text = failure.what();
    if (text.find(name) == std::string::npos) text += " File: " + name;
    reportOf(source).Error = text;
    if (failedFile_ == 0) failedFile_ = source.input->FileIndex();
    log::Error(text);
    return IOError(text);
  };
  const auto openSource = [&](MergeSource& source) {
    try {
      source.open = source.input->Open(readAhead, concatenate);
    } catch (const std::exception& failure) {
      throw failed(source, failure);
    }
    if (!source.open) {
      errorMessages_.push_back(source.input->ErrorText());
      reportOf(source).Error = source.input->ErrorText();
      log::Error(source.input->ErrorText());
    }
    source.commentPending = priv_params_.AddSourceFilePacketComment;
    return source.open;
  };
  const auto next = [&](MergeSource& source) {
    try {
      std::unique_ptr<tRawFrame> frame = source.input->Next();
      if (frame) ++reportOf(source).FramesRead;
      return frame;
    } catch (const std::exception& failure) {
      throw failed(source, failure);
    }
  };
  // Once a reader's error ends the run, the inputs not opened yet are opened (and closed) all the
  // same, so that each one the readers refuse is named with its own reason.
  const auto openTheRest = [&](std::size_t from) {
    for (std::size_t s = from; s < sources.size(); ++s) {
      try {
        if (openSource(sources[s])) sources[s].input->Close();
      } catch (const std::exception&) {
        // Kept in its report by failed().
      }
    }
  };
  // What the file's reader met, once it is done with.
  const auto closeSource = [&](MergeSource& source) {
    tMergeFileReport& report = reportOf(source);
    report.FramesDropped = source.input->FramesDropped();
    framesDropped_ += report.FramesDropped;
    if (const tTraceLoader* loader = source.input->Loader()) {
      report.Damage.Add(*loader);
      inputDamage_.Append(report.Damage);
    }
    source.input->Close();
  };
  const auto push = [&](MergeSource& source, std::unique_ptr<tRawFrame> frame) {
    if (source.commentPending) frame->Commentlist().push_back(source.input->Entry().FullName());
    chain.ProcessFrame(std::move(frame));
    if (!chain.FrameWasDiscarded()) {
      source.commentPending = false;
      return;
    }
    retire(dropped);
    dropped.clear();
  };

  std::int64_t framesRead = 0;
  std::int64_t bytesDone = 0;
  if (priv_params_.MergeMode == mmConcatenate) {
    for (std::size_t s = 0; s < sources.size(); ++s) {
      MergeSource& source = sources[s];
      try {
        if (openSource(source)) {
          while (std::unique_ptr<tRawFrame> frame = next(source)) {
            platform::CountWork(platform::tProbeWork::Frames);
            if ((++framesRead % kProgressInterval) == 0) {
              if (Poll()) return false;
              ReportProgress(bytesDone + source.input->Position());
            }
            push(source, std::move(frame));
          }
          closeSource(source);
        }
      } catch (...) {
        if (failedFile_ != 0) openTheRest(s + 1);
        throw;
      }
      const std::int64_t size = source.input->Entry().FileSize();
      if (size > 0) bytesDone += size;
      if (AbortRequested()) return false;
    }
  } else {
    // Heads of the files ordered by time, then by list position (a stable merge).
    using Head = std::tuple<FrameInstant, std::size_t>;
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> queue;
    std::vector<std::unique_ptr<tRawFrame>> heads(sources.size());
    for (std::size_t s = 0; s < sources.size(); ++s) {
      try {
        if (!openSource(sources[s])) continue;
        heads[s] = next(sources[s]);
      } catch (...) {
        if (failedFile_ != 0) openTheRest(s + 1);
        throw;
      }
      if (heads[s]) queue.emplace(InstantOf(*heads[s]), s);
    }
    while (!queue.empty()) {
      const std::size_t s = std::get<1>(queue.top());
      queue.pop();
      platform::CountWork(platform::tProbeWork::Frames);
      if ((++framesRead % kProgressInterval) == 0) {
        if (Poll()) return false;
        std::int64_t position = 0;
        for (const MergeSource& source : sources) position += source.input->Position();
        ReportProgress(position);
      }
      push(sources[s], std::move(heads[s]));
      heads[s] = next(sources[s]);
      if (heads[s]) queue.emplace(InstantOf(*heads[s]), s);
    }
    for (MergeSource& source : sources)
      if (source.open) closeSource(source);
  }

  // Inputs that gave no frame for their damage leave no output: the writer takes its temporary
  // file with it.
  if (framesRead == 0 && inputDamage_.LostFrames()) throw IOError(NothingReadText(inputDamage_));
  chain.Finish();
  writer.FlushAtEnd();
  priv_lowesttimestamp_ = writer.FirstFrameTimestamp();
  priv_highesttimestamp_ = writer.LastFrameTimestamp();
  framesWritten_ = writer.FramesWritten();
  if (priv_params_.AdjustFileTimestamp) {
    writer.setTimeStampMode(priv_params_.AdjustTimestampMode);
    if (priv_params_.AdjustTimestampMode == tsmOriginalFile) writer.setAbsoluteTimestamp(priv_firstfiletimestamp_);
    if (priv_params_.AdjustTimestampMode == tsmSpecificDate) writer.setAbsoluteTimestamp(priv_params_.ManualTimestamp);
  }
  writer.Close();
  if (const int error = writer.PutInPlace(true); error != 0)
    throw IOError("Error: output file could not be put in place: " + platform::ErrorText(error) + ". File: \"" +
                  priv_params_.MergeTargetFilename + "\"");
  ReportProgress(totalBytes_);
  return true;
}

}  // namespace vvd

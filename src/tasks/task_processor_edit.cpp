#include "tasks/task_processor_edit.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "base/errors.h"
#include "base/formatting.h"
#include "base/log.h"
#include "fileset/tracefile_entry.h"
#include "loader/batch_reader_thread.h"
#include "loader/loader_factory.h"
#include "loader/pcapng_loader.h"
#include "parser/edit_link_headers.h"
#include "platform/file_info.h"
#include "platform/file_ops.h"
#include "platform/file_replace.h"
#include "platform/version.h"
#include "tasks/edit_output_interfaces.h"
#include "tasks/edit_writer_stage.h"
#include "tasks/frame_time_index.h"
#include "tasks/pcapng_section_comment.h"
#include "tasks/refused_input_frame.h"

namespace vvd {

namespace {

std::string Quoted(const std::string& Name) { return "\"" + Name + "\""; }

// How many frames ahead of the chain PrefetchFrameObject and (half as far) PrefetchFrameBytes
// reach.
constexpr std::size_t kPrefetchFrames = 8;

void PrefetchFrameObject(const tRawFrame* Frame) noexcept {
  const auto* at = reinterpret_cast<const char*>(Frame);
  for (std::size_t line = 0; line < sizeof(tRawFrame); line += 64) __builtin_prefetch(at + line);
}

void PrefetchFrameBytes(const tRawFrame& Frame) noexcept {
  const std::uint8_t* bytes = Frame.Data();
  if (bytes == nullptr) return;
  __builtin_prefetch(bytes);
  __builtin_prefetch(bytes + 64);
}

// Points the chain and the writer stage at a sink for retired frames while it lives.
class tRetiredFramesSink {
public:
  tRetiredFramesSink(tProcessChain& Chain, tEditWriterStage& Stage, tBatchReaderThread::tFrames& Sink)
      : chain_(Chain), stage_(Stage) {
    chain_.setRetiredFrames(&Sink);
    stage_.setRetiredFrames(&Sink);
  }
  ~tRetiredFramesSink() {
    chain_.setRetiredFrames(nullptr);
    stage_.setRetiredFrames(nullptr);
  }
  tRetiredFramesSink(const tRetiredFramesSink&) = delete;
  tRetiredFramesSink& operator=(const tRetiredFramesSink&) = delete;

private:
  tProcessChain& chain_;
  tEditWriterStage& stage_;
};

}  // namespace

tTaskProcessorEdit::tTaskProcessorEdit(tTracefileEntry* InputFile, const tOutputlocation& Output,
                                       const tEditParameters& Parameters)
    : tTaskProcessor(InputFile, InputFile != nullptr ? InputFile->FileSize() : 0, Output),
      priv_params(Parameters),
      loaderFactory_([](const std::string& Filename, std::int32_t FileIndex, tCaptureFileType FileType) {
        return CreateTraceLoader(Filename, FileIndex, FileType);
      }) {
  priv_outputfile = prot_OutputLocation.getOutputfilename();
}

tTaskProcessorEdit::~tTaskProcessorEdit() = default;

tTaskErrorCode tTaskProcessorEdit::Execute() {
  log::MethodScope scope("tTaskProcessorEdit.Execute");
  if (prot_Inputfile == nullptr) throw InvalidArgumentError("Error: no input file (tTaskProcessorEdit.Execute)");
  if (priv_outputfile.empty()) throw InvalidArgumentError("Error: no output file name (tTaskProcessorEdit.Execute)");
  ResetProgress();
  InputDamage().clear();
  ClearLastError();
  setNotes({});
  framesWritten_ = 0;
  framesPushed_ = 0;
  addedInterfaces_ = 0;
  undecoded_.clear();
  decodedLinkType_ = kNoLinkType;
  looksIntoFrames_ = priv_params.RemoveVLANs || priv_params.RemoveMPLSShims || priv_params.RemoveGREHeader ||
                     priv_params.RemoveGTPUHeader || priv_params.RemoveCAPWAP || priv_params.RemoveJuniperHeader;
  const std::string& inputName = prot_Inputfile->FullName();
  // The user's files are never replaced, the input least of all.
  if (platform::FileExists(priv_outputfile) || platform::DirectoryExists(priv_outputfile))
    throw Error("Error: output file exists already: " + Quoted(priv_outputfile) + " (tTaskProcessorEdit.Execute)");
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(priv_outputfile).parent_path(), ignored);

  // The format by the file's bytes now, recognised by the open the reader then reads through:
  // a file put under the name meanwhile is not mixed with it.
  std::unique_ptr<tTraceLoader> loader = loaderFactory_(inputName, priv_params.TracefileListIndex, cfUnknown);
  if (!loader) throw IOError("Error: " + NoReaderReason(inputName) + ". File: " + Quoted(inputName));
  if (!loader->openFile()) throw IOError("Error: " + loader->OpenErrorText() + ". File: " + Quoted(inputName));
  loader->readTraceFileheader();
  loader->setMaxFramesInMem(kBatchFrames);
  loader->setMaxBatchBytes(kBatchBytes);
  // Frames leave the chain as soon as they are written: they may keep borrowing the reader's
  // blocks.
  loader->setBorrowFrameBytes(true);
  loader->setReadAhead(true);

  // Written under a temporary name, which the writer removes unless the run puts it in place.
  tPCAPngWriter writer(priv_outputfile, true);
  writer.setWriteThroughTemporary(true);
  // The output takes the file time its location asks for (the input file's, or its first or
  // last frame's): the writer sets it when it closes the file, and putting the file in place
  // under its real name keeps it.
  writer.setTimeStampMode(prot_OutputLocation.TimestampMode);
  writer.setAbsoluteTimestamp(prot_OutputLocation.OriginalFileTime);
  // Full buffers go to the file on the writer's own thread while the next frames are edited.
  writer.setWriteBehind(true);
  if (!writer.Open())
    throw IOError("Error: output file could not be created: " + platform::ErrorText(writer.IOStatus()) + ". File: " +
                  Quoted(priv_outputfile));
  PrepareEditOutput(*loader, writer);
  prot_Inputfile->setProcessingStatus(psTaskProcessing);
  if (EventOnStartProcessingOfFile) EventOnStartProcessingOfFile(prot_Inputfile);

  tEditOutputInterfaces interfaces(writer, loader->CaptureInterfaces());
  tRunEnd end = tRunEnd::Complete;
  // What the steps could not look into, then what the stages left undone, in run order.
  std::vector<std::string> notes;
  {
    tProcessChain chain;
    auto writerStage = std::make_unique<tEditWriterStage>(writer, interfaces);
    tEditWriterStage& stage = *writerStage;
    BuildEditProcessChain(chain, priv_params, std::move(writerStage));
    for (std::int32_t i = 1; i <= chain.ProcessorCount(); ++i)
      chain.Processor(i)->setOnProcessingError([this](tFrameProcessor& Sender, const std::string& Message) {
        // A frame a stage could not edit goes on as it was; the user hears of it like of any
        // other frame error, and the run's result counts it.
        std::string text =
            Message + " (stage \"" + Sender.ProcessorName() + "\"). File: " + Quoted(prot_Inputfile->FullName());
        log::Error(text);
        ++prot_ParseErrorCount;
        if (ReportFrameError(pushingFrame_, ateFrameProcessing, std::move(text))) stageAbortAnswered_ = true;
      });
    end = priv_params.ReorderFrames ? RunInTimeOrder(*loader, chain) : RunInFileOrder(*loader, chain, stage);
    if (end == tRunEnd::Complete) {
      try {
        chain.Finish();
      } catch (const std::exception& failure) {
        std::string text = std::string(failure.what()) + ". File: " + Quoted(priv_outputfile);
        log::Error(text);
        ++prot_ParseErrorCount;
        // The output failed: it is not complete, whatever the answer.
        ReportFrameError(0, ateWriter, std::move(text));
        end = tRunEnd::Failure;
      }
      for (const tUndecodedLinkType& entry : undecoded_)
        notes.push_back("link type " + std::to_string(entry.LinkType) + " not decoded: " +
                        FormatThousands(entry.Frames) +
                        (entry.Frames == 1 ? " frame written as it was" : " frames written as they were"));
      for (std::int32_t i = 1; i <= chain.ProcessorCount(); ++i)
        for (std::string& text : chain.Processor(i)->FramesLeftTexts()) notes.push_back(std::move(text));
    }
  }
  addedInterfaces_ = interfaces.AddedInterfaces();
  RecordInputDamage(*loader);
  // Read to its end without a frame for its damage: nothing of it is put in place.
  if (end == tRunEnd::Complete && NothingReadForDamage(framesPushed_)) end = tRunEnd::Failure;
  if (end != tRunEnd::Complete) {
    loader->closeFile();
    // Not complete: the temporary file goes with the writer.
    return end == tRunEnd::Abort ? ecAbort : ecFailure;
  }

  try {
    writer.FlushAtEnd();
    if (loader->FileFormat() == cfPCAPng) CopyInterfaceStatistics(*loader, writer, interfaces);
    writer.Close();
  } catch (const EWriterException& failure) {
    // The output's last bytes, refused as it was closed: the output is not complete, whatever
    // the answer (the writer removes its temporary file).
    loader->closeFile();
    const std::uint64_t refused = RefusedInputFrame(failure);
    std::string text = WriteErrorText(failure, refused);
    log::Error(text);
    ++prot_ParseErrorCount;
    ReportFrameError(refused, ateWriter, std::move(text));
    return ecFailure;
  }
  loader->closeFile();
  framesWritten_ = writer.FramesWritten();
  if (writer.Failed())
    throw IOError("Error: output file could not be written: " + platform::ErrorText(writer.IOStatus()) +
                  ". File: " + Quoted(priv_outputfile));
  if (!notes.empty() && !priv_comment.empty()) {
    // The section's comment says only what was done: the frames a step left follow the steps.
    const std::string amended = EditSectionCommentWithExceptions(priv_comment, notes);
    std::vector<std::string> comments;
    for (const std::string& input : sectionComments_) comments.push_back(SectionCommentWithRecord(input, amended));
    // The output is written anew behind its longer header: its temporary file is one of the
    // output's (as the writer's is), and each block of the copy is a step a stop reaches.
    platform::tFileHeadRewrite rewrite{priv_outputfile, [this](std::int64_t) { return !PollStep(); }};
    const int error = ReplaceSectionComments(writer.OutputPath(), comments, rewrite);
    // Stopped: nothing is put in place (the writer removes its temporary file).
    if (error == ECANCELED) return ecAbort;
    if (error != 0)
      throw IOError("Error: output file could not be written: " + platform::ErrorText(error) + ". File: " +
                    Quoted(priv_outputfile));
    priv_comment = amended;
  }
  if (const int error = writer.PutInPlace(false); error != 0)
    throw IOError("Error: output file could not be put in place: " + platform::ErrorText(error) + ". File: " +
                  Quoted(priv_outputfile));
  UpdateProgressByOffset(InputFileSize());
  setNotes(std::move(notes));
  return SuccessOrDamaged();
}

void tTaskProcessorEdit::PrepareEditOutput(tTraceLoader& Loader, tPCAPngWriter& Writer) {
  priv_comment = EditSectionComment(priv_params, platform::OwnVersionText());
  sectionComments_.clear();
  Writer.setOnBeforeWriteInterfaceBlock([this](tCaptureInterface& Interface) {
    // Interfaces written later for frames of another link type keep the frames' link type.
    if (headerInterfaces_) Interface.LinkType = EditedHeaderLinkType(Interface.LinkType, priv_params);
    if (priv_params.ChangeIDBInterfaceName) Interface.Name = priv_params.IDBInterfaceNameValue;
  });
  headerInterfaces_ = true;
  auto* pcapng = dynamic_cast<tPCAPNGLoader*>(&Loader);
  if (pcapng != nullptr) {
    Writer.setOnCopySHBString([this](tSHBStringType StringType, std::string& Value) {
      if (StringType != sstComment || priv_comment.empty()) return;
      sectionComments_.push_back(Value);
      Value = SectionCommentWithRecord(Value, priv_comment);
    });
    Writer.CopyPCAPngHeaderDetailsFromLoader(*pcapng);
  } else {
    if (!priv_comment.empty()) {
      sectionComments_.emplace_back();
      Writer.HeaderCommentList().push_back(SectionCommentWithRecord({}, priv_comment));
    }
    if (Loader.FileFormat() == cfCAP) {
      Writer.WriteGenericHeader(Loader.CaptureInterfaces());
    } else {
      // The file's one interface, with a resolution that holds its frames' times exactly and a
      // snap length that admits every frame a reader hands out (an edited frame may be longer).
      tCaptureInterface generic(0, Loader.LinkType(), ioAutogenerated);
      if (const tCaptureInterface* source = Loader.CaptureInterfaces().getInterfaceByIndex(0))
        source->copyTo(generic, false);
      generic.InterfaceID = 0;
      generic.OriginalID = 0;
      generic.SnapLength = tRawFrame::kMaxCaptureSize;
      Writer.WriteSectionHeaderBlock();
      Writer.WriteInterfaceDescriptionBlock(generic);
    }
  }
  headerInterfaces_ = false;
}

bool tTaskProcessorEdit::ReadBatch(tTraceLoader& Loader, std::uint64_t FramesPushed) {
  log::Verbose("Reading batch of frames from disk");
  try {
    Loader.readBatchFromDisk();
  } catch (const std::exception& failure) {
    std::string text = std::string(failure.what()) + ". File: " + Quoted(Loader.Filename());
    log::Error(text);
    ++prot_ParseErrorCount;
    // Going on treats the batch as empty: none of its frames is pushed, now or later.
    Loader.clearFramelist();
    if (ReportFrameError(FramesPushed, ateLoader, std::move(text))) return false;
  }
  return true;
}

std::string tTaskProcessorEdit::WriteErrorText(const EWriterException& Failure, std::uint64_t Refused) const {
  return Refused > 0 ? WithInputFrame(Failure.what(), Refused, prot_Inputfile->FullName())
                     : std::string(Failure.what()) + ". File: " + Quoted(prot_Inputfile->FullName());
}

void tTaskProcessorEdit::NoteLinkType(std::uint32_t LinkType) {
  if (LinkType == decodedLinkType_ || !looksIntoFrames_) return;
  if (EditDecodesLinkType(LinkType)) {
    decodedLinkType_ = LinkType;
    return;
  }
  for (tUndecodedLinkType& entry : undecoded_) {
    if (entry.LinkType == LinkType) {
      ++entry.Frames;
      return;
    }
  }
  undecoded_.push_back({LinkType, 1});
}

bool tTaskProcessorEdit::PushFrame(tProcessChain& Chain, std::unique_ptr<tRawFrame> Frame) {
  const std::uint64_t index = Frame->FileFrameID();
  pushingFrame_ = index;
  ++framesPushed_;
  NoteLinkType(Frame->LinkType());
  stageAbortAnswered_ = false;
  try {
    Chain.ProcessFrame(std::move(Frame));
  } catch (const EWriterException& failure) {
    // The output refused bytes: they are named for the input frame they were, where the writer
    // knows it, not for the frame being handed over (bytes of frames before it were refused).
    const std::uint64_t refused = RefusedInputFrame(failure);
    std::string text = WriteErrorText(failure, refused);
    log::Error(text);
    if (stageAbortAnswered_) return false;
    ++prot_ParseErrorCount;
    if (ReportFrameError(refused, ateWriter, std::move(text))) return false;
  } catch (const std::exception& failure) {
    std::string text = std::string(failure.what()) + " (frame " + std::to_string(index) + "). File: " +
                       Quoted(prot_Inputfile->FullName());
    log::Error(text);
    // The frame's first error was answered with abort already: the run ends on that answer.
    if (stageAbortAnswered_) return false;
    ++prot_ParseErrorCount;
    if (ReportFrameError(index, ateFrameProcessing, std::move(text))) return false;
  }
  // A stage reported the frame and the answer was abort.
  return !stageAbortAnswered_;
}

tTaskProcessorEdit::tRunEnd tTaskProcessorEdit::RunInFileOrder(tTraceLoader& Loader, tProcessChain& Chain,
                                                              tEditWriterStage& WriterStage) {
  const std::string fileName = Loader.Filename();
  // A PCAPng reader adds interfaces as it meets them, and the chain looks at them: it reads on
  // this thread. The other formats know theirs from the header: their batches are read ahead.
  tBatchReaderThread reader(Loader, Loader.FileFormat() != cfPCAPng);
  // The frames the reader made go back to it to be freed (see tBatchReaderThread::Recycle):
  // those the chain replaced and those written unchanged, gathered here batch by batch.
  tBatchReaderThread::tFrames retired;
  tRetiredFramesSink sink(Chain, WriterStage, retired);
  for (;;) {
    if (AbortRequested()) return tRunEnd::Abort;
    tBatchReaderThread::tBatch batch = reader.Next();
    if (batch.Failure) {
      std::string text;
      try {
        std::rethrow_exception(batch.Failure);
      } catch (const std::exception& failure) {
        text = std::string(failure.what()) + ". File: " + Quoted(fileName);
        log::Error(text);
      }
      ++prot_ParseErrorCount;
      // Going on treats the batch as empty: none of its frames is pushed, now or later.
      if (ReportFrameError(framesPushed_, ateLoader, std::move(text))) return tRunEnd::Failure;
    }
    tBatchReaderThread::tFrames& frames = batch.Frames;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (Poll()) return tRunEnd::Abort;
      // The frames were made on the reading thread: the objects and first bytes of those
      // ahead are fetched now, so that the chain does not wait for memory at each.
      if (i + kPrefetchFrames < frames.size()) PrefetchFrameObject(frames[i + kPrefetchFrames].get());
      if (i + kPrefetchFrames / 2 < frames.size()) PrefetchFrameBytes(*frames[i + kPrefetchFrames / 2]);
      const std::int64_t offset = frames[i]->FileOffset();
      if (!PushFrame(Chain, std::move(frames[i]))) return tRunEnd::Failure;
      UpdateProgressByOffset(offset);
    }
    // The batch's emptied vector gathers the next batch's retired frames.
    std::swap(batch.Frames, retired);
    reader.Recycle(std::move(batch.Frames));
    retired.clear();
    // The reader ended the file, or a read neither ended nor moved it.
    if (batch.End) return tRunEnd::Complete;
  }
}

tTaskProcessorEdit::tRunEnd tTaskProcessorEdit::RunInTimeOrder(tTraceLoader& Loader, tProcessChain& Chain) {
  // First half of the progress: noting every frame; second half: writing them in order.
  const std::int64_t half = InputFileSize() / 2;
  tFrameTimeIndex index;
  for (;;) {
    if (AbortRequested()) return tRunEnd::Abort;
    const std::int64_t before = Loader.Position();
    if (!ReadBatch(Loader, index.Count())) return tRunEnd::Failure;
    const std::int32_t available = Loader.FramesAvailable();
    for (std::int32_t i = 1; i <= available; ++i)
      if (const tRawFrame* frame = Loader.peekRawFrame(i)) index.Add(*frame);
    if (Poll(static_cast<std::uint32_t>(std::max(available, 0)))) return tRunEnd::Abort;
    Loader.clearFramelist();
    UpdateProgressByOffset(Loader.Position() / 2);
    if (Loader.isEOF() || Loader.Position() == before) break;
  }
  index.Sort();

  const auto total = static_cast<std::int64_t>(index.Count());
  std::int64_t done = 0;
  for (const tFrameTimeIndex::Entry& entry : index.Entries()) {
    if (Poll()) return tRunEnd::Abort;
    ++done;
    std::unique_ptr<tRawFrame> frame;
    std::string failure;
    try {
      frame = Loader.readSingleFrameByOffset(entry.offset, static_cast<std::int64_t>(entry.frameIndex));
      if (!frame) failure = "Error: frame could not be read again at offset " + std::to_string(entry.offset);
    } catch (const std::exception& raised) {
      failure = raised.what();
    }
    if (!failure.empty()) {
      // The file changed between the two passes: that frame is lost, the others go on.
      std::string text = failure + " (frame " + std::to_string(entry.frameIndex) + "). File: " + Quoted(Loader.Filename());
      log::Error(text);
      ++prot_ParseErrorCount;
      if (ReportFrameError(entry.frameIndex, ateLoader, std::move(text))) return tRunEnd::Failure;
      continue;
    }
    if (!PushFrame(Chain, std::move(frame))) return tRunEnd::Failure;
    UpdateProgressByOffset(half + static_cast<std::int64_t>(static_cast<double>(InputFileSize() - half) *
                                                            static_cast<double>(done) / static_cast<double>(total)));
  }
  return tRunEnd::Complete;
}

void tTaskProcessorEdit::CopyInterfaceStatistics(const tTraceLoader& Loader, tPCAPngWriter& Writer,
                                                 const tEditOutputInterfaces& Interfaces) {
  for (std::int32_t id = 0; id <= tCaptureInterfaceList::kMaxInterfaceID; ++id) {
    const tCaptureInterface* entry = Loader.CaptureInterfaces().getInterfaceByIndex(id);
    if (entry == nullptr) continue;
    const std::int32_t output = Interfaces.FirstOutputOf(static_cast<std::uint32_t>(id));
    if (output < 0) continue;
    for (std::int32_t i = 1; i <= entry->InterfaceStatistics.Count(); ++i) {
      tStatisticsRecord record = entry->InterfaceStatistics.getEntry(i);
      record.InterfaceIndex = static_cast<std::uint32_t>(output);
      Writer.WriteInterfaceStatisticsBlock(record);
    }
  }
}

}  // namespace vvd

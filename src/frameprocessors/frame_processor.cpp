#include "frameprocessors/frame_processor.h"

#include <algorithm>
#include <utility>

#include "base/diagnostics.h"
#include "base/errors.h"
#include "base/formatting.h"
#include "base/log.h"
#include "loader/trace_writer.h"

namespace vvd {

tFrameProcessor::tFrameProcessor(std::string Name, tPCAPngWriter* TraceWriter, std::int32_t MaxFrameCountBeforeWrite)
    : prot_processorname(std::move(Name)),
      priv_tracewriter_(TraceWriter),
      priv_maxframecount_(std::max<std::int32_t>(MaxFrameCountBeforeWrite, 1)) {
  if (priv_tracewriter_ != nullptr) priv_framestorage_ = std::make_unique<tSimpleFrameStorage>(true);
}

tFrameProcessor::~tFrameProcessor() {
  if (priv_framestorage_ == nullptr || priv_framestorage_->Count() == 0) return;
  try {
    WriteStoredFrames();
  } catch (const std::exception& error) {
    // A destructor cannot report it: callers that care call Finish first.
    log::Error(std::string("Error: stored frames of stage \"") + prot_processorname +
               "\" not written: " + error.what() + " (tFrameProcessor.Destroy)");
  }
}

tFrameVerdict tFrameProcessor::GetProcessedFrame(tFrameContext&) { return fvPassOn; }

void tFrameProcessor::addFrame(tFrameContext& Context) {
  UpdateTimestampRange(Context.Frame());
  ++prot_framesprocessed;
  if (GetProcessedFrame(Context) == fvDrop) {
    DiscardFrame(Context);  // nothing when the stage took the frame itself
    return;
  }
  if (priv_nextprocessor_ != nullptr) {
    priv_nextprocessor_->addFrame(Context);
    return;
  }
  if (priv_framestorage_ != nullptr) {
    priv_framestorage_->AddFrame(Context.TakeFrame());
    if (priv_framestorage_->Count() >= priv_maxframecount_) WriteStoredFrames();
    return;
  }
  log::Warning("No next processor to push the frame to");
  if (prot_OnFrameProcessed) {
    prot_OnFrameProcessed(*this, Context.TakeFrame());
    return;
  }
  DiscardFrame(Context);
  throw Error("FrameProcessor failed: no target for frame (\"" + prot_processorname + "\")");
}

void tFrameProcessor::Finish() {
  if (priv_framestorage_ != nullptr && priv_framestorage_->Count() > 0) WriteStoredFrames();
}

void tFrameProcessor::WriteStoredFrames() {
  if (priv_framestorage_ == nullptr || priv_tracewriter_ == nullptr) return;
  handOver_.clear();
  priv_framestorage_->TakeAll(handOver_);
  const tCaptureInterfaceList& interfaces = priv_tracewriter_->InterfaceList();
  // A frame whose interface the writer does not hold cannot be written (its block would name
  // no interface): it is dropped and reported once the others are handed over.
  std::int64_t missing = 0;
  std::uint64_t firstMissingFrame = 0;
  tFileFrameLocation firstMissingSource;
  std::uint32_t firstMissingInterface = 0;
  for (auto& frame : handOver_) {
    const tCaptureInterface* interface = interfaces.getInterfaceByIndex(frame->InterfaceID());
    if (interface == nullptr) {
      if (missing++ == 0) {
        firstMissingFrame = frame->FileFrameID();
        firstMissingSource = frame->FilePosition();
        firstMissingInterface = frame->InterfaceID();
      }
      frame.reset();
      continue;
    }
    frame->setInterfaceLinkID(interface->PacketLinkID);
    priv_tracewriter_->addFrameToList(std::move(frame));
  }
  handOver_.clear();
  if (missing > 0) {
    const std::string text = "Error: " + std::to_string(missing) + " frame(s) name an interface the output file \"" +
                              priv_tracewriter_->Filename() + "\" does not hold, first frame " +
                              std::to_string(firstMissingFrame) + " with interface " +
                              std::to_string(firstMissingInterface) + " (tFrameProcessor.WriteStoredFrames)";
    log::Error(text);
    throw EWriterException(MSG_WRITER_INTERFACE_UNDEFINED, text, static_cast<std::int64_t>(firstMissingFrame),
                           firstMissingSource);
  }
}

void tFrameProcessor::DiscardFrame(tFrameContext& Context) {
  if (!Context.HasFrame()) return;
  if (prot_OnFrameDiscard) prot_OnFrameDiscard(*this, Context.Frame());
  Context.Discard();
}

void tFrameProcessor::UpdateTimestampRange(const tRawFrame& Frame) noexcept {
  const tFrameTimeStamp& stamp = Frame.Timestamp();
  // A flag rather than "still zero": a frame stamped 1970-01-01 00:00:00 counts as well.
  if (!haveTimestamps_ || stamp < prot_lowesttimestamp) prot_lowesttimestamp = stamp;
  if (!haveTimestamps_ || stamp > prot_highesttimestamp) prot_highesttimestamp = stamp;
  haveTimestamps_ = true;
}

void tFrameProcessor::ReportProcessingError(const std::string& ErrorMessage) {
  if (prot_OnProcessingError) prot_OnProcessingError(*this, ErrorMessage);
}

void tFrameProcessor::CountFrameLeft(std::string_view Reason) {
  for (tFramesLeft& left : framesLeft_) {
    if (left.Reason == Reason) {
      ++left.Count;
      return;
    }
  }
  framesLeft_.push_back({Reason, 1});
}

std::vector<std::string> tFrameProcessor::FramesLeftTexts() const {
  std::vector<std::string> texts;
  for (const tFramesLeft& left : framesLeft_) {
    const bool one = left.Count == 1;
    texts.push_back(FormatThousands(left.Count) + (one ? " frame kept its " : " frames kept their ") +
                    std::string(KeptPart()) + ": " + std::string(left.Reason));
  }
  return texts;
}

tFrameProcessorStub::tFrameProcessorStub() : tFrameProcessor(kName) {}

void tFrameProcessorStub::addFrame(tFrameContext& Context) {
  UpdateTimestampRange(Context.Frame());
  ++prot_framesprocessed;
  priv_outputframe_ = Context.TakeFrame();
}

}  // namespace vvd

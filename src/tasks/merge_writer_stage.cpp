#include "tasks/merge_writer_stage.h"

#include <string>
#include <utility>

#include "base/diagnostics.h"
#include "base/log.h"
#include "frameprocessors/frame_context.h"

namespace vvd {

tMergeWriterStage::tMergeWriterStage(tPCAPngWriter& Writer, tOnDone OnDone)
    : tFrameProcessor("Output"), writer_(&Writer), onDone_(std::move(OnDone)) {
  written_.reserve(static_cast<std::size_t>(kBatchFrames));
}

void tMergeWriterStage::addFrame(tFrameContext& Context) {
  tRawFrame& frame = Context.Frame();
  UpdateTimestampRange(frame);
  ++prot_framesprocessed;
  std::unique_ptr<tRawFrame> taken = Context.TakeFrame();
  const tCaptureInterface* interface = writer_->InterfaceList().getInterfaceByIndex(taken->InterfaceID());
  if (interface == nullptr) {
    // Its block would name no interface: dropped, and reported with its batch.
    if (missing_++ == 0) {
      firstMissingFrame_ = taken->FileFrameID();
      firstMissingSource_ = taken->FilePosition();
      firstMissingInterface_ = taken->InterfaceID();
    }
    dropped_.push_back(std::move(taken));
    return;
  }
  taken->setInterfaceLinkID(interface->PacketLinkID);
  writer_->WriteFrame(*taken);
  batchBytes_ += taken->FrameSize();
  written_.push_back(std::move(taken));
  if (written_.size() >= static_cast<std::size_t>(kBatchFrames) || batchBytes_ >= kBatchBytes) HandOver();
}

void tMergeWriterStage::HandOver() {
  batchBytes_ = 0;
  if (!dropped_.empty()) {
    onDone_(dropped_);
    dropped_.clear();
  }
  if (!written_.empty()) {
    onDone_(written_);
    written_.clear();
  }
  if (missing_ > 0) {
    const std::string text = "Error: " + std::to_string(missing_) + " frame(s) name an interface the output file \"" +
                             writer_->Filename() + "\" does not hold, first frame " +
                             std::to_string(firstMissingFrame_) + " with interface " +
                             std::to_string(firstMissingInterface_) + " (tFrameProcessor.WriteStoredFrames)";
    missing_ = 0;
    log::Error(text);
    throw EWriterException(MSG_WRITER_INTERFACE_UNDEFINED, text, static_cast<std::int64_t>(firstMissingFrame_),
                           firstMissingSource_);
  }
}

void tMergeWriterStage::Finish() { HandOver(); }

}  // namespace vvd

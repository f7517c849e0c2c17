#include "tasks/merge_writer_stage.h"

#include <string>
#include <utility>

#include "base/diagnostics.h"
#include "base/log.h"
#include "frameprocessors/frame_context.h"

namespace vvd {

tMergeWriterStage::tMergeWriterStage(tPCAPngWriter& Writer, tOnDone OnDone)
    : tFrameProcessor("Output"),
      writer_(&Writer),
      onDone_(std::move(OnDone)),
      thread_(std::make_unique<tBatchWriterThread>(Writer, kBatchesInFlight)) {
  batch_.reserve(static_cast<std::size_t>(kBatchFrames));
}

tMergeWriterStage::~tMergeWriterStage() { thread_->Cancel(); }

void tMergeWriterStage::addFrame(tFrameContext& Context) {
  tRawFrame& frame = Context.Frame();
  UpdateTimestampRange(frame);
  ++prot_framesprocessed;
  std::unique_ptr<tRawFrame> taken = Context.TakeFrame();
  // The writer's list changes only between batches (late interface blocks): read it here.
  const tCaptureInterface* interface = writer_->InterfaceList().getInterfaceByIndex(taken->InterfaceID());
  if (interface == nullptr) {
    // Its block would name no interface: dropped, and reported once the batch is handed over.
    if (missing_++ == 0) {
      firstMissingFrame_ = taken->FileFrameID();
      firstMissingInterface_ = taken->InterfaceID();
    }
    dropped_.push_back(std::move(taken));
    return;
  }
  taken->setInterfaceLinkID(interface->PacketLinkID);
  batchBytes_ += taken->FrameSize();
  batch_.push_back(std::move(taken));
  if (batch_.size() >= static_cast<std::size_t>(kBatchFrames) || batchBytes_ >= kBatchBytes) HandOver();
}

void tMergeWriterStage::HandOver() {
  if (!batch_.empty()) {
    thread_->Write(std::move(batch_));
    batch_ = tBatchWriterThread::tBatch();
    batchBytes_ = 0;
  }
  Reclaim();
  if (batch_.capacity() == 0) batch_.reserve(static_cast<std::size_t>(kBatchFrames));
  if (missing_ > 0) {
    const std::string text = "Error: " + std::to_string(missing_) + " frame(s) name an interface the output file \"" +
                             writer_->Filename() + "\" does not hold, first frame " +
                             std::to_string(firstMissingFrame_) + " with interface " +
                             std::to_string(firstMissingInterface_) + " (tFrameProcessor.WriteStoredFrames)";
    missing_ = 0;
    log::Error(text);
    throw EWriterException(MSG_WRITER_INTERFACE_UNDEFINED, text, static_cast<std::int64_t>(firstMissingFrame_));
  }
}

void tMergeWriterStage::Reclaim() {
  if (!dropped_.empty()) {
    onDone_(dropped_);
    dropped_.clear();
  }
  for (auto written = thread_->Recycled(); !written.empty(); written = thread_->Recycled()) {
    onDone_(written);
    written.clear();
    if (batch_.empty() && batch_.capacity() < written.capacity()) batch_ = std::move(written);
  }
}

void tMergeWriterStage::Finish() {
  if (!batch_.empty()) {
    thread_->Write(std::move(batch_));
    batch_ = tBatchWriterThread::tBatch();
    batchBytes_ = 0;
  }
  thread_->Drain();
  HandOver();
}

}  // namespace vvd

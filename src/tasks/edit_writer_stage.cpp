#include "tasks/edit_writer_stage.h"

#include <utility>

namespace vvd {

tEditWriterStage::tEditWriterStage(tPCAPngWriter& Writer, tEditOutputInterfaces& Interfaces)
    : tFrameProcessor("Writer", &Writer, kEditWriterFlushCount),
      writer_(&Writer),
      interfaces_(&Interfaces),
      thread_(std::make_unique<tFrameBatchWriter>(Writer)) {
  batch_.reserve(static_cast<std::size_t>(kEditWriterFlushCount));
  // A new interface block must not cross the batch being written.
  interfaces_->setOnBeforeWriteBlock([this] { thread_->Wait(); });
}

tEditWriterStage::~tEditWriterStage() { interfaces_->setOnBeforeWriteBlock({}); }

void tEditWriterStage::addFrame(tFrameContext& Context) {
  tRawFrame& frame = Context.Frame();
  UpdateTimestampRange(frame);
  ++prot_framesprocessed;
  const std::uint32_t output = interfaces_->OutputInterfaceFor(frame.InterfaceID(), frame.LinkType());
  frame.setInterfaceID(output);
  frame.setInterfaceLinkID(writer_->InterfaceList().getInterfaceByIndex(output)->PacketLinkID);
  batch_.push_back(Context.TakeFrame());
  if (batch_.size() >= static_cast<std::size_t>(kEditWriterFlushCount)) HandOver();
}

void tEditWriterStage::HandOver() {
  // The batch written before comes back to be freed here and its room reused.
  tFrameBatchWriter::tBatch written = thread_->Submit(std::move(batch_));
  written.clear();
  batch_ = std::move(written);
}

void tEditWriterStage::Finish() {
  if (!batch_.empty()) HandOver();
  thread_->Wait();
}

void tEditWriterStage::DropStoredFrames() noexcept {
  try {
    thread_->Wait();
  } catch (...) {
    // The run ends anyway; its writer's state is looked at by the task.
  }
  batch_.clear();
}

}  // namespace vvd

#include "tasks/edit_writer_stage.h"

#include <utility>

#include "frameprocessors/frame_context.h"

namespace vvd {

namespace {
constexpr std::size_t kFreeAhead = 8;
}  // namespace

tEditWriterStage::tEditWriterStage(tPCAPngWriter& Writer, tEditOutputInterfaces& Interfaces)
    : tFrameProcessor("Writer", &Writer, kEditWriterFlushCount),
      writer_(&Writer),
      interfaces_(&Interfaces),
      thread_(std::make_unique<tBatchWriterThread>(Writer, 1)) {
  batch_.reserve(static_cast<std::size_t>(kEditWriterFlushCount));
  // A new interface block must not cross the batch being written.
  interfaces_->setOnBeforeWriteBlock([this] {
    thread_->Drain();
    ReclaimWritten();
  });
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
  thread_->Write(std::move(batch_));
  batch_ = tBatchWriterThread::tBatch();
  ReclaimWritten();
  batch_.reserve(static_cast<std::size_t>(kEditWriterFlushCount));
}

void tEditWriterStage::ReclaimWritten() {
  for (auto written = thread_->Recycled(); !written.empty(); written = thread_->Recycled()) {
    for (std::size_t i = 0; i < written.size(); ++i) {
      // Written a batch ago, the frames left the processor's cache: those ahead are fetched.
      if (i + kFreeAhead < written.size()) __builtin_prefetch(written[i + kFreeAhead].get());
      RetireOrFree(written[i], retired_);
    }
    written.clear();
    if (batch_.empty() && batch_.capacity() < written.capacity()) batch_ = std::move(written);
  }
}

void tEditWriterStage::Finish() {
  if (!batch_.empty()) HandOver();
  thread_->Drain();
  ReclaimWritten();
}

void tEditWriterStage::DropStoredFrames() noexcept {
  try {
    thread_->Drain();
  } catch (...) {
    // The run ends anyway; its writer's state is looked at by the task.
  }
  ReclaimWritten();
  batch_.clear();
}

}  // namespace vvd

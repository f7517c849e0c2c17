#include "tasks/edit_writer_stage.h"

#include <utility>

#include "frameprocessors/frame_context.h"

namespace vvd {

tEditWriterStage::tEditWriterStage(tPCAPngWriter& Writer, tEditOutputInterfaces& Interfaces)
    : tFrameProcessor("Writer", &Writer, kEditWriterFlushCount), writer_(&Writer), interfaces_(&Interfaces) {}

void tEditWriterStage::addFrame(tFrameContext& Context) {
  tRawFrame& frame = Context.Frame();
  UpdateTimestampRange(frame);
  ++prot_framesprocessed;
  if (failure_ != nullptr) {
    // The output failed: Finish reports it. Its later frames are dropped without asking the
    // writer anything more, not even an interface for a frame of one met since (which a failed
    // writer would refuse frame by frame).
    std::unique_ptr<tRawFrame> dropped = Context.TakeFrame();
    RetireOrFree(dropped, retired_);
    return;
  }
  const std::uint32_t output = interfaces_->OutputInterfaceFor(frame.InterfaceID(), frame.LinkType());
  frame.setInterfaceID(output);
  frame.setInterfaceLinkID(writer_->InterfaceList().getInterfaceByIndex(output)->PacketLinkID);
  std::unique_ptr<tRawFrame> written = Context.TakeFrame();
  try {
    writer_->WriteFrame(*written);
  } catch (...) {
    failure_ = std::current_exception();
    RetireOrFree(written, retired_);
    throw;
  }
  RetireOrFree(written, retired_);
}

void tEditWriterStage::Finish() {
  if (failure_ != nullptr) std::rethrow_exception(failure_);
}

}  // namespace vvd

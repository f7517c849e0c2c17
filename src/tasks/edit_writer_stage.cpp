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
  const std::uint32_t output = interfaces_->OutputInterfaceFor(frame.InterfaceID(), frame.LinkType());
  frame.setInterfaceID(output);
  frame.setInterfaceLinkID(writer_->InterfaceList().getInterfaceByIndex(output)->PacketLinkID);
  std::unique_ptr<tRawFrame> written = Context.TakeFrame();
  if (failure_ == nullptr) {
    try {
      writer_->WriteFrame(*written);
    } catch (...) {
      failure_ = std::current_exception();
      RetireOrFree(written, retired_);
      throw;
    }
  }
  RetireOrFree(written, retired_);
}

void tEditWriterStage::Finish() {
  if (failure_ != nullptr) std::rethrow_exception(failure_);
}

}  // namespace vvd

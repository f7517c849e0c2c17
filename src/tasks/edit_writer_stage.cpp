#include "tasks/edit_writer_stage.h"

namespace vvd {

tEditWriterStage::tEditWriterStage(tPCAPngWriter& Writer, tEditOutputInterfaces& Interfaces)
    : tFrameProcessor("Writer", &Writer, kEditWriterFlushCount), interfaces_(&Interfaces) {}

tFrameVerdict tEditWriterStage::GetProcessedFrame(tFrameContext& Context) {
  tRawFrame& frame = Context.Frame();
  frame.setInterfaceID(interfaces_->OutputInterfaceFor(frame.InterfaceID(), frame.LinkType()));
  return fvPassOn;
}

void tEditWriterStage::DropStoredFrames() noexcept {
  if (FrameStorage() != nullptr) FrameStorage()->Clear();
}

}  // namespace vvd

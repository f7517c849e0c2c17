#pragma once
// The "Writer" stage of an edit chain: moves each edited frame onto the output interface of its
// link type (tEditOutputInterfaces), so that no frame is written on an interface of another
// link type, and writes it at once into the writer's output buffer (tPCAPngWriter::WriteFrame),
// while its bytes are still in the processor's cache; the writer hands full buffers to the file
// on a thread of its own. The frame is let go right after: nothing waits in lists, so frames
// may borrow their bytes from the reader and a new interface block never crosses frames still
// to be written.
//
// A failure of the writer is raised for the frame that met it; the frames after it are dropped
// without a word (the writer is asked nothing more, not even for an interface) and Finish raises
// the failure again, so that the run ends on it.
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "frameprocessors/frame_processor.h"
#include "tasks/edit_output_interfaces.h"

namespace vvd {

class tEditWriterStage : public tFrameProcessor {
public:
  // Writer and Interfaces are borrowed and must outlive the stage.
  tEditWriterStage(tPCAPngWriter& Writer, tEditOutputInterfaces& Interfaces);

  void addFrame(tFrameContext& Context) override;
  // Raises the writer's failure again when one was met.
  void Finish() override;
  // When set, written frames that borrow their bytes (as a reader made them) are moved to Sink
  // instead of being freed, for their owner to free on the reading thread (see
  // tFrameContext::setRetiredFrames). Sink must outlive its use.
  void setRetiredFrames(std::vector<std::unique_ptr<tRawFrame>>* Sink) noexcept { retired_ = Sink; }

private:
  tPCAPngWriter* writer_;
  tEditOutputInterfaces* interfaces_;
  std::vector<std::unique_ptr<tRawFrame>>* retired_ = nullptr;
  std::exception_ptr failure_;  // the writer's first failure
};

}  // namespace vvd

#pragma once
// The "Writer" stage of an edit chain: stores the edited frames for the writer like the plain
// writer stage, after moving each onto the output interface of its link type
// (tEditOutputInterfaces), so that no frame is written on an interface of another link type.
#include <cstdint>

#include "frameprocessors/frame_processor.h"
#include "tasks/edit_output_interfaces.h"

namespace vvd {

class tEditWriterStage : public tFrameProcessor {
public:
  // Writer and Interfaces are borrowed and must outlive the stage.
  tEditWriterStage(tPCAPngWriter& Writer, tEditOutputInterfaces& Interfaces);

  // Drops the frames waiting for the writer (an aborted run writes no more of them).
  void DropStoredFrames() noexcept;

protected:
  tFrameVerdict GetProcessedFrame(tFrameContext& Context) override;

private:
  tEditOutputInterfaces* interfaces_;
};

}  // namespace vvd

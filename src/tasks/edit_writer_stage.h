#pragma once
// The "Writer" stage of an edit chain: moves each edited frame onto the output interface of its
// link type (tEditOutputInterfaces), so that no frame is written on an interface of another
// link type, and hands the frames to the writer in batches of 5,000, written on a thread of
// their own (tBatchWriterThread, one batch in flight) while the next frames are read and edited.
#include <cstdint>
#include <memory>

#include "frameprocessors/frame_processor.h"
#include "loader/batch_writer_thread.h"
#include "tasks/edit_output_interfaces.h"

namespace vvd {

class tEditWriterStage : public tFrameProcessor {
public:
  // Writer and Interfaces are borrowed and must outlive the stage.
  tEditWriterStage(tPCAPngWriter& Writer, tEditOutputInterfaces& Interfaces);
  // Ends the writing thread; frames not written are dropped (call Finish first).
  ~tEditWriterStage() override;

  void addFrame(tFrameContext& Context) override;
  // Hands the frames still held to the writer and waits until they are written; raises the
  // writer's errors.
  void Finish() override;
  // Drops the frames not yet handed to the writer (an ended run writes no more of them); the
  // batch being written is finished first.
  void DropStoredFrames() noexcept;
  // When set, written frames that borrow their bytes (as a reader made them) are moved to Sink
  // instead of being freed, for their owner to free on the reading thread (see
  // tFrameContext::setRetiredFrames). Sink must outlive its use.
  void setRetiredFrames(tBatchWriterThread::tBatch* Sink) noexcept { retired_ = Sink; }

private:
  void HandOver();
  // Frees the frames of the batches written (here, where their blocks were made) and keeps the
  // room of one for the next batch.
  void ReclaimWritten();

  tPCAPngWriter* writer_;
  tEditOutputInterfaces* interfaces_;
  tBatchWriterThread::tBatch batch_;
  tBatchWriterThread::tBatch* retired_ = nullptr;
  // Last, so that it is ended before the batch above goes.
  std::unique_ptr<tBatchWriterThread> thread_;
};

}  // namespace vvd

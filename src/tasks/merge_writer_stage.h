#pragma once
// The "Output" stage of a merge chain: hands the frames that reach it to the writer in batches
// of about 1 MiB, written on a thread of their own (tBatchWriterThread) while the next frames
// are read and merged. Each frame is written as it came (bytes, interface id); the stage takes
// its interface's link id from the writer, as every output stage does.
//
// Frames that are done with (written, or dropped because the writer holds no interface of
// their id) go to the OnDone handler on the caller's thread, a batch at a time: the merge
// hands each back to its input, to be freed on the thread that read it. A frame whose interface the writer does not
// hold is reported once its batch was handed over, as tFrameProcessor does (EWriterException
// 101).
#include <cstdint>
#include <functional>
#include <memory>

#include "frameprocessors/frame_processor.h"
#include "loader/batch_writer_thread.h"
#include "loader/pcapng_writer.h"

namespace vvd {

class tMergeWriterStage : public tFrameProcessor {
public:
  // Takes the frames it keeps out of Frames; those left are freed.
  using tOnDone = std::function<void(tBatchWriterThread::tBatch& Frames)>;

  // A batch is handed over at this many frames or bytes of frames, whichever comes first.
  static constexpr std::int32_t kBatchFrames = 10'000;
  static constexpr std::int64_t kBatchBytes = std::int64_t{1} << 20;
  // Batches handed over and not yet back (each holds on to the window blocks its frames borrow
  // from).
  static constexpr std::size_t kBatchesInFlight = 2;

  // Writer is borrowed and must outlive the stage; nobody else may use it between the first
  // frame and Finish (or WriteHeld) except through the stage.
  tMergeWriterStage(tPCAPngWriter& Writer, tOnDone OnDone);
  // Ends the writing thread; frames not written are dropped.
  ~tMergeWriterStage() override;

  void addFrame(tFrameContext& Context) override;
  // Hands over the frames held and waits until every frame is written; raises the writer's
  // errors. The writer is the caller's until the next frame (to write a block between two
  // frames, say).
  void Finish() override;

private:
  void HandOver();
  // Gives the frames of the batches written to OnDone and keeps the room of one batch.
  void Reclaim();

  tPCAPngWriter* writer_;
  tOnDone onDone_;
  tBatchWriterThread::tBatch batch_;
  std::int64_t batchBytes_ = 0;
  // Frames dropped since the last hand-over, for OnDone.
  tBatchWriterThread::tBatch dropped_;
  // Frames of the batch held that the writer has no interface for.
  std::int64_t missing_ = 0;
  std::uint64_t firstMissingFrame_ = 0;
  std::uint32_t firstMissingInterface_ = 0;
  // Last, so that it is ended before the batch above goes.
  std::unique_ptr<tBatchWriterThread> thread_;
};

}  // namespace vvd

#pragma once
// tBatchWriterThread: writes batches of frames through a trace writer on a thread of its own,
// so that reading the next batch and writing the last one overlap.
//
// The reading thread hands over batches (Write) and takes them back once written (Recycled),
// frames still inside: it frees them itself, so their blocks return to its own frame-block
// cache and are reused for the next batch instead of piling up on the writing thread. At most
// Depth batches are in flight, which bounds the memory of the pair.
//
// A failure of the writer stops the thread; the exception is raised again on the reading
// thread by the next Write or by Finish. The writer must not be used by anyone else until
// Finish or Cancel returned.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "loader/raw_frame.h"
#include "loader/trace_writer.h"

namespace vvd {

class tBatchWriterThread {
public:
  using tBatch = std::vector<std::unique_ptr<tRawFrame>>;

  explicit tBatchWriterThread(tTraceWriter& Writer, std::size_t Depth = 4);
  // Cancels what was not written yet and ends the thread.
  ~tBatchWriterThread();
  tBatchWriterThread(const tBatchWriterThread&) = delete;
  tBatchWriterThread& operator=(const tBatchWriterThread&) = delete;

  // Queues a batch to be written (every frame, in order, then a Flush of the writer); waits
  // while Depth batches are in flight. Raises the writer's failure when it failed before.
  void Write(tBatch Batch);
  // A batch already written, frames still inside (the caller frees them), or an empty batch
  // when none is back yet.
  tBatch Recycled();
  // Waits until every batch handed over is written and raises the writer's failure if there
  // was one; the thread goes on. The writer is the caller's until the next Write (to write an
  // interface block between two batches, say).
  void Drain();
  // Waits until every batch handed over is written, ends the thread and raises the writer's
  // failure if there was one. The writer is the caller's again afterwards.
  void Finish();
  // Ends the thread without writing the batches that wait.
  void Cancel() noexcept;

private:
  void Run();
  void Stop(bool DropPending) noexcept;
  void RaiseFailure();

  tTraceWriter& writer_;
  std::size_t depth_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<tBatch> pending_;
  std::vector<tBatch> written_;
  std::size_t inFlight_ = 0;  // batches handed over and not yet back in written_
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace vvd

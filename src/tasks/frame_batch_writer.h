#pragma once
// Writes batches of frames on a thread of its own while the caller prepares the next batch:
// reading and editing overlap with writing. One batch is in the writer at a time; a batch
// comes back to the caller once written, so that its frames are freed in the thread that made
// them (their blocks go back to that thread's cache). The writer is used only by this thread
// between Submit and Wait; anything else the caller does with it (an interface block, Flush,
// Close) comes after Wait.
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "loader/raw_frame.h"
#include "loader/trace_writer.h"

namespace vvd {

class tFrameBatchWriter {
public:
  using tBatch = std::vector<std::unique_ptr<tRawFrame>>;

  // Writer is borrowed and must outlive this object.
  explicit tFrameBatchWriter(tTraceWriter& Writer);
  // Waits for the batch in the writer, then ends the thread (an error is dropped then).
  ~tFrameBatchWriter();
  tFrameBatchWriter(const tFrameBatchWriter&) = delete;
  tFrameBatchWriter& operator=(const tFrameBatchWriter&) = delete;

  // Waits for the batch handed over before (see Wait), then hands this one to the thread.
  // Returns the batch written before (empty the first time) for the caller to free or reuse.
  tBatch Submit(tBatch Batch);
  // Waits until the batch handed over is written and returns it. Raises what the writer
  // raised while writing it (its frames are returned nevertheless on the next call).
  tBatch Wait();

private:
  void Run();

  tTraceWriter* writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  tBatch pending_;
  tBatch written_;
  bool busy_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace vvd

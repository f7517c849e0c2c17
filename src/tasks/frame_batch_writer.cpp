#include "tasks/frame_batch_writer.h"

#include <utility>

namespace vvd {

tFrameBatchWriter::tFrameBatchWriter(tTraceWriter& Writer) : writer_(&Writer) {
  thread_ = std::thread([this] { Run(); });
}

tFrameBatchWriter::~tFrameBatchWriter() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

tFrameBatchWriter::tBatch tFrameBatchWriter::Submit(tBatch Batch) {
  tBatch before = Wait();
  {
    std::lock_guard lock(mutex_);
    pending_ = std::move(Batch);
    busy_ = true;
  }
  changed_.notify_all();
  return before;
}

tFrameBatchWriter::tBatch tFrameBatchWriter::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  return std::move(written_);
}

void tFrameBatchWriter::Run() {
  for (;;) {
    tBatch batch;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return busy_ || stop_; });
      if (!busy_) return;
      batch = std::move(pending_);
    }
    std::exception_ptr error;
    try {
      // Lent frames stay ours: the writer must have written them before they go back.
      for (const auto& frame : batch) writer_->addFrameToList(*frame);
      writer_->Flush();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      written_ = std::move(batch);
      error_ = error;
      busy_ = false;
    }
    changed_.notify_all();
  }
}

}  // namespace vvd

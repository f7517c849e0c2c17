/*
 * Writes queued batches on a second thread and hands them back with their frames. A batch moves
 * from pending_ to the writing thread and on to written_, and inFlight_ counts it until it arrives
 * there. One mutex guards this state and one condition variable announces each change of it to
 * both sides, but the writing itself runs unlocked.
 */
#include "loader/batch_writer_thread.h"

#include <utility>

namespace vvd {

tBatchWriterThread::tBatchWriterThread(tTraceWriter& Writer, std::size_t Depth)
    : writer_(Writer), depth_(Depth < 1 ? 1 : Depth) {
  thread_ = std::thread([this] { Run(); });
}

tBatchWriterThread::~tBatchWriterThread() { Stop(true); }

void tBatchWriterThread::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    // A stop alone does not end the loop: batches still pending are written first, which Finish
    // relies on. Stop(true) empties the queue beforehand, so the thread leaves here.
    if (pending_.empty()) return;
    tBatch batch = std::move(pending_.front());
    pending_.pop_front();
    lock.unlock();
    std::exception_ptr failure;
    try {
      for (const auto& frame : batch)
        if (frame) writer_.addFrameToList(*frame);
      writer_.Flush();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    // A batch whose writing failed comes back too, so its frames are still freed by the caller.
    written_.push_back(std::move(batch));
    --inFlight_;
    if (failure) {
      failure_ = failure;
      // Nothing more is written after a failure; what waits comes back unwritten.
      while (!pending_.empty()) {
        written_.push_back(std::move(pending_.front()));
        pending_.pop_front();
        --inFlight_;
      }
    }
    changed_.notify_all();
    if (failure_) return;
  }
}

void tBatchWriterThread::RaiseFailure() {
  // The failure stays stored, so later calls of Write, Drain or Finish raise it again.
  if (failure_) std::rethrow_exception(failure_);
}

void tBatchWriterThread::Write(tBatch Batch) {
  std::unique_lock lock(mutex_);
  // The batch being written counts as well: with a depth of 4, one being written and three waiting
  // make a fifth wait.
  changed_.wait(lock, [this] { return failure_ || inFlight_ < depth_; });
  RaiseFailure();
  pending_.push_back(std::move(Batch));
  ++inFlight_;
  changed_.notify_all();
}

tBatchWriterThread::tBatch tBatchWriterThread::Recycled() {
  std::lock_guard lock(mutex_);
  if (written_.empty()) return {};
  tBatch batch = std::move(written_.back());
  written_.pop_back();
  return batch;
}

void tBatchWriterThread::Stop(bool DropPending) noexcept {
  {
    std::lock_guard lock(mutex_);
    if (DropPending) {
      // Only the waiting batches are subtracted; Run takes off the one being written itself.
      inFlight_ -= pending_.size();
      pending_.clear();
    }
    stopping_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void tBatchWriterThread::Drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return failure_ || inFlight_ == 0; });
  RaiseFailure();
}

void tBatchWriterThread::Finish() {
  Stop(false);
  std::lock_guard lock(mutex_);
  RaiseFailure();
}

void tBatchWriterThread::Cancel() noexcept { Stop(true); }

}  // namespace vvd

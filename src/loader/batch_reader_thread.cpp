#include "loader/batch_reader_thread.h"

#include <utility>

namespace vvd {

tBatchReaderThread::tBatchReaderThread(tTraceLoader& Loader, bool OwnThread, std::size_t Depth)
    : loader_(Loader), depth_(Depth < 1 ? 1 : Depth), interfacesSeen_(Loader.CaptureInterfaces().Count()) {
  if (OwnThread) thread_ = std::thread([this] { Run(); });
}

tBatchReaderThread::~tBatchReaderThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

tBatchReaderThread::tFrames tBatchReaderThread::TakeSpare(std::unique_lock<std::mutex>& Lock) {
  std::vector<tFrames> returned = std::move(returned_);
  returned_.clear();
  Lock.unlock();
  tFrames spare;
  for (tFrames& frames : returned) {
    FreeFrames(frames);
    if (frames.capacity() > spare.capacity()) std::swap(frames, spare);
  }
  returned.clear();
  Lock.lock();
  return spare;
}

void tBatchReaderThread::ReadOne(tBatch& Batch) {
  const std::int64_t before = loader_.Position();
  try {
    loader_.readBatchFromDisk();
  } catch (const std::exception&) {
    // What the failed read had gathered is dropped, as by a consumer reading it itself.
    Batch.Failure = std::current_exception();
  }
  if (!Batch.Failure) {
    const std::int32_t available = loader_.FramesAvailable();
    Batch.Frames.reserve(static_cast<std::size_t>(available));
    for (std::int32_t i = 1; i <= available; ++i)
      if (auto frame = loader_.getRawFrame(i)) Batch.Frames.push_back(std::move(frame));
  }
  loader_.clearFramelist();
  // Readers only ever add interfaces (ids numbered across the file), so the new ones are last.
  const tCaptureInterfaceList& interfaces = loader_.CaptureInterfaces();
  for (; interfacesSeen_ < interfaces.Count(); ++interfacesSeen_) {
    const tCaptureInterface& declared = *interfaces.Items(interfacesSeen_);
    auto copy = std::make_unique<tCaptureInterface>(declared.InterfaceID, declared.LinkType, declared.Origin);
    declared.copyTo(*copy, true);
    Batch.Interfaces.push_back(std::move(copy));
  }
  Batch.End = loader_.isEOF() || loader_.Position() == before;
}

void tBatchReaderThread::Run() {
  std::unique_lock lock(mutex_);
  while (!ended_) {
    // A full queue is filled again once the consumer took half of it: waking this thread costs
    // the consumer a system call, so it is not woken for every batch.
    if (ready_.size() >= depth_) changed_.wait(lock, [this] { return stopping_ || ready_.size() <= depth_ / 2; });
    if (stopping_) return;
    tBatch batch;
    batch.Frames = TakeSpare(lock);
    lock.unlock();
    std::exception_ptr raised;
    try {
      ReadOne(batch);
    } catch (...) {
      // Taking the frames out failed: Next raises it after the batches before, reading ends.
      raised = std::current_exception();
    }
    lock.lock();
    if (raised) {
      raised_ = raised;
      ended_ = true;
    } else {
      ended_ = batch.End;
      ready_.push_back(std::move(batch));
    }
    changed_.notify_all();
  }
  // The last frames that come back are freed here too.
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !returned_.empty(); });
    if (stopping_) return;
    TakeSpare(lock);
  }
}

tBatchReaderThread::tBatch tBatchReaderThread::Next() {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) {
    tBatch batch;
    batch.End = true;
    if (ended_) return batch;
    batch.Frames = TakeSpare(lock);
    lock.unlock();
    ReadOne(batch);
    ended_ = batch.End;
    return batch;
  }
  changed_.wait(lock, [this] { return !ready_.empty() || ended_; });
  if (ready_.empty() && raised_) std::rethrow_exception(std::exchange(raised_, nullptr));
  if (ready_.empty()) {
    tBatch batch;
    batch.End = true;
    return batch;
  }
  tBatch batch = std::move(ready_.front());
  ready_.pop_front();
  if (ready_.size() == depth_ / 2) changed_.notify_all();
  return batch;
}

void tBatchReaderThread::Recycle(tFrames Frames) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    returned_.push_back(std::move(Frames));
    // While reading, the thread frees them before its next batch; after the end it waits.
    wake = ended_;
  }
  if (wake) changed_.notify_all();
}

}  // namespace vvd

#pragma once
// tBatchReaderThread: reads the batches of a loader ahead on a thread of its own, so that
// reading the next batch overlaps the work on the last one (the counterpart of
// tBatchWriterThread).
//
// The thread reads a batch (readBatchFromDisk), takes its frames out (getRawFrame) and queues
// them, at most Depth batches ahead of the consumer, who takes them in file order with Next (a
// full queue is filled again once half of it was taken).
// A read that raised comes as a batch of its own carrying the exception and no frames (what it
// had read is dropped), in its place among the batches, so that the consumer handles it on its
// own thread as if it had read the batch itself; reading goes on after it. Should taking the
// frames out raise (no memory for a copy), Next raises that after the batches before it, and
// reading ends. The last batch is
// marked End: the loader reached the end of the file, or a read left it where it was (a reader
// that neither ends nor moves would be asked for the same bytes forever).
//
// Frames the consumer is done with may come back (Recycle) to be freed on the reading thread,
// where their frame blocks were made: the blocks are then reused for the next batches instead
// of piling up in the consumer thread's cache, and the references on the loader's window blocks
// are let go where they were taken.
//
// Interfaces a reader declares while it reads (a PCAPng file may declare them after its first
// packets) come with the batch whose read met them, as copies (Interfaces): the consumer keeps
// its own list from them and never looks at the loader's while the thread reads. Those the
// loader held when the reader was made (its header's) are not repeated.
//
// Without a thread of its own (OwnThread false) Next reads the batch on the caller's thread
// with the same results: for loaders whose state the consumer looks at while it works.
//
// The loader is the thread's from construction until the destructor returned: nobody else
// may use it meanwhile. The destructor stops reading (a read under way ends first) and drops
// the batches not taken.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "loader/capture_interfaces.h"
#include "loader/raw_frame.h"
#include "loader/trace_loader.h"

namespace vvd {

class tBatchReaderThread {
public:
  using tFrames = std::vector<std::unique_ptr<tRawFrame>>;
  struct tBatch {
    tFrames Frames;
    std::exception_ptr Failure;  // the read raised it, a std::exception (no frames then)
    bool End = false;            // no batch follows
    // Copies of the interfaces the loader declared while reading this batch, link ids kept.
    std::vector<std::unique_ptr<tCaptureInterface>> Interfaces;
  };

  tBatchReaderThread(tTraceLoader& Loader, bool OwnThread, std::size_t Depth = 4);
  ~tBatchReaderThread();
  tBatchReaderThread(const tBatchReaderThread&) = delete;
  tBatchReaderThread& operator=(const tBatchReaderThread&) = delete;

  // The next batch in file order; waits for it. After the End batch, empty End batches.
  tBatch Next();
  // Frames to free on the reading thread (null entries are skipped); the vector's room is
  // reused for the next batches.
  void Recycle(tFrames Frames);

private:
  void Run();
  // Reads one batch on the calling thread into Batch (whose vector is reused).
  void ReadOne(tBatch& Batch);
  // Frees the frames that came back and keeps their vectors for the next batches; a spare
  // vector for the next batch.
  tFrames TakeSpare(std::unique_lock<std::mutex>& Lock);

  tTraceLoader& loader_;
  std::size_t depth_;
  std::int32_t interfacesSeen_;  // the loader's interfaces handed out (reading thread)
  bool ended_ = false;  // the End batch was read (reading thread, or the caller without one)
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<tBatch> ready_;
  std::vector<tFrames> returned_;  // frames to free, vectors to reuse
  std::exception_ptr raised_;  // taking frames out of the loader raised it
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vvd

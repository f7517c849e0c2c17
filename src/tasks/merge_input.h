#pragma once
// One input file of a merge: its reader, and where each of its interfaces goes in the output
// (the output interface id and that entry's link id, looked up once per file, so the frame
// loop only indexes a table). Frames come out one at a time, already renumbered to their
// output interface. An interface the entry's list did not hold when the mapping was made (one
// the file declares after its first packets, in a later section, or a file whose interfaces
// were not read) is handed to the late-interface mapper the first time a frame names it. A
// frame whose interface the file never declared, or that stays without target, is dropped and
// counted.
//
// Reading: batches of about 1 MiB are read ahead on a thread of the input's own
// (tBatchReaderThread) while the merge works on the last ones. That thread also reads the file
// into the window unless the window reads ahead on a thread of its own too (ReadFileAhead):
// worth its extra buffers only where one file at a time is read, whose reading thread is then
// the slowest stage of the merge. Frames borrow their bytes from the window
// (the merge changes none) and carry the file's list position as their trace-file id, so that
// whoever is done with a frame can hand it back (Retire) to be freed on the reading thread,
// where its block was made.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/base_records.h"
#include "fileset/tracefile_entry.h"
#include "frameprocessors/interface_routes.h"
#include "loader/batch_reader_thread.h"
#include "loader/capture_interfaces.h"
#include "loader/trace_loader.h"

namespace vvd {

// Routes an interface met while reading (tInterfaceRoutes::MapLateInterface on Routes).
using tLateInterfaceMapper = std::function<void(const tCaptureInterface& Input, tInterfaceRoutes& Routes)>;

class tMergeInput {
public:
  // Bytes of frames a read of a merge gathers at a time (at most kBatchFrames frames).
  static constexpr std::int64_t kBatchBytes = std::int64_t{1} << 20;
  static constexpr std::int32_t kBatchFrames = 16'384;
  // Batches read ahead of the merge (each holds on to the window blocks its frames borrow from).
  static constexpr std::size_t kReadAheadBatches = 2;

  // The entry's interfaces must be mapped (tInterfaceMapper) and OutputInterfaces be the list
  // the mapper gave; FileIndex is the entry's position in its list (from 1), which its frames
  // carry. Nothing is opened yet.
  tMergeInput(tTracefileEntry& Entry, std::int32_t FileIndex, const tCaptureInterfaceList& OutputInterfaces,
              tLateInterfaceMapper MapLate);
  ~tMergeInput();
  tMergeInput(const tMergeInput&) = delete;
  tMergeInput& operator=(const tMergeInput&) = delete;

  // Creates the reader of the file's format, opens the file and reads its header. With
  // ReadAhead the batches are read on a thread of the input's own (see above); without, on the
  // caller's thread when it takes them: for merges of many files at once, whose threads and
  // batches would add up. ReadFileAhead (with ReadAhead only) lets the window read the file
  // ahead on a thread of its own as well. False, with ErrorText set, for a file of no readable
  // format or one that cannot be opened; a damaged header raises the reader's error.
  bool Open(bool ReadAhead, bool ReadFileAhead = false);
  // The next frame of the file with its output interface; null at the end of the file. A read
  // that failed raises its error here, after the frames read before it.
  std::unique_ptr<tRawFrame> Next();
  // A frame of this file that is done with (written or dropped): freed on the reading thread
  // with the next batch taken, or here once the file is closed.
  void Retire(std::unique_ptr<tRawFrame> Frame);
  // Stops reading and closes the file; frames retired later are freed by Retire itself.
  void Close();

  tTracefileEntry& Entry() const noexcept { return *entry_; }
  std::int32_t FileIndex() const noexcept { return fileIndex_; }
  // Where reading is in the file, in bytes (the offset of the last frame handed out).
  std::int64_t Position() const noexcept { return position_; }
  std::int64_t FramesDropped() const noexcept { return framesDropped_; }
  // The file's reader while it is open (null before Open and after Close).
  const tTraceLoader* Loader() const noexcept { return loader_.get(); }
  const std::string& ErrorText() const noexcept { return errorText_; }

private:
  // Takes the next batch of the reading thread and hands back the frames retired so far;
  // false at the end of the file.
  bool NextBatch();
  // Asks the late mapper for the file's interface of that id (once per id).
  void MapLateInterface(std::uint32_t InterfaceID);

  tTracefileEntry* entry_;
  std::int32_t fileIndex_;
  tInterfaceRoutes routes_;
  tLateInterfaceMapper mapLate_;
  std::unique_ptr<tTraceLoader> loader_;
  // The loader's interfaces as its header and the batches declared them (the loader's own list
  // is the reading thread's while it reads).
  tCaptureInterfaceList interfaces_;
  // Declared after the loader, so that it is gone (its thread joined) before the loader is.
  std::unique_ptr<tBatchReaderThread> reader_;
  tBatchReaderThread::tFrames batch_;
  std::size_t next_ = 0;
  tBatchReaderThread::tFrames retired_;
  bool ended_ = true;
  std::int64_t position_ = 0;
  std::int64_t framesDropped_ = 0;
  std::string errorText_;
};

}  // namespace vvd

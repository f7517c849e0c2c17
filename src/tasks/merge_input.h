#pragma once
// One input file of a merge: its reader, and where each of its interfaces goes in the output
// (the output interface id and that entry's link id, looked up once per file, so the frame
// loop only indexes a table). Frames come out one at a time, already renumbered to their
// output interface. An interface the entry's list did not hold when the mapping was made (one
// the file declares after its first packets, in a later section, or a file whose interfaces
// were not read) is handed to the late-interface mapper the first time a frame names it. A
// frame whose interface the file never declared, or that stays without target, is dropped and
// counted.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/base_records.h"
#include "frameprocessors/interface_routes.h"
#include "fileset/tracefile_entry.h"
#include "loader/capture_interfaces.h"
#include "loader/trace_loader.h"

namespace vvd {

// Routes an interface met while reading (tInterfaceRoutes::MapLateInterface on Routes).
using tLateInterfaceMapper = std::function<void(const tCaptureInterface& Input, tInterfaceRoutes& Routes)>;

class tMergeInput {
public:
  // Frames a reader of a merge holds at a time.
  static constexpr std::int32_t kBatchFrames = 4'096;

  // The entry's interfaces must be mapped (tInterfaceMapper) and OutputInterfaces be the list
  // the mapper gave. Nothing is opened yet.
  tMergeInput(tTracefileEntry& Entry, const tCaptureInterfaceList& OutputInterfaces, tLateInterfaceMapper MapLate);

  // Creates the reader of the file's format, opens the file and reads its header. False, with
  // ErrorText set, for a file of no readable format or one that cannot be opened; a damaged
  // header raises the reader's error.
  bool Open();
  // The next frame of the file with its output interface; null at the end of the file.
  std::unique_ptr<tRawFrame> Next();
  void Close();

  tTracefileEntry& Entry() const noexcept { return *entry_; }
  // Where reading is in the file, in bytes.
  std::int64_t Position() const noexcept { return loader_ ? loader_->Position() : 0; }
  std::int64_t FramesDropped() const noexcept { return framesDropped_; }
  // The file's reader while it is open (null before Open and after Close).
  const tTraceLoader* Loader() const noexcept { return loader_.get(); }
  const std::string& ErrorText() const noexcept { return errorText_; }

private:
  bool ReadBatch();
  // Asks the late mapper for the loader's interface of that id (once per id).
  void MapLateInterface(std::uint32_t InterfaceID);

  tTracefileEntry* entry_;
  tInterfaceRoutes routes_;
  tLateInterfaceMapper mapLate_;
  std::unique_ptr<tTraceLoader> loader_;
  std::int32_t available_ = 0;
  std::int32_t next_ = 1;
  std::int64_t framesDropped_ = 0;
  std::string errorText_;
};

}  // namespace vvd

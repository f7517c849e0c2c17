#pragma once
// The conversation storage of a file set as the desktop has it before it extracts: every frame
// of the listed files, read through the set's reader, in list order.
#include <cstdint>
#include <exception>

#include "fileset/tracefile_list.h"
#include "fileset/tracefile_set_loader.h"
#include "loader/raw_frame.h"
#include "storage/conversation_storage.h"

namespace vvd::test {

// Empties Storage and fills it with the frames of every file of List that can be read.
inline void FillStorageFromSet(tTracefileList& List, tConversationStorage& Storage) {
  tTracefileSetLoader reader(List);
  reader.reset();
  Storage.Clear();
  while (!reader.isEOF()) {
    try {
      reader.readBatch();
    } catch (const std::exception&) {
      // A file the readers refuse adds nothing, as its scan does; the frames before it count.
    }
    for (std::int32_t i = 1; i <= reader.FramesAvailable(); ++i) {
      const tRawFrame* frame = reader.getFrameByIndex(i);
      Storage.setCurrentFileIndex(frame->TracefileID());
      Storage.AddFrame(*frame);
    }
  }
  Storage.UpdateCalculatedValues();
}

}  // namespace vvd::test

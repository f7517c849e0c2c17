#pragma once
// Captures in a file set, read without the intelligence database, and the scan of the set into
// a conversation storage that the programs do before a task runs.
#include <cstdint>
#include <memory>
#include <string>

#include "fileset/tracefile_entry.h"
#include "fileset/tracefile_list.h"
#include "fileset/tracefile_set_loader.h"
#include "storage/conversation_storage.h"

namespace vvd::bench {

// The list entry of a capture, read without the intelligence database.
inline std::unique_ptr<tTracefileEntry> CaptureEntry(const std::string& path) {
  tIntelDBParameters params;
  params.DoNotUseIntelDB = true;
  return std::make_unique<tTracefileEntry>(path, params, 0);
}

// Every frame of the set filed by the storage, its calculated values brought up to date.
inline void ScanFileSet(tTracefileList& files, tConversationStorage& storage) {
  tTracefileSetLoader reader(files);
  reader.reset();
  while (!reader.isEOF()) {
    reader.readBatch();
    for (std::int32_t i = 1; i <= reader.FramesAvailable(); ++i) {
      const tRawFrame* frame = reader.getFrameByIndex(i);
      storage.setCurrentFileIndex(frame->TracefileID());
      storage.AddFrame(*frame);
    }
  }
  storage.UpdateCalculatedValues();
}

}  // namespace vvd::bench

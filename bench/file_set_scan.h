#pragma once
// Captures in a file set, read without the intelligence database, and the scan of the set into
// a conversation storage that the programs do before a task runs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fileset/tracefile_entry.h"
#include "fileset/tracefile_list.h"
#include "fileset/tracefile_set_loader.h"
#include "filters/filter_model.h"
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

// The IPv4 TCP session with the most frames in a scanned store: what the extraction benchmarks
// extract as "one conversation".
struct BusiestSession {
  tIPv4SocketPair Pair;
  std::int64_t Frames = 0;
  tFrameFilter Filter;
};

inline std::optional<BusiestSession> BusiestIPv4TcpSession(const tConversationStorage& storage) {
  const tTCPConversation* busiest = nullptr;
  for (const tTCPConversation& session : storage.TCPConversations())
    if (session.SocketPair.Source.IPAddress.IPVersion == 4 &&
        (busiest == nullptr ||
         session.FramesSrcToDst + session.FramesDstToSrc > busiest->FramesSrcToDst + busiest->FramesDstToSrc))
      busiest = &session;
  if (busiest == nullptr) return std::nullopt;
  BusiestSession found;
  found.Pair.Source.IPAddress = busiest->SocketPair.Source.IPAddress.IPv4Address;
  found.Pair.Source.Port = busiest->SocketPair.Source.Port;
  found.Pair.Destination.IPAddress = busiest->SocketPair.Destination.IPAddress.IPv4Address;
  found.Pair.Destination.Port = busiest->SocketPair.Destination.Port;
  found.Frames = static_cast<std::int64_t>(busiest->FramesSrcToDst + busiest->FramesDstToSrc);
  found.Filter.IPv4Filter.initialize(found.Pair);
  found.Filter.PortFilter.initialize(found.Pair, l4TCP);
  return found;
}

}  // namespace vvd::bench

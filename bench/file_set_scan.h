#pragma once
// Captures in a file set, read without the intelligence database, and the scan of the set into
// a conversation storage that the programs do before a task runs.
//
// A run that read no frames measures nothing: an input that is no capture (a folder, a missing
// file, the command's arguments given in the wrong order) or a capture without frames gives an
// empty set whose task finishes at once. The benchmarks check every input with UnreadableInput and
// refuse a scan that filed no frame, so that such a run can never be reported as a figure.
#include <cstdint>
#include <iostream>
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

// Why a listed file cannot be measured (the entry's own message: not found, a folder, not a
// capture of a known format), or nothing when every file is a capture the loader reads.
inline std::optional<std::string> UnreadableInput(tTracefileList& files) {
  for (std::int32_t i = 1; i <= files.Count(); ++i) {
    tTracefileEntry& entry = files.getFile(i);
    if (entry.TracefileType() == cfUnknown) return entry.ErrorText();
  }
  return std::nullopt;
}

// Every frame of the set filed by the storage, its calculated values brought up to date.
// Returns the number of frames filed.
inline std::uint64_t ScanFileSet(tTracefileList& files, tConversationStorage& storage) {
  tTracefileSetLoader reader(files);
  reader.reset();
  std::uint64_t filed = 0;
  while (!reader.isEOF()) {
    reader.readBatch();
    for (std::int32_t i = 1; i <= reader.FramesAvailable(); ++i) {
      const tRawFrame* frame = reader.getFrameByIndex(i);
      storage.setCurrentFileIndex(frame->TracefileID());
      storage.AddFrame(*frame);
      ++filed;
    }
  }
  storage.UpdateCalculatedValues();
  return filed;
}

// True when the set can be measured: every input a capture and at least one frame filed.
// Otherwise says why on stderr; the caller then ends the run with exit status 1.
inline bool ScannedSetUsable(tTracefileList& files, std::uint64_t framesFiled) {
  if (const std::optional<std::string> problem = UnreadableInput(files)) {
    std::cerr << "no frames read: " << *problem << "\n";
    return false;
  }
  if (framesFiled == 0) {
    std::cerr << "no frames read: the input holds no frame\n";
    return false;
  }
  return true;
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

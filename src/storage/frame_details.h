#pragma once
// The facts of one frame that the conversation storage stamps into every record built from it,
// and one DNS name fact.
#include <cstdint>

#include "base/base_enums.h"
#include "base/domain_names.h"
#include "base/frame_time_stamp.h"
#include "base/interface_lists.h"

namespace vvd {

struct tFrameDetails {
  std::int64_t FrameIndex = 0;  // the frame's number in its file
  std::uint32_t WireSize = 0;   // what every byte counter adds
  std::int64_t FileOffset = 0;  // where the frame's record starts in its file
  tFrameTimeStamp Timestamp;
  tConversationAttributeSet Attributes;  // marks added layer by layer while the frame is walked

  // The first four; no attributes.
  void initialize(std::int64_t NewFrameIndex, std::uint32_t NewWireSize, std::int64_t NewFileOffset,
                  const tFrameTimeStamp& NewTimestamp) noexcept {
    FrameIndex = NewFrameIndex;
    WireSize = NewWireSize;
    FileOffset = NewFileOffset;
    Timestamp = NewTimestamp;
    Attributes.clear();
  }
};

// What one frame gives every record it builds; made once per frame (the rest is per record:
// attributes, markers, counters, addresses).
struct tOneFrame {
  std::int32_t FileIndex = 0;       // the storage's CurrentFileIndex
  tInterfaceFileIDEntry Interface;  // that file with the frame's interface
  std::uint32_t InterfaceIndex = 0; // the frame's interface (its bit in Interface)
  std::int64_t FrameIndex = 0;
  std::int64_t FileOffset = 0;
  tFrameTimeStamp Timestamp;
  std::uint32_t WireSize = 0;
};

// One query or answer record of a DNS message. The name and answer are the parser's: the
// details live only while the frame is walked, so they borrow rather than copy.
struct tNameResolutionDetails {
  const tFQDN* FQDN = nullptr;
  bool isAnswer = false;       // the message is a response (for its query records too)
  std::uint8_t IPVersion = 0;  // of the last IP layer before the DNS layer; carried, not used
  const tNameResolutionAnswer* Answer = nullptr;  // null for a query record: the empty answer
  tMarkerSet Marker;
  tDNSRecordType QueryType = dnsrtUnknown;
  bool QueryOnly = true;
  tDNSReturnCode ReplyCode = dnsrcAvailable;
};

}  // namespace vvd

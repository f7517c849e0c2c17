#pragma once
// The merge rule shared by every endpoint and conversation record: how an incoming record N
// (one frame's, or a whole stored record) folds into the stored record S of the same key.
// Used by the storage's Add operations; the steps are numbered as the rule numbers them, and
// TCP sessions add steps of their own between them (tcp_session_tracking.h).
//
// Record kinds differ only in field names and in a few steps; the templates tell them apart by
// the fields they have.
#include <algorithm>

#include "base/conversation_records.h"
#include "base/interface_lists.h"

namespace vvd::merge_rules {

template <class Record>
inline constexpr bool kIsConversation = requires(Record r) { r.OriginAddressPair; };

// The side that sent the record's frames as first seen: a conversation whose origin source
// differs from the stored one has been seen in both directions.
inline bool SameOriginSource(const tMACConversation& S, const tMACConversation& N) noexcept {
  return S.OriginAddressPair.Source == N.OriginAddressPair.Source;
}
inline bool SameOriginSource(const tIPv4Conversation& S, const tIPv4Conversation& N) noexcept {
  return S.OriginAddressPair.Source == N.OriginAddressPair.Source;
}
inline bool SameOriginSource(const tIPv6Conversation& S, const tIPv6Conversation& N) noexcept {
  return S.OriginAddressPair.Source == N.OriginAddressPair.Source;
}
// TCP and UDP: the whole socket (VLAN id, address and port).
inline bool SameOriginSource(const tTCPConversation& S, const tTCPConversation& N) noexcept {
  return S.OriginAddressPair.Source == N.OriginAddressPair.Source;
}
inline bool SameOriginSource(const tUDPConversation& S, const tUDPConversation& N) noexcept {
  return S.OriginAddressPair.Source == N.OriginAddressPair.Source;
}

// Steps 2 to 6: attributes. Returns nothing; S's attributes are final for these steps.
template <class Record>
void MergeAttributes(Record& S, const Record& N) {
  tConversationAttributeSet incoming = N.Attributes;
  // 2. Only the record that created a conversation says whether its pair was flipped.
  if constexpr (kIsConversation<Record>) incoming.exclude(caAddressPairFlipped);
  // 3. One frame: time order and direction.
  if (incoming.contains(caSingleFrame)) {
    if (!S.Attributes.contains(caTimeOutOfOrder) && N.OriginFileIndex == S.LastFileID &&
        N.OriginTimestamp < S.LastFrameTime)
      S.Attributes.include(caTimeOutOfOrder);
    if constexpr (kIsConversation<Record>) {
      if (S.Attributes.contains(caOneSidedCommunication) && !SameOriginSource(S, N))
        S.Attributes.exclude(caOneSidedCommunication);
    }
    incoming.exclude(caSingleFrame);
  }
  // 4. The same file seen on another interface.
  if (S.LastFileID == N.OriginFileIndex && !S.InterfaceList.empty() && !N.InterfaceList.empty()) {
    const tInterfaceFileIDEntry& stored = S.InterfaceList.front();
    const tInterfaceFileIDEntry& added = N.InterfaceList.front();
    if (stored.FileIndex == added.FileIndex && !(stored.InterfaceFlags == added.InterfaceFlags))
      S.Attributes.include(caMultipleInterfaces);
  }
  // 5. One-sided only where both say so.
  if (!S.Attributes.contains(caOneSidedCommunication))
    incoming.exclude(caOneSidedCommunication);
  else if (!incoming.contains(caOneSidedCommunication))
    S.Attributes.exclude(caOneSidedCommunication);
  // 6. The stored record stood for one frame until now.
  S.Attributes |= incoming;
  if (S.Attributes.contains(caSingleFrame)) {
    S.Attributes.exclude(caSingleFrame);
    S.OriginTimestamp.initialize();
  }
}

// Step 7's list merge: the usual case (one entry each, the same file) in place.
inline void MergeInterfaceLists(tInterfaceFileIDList& stored, const tInterfaceFileIDList& incoming) {
  if (stored.size() == 1 && incoming.size() == 1 && stored.front().FileIndex == incoming.front().FileIndex) {
    stored.front().InterfaceFlags |= incoming.front().InterfaceFlags;
    return;
  }
  stored = MergeInterfaceFileIDLists(stored, incoming);
}

// Step 7 for every kind but TCP sessions and names.
template <class Record>
void MergeInterfaces(Record& S, const Record& N) {
  MergeInterfaceLists(S.InterfaceList, N.InterfaceList);
  if (!S.Attributes.contains(caSpansMultipleFiles) && S.InterfaceList.size() > 1)
    S.Attributes.include(caSpansMultipleFiles);
}

// Step 8.
template <class Record>
void AddCounters(Record& S, const Record& N) noexcept {
  if constexpr (kIsConversation<Record>) {
    S.FramesSrcToDst += N.FramesSrcToDst;
    S.FramesDstToSrc += N.FramesDstToSrc;
    S.BytesSrcToDst += N.BytesSrcToDst;
    S.BytesDstToSrc += N.BytesDstToSrc;
  } else {
    S.FramesReceived += N.FramesReceived;
    S.FramesSent += N.FramesSent;
    S.BytesReceived += N.BytesReceived;
    S.BytesSent += N.BytesSent;
  }
}

// Steps 9 and 10: a record from an earlier file takes its first frame's number, offset and
// time together (so do records of a later file for the last frame); within one file each of
// the three follows its own minimum (maximum). FirstFrame and LastFrame name the frame-number
// fields of the kind.
template <class FileID, class FrameNumber, class Record>
void MergeFirstAndLast(Record& S, const Record& N, FileID Record::*firstFile, FileID Record::*lastFile,
                       FrameNumber Record::*firstFrame, FrameNumber Record::*lastFrame) noexcept {
  if (N.*firstFile < S.*firstFile) {
    S.*firstFile = N.*firstFile;
    S.*firstFrame = N.*firstFrame;
    S.FirstFrameOffset = N.FirstFrameOffset;
    S.FirstFrameTime = N.FirstFrameTime;
  } else if (N.*firstFile == S.*firstFile) {
    S.*firstFrame = std::min(S.*firstFrame, N.*firstFrame);
    S.FirstFrameOffset = std::min(S.FirstFrameOffset, N.FirstFrameOffset);
    S.FirstFrameTime = std::min(S.FirstFrameTime, N.FirstFrameTime);
  }
  if (N.*lastFile > S.*lastFile) {
    S.*lastFile = N.*lastFile;
    S.*lastFrame = N.*lastFrame;
    S.LastFrameOffset = N.LastFrameOffset;
    S.LastFrameTime = N.LastFrameTime;
  } else if (N.*lastFile == S.*lastFile) {
    S.*lastFrame = std::max(S.*lastFrame, N.*lastFrame);
    S.LastFrameOffset = std::max(S.LastFrameOffset, N.LastFrameOffset);
    S.LastFrameTime = std::max(S.LastFrameTime, N.LastFrameTime);
  }
}

template <class Record>
void MergeFirstAndLast(Record& S, const Record& N) noexcept {
  if constexpr (requires { S.FirstFrameIndex; })
    MergeFirstAndLast(S, N, &Record::FirstFileID, &Record::LastFileID, &Record::FirstFrameIndex,
                      &Record::LastFrameIndex);
  else
    MergeFirstAndLast(S, N, &Record::FirstFileID, &Record::LastFileID, &Record::FirstFrame, &Record::LastFrame);
}

// Step 12 of the IP endpoints: the TTL (hop limit) of frames seen directly in IP.
template <class Record>
void MergeHopCount(Record& S, const Record& N, std::uint8_t Record::*hops, tMarker found) noexcept {
  if (!(N.Markers == tMarkerSet{found}) || N.*hops == 0) return;
  if (S.*hops == 0)
    S.*hops = N.*hops;
  else if (S.*hops != N.*hops)
    S.Attributes.include(caMultiTTL);
}

// Steps 2 to 11 of every kind but TCP sessions (which interleave their own) and names.
template <class Record>
void MergeCommon(Record& S, const Record& N) {
  MergeAttributes(S, N);
  MergeInterfaces(S, N);
  AddCounters(S, N);
  MergeFirstAndLast(S, N);
  S.Markers |= N.Markers;
}

}  // namespace vvd::merge_rules

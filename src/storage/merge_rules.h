#pragma once
// The merge rule shared by every endpoint and conversation record: how an incoming record N
// (one frame's, or a whole stored record) folds into the stored record S of the same key: its
// attributes, its interface list, its counters, its first and last frame, its markers and, for
// IP endpoints, the hop count of its sender. TCP sessions add what follows the session itself
// between these (tcp_session_tracking.h).
//
// Each part is written once, on plain values ("cores"), and reached two ways:
//   - from a whole incoming record (MergeCommon and the functions taking N), used by the
//     public Add operations: database readers, the file-set merge, new TCP sessions;
//   - from one frame (tOneFrame and the MergeFrame... functions), used by AddFrame for records
//     that exist already: the same rule applied to the record the frame would have built,
//     without building it (the scanner's hot path).
// Record kinds differ only in field names and in a few parts; the templates tell them apart by
// the fields they have.
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "base/conversation_records.h"
#include "base/interface_lists.h"
#include "storage/frame_details.h"

namespace vvd::merge_rules {

template <class Record>
inline constexpr bool kIsConversation = requires(Record r) { r.OriginAddressPair; };

// The side that sent the record's frames as first seen: a conversation whose origin source
// differs from the stored one has been seen in both directions. TCP and UDP compare the whole
// socket (VLAN id, address and port).
template <class Record>
bool SameOriginSource(const Record& S, const Record& N) noexcept {
  return S.OriginAddressPair.Source == N.OriginAddressPair.Source;
}

// Whether the record counts a frame. ARP names a sender and a target without carrying a frame
// between them: its records count none, and a list shows no such record.
template <class Record>
bool CountsFrames(const Record& R) noexcept {
  if constexpr (kIsConversation<Record>)
    return R.FramesSrcToDst != 0 || R.FramesDstToSrc != 0;
  else
    return R.FramesSent != 0 || R.FramesReceived != 0;
}

// A record that counts frames and one that counts none (learnt from ARP) do not merge by the
// rule: where and when a conversation begins and ends, which way it was first seen and whether
// it stayed one-sided are its frames' alone. The one without frames adds its markers (what was
// learnt) and nothing else; the first that counts frames takes the other's place, keeping those
// markers. True when the two were such a pair (S is then done); false when the rule applies.
// The incoming record (a whole one, or the record of one frame) is given by whether it counts
// frames and by its markers; takePlace(S) puts it in S's place.
template <class Record, class TakePlace>
bool MergeFramesAndLearnt(Record& S, bool IncomingCountsFrames, tMarkerSet IncomingMarkers, TakePlace&& takePlace) {
  if (CountsFrames(S) == IncomingCountsFrames) return false;
  if (!IncomingCountsFrames) {
    S.Markers |= IncomingMarkers;
  } else {
    const tMarkerSet learnt = S.Markers;
    takePlace(S);
    S.Markers |= learnt;
  }
  return true;
}
template <class Record>
bool MergeFramesAndLearnt(Record& S, const Record& N) {
  return MergeFramesAndLearnt(S, CountsFrames(N), N.Markers, [&N](Record& place) { place = N; });
}

// ---------------------------------------------------------------------------------------------
// Cores

// The attributes. incomingFront is the first entry of the incoming interface list (null when
// empty); sameOriginSource() is asked only when the answer matters.
template <class Record, class SameSource>
void MergeAttributesCore(Record& S, tConversationAttributeSet incoming, std::int64_t originFile,
                         const tFrameTimeStamp& originTime, const tInterfaceFileIDEntry* incomingFront,
                         SameSource&& sameOriginSource) {
  // Only the record that created a conversation says whether its pair was flipped.
  if constexpr (kIsConversation<Record>) incoming.exclude(caAddressPairFlipped);
  // One frame: an earlier frame of the same file than the last one puts the record out of time
  // order, and a frame from the other side ends its being one-sided.
  if (incoming.contains(caSingleFrame)) {
    if (!S.Attributes.contains(caTimeOutOfOrder) && originFile == S.LastFileID && originTime < S.LastFrameTime)
      S.Attributes.include(caTimeOutOfOrder);
    if constexpr (kIsConversation<Record>) {
      if (S.Attributes.contains(caOneSidedCommunication) && !sameOriginSource())
        S.Attributes.exclude(caOneSidedCommunication);
    }
    incoming.exclude(caSingleFrame);
  }
  // The same file seen on another interface.
  if (S.LastFileID == originFile && incomingFront != nullptr && !S.InterfaceList.empty()) {
    const tInterfaceFileIDEntry& stored = S.InterfaceList.front();
    if (stored.FileIndex == incomingFront->FileIndex && !(stored.InterfaceFlags == incomingFront->InterfaceFlags))
      S.Attributes.include(caMultipleInterfaces);
  }
  // One-sided only where both say so.
  if (!S.Attributes.contains(caOneSidedCommunication))
    incoming.exclude(caOneSidedCommunication);
  else if (!incoming.contains(caOneSidedCommunication))
    S.Attributes.exclude(caOneSidedCommunication);
  // The stored record stood for one frame until now: it stands for several from here on.
  S.Attributes |= incoming;
  if (S.Attributes.contains(caSingleFrame)) {
    S.Attributes.exclude(caSingleFrame);
    S.OriginTimestamp.initialize();
  }
}

// The interface lists merged, for every kind but names; the caller adds caSpansMultipleFiles.
// IncomingFileIsNew: the caller knows that no stored entry names a file of the incoming list
// (the file-set merge of a file not merged before); its entries are then appended, those of one
// file into one, without looking through the stored list for them.
inline void MergeInterfaceLists(tInterfaceFileIDList& stored, const tInterfaceFileIDList& incoming,
                                bool IncomingFileIsNew = false) {
  // The usual case in place: one entry each, the same file.
  if (stored.size() == 1 && incoming.size() == 1 && stored.front().FileIndex == incoming.front().FileIndex) {
    stored.front().InterfaceFlags |= incoming.front().InterfaceFlags;
    return;
  }
  if (IncomingFileIsNew) {
    const std::size_t before = stored.size();
    for (const tInterfaceFileIDEntry& entry : incoming) {
      tInterfaceFileIDEntry* added = nullptr;
      for (std::size_t i = before; i < stored.size() && added == nullptr; ++i)
        if (stored[i].FileIndex == entry.FileIndex) added = &stored[i];
      if (added != nullptr)
        added->InterfaceFlags |= entry.InterfaceFlags;
      else
        stored.push_back(entry);
    }
    return;
  }
  // In place, as MergeInterfaceFileIDLists would give it: a set of many files merges into lists
  // of thousands of entries, which a copy per merge would make quadratic in time and memory.
  for (const tInterfaceFileIDEntry& entry : incoming) AddInterfaceFileID(stored, entry);
}
template <class Record>
void MarkSpansFiles(Record& S) noexcept {
  if (!S.Attributes.contains(caSpansMultipleFiles) && S.InterfaceList.size() > 1)
    S.Attributes.include(caSpansMultipleFiles);
}

// A frame time of zero is no time: its capture tool wrote none. It never becomes a record's
// first or last time while another is known, so that one such frame does not stretch a
// conversation over half a century.
inline bool HasFrameTime(const tFrameTimeStamp& time) noexcept { return time != tFrameTimeStamp{}; }

// The first and last frame: a record from an earlier file takes its first frame's number and
// offset together (so does a record of a later file for the last frame); within one file each
// follows its own minimum (maximum). The first and last time are the earliest and the latest of all,
// whatever file brought them: captures of one set overlap in time (two taps of one link), and
// a duration is from the earliest to the latest frame. Times of zero are passed over
// (HasFrameTime).
template <class Record>
void MergePositionsCore(Record& S, std::int64_t firstFile, std::int64_t firstFrame, std::int64_t firstOffset,
                        const tFrameTimeStamp& firstTime, std::int64_t lastFile, std::int64_t lastFrame,
                        std::int64_t lastOffset, const tFrameTimeStamp& lastTime) noexcept {
  using FileID = decltype(S.FirstFileID);
  auto& storedFirstFrame = [&S]() -> auto& {
    if constexpr (requires { S.FirstFrameIndex; }) return S.FirstFrameIndex; else return S.FirstFrame;
  }();
  auto& storedLastFrame = [&S]() -> auto& {
    if constexpr (requires { S.LastFrameIndex; }) return S.LastFrameIndex; else return S.LastFrame;
  }();
  using FrameNumber = std::remove_reference_t<decltype(storedFirstFrame)>;
  if (firstFile < S.FirstFileID) {
    S.FirstFileID = static_cast<FileID>(firstFile);
    storedFirstFrame = static_cast<FrameNumber>(firstFrame);
    S.FirstFrameOffset = firstOffset;
  } else if (firstFile == S.FirstFileID) {
    if (firstFrame < storedFirstFrame) storedFirstFrame = static_cast<FrameNumber>(firstFrame);
    S.FirstFrameOffset = std::min(S.FirstFrameOffset, firstOffset);
  }
  if (HasFrameTime(firstTime) && (firstTime < S.FirstFrameTime || !HasFrameTime(S.FirstFrameTime)))
    S.FirstFrameTime = firstTime;
  if (lastFile > S.LastFileID) {
    S.LastFileID = static_cast<FileID>(lastFile);
    storedLastFrame = static_cast<FrameNumber>(lastFrame);
    S.LastFrameOffset = lastOffset;
  } else if (lastFile == S.LastFileID) {
    if (lastFrame > storedLastFrame) storedLastFrame = static_cast<FrameNumber>(lastFrame);
    S.LastFrameOffset = std::max(S.LastFrameOffset, lastOffset);
  }
  if (HasFrameTime(lastTime) && (lastTime > S.LastFrameTime || !HasFrameTime(S.LastFrameTime)))
    S.LastFrameTime = lastTime;
}

// The TTL (hop limit) of an IP endpoint, from frames seen directly in IP: the first one seen,
// and caMultiTTL once another differs.
template <class Hops>
void MergeHopsCore(tConversationAttributeSet& attributes, Hops& stored, tMarkerSet incomingMarkers,
                   std::uint8_t incoming, tMarker found) noexcept {
  if (!(incomingMarkers == tMarkerSet{found}) || incoming == 0) return;
  if (stored == 0)
    stored = incoming;
  else if (stored != incoming)
    attributes.include(caMultiTTL);
}

// ---------------------------------------------------------------------------------------------
// From a whole record

template <class Record>
void MergeAttributes(Record& S, const Record& N) {
  MergeAttributesCore(S, N.Attributes, N.OriginFileIndex, N.OriginTimestamp,
                      N.InterfaceList.empty() ? nullptr : &N.InterfaceList.front(),
                      [&] {
                        if constexpr (kIsConversation<Record>)
                          return SameOriginSource(S, N);
                        else
                          return true;
                      });
}

// The counters: frames and bytes of each direction added.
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

template <class Record>
void MergeFirstAndLast(Record& S, const Record& N) noexcept {
  if constexpr (requires { S.FirstFrameIndex; })
    MergePositionsCore(S, N.FirstFileID, N.FirstFrameIndex, N.FirstFrameOffset, N.FirstFrameTime, N.LastFileID,
                       N.LastFrameIndex, N.LastFrameOffset, N.LastFrameTime);
  else
    MergePositionsCore(S, N.FirstFileID, N.FirstFrame, N.FirstFrameOffset, N.FirstFrameTime, N.LastFileID,
                       N.LastFrame, N.LastFrameOffset, N.LastFrameTime);
}

// Attributes, interface lists, counters, first and last frame and markers of every kind but TCP
// sessions (which interleave their own parts) and names. IncomingFileIsNew as for
// MergeInterfaceLists.
template <class Record>
void MergeCommon(Record& S, const Record& N, bool IncomingFileIsNew = false) {
  MergeAttributes(S, N);
  MergeInterfaceLists(S.InterfaceList, N.InterfaceList, IncomingFileIsNew);
  MarkSpansFiles(S);
  AddCounters(S, N);
  MergeFirstAndLast(S, N);
  S.Markers |= N.Markers;
}

// ---------------------------------------------------------------------------------------------
// From one frame: what MergeCommon does with the record the frame would build (one frame,
// caSingleFrame, origin file and time and first and last position the frame's, the one-entry
// interface list, one marker). The caller adds the counters and an IP endpoint's hop count.
template <class Record, class SameSource>
void MergeFrame(Record& S, const tOneFrame& frame, tConversationAttributeSet attributes, tMarker marker,
                SameSource&& sameOriginSource) {
  MergeAttributesCore(S, attributes, frame.FileIndex, frame.Timestamp, &frame.Interface, sameOriginSource);
  // The list merge of a one-entry list of one interface: in the usual case one bit.
  if (S.InterfaceList.size() == 1 && S.InterfaceList.front().FileIndex == frame.FileIndex)
    S.InterfaceList.front().InterfaceFlags.set(frame.InterfaceIndex);
  else
    AddInterfaceFileID(S.InterfaceList, frame.Interface);
  MarkSpansFiles(S);
  MergePositionsCore(S, frame.FileIndex, frame.FrameIndex, frame.FileOffset, frame.Timestamp, frame.FileIndex,
                     frame.FrameIndex, frame.FileOffset, frame.Timestamp);
  S.Markers.include(marker);
}

}  // namespace vvd::merge_rules

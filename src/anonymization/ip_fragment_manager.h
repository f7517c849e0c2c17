#pragma once
// Reassembly of fragmented IP packets for the anonymisation.
//
// A fragmented packet carries its transport header and most identifiers in its first fragment
// only; sanitising each fragment alone would leave the later ones inconsistent with the first.
// The manager collects the fragments of every packet while the anonymiser holds frames back,
// tells when a packet is complete, rebuilds a complete IPv4 or IPv6 packet as one frame, and,
// once that frame has been sanitised, cuts it back into pieces at the original offsets.
//
// A packet is known by its source address and the low 16 bits of its identification; the
// destination and the protocol are not part of the key. The manager keeps no time-outs: how long
// frames are held is its caller's decision. The caller retires a packet once its pieces have
// been written, so that a later packet of the same key starts afresh. One manager serves one
// input file in one thread.
//
// IPv6 fragments are collected and judged complete like IPv4 ones (by the identification's low
// 16 bits, the offset, and the data behind the fragment header as the length). A packet is
// rebuilt when the fragment header directly follows the frame's first IP layer, an IPv6 one;
// the anonymiser sanitises the fragments of any other one by one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "anonymization/checksum_treatment.h"
#include "base/base_records.h"
#include "base/frame_time_stamp.h"
#include "base/ip_address.h"
#include "loader/raw_frame.h"
#include "parser/ip_parsers.h"

namespace vvd {

// One fragment of a packet.
struct tIPFragment {
  std::int64_t Offset = 0;  // in bytes of IP payload
  std::int64_t Len = 0;     // payload bytes the fragment carries
  bool IsSliced = false;    // captured shorter than it was on the wire
  tIPFlagSet Flags;
  tFileFrameLocation Fileposition{};
  const tRawFrame* Frame = nullptr;  // referenced, not owned

  void initialize() noexcept { *this = tIPFragment{}; }
};

class tFragmentedPacket {
public:
  tFragmentedPacket(const tIPAddress& IPAddress, std::uint16_t IPIdentifier);

  // Adds a fragment; a second fragment at an offset the packet holds is ignored.
  void AddPacket(const tRawFrame& Frame, std::int64_t Offset, std::int64_t Length, tIPFlagSet Flags);
  // The whole packet as one frame (new, the caller's), or null: see tIPFragmentManager.
  std::unique_ptr<tRawFrame> GetReassembledFrame() const;

  // Source address as text, "-" and the identification in decimal: "192.0.2.7-4711".
  std::string DictionaryKey() const;

  const tIPAddress& IPAddress() const noexcept { return address_; }
  std::uint16_t IPIdentifier() const noexcept { return identifier_; }
  bool LastFragmentSeen() const noexcept { return lastSeen_; }
  std::int64_t ReassembledPayloadLength() const noexcept { return payloadLength_; }
  bool isIncomplete() const noexcept { return incomplete_; }
  bool HasSlicedFragments() const noexcept { return sliced_; }
  bool FragmentsAreOutOfOrder() const noexcept { return outOfOrder_; }
  std::int64_t MaximumIPPayloadLength() const noexcept { return maxPayload_; }
  const tFrameTimeStamp& TimestampOfFirstFrame() const noexcept { return firstTime_; }
  // The fragments by ascending offset.
  const std::map<std::int64_t, tIPFragment>& Fragments() const noexcept { return fragments_; }

private:
  void checkComplete();
  std::unique_ptr<tRawFrame> reassembleIPv6() const;

  tIPAddress address_;
  std::uint16_t identifier_ = 0;
  std::map<std::int64_t, tIPFragment> fragments_;
  bool lastSeen_ = false;
  std::int64_t payloadLength_ = 0;
  bool incomplete_ = true;
  bool sliced_ = false;
  bool outOfOrder_ = false;
  std::int64_t maxPayload_ = 0;
  tFrameTimeStamp firstTime_{};
};

class tIPFragmentManager {
public:
  // The largest packet rebuilt: what an IPv4 total length can say.
  static constexpr std::int64_t kMaxPacketSize = 65'535;

  // Adds a fragment to its packet (made on first sight) and answers whether the packet is still
  // incomplete. Only fragments may come (offset above 0 or more-fragments set); anything else
  // fails with InvalidArgumentError "Error: Frame is not a fragment
  // (tIPFragmentManager.AddPacketFragmentAndCheckComplete)", as does a negative offset or length.
  bool AddPacketFragmentAndCheckComplete(const tIPAddress& IPAddress, std::uint16_t IPIdentifier,
                                         const tRawFrame& Frame, std::int64_t Offset, std::int64_t Length,
                                         tIPFlagSet Flags);
  bool FragmentedPacketExists(const tIPAddress& IPAddress, std::uint16_t IPIdentifier) const;
  // The packet, or null.
  const tFragmentedPacket* GetFragmentedPacketEntry(const tIPAddress& IPAddress, std::uint16_t IPIdentifier) const;
  // The packet's MaximumIPPayloadLength; 0 for a packet the manager does not hold.
  std::int64_t GetMaximumIPPayloadLength(const tIPAddress& IPAddress, std::uint16_t IPIdentifier) const;

  // The packet rebuilt as one frame (new, the caller's), or null when the packet is unknown,
  // incomplete, has a sliced fragment, its first fragment has no IP layer of the packet's
  // version (for IPv6: none directly followed by the fragment header), a fragment's frame holds
  // fewer payload bytes than it counts, or the packet would exceed 65,535 bytes. The frame: the
  // first fragment's bytes before its IPv4 header, a new header (total length from the summed
  // payload, no fragment flags, checksum computed), then every fragment's payload bytes in
  // offset order, exactly Len of each (no padding, no frame check sequence). For IPv6: the first
  // fragment's bytes up to its fragment header, with the IPv6 payload length of all the data and
  // the fragment header's next header, then every fragment's data behind its fragment header.
  // Time, link type, interface, flags, drop count, record kind, file and frame index, comments
  // and interface link of the first fragment's frame; file offset 0.
  std::unique_ptr<tRawFrame> GetReassembledFrame(const tIPAddress& IPAddress, std::uint16_t IPIdentifier) const;

  // One piece cut out of a sanitised rebuilt frame (new, the caller's): the bytes before its
  // IPv4 header, a header with the piece's payload length, offset FragmentOffset, more-fragments
  // when payload follows the piece (don't-fragment not carried over) and its checksum written as
  // HeaderChecksum says (the piece's original fragment decides: a wrong one stays wrong),
  // then the payload from FragmentOffset, MaxPayloadLength bytes or fewer at the end. Bytes the
  // sanitised frame no longer holds (a payload cut to its headers) are not captured: the piece
  // then holds what there is and its wire size says how long it was. Null when the frame has
  // no IPv4 layer or FragmentOffset lies at or beyond its payload length (a payload that
  // shrank). The time stamp is TimeStamp (the original fragment's); everything else as the
  // rebuilt frame; file offset 0.
  static std::unique_ptr<tRawFrame> GetFragmentFromPacket(const tRawFrame& ReassembledFrame,
                                                          std::int64_t FragmentOffset, std::int64_t MaxPayloadLength,
                                                          const tFrameTimeStamp& TimeStamp,
                                                          const tChecksumTreatment& HeaderChecksum);

  // The piece of a sanitised rebuilt IPv6 packet that stands where the original Fragment
  // stood (new, the caller's): the bytes before the IPv6 header and the header as sanitised
  // (payload length of the piece, next header 44), Fragment's fragment header (identification,
  // next header and reserved bits as they were; offset as they were; more-fragments when data
  // follows the piece), then Length bytes of data from that offset, or the rest when Last (the
  // original piece was the last). Bytes the sanitised frame no longer holds are not captured;
  // the wire size says how long the piece is. Null when either frame lacks its IPv6 layer or
  // the offset lies at or beyond the sanitised payload. Fragment's time stamp; everything else
  // as the rebuilt frame; file offset 0.
  static std::unique_ptr<tRawFrame> GetIPv6FragmentFromPacket(const tRawFrame& ReassembledFrame,
                                                              const tRawFrame& Fragment, std::int64_t Length,
                                                              bool Last);

  // Forgets a packet whose pieces have been written, so that its key may start a new packet.
  void RetirePacket(const tIPAddress& IPAddress, std::uint16_t IPIdentifier);

  // True when no packet held is incomplete.
  bool AllPacketFragmentsAvailable() const noexcept { return incompleteCount_ == 0; }
  const tFrameTimeStamp& TimestampOfFirstFrame() const noexcept { return firstTime_; }
  std::size_t count() const noexcept { return packets_.size(); }

  // The text key of a packet: "192.0.2.7-4711".
  static std::string DictionaryKey(const tIPAddress& IPAddress, std::uint16_t IPIdentifier);
  // Binary twin of the text key: version, the address bytes and the identification; ordered,
  // for callers that keep packets in sorted containers.
  struct tKey {
    std::array<std::uint8_t, 20> bytes{};
    auto operator<=>(const tKey&) const = default;
  };
  static tKey MakeKey(const tIPAddress& IPAddress, std::uint16_t IPIdentifier) noexcept;

private:
  struct tKeyHash {
    std::size_t operator()(const tKey& key) const noexcept;
  };

  std::unordered_map<tKey, std::unique_ptr<tFragmentedPacket>, tKeyHash> packets_;
  std::size_t incompleteCount_ = 0;
  bool anyAdded_ = false;
  tFrameTimeStamp firstTime_{};
};

}  // namespace vvd

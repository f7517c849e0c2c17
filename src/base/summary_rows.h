#pragma once
// The rows of the endpoint and conversation summary: one plain record per endpoint or
// conversation with the derived columns (totals, durations, megabits per second, average
// round-trip time, packet ratio, packets per second), filled from the storage's records, and
// the way back from a TCP or UDP row to a socket pair (the summary builds filters from the
// selected rows). No toolkit types: the desktop program's models hold these rows.
//
// Side A of a row is the record's source, side B its destination; SwapSides turns a row to be
// read from its other side, every per-direction value with it (the summary shows a pair filed
// the other way round from the side of its first frame). Rates and ratios are
// computed in 64-bit integers or doubles, so no counter of a real capture overflows them;
// durations, totals and packets per second are 64-bit.
#include <cstdint>
#include <string>

#include "base/base_records.h"
#include "base/conversation_records.h"
#include "base/frame_time_stamp.h"

namespace vvd {

// Megabits per second: Bytes x 8 / DurationSeconds / 1,000,000; 0 when DurationSeconds < 1.
double MegabitsPerSecond(std::int64_t Bytes, std::int64_t DurationSeconds) noexcept;
// Packets x 1,000 / Milliseconds rounded to the nearest integer, halves to the even one
// (2.5 gives 2, 3.5 gives 4); 0 when Milliseconds < 1. Exact in integers.
std::int64_t PacketsPerSecond(std::int64_t Packets, std::int64_t Milliseconds) noexcept;

struct tMACConversationTreeEntry {
  std::int32_t index = 0;
  tMACAddress AddressA;
  tMACAddress AddressB;
  std::int64_t Frames = 0;
  std::int64_t Bytes = 0;
  std::int64_t FramesAtoB = 0;
  std::int64_t FramesBtoA = 0;
  std::int64_t BytesAtoB = 0;
  std::int64_t BytesBtoA = 0;
  std::int64_t DurationSeconds = 0;
  std::string DurationString;
  double MBpSAtoB = 0;
  double MBpSBtoA = 0;
  tFileFrameLocation HelpFirstSeen;
  tFileFrameLocation HelpLastSeen;
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;
  std::int32_t Flowcount = 0;

  void CopyFrom(const tMACConversation& Value);
  void SwapSides() noexcept;
};

struct tIPv4ConversationTreeEntry {
  std::int32_t index = 0;
  tIPv4Address AddressA;
  tIPv4Address AddressB;
  std::int64_t Packets = 0;
  std::int64_t Bytes = 0;
  std::int64_t PacketsAtoB = 0;
  std::int64_t PacketsBtoA = 0;
  std::int64_t BytesAtoB = 0;
  std::int64_t BytesBtoA = 0;
  std::int64_t DurationSeconds = 0;
  std::string DurationString;
  double MBpSAtoB = 0;
  double MBpSBtoA = 0;
  std::int64_t MinRTTns = 0;
  std::int64_t MaxRTTns = 0;
  std::int64_t AverageRTTns = 0;  // AggregatedRTTns / RTTSampleCount, truncated; 0 without samples
  std::int32_t FlowCount = 0;
  tFileFrameLocation HelpFirstSeen;
  tFileFrameLocation HelpLastSeen;
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;

  void CopyFrom(const tIPv4Conversation& Value);
  void SwapSides() noexcept;
};

struct tIPv6ConversationTreeEntry {
  std::int32_t index = 0;
  tIPv6Address AddressA;
  tIPv6Address AddressB;
  std::int64_t Packets = 0;
  std::int64_t Bytes = 0;
  std::int64_t PacketsAtoB = 0;
  std::int64_t PacketsBtoA = 0;
  std::int64_t BytesAtoB = 0;
  std::int64_t BytesBtoA = 0;
  std::int64_t DurationSeconds = 0;
  std::string DurationString;
  double MBpSAtoB = 0;
  double MBpSBtoA = 0;
  std::int64_t MinRTTns = 0;
  std::int64_t MaxRTTns = 0;
  std::int64_t AverageRTTns = 0;
  std::int32_t FlowCount = 0;
  tFileFrameLocation HelpFirstSeen;
  tFileFrameLocation HelpLastSeen;
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;

  void CopyFrom(const tIPv6Conversation& Value);
  void SwapSides() noexcept;
};

struct tTCPConversationTreeEntry {
  std::int32_t index = 0;
  tIPAddress AddressA;
  tIPAddress AddressB;
  std::uint16_t PortA = 0;
  std::uint16_t PortB = 0;
  std::int64_t Packets = 0;
  std::int64_t Bytes = 0;
  std::int64_t PacketsAtoB = 0;
  std::int64_t PacketsBtoA = 0;
  std::int64_t BytesAtoB = 0;
  std::int64_t BytesBtoA = 0;
  std::int32_t PacketRatioAtoB = 0;  // PacketsAtoB x 100 / Packets, truncated; 0 without packets
  std::int64_t DurationSeconds = 0;
  std::string DurationString;
  std::int64_t InitialRTTns = 0;
  std::uint8_t SessionStatus = 0;
  double MBpSAtoB = 0;
  double MBpSBtoA = 0;
  bool SynSeen = false;
  bool FinSeen = false;
  bool RstSeen = false;
  tTCPFlagSet Flags;
  tFrameTimeStamp FirstTimestamp;
  tFrameTimeStamp LastTimestamp;
  tFileFrameLocation HelpFirstSeen;
  tFileFrameLocation HelpLastSeen;
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;
  tTunnelFlagSet Tunnelflags;
  bool IsParent = false;
  bool Marked = false;

  // index := ItemIndex; IsParent := false.
  void CopyFrom(const tTCPConversation& Value, std::int32_t ItemIndex);
  // The packet ratio is taken anew from the swapped counts.
  void SwapSides() noexcept;
  // The row's addresses and ports as a pair (A source, B destination, VLAN ids 0). Throws
  // InvalidArgumentError("Assertion failure") when AddressA is not of that IP version.
  tIPv4SocketPair GetIPv4SocketPair() const;
  tIPv6SocketPair GetIPv6SocketPair() const;
};

struct tUDPConversationTreeEntry {
  std::int32_t index = 0;
  tIPAddress AddressA;
  std::uint16_t PortA = 0;
  tIPAddress AddressB;
  std::uint16_t PortB = 0;
  std::int64_t Packets = 0;
  std::int64_t Bytes = 0;
  std::int64_t PacketsAtoB = 0;
  std::int64_t PacketsBtoA = 0;
  std::int64_t BytesAtoB = 0;
  std::int64_t BytesBtoA = 0;
  std::int64_t DurationSeconds = 0;
  std::string DurationString;
  double MBpSAtoB = 0;
  double MBpSBtoA = 0;
  std::int64_t PacketsPerSecondAtoB = 0;
  std::int64_t PacketsPerSecondBtoA = 0;
  tFrameDeltaTime DeltaTime;  // first to last frame when exactly one packet went each way
  tFrameTimeStamp FirstTimestamp;
  tFrameTimeStamp LastTimestamp;
  tFileFrameLocation HelpFirstSeen;
  tFileFrameLocation HelpLastSeen;
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;
  bool IsParent = false;
  tTunnelFlagSet Tunnelflags;

  // index := 0; IsParent is left as it was.
  void CopyFrom(const tUDPConversation& Value);
  void SwapSides() noexcept;
  tIPv4SocketPair GetIPv4SocketPair() const;
  tIPv6SocketPair GetIPv6SocketPair() const;
};

struct tMACEndpointTreeEntry {
  std::int32_t index = 0;
  tMACAddress Address;
  std::int64_t Frames = 0;
  std::int64_t Bytes = 0;
  std::int64_t FramesSent = 0;
  std::int64_t FramesReceived = 0;
  std::int64_t BytesSent = 0;
  std::int64_t BytesReceived = 0;
  tFileFrameLocation HelpFirstSeen;
  tFileFrameLocation HelpLastSeen;
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;
  std::int32_t IPAddresses = 0;
  std::int32_t FlowCount = 0;
};

struct tIPv4EndpointTreeEntry {
  std::int32_t index = 0;
  tIPv4Address Address;
  std::int64_t Frames = 0;
  std::int64_t Bytes = 0;
  std::int64_t FramesSent = 0;
  std::int64_t FramesReceived = 0;
  std::int64_t BytesSent = 0;
  std::int64_t BytesReceived = 0;
  tFileFrameLocation HelpFirstSeen;
  tFileFrameLocation HelpLastSeen;
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;
  std::int32_t PartnerCount = 0;
  std::int32_t FlowCount = 0;
};

struct tIPv6EndpointTreeEntry {
  std::int32_t index = 0;
  tIPv6Address Address;
  std::int64_t Frames = 0;
  std::int64_t Bytes = 0;
  std::int64_t FramesSent = 0;
  std::int64_t FramesReceived = 0;
  std::int64_t BytesSent = 0;
  std::int64_t BytesReceived = 0;
  tFileFrameLocation HelpFirstSeen;
  tFileFrameLocation HelpLastSeen;
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;
  std::int32_t PartnerCount = 0;
  std::int32_t FlowCount = 0;
};

// index 0, the address, totals and per-direction counts, first and last file and frame (offset
// 0), interface list, attributes, the IP address or partner count and the flow count. The
// summary leaves out endpoints that IsFoundInFrames refuses; these conversions do not test it.
void MACEndpointToTreeEntry(tMACEndpointTreeEntry& Row, const tMACEndpoint& Endpoint);
void IPv4EndpointToTreeEntry(tIPv4EndpointTreeEntry& Row, const tIPv4Endpoint& Endpoint);
void IPv6EndpointToTreeEntry(tIPv6EndpointTreeEntry& Row, const tIPv6Endpoint& Endpoint);
// The same returning a new row.
tMACEndpointTreeEntry MACEndpointToTreeEntry(const tMACEndpoint& Endpoint);
tIPv4EndpointTreeEntry IPv4EndpointToTreeEntry(const tIPv4Endpoint& Endpoint);
tIPv6EndpointTreeEntry IPv6EndpointToTreeEntry(const tIPv6Endpoint& Endpoint);

}  // namespace vvd

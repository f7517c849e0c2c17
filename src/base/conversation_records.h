#pragma once
// The records of the conversation storage: one per MAC, IPv4 and IPv6 endpoint, per MAC, IPv4
// and IPv6 address pair, per TCP session, per UDP flow, per name resolution and per socket,
// with their initial state, their dictionary keys and their durations.
//
// The storage alone fills them (the rules by which frames update counters, markers,
// attributes and session states live with the storage); their fields are the columns of the
// intelligence database, so widths are fixed:
//   - frame and byte counters are 64-bit signed (a capture of 4 GiB and more is normal);
//   - first and last frame numbers are 64-bit with 32-bit file ids, except in tMACEndpoint,
//     which keeps 32-bit frame indexes with 64-bit file ids;
//   - byte offsets of frames in their files are 64-bit.
//
// Records are plain values, cheap to move and to update in place: the only heap memory a
// record of one file holds is that of its texts (names, FilterMatchText), and the interface
// list of one file lives inside the record. Assigning a record copies everything it holds.
//
// Keys (DictionaryKey) are direction-neutral texts: a conversation seen as (a, b) and as (b, a)
// has one key. No two different records of a kind share a key (the IPv6 socket-pair key keeps
// the ":" of its addresses for that reason). VLAN ids are in no key.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/base_enums.h"
#include "base/conversation_attributes.h"
#include "base/domain_names.h"
#include "base/frame_time_stamp.h"
#include "base/interface_lists.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "base/sockets.h"
#include "base/tcp_values.h"

namespace vvd {

// Whole seconds between two frame times: the date-times (whole seconds) apart, as an absolute
// value; the nanosecond parts are not used, so 10.9 s between x.05 and (x + 10).95 is 10.
std::int64_t FrameDurationSeconds(const tFrameTimeStamp& First, const tFrameTimeStamp& Last) noexcept;

// ---------------------------------------------------------------------------------------------
// Endpoints

struct tMACEndpoint {
  tMACAddress MACAddress;
  std::int64_t FramesReceived = 0;
  std::int64_t FramesSent = 0;
  std::int64_t BytesReceived = 0;
  std::int64_t BytesSent = 0;
  std::int32_t FirstFrameIndex = 0;
  std::int32_t LastFrameIndex = 0;
  std::int64_t FirstFrameOffset = 0;
  std::int64_t LastFrameOffset = 0;
  tFrameTimeStamp FirstFrameTime;
  tFrameTimeStamp LastFrameTime;
  std::int64_t FirstFileID = 0;
  std::int64_t LastFileID = 0;
  tMarkerSet Markers;
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;
  std::int32_t IPAddresses = 0;
  std::int32_t FlowCount = 0;
  std::int32_t OriginFileIndex = 0;
  tFrameTimeStamp OriginTimestamp;

  // Everything zero or empty; FirstFileID, LastFileID and OriginFileIndex := FileIndex.
  void initialize(std::int32_t FileIndex = 0);
  // "00:1A:2B:3C:4D:5E".
  std::string DictionaryKey() const { return MACAddress.DictionaryKey(); }
  std::int64_t durationseconds() const noexcept { return FrameDurationSeconds(FirstFrameTime, LastFrameTime); }
};

struct tIPv4Endpoint {
  tIPv4Address IPv4Address;
  std::int64_t FramesReceived = 0;
  std::int64_t FramesSent = 0;
  std::int64_t BytesReceived = 0;
  std::int64_t BytesSent = 0;
  std::int64_t FirstFrame = 0;
  std::int64_t LastFrame = 0;
  std::int64_t FirstFrameOffset = 0;
  std::int64_t LastFrameOffset = 0;
  tFrameTimeStamp FirstFrameTime;
  tFrameTimeStamp LastFrameTime;
  std::int32_t FirstFileID = 0;
  std::int32_t LastFileID = 0;
  tMarkerSet Markers;
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;
  std::int32_t PartnerCount = 0;
  std::int32_t FlowCount = 0;
  std::int32_t ClientCount = 0;
  std::uint8_t TTL = 0;
  std::int32_t OriginFileIndex = 0;
  tFrameTimeStamp OriginTimestamp;

  void initialize(std::int32_t FileIndex = 0);
  // The dotted quad.
  std::string DictionaryKey() const { return IPv4Address.DictionaryKey(); }
  std::int64_t durationseconds() const noexcept { return FrameDurationSeconds(FirstFrameTime, LastFrameTime); }
};

struct tIPv6Endpoint {
  tIPv6Address IPv6Address;
  std::int64_t FramesReceived = 0;
  std::int64_t FramesSent = 0;
  std::int64_t BytesReceived = 0;
  std::int64_t BytesSent = 0;
  std::int64_t FirstFrame = 0;
  std::int64_t LastFrame = 0;
  std::int64_t FirstFrameOffset = 0;
  std::int64_t LastFrameOffset = 0;
  tFrameTimeStamp FirstFrameTime;
  tFrameTimeStamp LastFrameTime;
  std::int32_t FirstFileID = 0;
  std::int32_t LastFileID = 0;
  tMarkerSet Markers;
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;
  std::int32_t PartnerCount = 0;
  std::int32_t Flowcount = 0;
  std::int32_t ClientCount = 0;
  std::uint8_t HopLimit = 0;
  std::int32_t OriginFileIndex = 0;
  tFrameTimeStamp OriginTimestamp;

  void initialize(std::int32_t FileIndex = 0);
  // The expanded text: eight groups without leading zeros, no "::".
  std::string DictionaryKey() const { return IPv6Address.DictionaryKey(); }
  std::int64_t durationseconds() const noexcept { return FrameDurationSeconds(FirstFrameTime, LastFrameTime); }
};

// ---------------------------------------------------------------------------------------------
// Conversations. Source and destination are in the key pair's (normalised) order; the pair as
// first seen is OriginAddressPair. Every conversation has durationasstring: the time from the
// first to the last frame as "hh:mm:ss.nnnnnnnnn" (FrameDeltaText).

struct tMACConversation {
  tMACAddressPair MACPair;
  std::int64_t FramesSrcToDst = 0;
  std::int64_t FramesDstToSrc = 0;
  std::int64_t BytesSrcToDst = 0;
  std::int64_t BytesDstToSrc = 0;
  std::int64_t FirstFrame = 0;
  std::int64_t LastFrame = 0;
  std::int64_t FirstFrameOffset = 0;
  std::int64_t LastFrameOffset = 0;
  tFrameTimeStamp FirstFrameTime;
  tFrameTimeStamp LastFrameTime;
  std::int32_t FirstFileID = 0;
  std::int32_t LastFileID = 0;
  tMarkerSet Markers;
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;
  std::int32_t FlowCount = 0;
  std::int32_t OriginFileIndex = 0;
  tFrameTimeStamp OriginTimestamp;
  tMACAddressPair OriginAddressPair;

  void initialize(std::int32_t FileIndex = 0);
  // "00:1a:2b:3c:4d:5e-66:77:88:99:aa:bb": the normalised pair in lower case.
  std::string DictionaryKey() const { return MACPair.DictionaryKey(); }
  std::int64_t durationseconds() const noexcept { return FrameDurationSeconds(FirstFrameTime, LastFrameTime); }
  std::string durationasstring() const { return FrameDeltaText(LastFrameTime, FirstFrameTime); }
};

struct tIPv4Conversation {
  tIPv4AddressPair IPv4AddressPair;
  std::int64_t FramesSrcToDst = 0;
  std::int64_t FramesDstToSrc = 0;
  std::int64_t BytesSrcToDst = 0;
  std::int64_t BytesDstToSrc = 0;
  std::int64_t FirstFrame = 0;
  std::int64_t LastFrame = 0;
  std::int64_t FirstFrameOffset = 0;
  std::int64_t LastFrameOffset = 0;
  tFrameTimeStamp FirstFrameTime;
  tFrameTimeStamp LastFrameTime;
  std::int32_t FirstFileID = 0;
  std::int32_t LastFileID = 0;
  tMarkerSet Markers;
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;
  std::int64_t MinRTTns = 0;
  std::int64_t MaxRTTns = 0;
  std::int64_t AggregatedRTTns = 0;
  std::int32_t RTTSampleCount = 0;
  std::int32_t FlowCount = 0;
  std::int32_t OriginFileIndex = 0;
  tFrameTimeStamp OriginTimestamp;
  tIPv4AddressPair OriginAddressPair;

  void initialize(std::int32_t FileIndex = 0);
  // "10.0.0.1-10.0.0.2": the normalised pair.
  std::string DictionaryKey() const { return IPv4AddressPair.DictionaryKey(); }
  std::int64_t durationseconds() const noexcept { return FrameDurationSeconds(FirstFrameTime, LastFrameTime); }
  std::string durationasstring() const { return FrameDeltaText(LastFrameTime, FirstFrameTime); }
};

struct tIPv6Conversation {
  tIPv6AddressPair IPv6AddressPair;
  std::int64_t FramesSrcToDst = 0;
  std::int64_t FramesDstToSrc = 0;
  std::int64_t BytesSrcToDst = 0;
  std::int64_t BytesDstToSrc = 0;
  std::int64_t FirstFrame = 0;
  std::int64_t LastFrame = 0;
  std::int64_t FirstFrameOffset = 0;
  std::int64_t LastFrameOffset = 0;
  tFrameTimeStamp FirstFrameTime;
  tFrameTimeStamp LastFrameTime;
  std::int32_t FirstFileID = 0;
  std::int32_t LastFileID = 0;
  tMarkerSet Markers;
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;
  std::int64_t MinRTTns = 0;
  std::int64_t MaxRTTns = 0;
  std::int64_t AggregatedRTTns = 0;
  std::int32_t RTTSampleCount = 0;
  std::int32_t FlowCount = 0;
  std::int32_t OriginFileIndex = 0;
  tFrameTimeStamp OriginTimestamp;
  tIPv6AddressPair OriginAddressPair;

  void initialize(std::int32_t FileIndex = 0);
  // The normalised pair of expanded texts joined by "-".
  std::string DictionaryKey() const { return IPv6AddressPair.DictionaryKey(); }
  std::int64_t durationseconds() const noexcept { return FrameDurationSeconds(FirstFrameTime, LastFrameTime); }
  std::string durationasstring() const { return FrameDeltaText(LastFrameTime, FirstFrameTime); }
};

struct tTCPConversation {
  tIPSocketPair SocketPair;
  std::int64_t FramesSrcToDst = 0;
  std::int64_t FramesDstToSrc = 0;
  std::int64_t BytesSrcToDst = 0;
  std::int64_t BytesDstToSrc = 0;
  std::int64_t FirstFrame = 0;
  std::int64_t LastFrame = 0;
  std::int64_t FirstFrameOffset = 0;
  std::int64_t LastFrameOffset = 0;
  tFrameTimeStamp FirstFrameTime;
  tFrameTimeStamp LastFrameTime;
  std::int32_t FirstFileID = 0;
  std::int32_t LastFileID = 0;
  bool SynSeen = false;
  bool FinSeen = false;
  bool RstSeen = false;
  tMarkerSet Markers;
  tTCPFlagSet Flags;  // the flags of all frames
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;
  std::int64_t InitialRTTns = 0;
  std::uint8_t SessionStatus = 0;  // 0..kMaxTCPSessionStatus
  tTunnelFlagSet Tunnelflags;
  std::int32_t OriginFileIndex = 0;
  tFrameTimeStamp OriginTimestamp;
  tIPSocketPair OriginAddressPair;
  tIPAddress ClientIP;
  std::uint32_t InitialSequenceNo = 0;
  std::uint32_t LastSeenSequence = 0;
  tFrameTimeStamp SynTimestamp;
  tFrameTimeStamp FinTimestamp;
  std::uint32_t HandshakeThird = 0;
  tFrameTimeStamp HandshakeThirdTime;
  std::int32_t SynRetries = 0;
  std::int32_t HandshakeCount = 0;
  std::int32_t PayloadBytes = 0;
  std::int64_t ClientPayloadBytes = 0;
  std::int64_t ServerPayloadBytes = 0;
  std::string FilterMatchText;
  bool Marked = false;

  void initialize(std::int32_t FileIndex = 0);
  // The initial state for file 0 with the IP conversation's two addresses as the socket pair
  // (ports and VLAN ids 0), its counters, first and last frame numbers, offsets and times, file
  // ids, interface list, markers and OriginFileIndex. Attributes, OriginTimestamp and
  // OriginAddressPair keep their initial state.
  void initialize(const tIPv4Conversation& Conversation);
  void initialize(const tIPv6Conversation& Conversation);

  // "10.0.0.1:50000-10.0.0.2:80"; IPv6: "[2001:db8:0:0:0:0:0:1]:50000-[...]:80". Throws
  // InvalidArgumentError for a socket pair of IP version 0 (an initial record).
  std::string DictionaryKey() const { return SocketPair.DictionaryKey(); }
  // FilterMatchText := the normalised pair's text (IPv6 without ":"), "-" and the lower-cased
  // TCPConversationStatusText of SessionStatus and Attributes. Throws as DictionaryKey.
  void UpdateFilterMatchText();
  std::int64_t durationseconds() const noexcept { return FrameDurationSeconds(FirstFrameTime, LastFrameTime); }
  std::string durationasstring() const { return FrameDeltaText(LastFrameTime, FirstFrameTime); }
};

struct tUDPConversation {
  tIPSocketPair SocketPair;
  std::int64_t FramesSrcToDst = 0;
  std::int64_t FramesDstToSrc = 0;
  std::int64_t BytesSrcToDst = 0;
  std::int64_t BytesDstToSrc = 0;
  std::int64_t FirstFrame = 0;
  std::int64_t LastFrame = 0;
  std::int64_t FirstFrameOffset = 0;
  std::int64_t LastFrameOffset = 0;
  tFrameTimeStamp FirstFrameTime;
  tFrameTimeStamp LastFrameTime;
  std::int32_t FirstFileID = 0;
  std::int32_t LastFileID = 0;
  tMarkerSet Markers;
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;
  tTunnelFlagSet Tunnelflags;
  std::int32_t OriginFileIndex = 0;
  tFrameTimeStamp OriginTimestamp;
  tIPSocketPair OriginAddressPair;

  void initialize(std::int32_t FileIndex = 0);
  // As for tTCPConversation.
  void initialize(const tIPv4Conversation& Conversation);
  void initialize(const tIPv6Conversation& Conversation);

  // As for tTCPConversation.
  std::string DictionaryKey() const { return SocketPair.DictionaryKey(); }
  std::int64_t durationseconds() const noexcept { return FrameDurationSeconds(FirstFrameTime, LastFrameTime); }
  std::string durationasstring() const { return FrameDeltaText(LastFrameTime, FirstFrameTime); }
};

// ---------------------------------------------------------------------------------------------
// Names

// One name with one answer as seen in DNS. AliasFQDN and UniqueClients are filled by no
// operation.
struct tNameResolutionEntry {
  tFQDN FQDN;
  bool isAnswer = false;  // from a response message
  tFQDN AliasFQDN;
  tNameResolutionAnswer Answer;
  tDNSReturnCode ReplyCode = dnsrcNoError;
  std::int64_t FrameCount = 0;
  std::int64_t FirstFrame = 0;
  std::int64_t LastFrame = 0;
  std::int64_t FirstFrameOffset = 0;
  std::int64_t LastFrameOffset = 0;
  tFrameTimeStamp FirstFrameTime;
  tFrameTimeStamp LastFrameTime;
  std::int32_t FirstFileID = 0;
  std::int32_t LastFileID = 0;
  tDNSRecordTypeSet QueryTypes;
  bool QueryOnly = false;
  std::int32_t UniqueClients = 0;
  tMarkerSet Markers;
  tInterfaceFileIDList InterfaceList;
  tConversationAttributeSet Attributes;

  void initialize(std::int32_t FileIndex = 0);
  // The lower-cased name, "-1-" for an answer or "-0-", the answer's key, "-" and the reply
  // code's DNS number: "ab.cde-1-1:192.0.2.7-0".
  std::string DictionaryKey() const;
  void appendDictionaryKey(std::string& out) const;
};

// The key of a name-resolution entry from its parts, appended to out (no other heap use once
// out has room): the name lower-cased (ASCII letters), "-1-" or "-0-", the answer's key, "-",
// the reply code's DNS number.
void AppendNameResolutionKey(std::string& out, std::string_view FullFQDN, bool isAnswer,
                             const tNameResolutionAnswer& Answer, tDNSReturnCode ReplyCode);

// ---------------------------------------------------------------------------------------------
// Sockets and counts

struct tSocketDetails {
  tIPSocket IPSocket;
  std::int32_t UseCount = 0;  // conversations that use the socket
  std::int64_t NumPacketsIn = 0;
  std::int64_t NumPacketsOut = 0;
  tFrameTimeStamp Firstseen;
  tFrameTimeStamp LastSeen;

  void initialize() { *this = tSocketDetails{}; }
};

struct tConversationCountTable {
  std::int32_t EtherAddressCount = 0;
  std::int32_t IPv4AddressCount = 0;
  std::int32_t IPv6AddressCount = 0;
  std::int32_t EtherPairCount = 0;
  std::int32_t IPv4PairCount = 0;
  std::int32_t IPv6PairCount = 0;
  std::int32_t TCPPairCount = 0;
  std::int32_t UDPPairCount = 0;

  void initialize() noexcept { *this = tConversationCountTable{}; }
  // Adds each of the eight counts of SubCounters to its own.
  void accumulate(const tConversationCountTable& SubCounters) noexcept;

  friend bool operator==(const tConversationCountTable&, const tConversationCountTable&) = default;
};

struct tConversationFilter {
  bool ExcludeUpperLayerAddresses = false;

  void initialize() noexcept { ExcludeUpperLayerAddresses = false; }
};

using tMACEndpointList = std::vector<tMACEndpoint>;
using tIPv4EndpointList = std::vector<tIPv4Endpoint>;
using tIPv6EndpointList = std::vector<tIPv6Endpoint>;
using tMACConversationList = std::vector<tMACConversation>;
using tIPv4ConversationList = std::vector<tIPv4Conversation>;
using tIPv6ConversationList = std::vector<tIPv6Conversation>;
using tTCPConversationList = std::vector<tTCPConversation>;
using tUDPConversationList = std::vector<tUDPConversation>;
using tNameResolutionList = std::vector<tNameResolutionEntry>;

}  // namespace vvd

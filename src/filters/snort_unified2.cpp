// The Unified2 alert format and telling alert files apart.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/byte_cursor.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "filters/snort_alert_readers.h"
#include "loader/raw_frame.h"
#include "parser/icmp_parsers.h"
#include "parser/ip_parsers.h"
#include "parser/parse_master.h"
#include "parser/tcp_parser.h"
#include "parser/udp_parser.h"

namespace vvd {

namespace {

// Record types.
constexpr std::uint32_t kPacket = 2;
constexpr std::uint32_t kIPv4Event = 7;
constexpr std::uint32_t kIPv6Event = 72;
constexpr std::uint32_t kIPv4EventV2 = 104;  // kIPv4Event followed by MPLS label, VLAN id, padding
constexpr std::uint32_t kIPv6EventV2 = 105;
constexpr std::uint32_t kExtraData = 110;

constexpr std::uint64_t kRecordHeaderSize = 8;
constexpr std::uint64_t kIPv4EventSize = 52;
constexpr std::uint64_t kIPv6EventSize = 76;
constexpr std::uint64_t kPacketHeaderSize = 28;
constexpr std::uint64_t kExtraDataHeaderSize = 32;
// The most bytes of a packet that are decoded.
constexpr std::uint64_t kMaxPacketBytes = 65'535;

bool IsRecordType(std::uint32_t type) noexcept {
  return type == kPacket || type == kIPv4Event || type == kIPv6Event || type == kIPv4EventV2 || type == kIPv6EventV2 ||
         type == kExtraData;
}

// What one event, and the packet that belongs to it, tell.
struct tUnified2Event {
  std::uint32_t SensorID = 0;
  std::uint32_t EventID = 0;
  std::uint32_t EventSecond = 0;
  std::uint32_t EventMicrosecond = 0;
  std::uint32_t SignatureID = 0;
  std::uint32_t GeneratorID = 0;
  std::uint32_t Revision = 0;
  std::uint32_t PriorityID = 0;
  std::uint8_t IPVersion = 0;
  tIPv4Address IPv4Source;
  tIPv4Address IPv4Destination;
  tIPv6Address IPv6Source;
  tIPv6Address IPv6Destination;
  std::uint16_t SourcePort = 0;
  std::uint16_t DestinationPort = 0;
  tLayer4Protocol Protocol = l4unknown;
  std::uint8_t TTL = 0;
  std::uint16_t IPID = 0;
  std::int32_t IPHdrLen = 0;
  std::int32_t IPTotalLen = 0;
  std::uint32_t TCPSequenceNo = 0;
  std::uint32_t TCPAcknowledge = 0;
  std::uint32_t TCPWindow = 0;
  tTCPFlagSet TCPFlags;
  std::uint8_t ICMPType = 0;
  std::uint8_t ICMPCode = 0;
  std::uint16_t ICMPSequence = 0;
};

std::uint64_t EventKey(std::uint32_t sensorID, std::uint32_t eventID) noexcept {
  return (std::uint64_t{sensorID} << 32) | eventID;
}

tIPv6Address ReadIPv6(ByteCursor& in) {
  tIPv6AddressByteStruct bytes{};
  in.copyTo(bytes.data(), bytes.size());
  tIPv6Address address;
  address.SetValueFromByteStruct(bytes);
  return address;
}

// An event body of type 7, 72, 104 or 105 that holds at least its fixed part.
tUnified2Event ReadEvent(ByteCursor in, bool ipv6) {
  tUnified2Event event;
  event.SensorID = in.u32be();
  event.EventID = in.u32be();
  event.EventSecond = in.u32be();
  event.EventMicrosecond = in.u32be();
  event.SignatureID = in.u32be();
  event.GeneratorID = in.u32be();
  event.Revision = in.u32be();
  in.skip(4);  // classification id
  event.PriorityID = in.u32be();
  if (ipv6) {
    event.IPVersion = 6;
    event.IPv6Source = ReadIPv6(in);
    event.IPv6Destination = ReadIPv6(in);
  } else {
    event.IPVersion = 4;
    event.IPv4Source.ValueAsLong = in.u32be();
    event.IPv4Destination.ValueAsLong = in.u32be();
  }
  const std::uint16_t sourceField = in.u16be();
  const std::uint16_t destinationField = in.u16be();
  switch (in.u8()) {
    case 1:
    case 58:  // ICMPv6, as the text log's "IPV6-ICMP"
      event.Protocol = l4ICMP;
      event.ICMPType = static_cast<std::uint8_t>(sourceField);
      event.ICMPCode = static_cast<std::uint8_t>(destinationField);
      return event;
    case 6:
      event.Protocol = l4TCP;
      break;
    case 17:
      event.Protocol = l4UDP;
      break;
    default:
      event.Protocol = l4unknown;
      break;
  }
  event.SourcePort = sourceField;
  event.DestinationPort = destinationField;
  return event;
}

// Decodes a packet (its link type and bytes) into the event; the protocol stays the event's.
void DecodePacket(std::uint32_t linkType, std::uint32_t packetSecond, std::uint32_t packetLength,
                  std::span<const std::uint8_t> data, tParseMaster& parse, tUnified2Event& event) {
  tTimingDetails timing;
  timing.AbsoluteTime = DateTime{packetSecond};
  tWireDetails wire;
  wire.LinkType = linkType;
  wire.CaptureSize = static_cast<std::uint32_t>(data.size());
  wire.WireSize = std::max<std::uint32_t>(packetLength, wire.CaptureSize);
  const std::unique_ptr<tRawFrame> frame = tRawFrame::Create(timing, wire, tFileFrameLocation{}, data);
  parse.parseFrame(*frame, ppmUpToLayer4);

  if (const auto* ip = dynamic_cast<const tIPv4Parser*>(parse.getParserByProtocol(tParsedProtocols::ppIPv4))) {
    event.IPVersion = 4;
    event.IPv4Source = ip->Source();
    event.IPv4Destination = ip->Destination();
    event.TTL = ip->TTL();
    event.IPID = ip->Identification();
    event.IPHdrLen = ip->IHL();
    event.IPTotalLen = static_cast<std::int32_t>(std::min<std::uint32_t>(ip->TotalLength(), INT32_MAX));
  } else if (const auto* ip6 = dynamic_cast<const tIPv6Parser*>(parse.getParserByProtocol(tParsedProtocols::ppIPv6))) {
    event.IPVersion = 6;
    event.IPv6Source = ip6->Source();
    event.IPv6Destination = ip6->Destination();
    event.TTL = ip6->HopLimit();
    event.IPID = 0;
    event.IPHdrLen = 40;
    event.IPTotalLen = std::int32_t{ip6->PayloadLength()} + 40;
  }
  if (const auto* tcp = dynamic_cast<const tTCPParser*>(parse.getParserByProtocol(tParsedProtocols::ppTCP))) {
    event.TCPSequenceNo = tcp->SequenceNumber().Value;
    event.TCPAcknowledge = tcp->AcknowledgeNumber().Value;
    event.TCPWindow = tcp->WindowSize();
    event.TCPFlags = tcp->Flags();
    event.SourcePort = tcp->SourcePort();
    event.DestinationPort = tcp->DestinationPort();
  } else if (const auto* udp = dynamic_cast<const tUDPParser*>(parse.getParserByProtocol(tParsedProtocols::ppUDP))) {
    event.SourcePort = udp->SourcePort();
    event.DestinationPort = udp->DestinationPort();
  } else if (const auto* icmp = dynamic_cast<const tICMPv4Parser*>(parse.getParserByProtocol(tParsedProtocols::ppICMPv4))) {
    event.ICMPType = icmp->ICMPType();
    event.ICMPCode = icmp->ICMPCode();
    event.ICMPSequence = icmp->EchoSequence();
  }
}

tSnortAlert AlertOf(const tUnified2Event& event, const tSnortRuleDictionary& rules) {
  tSnortAlert alert;
  alert.gid = static_cast<std::int32_t>(event.GeneratorID);
  alert.sid = static_cast<std::int32_t>(event.SignatureID);
  alert.revision = static_cast<std::int32_t>(event.Revision);
  alert.priority = static_cast<std::int32_t>(event.PriorityID);
  if (const auto rule = rules.find(event.SignatureID); rule != rules.end()) alert.rulename = rule->second.RuleName;
  alert.timestamp.datetime = DateTime{event.EventSecond};
  // A microsecond field beyond a second (only in a damaged file) keeps the time in range.
  alert.timestamp.nanoseconds = static_cast<std::int32_t>(event.EventMicrosecond % 1'000'000 * 1000);
  alert.IPVersion = event.IPVersion;
  if (event.IPVersion == 4) {
    alert.IPv4SocketPair.Source.IPAddress = event.IPv4Source;
    alert.IPv4SocketPair.Source.Port = event.SourcePort;
    alert.IPv4SocketPair.Destination.IPAddress = event.IPv4Destination;
    alert.IPv4SocketPair.Destination.Port = event.DestinationPort;
  } else {
    alert.IPv6SocketPair.Source.IPAddress = event.IPv6Source;
    alert.IPv6SocketPair.Source.Port = event.SourcePort;
    alert.IPv6SocketPair.Destination.IPAddress = event.IPv6Destination;
    alert.IPv6SocketPair.Destination.Port = event.DestinationPort;
  }
  alert.Layer4Protocol = event.Protocol;
  alert.TTL = event.TTL;
  alert.IPID = event.IPID;
  alert.IPHdrLen = event.IPHdrLen;
  alert.IPTotalLen = event.IPTotalLen;
  alert.TCPSequenceNo = event.TCPSequenceNo;
  alert.TCPAcknowledge = event.TCPAcknowledge;
  alert.TCPWindow = event.TCPWindow;
  alert.TCPFlags = event.TCPFlags;
  alert.ICMPType = event.ICMPType;
  alert.ICMPCode = event.ICMPCode;
  alert.ICMPSequence = event.ICMPSequence;
  return alert;
}

// An event still waiting for its packet: where its alert is and what it was made of.
struct tPendingEvent {
  std::size_t AlertIndex = 0;
  tUnified2Event Event;
};

}  // namespace

tSnortAlertFileFormat DetectSnortAlertFormat(std::span<const std::uint8_t> FirstBytes) noexcept {
  const auto startsWith = [&](std::initializer_list<std::uint8_t> bytes) {
    return FirstBytes.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), FirstBytes.begin());
  };
  if (startsWith({'[', '*', '*', ']'}) || startsWith({0xEF, 0xBB, 0xBF, '[', '*', '*', ']'}) ||
      startsWith({0xFF, 0xFE, '[', 0, '*', 0, '*', 0, ']', 0}) || startsWith({0xFE, 0xFF, 0, '[', 0, '*', 0, '*', 0, ']'}))
    return sfTextAlerts;
  if (FirstBytes.size() >= 4 && FirstBytes[0] == 0 && FirstBytes[1] == 0 && FirstBytes[2] == 0 &&
      IsRecordType(FirstBytes[3]))
    return sfUnified2;
  return sfUnknownFormat;
}

tUnified2ReadResult ReadUnified2Alerts(std::span<const std::uint8_t> Bytes, const tSnortRuleDictionary& Rules,
                                       tSnortAlertList& Alerts, const tSnortReadProgress& Progress) {
  tUnified2ReadResult result;
  const auto fail = [&result] {
    result.Failure = true;
    result.Warning = "Failed parsing Snort Unified2 alert file after alert #" + std::to_string(result.RecordsRead);
  };
  ByteCursor file(Bytes);
  std::unordered_map<std::uint64_t, tPendingEvent> pending;
  std::unique_ptr<tParseMaster> parse;  // made for the first packet, reused for the others

  while (!file.atEnd()) {
    if (!file.has(kRecordHeaderSize)) {
      fail();  // a record header cut by the end of the file
      break;
    }
    const std::uint32_t type = file.u32be();
    const std::uint32_t length = file.u32be();
    if (!IsRecordType(type) || !file.has(length)) {
      fail();
      break;
    }
    ByteCursor body = file.sub(length);  // the next record starts after the body, whatever it held

    if (type == kIPv4Event || type == kIPv4EventV2 || type == kIPv6Event || type == kIPv6EventV2) {
      const bool ipv6 = type == kIPv6Event || type == kIPv6EventV2;
      if (body.size() < (ipv6 ? kIPv6EventSize : kIPv4EventSize)) {
        fail();
        break;
      }
      const tUnified2Event event = ReadEvent(body, ipv6);
      pending.insert_or_assign(EventKey(event.SensorID, event.EventID), tPendingEvent{Alerts.size(), event});
      Alerts.push_back(AlertOf(event, Rules));
    } else if (type == kPacket) {
      if (body.size() < kPacketHeaderSize) {
        fail();
        break;
      }
      const std::uint32_t sensorID = body.u32be();
      const std::uint32_t eventID = body.u32be();
      body.skip(4);  // event second
      const std::uint32_t packetSecond = body.u32be();
      body.skip(4);  // packet microsecond
      const std::uint32_t linkType = body.u32be();
      const std::uint32_t packetLength = body.u32be();
      const auto owner = pending.find(EventKey(sensorID, eventID));
      if (owner != pending.end()) {
        const std::uint64_t count = std::min({std::uint64_t{packetLength}, body.remaining(), kMaxPacketBytes});
        if (!parse) parse = std::make_unique<tParseMaster>();
        tPendingEvent& event = owner->second;
        DecodePacket(linkType, packetSecond, packetLength, body.bytes(count), *parse, event.Event);
        Alerts[event.AlertIndex] = AlertOf(event.Event, Rules);
        pending.erase(owner);
      }
    } else if (type == kExtraData) {
      if (body.size() < kExtraDataHeaderSize) {
        fail();
        break;
      }
      // Nothing of it is kept: it names no flow.
    }
    ++result.RecordsRead;
    if (Progress && !Progress(file.position(), file.size())) {
      result.Stopped = true;
      break;
    }
  }
  return result;
}

}  // namespace vvd

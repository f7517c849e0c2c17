#include "storage/conversation_storage.h"

#include <exception>
#include <utility>

#include "base/formatting.h"
#include "base/log.h"
#include "parser/dns_parser.h"
#include "parser/ip_parsers.h"
#include "parser/link_layer_parsers.h"
#include "parser/tcp_parser.h"
#include "parser/udp_parser.h"
#include "storage/tcp_session_tracking.h"

namespace vvd {

namespace {

// A fresh record of one frame: the storage's file, the frame's interface, first and last
// frame, offset and time, origin time, markers and attributes.
template <class Record>
void StampFrame(Record& record, std::int32_t fileIndex, const tAbsoluteFileInterface& where,
                const tFrameDetails& details, tMarker marker, tConversationAttributeSet attributes) {
  record.initialize(fileIndex);
  record.InterfaceList.emplace_back().initialize(where);
  if constexpr (requires { record.FirstFrameIndex; }) {
    // The MAC endpoint keeps 32-bit frame indexes (a file of more than 2^31 frames wraps).
    record.FirstFrameIndex = static_cast<std::int32_t>(details.FrameIndex);
    record.LastFrameIndex = static_cast<std::int32_t>(details.FrameIndex);
  } else {
    record.FirstFrame = details.FrameIndex;
    record.LastFrame = details.FrameIndex;
  }
  record.FirstFrameOffset = details.FileOffset;
  record.LastFrameOffset = details.FileOffset;
  record.FirstFrameTime = details.Timestamp;
  record.LastFrameTime = details.Timestamp;
  record.OriginTimestamp = details.Timestamp;
  record.Markers = tMarkerSet{marker};
  record.Attributes = attributes;
}

// Endpoint counters of one frame: sent by the source, received by the destination.
template <class Endpoint>
void CountSent(Endpoint& endpoint, const tFrameDetails& details) {
  endpoint.FramesSent = 1;
  endpoint.BytesSent = details.WireSize;
}
template <class Endpoint>
void CountReceived(Endpoint& endpoint, const tFrameDetails& details) {
  endpoint.FramesReceived = 1;
  endpoint.BytesReceived = details.WireSize;
}
// Conversation counters of one frame: source to destination unless the pair was swapped.
template <class Conversation>
void CountDirection(Conversation& conversation, bool swapped, const tFrameDetails& details) {
  if (swapped) {
    conversation.FramesDstToSrc = 1;
    conversation.BytesDstToSrc = details.WireSize;
  } else {
    conversation.FramesSrcToDst = 1;
    conversation.BytesSrcToDst = details.WireSize;
  }
}

// The attributes of a conversation built from a frame.
tConversationAttributeSet ConversationAttributes(const tFrameDetails& details, bool swapped) {
  tConversationAttributeSet attributes = details.Attributes;
  attributes.include(caOneSidedCommunication);
  if (swapped) attributes.include(caAddressPairFlipped);
  return attributes;
}

bool IsIPv4Code(tHeaderType code) noexcept { return code == htIPinIP || code == htIPv4; }
bool IsIPv6Code(tHeaderType code) noexcept { return code == htIPv6inIP || code == htIPv6; }

}  // namespace

tConversationStorage::tConversationStorage() = default;

tConversationStorage::tConversationStorage(std::string Tracefilename) : tracefilename_(std::move(Tracefilename)) {}

tConversationStorage::~tConversationStorage() {
  const log::MethodScope scope("tConversationStorage.free");
  Clear();
}

void tConversationStorage::Clear() {
  overallComplexity_ = 0;
  dictMACEndpoints_.clear();
  dictMACConversations_.clear();
  dictIPv4Endpoints_.clear();
  dictIPv4Conversations_.clear();
  dictIPv6Endpoints_.clear();
  dictIPv6Conversations_.clear();
  dictTCPConversations_.clear();
  dictUDPConversations_.clear();
  dictNameResolutions_.clear();
}

bool tConversationStorage::HasRecords() const noexcept {
  return !dictMACEndpoints_.empty() || !dictMACConversations_.empty() || !dictIPv4Endpoints_.empty() ||
         !dictIPv4Conversations_.empty() || !dictIPv6Endpoints_.empty() || !dictIPv6Conversations_.empty() ||
         !dictTCPConversations_.empty() || !dictUDPConversations_.empty() || !dictNameResolutions_.empty();
}

void tConversationStorage::ForceFileIDOnInterfaceList(tInterfaceFileIDList& InterfaceList, std::int32_t FileID) noexcept {
  for (auto& entry : InterfaceList) entry.FileIndex = FileID;
}

// ---------------------------------------------------------------------------------------------
// AddFrame

bool tConversationStorage::AddFrame(const tRawFrame& Frame) {
  try {
    addParsedFrame(Frame);
    return true;
  } catch (const std::exception& error) {
    ++skippedFrames_;
    log::WriteLazy(log::Level::Error, [&] {
      std::string text = "Error while adding frame #";
      AppendDecimal(text, Frame.FileFrameID());
      text += " of ";
      text += tracefilename_.empty() ? std::string("the file set") : tracefilename_;
      text += ": ";
      text += error.what();
      text += " (tConversationStorage.AddFrame)";
      return text;
    });
    return false;
  }
}

void tConversationStorage::markQuickFilter(tFrameDetails& Details) const {
  // Only Ethernet, then IPv4 without options or IPv6, then TCP stays quick-filterable; a chain
  // of one or two layers is not judged.
  if (master_.IPLayerCount() > 1) {
    Details.Attributes.include(caNoQuickFilter);
    return;
  }
  if (master_.ParserCount() <= 2) return;
  const tHeaderType first = master_.getParserTypeByIndex(1);
  if (first != htEthernet && first != htTransparentEthernet) Details.Attributes.include(caNoQuickFilter);
  const tHeaderType second = master_.getParserTypeByIndex(2);
  if (IsIPv4Code(second)) {
    if (static_cast<const tIPv4Parser*>(master_.getParserByIndex(2))->IHL() != 20)
      Details.Attributes.include(caNoQuickFilter);
  } else if (!IsIPv6Code(second)) {
    Details.Attributes.include(caNoQuickFilter);
  }
  if (master_.getParserTypeByIndex(3) != htTCP) Details.Attributes.include(caNoQuickFilter);
}

void tConversationStorage::addParsedFrame(const tRawFrame& Frame) {
  master_.parseFrame(Frame, ppmParseAll);
  if (onDiagnostics_) onDiagnostics_(*this, master_.DiagnosticMessages());

  tFrameDetails details;
  details.initialize(static_cast<std::int64_t>(Frame.FileFrameID()), Frame.WireSize(), Frame.FileOffset(),
                     Frame.Timestamp());
  details.Attributes.include(caSingleFrame);
  markQuickFilter(details);

  const tAbsoluteFileInterface where{filedbindex_, Frame.InterfaceID()};
  const std::uint32_t wireSize = Frame.WireSize();
  const bool fullyCaptured = Frame.FrameSize() == wireSize;

  // Bytes after an IP packet inside an Ethernet frame of more than 64 bytes are a trailer
  // (k: what else the frame holds after the length field's count, the frame check sequence
  // and for IPv6 its fixed header).
  const auto trailerTest = [&](const tFrameParser& parser, std::uint64_t length, std::uint64_t k) {
    if (parser.ParentAnchor().HeaderType != htEthernet || wireSize <= 64) return;
    if (std::uint64_t{parser.FrameOffset()} + length + k < wireSize) details.Attributes.include(caEthernetTrailerPresent);
  };
  // A frame captured whole but shorter than the packet it carries was cut by a tool that
  // rewrote its length; a packet quoted in an ICMP error is cut by design.
  const auto hardSliceTest = [&](std::uint64_t length, bool insideICMP) {
    if (fullyCaptured && wireSize < length && !insideICMP) details.Attributes.include(caHardSliced);
  };

  bool insideICMP = false;
  std::uint8_t lastIPVersion = 0;
  tIPAddress source;
  tIPAddress destination;
  const std::int32_t count = master_.ParserCount();
  for (std::int32_t index = 1; index <= count; ++index) {
    const tHeaderType code = master_.getParserTypeByIndex(index);
    const tFrameParser* parser = master_.getParserByIndex(index);
    if (parser == nullptr) continue;
    switch (code) {
      case htICMPv4:
      case htICMPv6:
        insideICMP = true;
        break;
      case htIPinIP:
      case htIPv4: {
        const auto& ip = static_cast<const tIPv4Parser&>(*parser);
        trailerTest(ip, ip.TotalLength(), 4);
        if (ip.IsFragment()) details.Attributes.include(caIPFragmented);
        hardSliceTest(ip.TotalLength(), insideICMP);
        AddIPv4Details(ip, insideICMP, where, details);
        insideICMP = false;
        lastIPVersion = 4;
        source.initialize(ip.Source());
        destination.initialize(ip.Destination());
        break;
      }
      case htIPv6inIP:
      case htIPv6: {
        const auto& ip = static_cast<const tIPv6Parser&>(*parser);
        trailerTest(ip, ip.PayloadLength(), 44);
        hardSliceTest(std::uint64_t{ip.PayloadLength()} + 40, insideICMP);
        AddIPv6Details(ip, insideICMP, where, details);
        insideICMP = false;
        lastIPVersion = 6;
        source.initialize(ip.Source());
        destination.initialize(ip.Destination());
        break;
      }
      case htIPv6Fragment:
        details.Attributes.include(caIPFragmented);
        break;
      case htTCP:
        // A TCP or UDP header always follows an IP header in a chain; without one there is
        // no pair to file it under.
        if (lastIPVersion != 0)
          AddTCPDetails(static_cast<const tTCPParser&>(*parser), source, destination, where, details,
                        master_.getParserParseInfoByIndex(index).TunnelFlags);
        break;
      case htUDP:
        if (lastIPVersion != 0)
          AddUDPDetails(static_cast<const tUDPParser&>(*parser), source, destination, where, details,
                        master_.getParserParseInfoByIndex(index).TunnelFlags);
        break;
      case htEthernet:
      case htTransparentEthernet:
        AddEthernetDetails(static_cast<const tEthernetParser&>(*parser), where, details);
        break;
      case htARP:
        AddARPDetails(static_cast<const tARPParser&>(*parser), where, details);
        break;
      case htDNS:
        AddDNSDetails(static_cast<const tDNSParser&>(*parser), lastIPVersion, where, details);
        break;
      default:
        break;
    }
  }
  overallComplexity_ = std::max(overallComplexity_, master_.ComplexityRating());
}

// ---------------------------------------------------------------------------------------------
// Builders

void tConversationStorage::AddEthernetDetails(const tEthernetParser& Parser, const tAbsoluteFileInterface& FileInterface,
                                              const tFrameDetails& Details) {
  tMACEndpoint endpoint;
  StampFrame(endpoint, filedbindex_, FileInterface, Details, mFoundByEthernet, Details.Attributes);
  endpoint.MACAddress = Parser.SourceAddress();
  CountSent(endpoint, Details);
  AddMACEndpoint(endpoint);

  StampFrame(endpoint, filedbindex_, FileInterface, Details, mFoundByEthernet, Details.Attributes);
  endpoint.MACAddress = Parser.DestinationAddress();
  CountReceived(endpoint, Details);
  AddMACEndpoint(endpoint);

  tMACAddressPair pair;
  pair.Source = Parser.SourceAddress();
  pair.Destination = Parser.DestinationAddress();
  const bool swapped = pair.Source > pair.Destination;
  tMACConversation conversation;
  StampFrame(conversation, filedbindex_, FileInterface, Details, mFoundByEthernet,
             ConversationAttributes(Details, swapped));
  conversation.OriginAddressPair = pair;
  conversation.MACPair = pair;
  conversation.MACPair.normalize();
  CountDirection(conversation, swapped, Details);
  AddMACConversation(conversation);
}

void tConversationStorage::AddARPDetails(const tARPParser& Parser, const tAbsoluteFileInterface& FileInterface,
                                         const tFrameDetails& Details) {
  // What ARP says about addresses: all counters stay 0.
  tMACEndpoint mac;
  StampFrame(mac, filedbindex_, FileInterface, Details, mFoundByARP, Details.Attributes);
  mac.MACAddress = Parser.SenderMAC();
  AddMACEndpoint(mac);
  mac.MACAddress = Parser.TargetMAC();
  AddMACEndpoint(mac);

  tMACConversation macPair;
  tConversationAttributeSet oneSided = Details.Attributes;
  oneSided.include(caOneSidedCommunication);
  StampFrame(macPair, filedbindex_, FileInterface, Details, mFoundByARP, oneSided);
  macPair.OriginAddressPair.Source = Parser.SenderMAC();
  macPair.OriginAddressPair.Destination = Parser.TargetMAC();
  macPair.MACPair = macPair.OriginAddressPair;
  macPair.MACPair.normalize();
  AddMACConversation(macPair);

  tIPv4Endpoint ip;
  StampFrame(ip, filedbindex_, FileInterface, Details, mFoundByARP, Details.Attributes);
  ip.IPv4Address = Parser.SenderIP();
  AddIPv4Endpoint(ip);
  ip.IPv4Address = Parser.TargetIP();
  AddIPv4Endpoint(ip);

  tIPv4AddressPair pair;
  pair.Source = Parser.SenderIP();
  pair.Destination = Parser.TargetIP();
  const bool swapped = pair.Source > pair.Destination;
  tIPv4Conversation ipPair;
  StampFrame(ipPair, filedbindex_, FileInterface, Details, mFoundByARP, ConversationAttributes(Details, swapped));
  ipPair.OriginAddressPair = pair;
  ipPair.IPv4AddressPair = pair;
  if (swapped) ipPair.IPv4AddressPair.swap();
  AddIPv4Conversation(ipPair);
}

void tConversationStorage::AddIPv4Details(const tIPv4Parser& Parser, bool InsideICMP,
                                          const tAbsoluteFileInterface& FileInterface, const tFrameDetails& Details) {
  const tMarker marker = InsideICMP ? mFoundByICMP : mFoundByIPv4;
  tIPv4Endpoint endpoint;
  StampFrame(endpoint, filedbindex_, FileInterface, Details, marker, Details.Attributes);
  endpoint.IPv4Address = Parser.Source();
  endpoint.TTL = Parser.TTL();  // the sender sets it
  CountSent(endpoint, Details);
  AddIPv4Endpoint(endpoint);

  StampFrame(endpoint, filedbindex_, FileInterface, Details, marker, Details.Attributes);
  endpoint.IPv4Address = Parser.Destination();
  CountReceived(endpoint, Details);
  AddIPv4Endpoint(endpoint);

  tIPv4AddressPair pair;
  pair.Source = Parser.Source();
  pair.Destination = Parser.Destination();
  const bool swapped = pair.Source > pair.Destination;
  tIPv4Conversation conversation;
  StampFrame(conversation, filedbindex_, FileInterface, Details, marker, ConversationAttributes(Details, swapped));
  conversation.OriginAddressPair = pair;
  conversation.IPv4AddressPair = pair;
  if (swapped) conversation.IPv4AddressPair.swap();
  CountDirection(conversation, swapped, Details);
  AddIPv4Conversation(conversation);
}

void tConversationStorage::AddIPv6Details(const tIPv6Parser& Parser, bool InsideICMP,
                                          const tAbsoluteFileInterface& FileInterface, const tFrameDetails& Details) {
  const tMarker marker = InsideICMP ? mFoundByICMP : mFoundByIPv6;
  tIPv6Endpoint endpoint;
  StampFrame(endpoint, filedbindex_, FileInterface, Details, marker, Details.Attributes);
  endpoint.IPv6Address = Parser.Source();
  // The hop limit is the sender's setting, as the TTL is: it belongs to the source.
  endpoint.HopLimit = Parser.HopLimit();
  CountSent(endpoint, Details);
  AddIPv6Endpoint(endpoint);

  StampFrame(endpoint, filedbindex_, FileInterface, Details, marker, Details.Attributes);
  endpoint.IPv6Address = Parser.Destination();
  CountReceived(endpoint, Details);
  AddIPv6Endpoint(endpoint);

  tIPv6AddressPair pair;
  pair.Source = Parser.Source();
  pair.Destination = Parser.Destination();
  const bool swapped = pair.Source > pair.Destination;
  tIPv6Conversation conversation;
  StampFrame(conversation, filedbindex_, FileInterface, Details, marker, ConversationAttributes(Details, swapped));
  conversation.OriginAddressPair = pair;
  conversation.IPv6AddressPair = pair;
  if (swapped) conversation.IPv6AddressPair.swap();
  CountDirection(conversation, swapped, Details);
  AddIPv6Conversation(conversation);
}

void tConversationStorage::AddTCPDetails(const tTCPParser& Parser, const tIPAddress& Source,
                                         const tIPAddress& Destination, const tAbsoluteFileInterface& FileInterface,
                                         const tFrameDetails& Details, tTunnelFlagSet TunnelFlags) {
  tTCPConversation conversation;
  tIPSocketPair pair;
  pair.Source.initialize(Source, Parser.SourcePort(), 0);
  pair.Destination.initialize(Destination, Parser.DestinationPort(), 0);
  const tIPSocketPair origin = pair;
  // The direction follows the sockets: two ends on one address (loopback traffic) still
  // count each way on its own side.
  const bool swapped = pair.normalize();
  StampFrame(conversation, filedbindex_, FileInterface, Details, Source.IPVersion == 4 ? mFoundByIPv4 : mFoundByIPv6,
             ConversationAttributes(Details, swapped));
  conversation.OriginAddressPair = origin;
  conversation.SocketPair = pair;
  CountDirection(conversation, swapped, Details);
  const tTCPFlagSet flags = Parser.Flags();
  conversation.SynSeen = flags.contains(tcpSYN);
  conversation.FinSeen = flags.contains(tcpFIN);
  conversation.RstSeen = flags.contains(tcpRST);
  conversation.PayloadBytes = static_cast<std::int32_t>(Parser.PayloadLength());
  conversation.Flags = flags;
  conversation.Tunnelflags = TunnelFlags;
  TCPSessionFromSegment(conversation, Parser, Source, Destination, Details);
  AddTCPConversation(conversation);
}

void tConversationStorage::AddUDPDetails(const tUDPParser& Parser, const tIPAddress& Source,
                                         const tIPAddress& Destination, const tAbsoluteFileInterface& FileInterface,
                                         const tFrameDetails& Details, tTunnelFlagSet TunnelFlags) {
  tUDPConversation conversation;
  tIPSocketPair pair;
  pair.Source.initialize(Source, Parser.SourcePort(), 0);
  pair.Destination.initialize(Destination, Parser.DestinationPort(), 0);
  const tIPSocketPair origin = pair;
  const bool swapped = pair.normalize();
  StampFrame(conversation, filedbindex_, FileInterface, Details, Source.IPVersion == 4 ? mFoundByIPv4 : mFoundByIPv6,
             ConversationAttributes(Details, swapped));
  conversation.OriginAddressPair = origin;
  conversation.SocketPair = pair;
  CountDirection(conversation, swapped, Details);
  conversation.Tunnelflags = TunnelFlags;
  AddUDPConversation(conversation);
}

}  // namespace vvd

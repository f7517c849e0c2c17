#include "storage/conversation_storage.h"

#include <bit>
#include <cstring>
#include <exception>
#include <utility>

#include "base/formatting.h"
#include "base/log.h"
#include "parser/dns_parser.h"
#include "parser/ip_parsers.h"
#include "parser/link_layer_parsers.h"
#include "parser/tcp_parser.h"
#include "parser/udp_parser.h"
#include "storage/merge_rules.h"
#include "storage/tcp_session_tracking.h"

namespace vvd {

namespace {

using merge_rules::MergeFrame;

// A record of one frame: the storage's file, the frame's interface, first and last frame,
// offset and time, origin time, markers and attributes; every counter 0. Only records the
// storage does not hold yet are built: the builders reuse one record of each kind from frame to
// frame, so every field a builder sets for one frame is set for every frame (the fields no
// builder sets keep their initial state).
template <class Record>
void StampFrame(Record& record, const tOneFrame& frame, tMarker marker, tConversationAttributeSet attributes) {
  record.FirstFileID = frame.FileIndex;
  record.LastFileID = frame.FileIndex;
  if constexpr (requires { record.OriginFileIndex; }) record.OriginFileIndex = frame.FileIndex;
  if (record.InterfaceList.size() != 1) {
    record.InterfaceList.clear();
    record.InterfaceList.emplace_back();
  }
  record.InterfaceList.front() = frame.Interface;
  if constexpr (requires { record.FirstFrameIndex; }) {
    // The MAC endpoint keeps 32-bit frame indexes (a file of more than 2^31 frames wraps).
    record.FirstFrameIndex = static_cast<std::int32_t>(frame.FrameIndex);
    record.LastFrameIndex = static_cast<std::int32_t>(frame.FrameIndex);
  } else {
    record.FirstFrame = frame.FrameIndex;
    record.LastFrame = frame.FrameIndex;
  }
  record.FirstFrameOffset = frame.FileOffset;
  record.LastFrameOffset = frame.FileOffset;
  record.FirstFrameTime = frame.Timestamp;
  record.LastFrameTime = frame.Timestamp;
  record.OriginTimestamp = frame.Timestamp;
  record.Markers = tMarkerSet{marker};
  record.Attributes = attributes;
  if constexpr (requires { record.FramesSent; }) {
    record.FramesSent = record.FramesReceived = 0;
    record.BytesSent = record.BytesReceived = 0;
  } else {
    record.FramesSrcToDst = record.FramesDstToSrc = 0;
    record.BytesSrcToDst = record.BytesDstToSrc = 0;
  }
}

// How one frame counts in a record: sent or received (endpoints), source to destination or
// back (conversations: back when the key pair is the frame's pair swapped); ARP counts nothing.
enum class tCount : std::uint8_t { Nothing, Sent, Received, SrcToDst, DstToSrc };

tCount Direction(bool swapped) noexcept { return swapped ? tCount::DstToSrc : tCount::SrcToDst; }

template <class Record>
void AddFrameCount(Record& record, tCount count, std::uint32_t wireSize) noexcept {
  if constexpr (requires { record.FramesSent; }) {
    if (count == tCount::Sent) {
      record.FramesSent += 1;
      record.BytesSent += wireSize;
    } else if (count == tCount::Received) {
      record.FramesReceived += 1;
      record.BytesReceived += wireSize;
    }
  } else {
    if (count == tCount::SrcToDst) {
      record.FramesSrcToDst += 1;
      record.BytesSrcToDst += wireSize;
    } else if (count == tCount::DstToSrc) {
      record.FramesDstToSrc += 1;
      record.BytesDstToSrc += wireSize;
    }
  }
}

// The hop count of an IP endpoint for one frame: the TTL or hop limit the frame's sender set.
template <class Record>
void MergeFrameHops(Record& S, tMarker marker, std::uint8_t hops) noexcept {
  if constexpr (requires { S.TTL; })
    merge_rules::MergeHopsCore(S.Attributes, S.TTL, tMarkerSet{marker}, hops, mFoundByIPv4);
  else if constexpr (requires { S.HopLimit; })
    merge_rules::MergeHopsCore(S.Attributes, S.HopLimit, tMarkerSet{marker}, hops, mFoundByIPv6);
}

template <class Record>
void SetHops(Record& record, std::uint8_t hops) noexcept {
  if constexpr (requires { record.TTL; })
    record.TTL = hops;
  else if constexpr (requires { record.HopLimit; })
    record.HopLimit = hops;
}

// Files one record of the frame under its key: merged into the stored record by the merge rule
// (a frame of ARP and a record of frames, or the other way round, by MergeFramesAndLearnt), or
// built on the reused record and stored. fill gives a built record what tells it from others
// (its address, or its two pairs and the rest it needs); sameOriginSource(stored) tells whether
// the frame comes from the side that sent the stored record's first frame.
template <class Dictionary, class Record, class Fill, class SameSource>
void FileRecord(Dictionary& dictionary, const typename Dictionary::key_type& key, Record& scratch, const tOneFrame& frame,
                tConversationAttributeSet attributes, tMarker marker, tCount count, std::uint8_t hops, Fill&& fill,
                SameSource&& sameOriginSource) {
  const auto build = [&]() -> const Record& {
    StampFrame(scratch, frame, marker, attributes);
    fill(scratch);
    AddFrameCount(scratch, count, frame.WireSize);
    SetHops(scratch, hops);
    return scratch;
  };
  Record* stored = dictionary.find(key);
  if (stored == nullptr) {
    dictionary.insert(key, build());
    return;
  }
  if (merge_rules::MergeFramesAndLearnt(*stored, count != tCount::Nothing, tMarkerSet{marker},
                                        [&](Record& place) { place = build(); }))
    return;
  MergeFrame(*stored, frame, attributes, marker, [&] { return sameOriginSource(*stored); });
  AddFrameCount(*stored, count, frame.WireSize);
  MergeFrameHops(*stored, marker, hops);
}

// Files one endpoint of the frame; hops is the hop count the frame's sender set (0 for the
// receiver).
template <class Dictionary, class Record, class SetAddress>
void FileEndpoint(Dictionary& dictionary, const typename Dictionary::key_type& key, Record& scratch,
                  const tOneFrame& frame, tConversationAttributeSet attributes, tMarker marker, tCount count,
                  std::uint8_t hops, SetAddress&& setAddress) {
  FileRecord(dictionary, key, scratch, frame, attributes, marker, count, hops, setAddress,
             [](const Record&) { return true; });
}

// Files one conversation of the frame; originSource is the frame's source as the record's
// OriginAddressPair holds it.
template <class Dictionary, class Record, class Source, class SetPairs>
void FileConversation(Dictionary& dictionary, const typename Dictionary::key_type& key, Record& scratch,
                      const tOneFrame& frame, tConversationAttributeSet attributes, tMarker marker, tCount count,
                      const Source& originSource, SetPairs&& setPairs) {
  FileRecord(dictionary, key, scratch, frame, attributes, marker, count, 0, setPairs,
             [&originSource](const Record& stored) { return stored.OriginAddressPair.Source == originSource; });
}

// The fields of a TCP record that session tracking may set for one frame, back to their
// initial state before it looks at the next.
void ResetSessionFields(tTCPConversation& record) {
  record.InitialRTTns = 0;
  record.SessionStatus = 0;
  record.ClientIP.initialize();
  record.InitialSequenceNo = 0;
  record.LastSeenSequence = 0;
  record.SynTimestamp.initialize();
  record.FinTimestamp.initialize();
  record.HandshakeThird = 0;
  record.HandshakeThirdTime.initialize();
  record.SynRetries = 0;
  record.HandshakeCount = 0;
  record.ClientPayloadBytes = 0;
  record.ServerPayloadBytes = 0;
}

// The attributes of a conversation built from a frame.
tConversationAttributeSet ConversationAttributes(tConversationAttributeSet frame, bool swapped) noexcept {
  frame.include(caOneSidedCommunication);
  if (swapped) frame.include(caAddressPairFlipped);
  return frame;
}

// A MAC address as one number in the order of its bytes on the wire: comparing two numbers is
// the address's own comparison (first byte first).
std::uint64_t MACOrder(const tMACAddress& mac) noexcept {
  static_assert(std::endian::native == std::endian::little, "MACOrder reads the bytes as a little-endian word");
  std::uint64_t value = 0;
  std::memcpy(&value, mac.RangeBytes.data(), 4);
  std::uint16_t last = 0;
  std::memcpy(&last, mac.RangeBytes.data() + 4, 2);
  value |= std::uint64_t{last} << 32;
  return __builtin_bswap64(value) >> 16;  // the first byte most significant
}

// The key pair of a MAC conversation: the smaller address first. True when it swapped.
bool NormalizeMACPair(tMACAddressPair& pair) noexcept {
  if (MACOrder(pair.Source) <= MACOrder(pair.Destination)) return false;
  std::swap(pair.Source, pair.Destination);
  return true;
}

// The key pair of a TCP or UDP conversation: tIPSocketPair::normalize, with IPv4 sockets
// compared as one number (address, then port: their own order for the VLAN id 0 and host
// prefix every socket built from a frame has). True when it swapped.
bool NormalizeSocketPair(tIPSocketPair& pair) noexcept {
  const tIPSocket& a = pair.Source;
  const tIPSocket& b = pair.Destination;
  if (a.IPAddress.IPVersion == 4 && b.IPAddress.IPVersion == 4 && a.VLANID == b.VLANID &&
      a.IPAddress.IPv4Address.MaskBitCount == b.IPAddress.IPv4Address.MaskBitCount) {
    const std::uint64_t first = std::uint64_t{a.IPAddress.IPv4Address.ValueAsLong} << 16 | a.Port;
    const std::uint64_t second = std::uint64_t{b.IPAddress.IPv4Address.ValueAsLong} << 16 | b.Port;
    if (second >= first) return false;
    std::swap(pair.Source, pair.Destination);
    return true;
  }
  return pair.normalize();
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
  // Socket use and frame positions are derived from the records: kept, a rebuild would count
  // every session's sockets again and the index would name records that are gone.
  dictTCPSockets_.clear();
  dictUDPSockets_.clear();
  dictFirstFrames_.clear();
  dictLastFrames_.clear();
  firstLastSources_ = {};
  orderedMergesOnly_ = true;
  lastMergedFileID_ = 0;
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
  orderedMergesOnly_ = false;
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
  if (master_->IPLayerCount() > 1) {
    Details.Attributes.include(caNoQuickFilter);
    return;
  }
  const std::span<const tParseEntry> chain = master_->ParseChain();
  if (chain.size() <= 2) return;
  const tHeaderType first = chain[0].Anchor.HeaderType;
  if (first != htEthernet && first != htTransparentEthernet) Details.Attributes.include(caNoQuickFilter);
  const tHeaderType second = chain[1].Anchor.HeaderType;
  if (IsIPv4Code(second)) {
    if (static_cast<const tIPv4Parser*>(chain[1].Parser)->IHL() != 20) Details.Attributes.include(caNoQuickFilter);
  } else if (!IsIPv6Code(second)) {
    Details.Attributes.include(caNoQuickFilter);
  }
  if (chain[2].Anchor.HeaderType != htTCP) Details.Attributes.include(caNoQuickFilter);
}

void tConversationStorage::addParsedFrame(const tRawFrame& Frame) {
  if (!master_) master_ = std::make_unique<tParseMaster>();
  master_->parseFrame(Frame, ppmParseAll);
  // Most frames give none: a handler is not called for an empty list.
  if (onDiagnostics_ && !master_->DiagnosticMessages().empty()) onDiagnostics_(*this, master_->DiagnosticMessages());

  tFrameDetails details;
  details.initialize(static_cast<std::int64_t>(Frame.FileFrameID()), Frame.WireSize(), Frame.FileOffset(),
                     Frame.Timestamp());
  details.Attributes.include(caSingleFrame);
  markQuickFilter(details);

  // What every record of the frame shares: this file, the frame's interface and position.
  tOneFrame frame;
  frame.FileIndex = filedbindex_;
  frame.Interface.initialize(tAbsoluteFileInterface{filedbindex_, Frame.InterfaceID()});
  frame.InterfaceIndex = Frame.InterfaceID();
  frame.FrameIndex = details.FrameIndex;
  frame.FileOffset = details.FileOffset;
  frame.Timestamp = details.Timestamp;
  frame.WireSize = details.WireSize;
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
  // The addresses of the last IP layer, one pair per version, so that the other version's
  // part of each address keeps its initial value.
  tIPAddress source4;
  tIPAddress destination4;
  tIPAddress source6;
  tIPAddress destination6;
  source4.IPVersion = destination4.IPVersion = 4;
  source6.IPVersion = destination6.IPVersion = 6;
  for (const tParseEntry& entry : master_->ParseChain()) {
    const tFrameParser* parser = entry.Parser;
    if (parser == nullptr) continue;
    switch (entry.Anchor.HeaderType) {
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
        AddIPv4Details(ip, insideICMP, frame, details);
        insideICMP = false;
        lastIPVersion = 4;
        source4.IPv4Address = ip.Source();
        destination4.IPv4Address = ip.Destination();
        break;
      }
      case htIPv6inIP:
      case htIPv6: {
        const auto& ip = static_cast<const tIPv6Parser&>(*parser);
        trailerTest(ip, ip.PayloadLength(), 44);
        hardSliceTest(std::uint64_t{ip.PayloadLength()} + 40, insideICMP);
        AddIPv6Details(ip, insideICMP, frame, details);
        insideICMP = false;
        lastIPVersion = 6;
        source6.IPv6Address = ip.Source();
        destination6.IPv6Address = ip.Destination();
        break;
      }
      case htIPv6Fragment:
        details.Attributes.include(caIPFragmented);
        break;
      case htTCP:
        // A TCP or UDP header always follows an IP header in a chain; without one there is
        // no pair to file it under.
        if (lastIPVersion != 0)
          AddTCPDetails(static_cast<const tTCPParser&>(*parser), lastIPVersion == 4 ? source4 : source6,
                        lastIPVersion == 4 ? destination4 : destination6, frame, details,
                        entry.TunnelFlags);
        break;
      case htUDP:
        if (lastIPVersion != 0)
          AddUDPDetails(static_cast<const tUDPParser&>(*parser), lastIPVersion == 4 ? source4 : source6,
                        lastIPVersion == 4 ? destination4 : destination6, frame, details,
                        entry.TunnelFlags);
        break;
      case htEthernet:
      case htTransparentEthernet:
        AddEthernetDetails(static_cast<const tEthernetParser&>(*parser), frame, details);
        break;
      case htARP:
        AddARPDetails(static_cast<const tARPParser&>(*parser), frame, details);
        break;
      case htDNS:
        AddDNSDetails(static_cast<const tDNSParser&>(*parser), lastIPVersion, frame, details);
        break;
      default:
        break;
    }
  }
  overallComplexity_ = std::max(overallComplexity_, master_->ComplexityRating());
}

// ---------------------------------------------------------------------------------------------
// Builders

void tConversationStorage::AddEthernetDetails(const tEthernetParser& Parser, const tOneFrame& Frame,
                                              const tFrameDetails& Details) {
  const tMACAddress& source = Parser.SourceAddress();
  const tMACAddress& destination = Parser.DestinationAddress();
  const auto setSource = [&source](tMACEndpoint& record) { record.MACAddress = source; };
  const auto setDestination = [&destination](tMACEndpoint& record) { record.MACAddress = destination; };
  FileEndpoint(dictMACEndpoints_, MACEndpointKey(source), frameMACEndpoint_, Frame, Details.Attributes,
               mFoundByEthernet, tCount::Sent, 0, setSource);
  FileEndpoint(dictMACEndpoints_, MACEndpointKey(destination), frameMACEndpoint_, Frame, Details.Attributes,
               mFoundByEthernet, tCount::Received, 0, setDestination);

  tMACAddressPair pair;
  pair.Source = source;
  pair.Destination = destination;
  tMACAddressPair keyPair = pair;
  const bool swapped = NormalizeMACPair(keyPair);
  FileConversation(dictMACConversations_, MACPairKey(pair), frameMACConversation_, Frame,
                   ConversationAttributes(Details.Attributes, swapped), mFoundByEthernet, Direction(swapped), source,
                   [&](tMACConversation& record) {
                     record.OriginAddressPair = pair;
                     record.MACPair = keyPair;
                   });
}

void tConversationStorage::AddARPDetails(const tARPParser& Parser, const tOneFrame& Frame,
                                         const tFrameDetails& Details) {
  // What ARP says about addresses: all counters stay 0.
  const auto setMAC = [](const tMACAddress& address) {
    return [&address](tMACEndpoint& record) { record.MACAddress = address; };
  };
  FileEndpoint(dictMACEndpoints_, MACEndpointKey(Parser.SenderMAC()), frameMACEndpoint_, Frame, Details.Attributes,
               mFoundByARP, tCount::Nothing, 0, setMAC(Parser.SenderMAC()));
  FileEndpoint(dictMACEndpoints_, MACEndpointKey(Parser.TargetMAC()), frameMACEndpoint_, Frame, Details.Attributes,
               mFoundByARP, tCount::Nothing, 0, setMAC(Parser.TargetMAC()));

  tMACAddressPair macPair;
  macPair.Source = Parser.SenderMAC();
  macPair.Destination = Parser.TargetMAC();
  tMACAddressPair macKeyPair = macPair;
  NormalizeMACPair(macKeyPair);
  FileConversation(dictMACConversations_, MACPairKey(macPair), frameMACConversation_, Frame,
                   ConversationAttributes(Details.Attributes, false), mFoundByARP, tCount::Nothing, macPair.Source,
                   [&](tMACConversation& record) {
                     record.OriginAddressPair = macPair;
                     record.MACPair = macKeyPair;
                   });

  const auto setIP = [](const tIPv4Address& address) {
    return [&address](tIPv4Endpoint& record) { record.IPv4Address = address; };
  };
  FileEndpoint(dictIPv4Endpoints_, IPv4EndpointKey(Parser.SenderIP()), frameIPv4Endpoint_, Frame, Details.Attributes,
               mFoundByARP, tCount::Nothing, 0, setIP(Parser.SenderIP()));
  FileEndpoint(dictIPv4Endpoints_, IPv4EndpointKey(Parser.TargetIP()), frameIPv4Endpoint_, Frame, Details.Attributes,
               mFoundByARP, tCount::Nothing, 0, setIP(Parser.TargetIP()));

  tIPv4AddressPair pair;
  pair.Source = Parser.SenderIP();
  pair.Destination = Parser.TargetIP();
  const bool swapped = pair.Source > pair.Destination;
  FileConversation(dictIPv4Conversations_, IPv4PairKey(pair), frameIPv4Conversation_, Frame,
                   ConversationAttributes(Details.Attributes, swapped), mFoundByARP, tCount::Nothing, pair.Source,
                   [&](tIPv4Conversation& record) {
                     record.OriginAddressPair = pair;
                     record.IPv4AddressPair = pair;
                     if (swapped) record.IPv4AddressPair.swap();
                   });
}

void tConversationStorage::AddIPv4Details(const tIPv4Parser& Parser, bool InsideICMP, const tOneFrame& Frame,
                                          const tFrameDetails& Details) {
  const tMarker marker = InsideICMP ? mFoundByICMP : mFoundByIPv4;
  const tIPv4Address& source = Parser.Source();
  const tIPv4Address& destination = Parser.Destination();
  // The TTL is the sender's setting: it belongs to the source.
  FileEndpoint(dictIPv4Endpoints_, IPv4EndpointKey(source), frameIPv4Endpoint_, Frame, Details.Attributes, marker,
               tCount::Sent, Parser.TTL(), [&source](tIPv4Endpoint& record) { record.IPv4Address = source; });
  FileEndpoint(dictIPv4Endpoints_, IPv4EndpointKey(destination), frameIPv4Endpoint_, Frame, Details.Attributes,
               marker, tCount::Received, 0,
               [&destination](tIPv4Endpoint& record) { record.IPv4Address = destination; });

  const bool swapped = source > destination;
  FileConversation(dictIPv4Conversations_, IPv4PairKey(source, destination), frameIPv4Conversation_, Frame,
                   ConversationAttributes(Details.Attributes, swapped), marker, Direction(swapped), source,
                   [&](tIPv4Conversation& record) {
                     record.OriginAddressPair.Source = source;
                     record.OriginAddressPair.Destination = destination;
                     record.IPv4AddressPair = record.OriginAddressPair;
                     if (swapped) record.IPv4AddressPair.swap();
                   });
}

void tConversationStorage::AddIPv6Details(const tIPv6Parser& Parser, bool InsideICMP, const tOneFrame& Frame,
                                          const tFrameDetails& Details) {
  const tMarker marker = InsideICMP ? mFoundByICMP : mFoundByIPv6;
  const tIPv6Address& source = Parser.Source();
  const tIPv6Address& destination = Parser.Destination();
  // The hop limit is the sender's setting, as the TTL is: it belongs to the source.
  FileEndpoint(dictIPv6Endpoints_, IPv6EndpointKey(source), frameIPv6Endpoint_, Frame, Details.Attributes, marker,
               tCount::Sent, Parser.HopLimit(), [&source](tIPv6Endpoint& record) { record.IPv6Address = source; });
  FileEndpoint(dictIPv6Endpoints_, IPv6EndpointKey(destination), frameIPv6Endpoint_, Frame, Details.Attributes,
               marker, tCount::Received, 0,
               [&destination](tIPv6Endpoint& record) { record.IPv6Address = destination; });

  const bool swapped = source > destination;
  FileConversation(dictIPv6Conversations_, IPv6PairKey(source, destination), frameIPv6Conversation_, Frame,
                   ConversationAttributes(Details.Attributes, swapped), marker, Direction(swapped), source,
                   [&](tIPv6Conversation& record) {
                     record.OriginAddressPair.Source = source;
                     record.OriginAddressPair.Destination = destination;
                     record.IPv6AddressPair = record.OriginAddressPair;
                     if (swapped) record.IPv6AddressPair.swap();
                   });
}

void tConversationStorage::AddTCPDetails(const tTCPParser& Parser, const tIPAddress& Source,
                                         const tIPAddress& Destination, const tOneFrame& Frame,
                                         const tFrameDetails& Details, tTunnelFlagSet TunnelFlags) {
  // Session tracking reads the whole one-frame record, so TCP always builds it.
  tTCPConversation& conversation = frameTCPConversation_;
  tIPSocketPair pair;
  pair.Source.IPAddress = Source;
  pair.Source.Port = Parser.SourcePort();
  pair.Destination.IPAddress = Destination;
  pair.Destination.Port = Parser.DestinationPort();
  const tIPSocketPair origin = pair;
  // The direction follows the sockets: two ends on one address (loopback traffic) still
  // count each way on its own side.
  const bool swapped = NormalizeSocketPair(pair);
  StampFrame(conversation, Frame, Source.IPVersion == 4 ? mFoundByIPv4 : mFoundByIPv6,
             ConversationAttributes(Details.Attributes, swapped));
  conversation.OriginAddressPair = origin;
  conversation.SocketPair = pair;
  AddFrameCount(conversation, Direction(swapped), Frame.WireSize);
  const tTCPFlagSet flags = Parser.Flags();
  conversation.SynSeen = flags.contains(tcpSYN);
  conversation.FinSeen = flags.contains(tcpFIN);
  conversation.RstSeen = flags.contains(tcpRST);
  conversation.PayloadBytes = static_cast<std::int32_t>(Parser.PayloadLength());
  conversation.Flags = flags;
  conversation.Tunnelflags = TunnelFlags;
  ResetSessionFields(conversation);
  TCPSessionFromSegment(conversation, Parser, Source, Destination, Details);
  AddTCPConversation(conversation);
}

void tConversationStorage::AddUDPDetails(const tUDPParser& Parser, const tIPAddress& Source,
                                         const tIPAddress& Destination, const tOneFrame& Frame,
                                         const tFrameDetails& Details, tTunnelFlagSet TunnelFlags) {
  tIPSocketPair pair;
  pair.Source.IPAddress = Source;
  pair.Source.Port = Parser.SourcePort();
  pair.Destination.IPAddress = Destination;
  pair.Destination.Port = Parser.DestinationPort();
  const tIPSocketPair origin = pair;
  const bool swapped = NormalizeSocketPair(pair);
  FileConversation(dictUDPConversations_, SocketPairKey(pair), frameUDPConversation_, Frame,
                   ConversationAttributes(Details.Attributes, swapped), Source.IPVersion == 4 ? mFoundByIPv4 : mFoundByIPv6,
                   Direction(swapped), origin.Source, [&](tUDPConversation& record) {
                     record.OriginAddressPair = origin;
                     record.SocketPair = pair;
                     record.Tunnelflags = TunnelFlags;
                   });
}

}  // namespace vvd

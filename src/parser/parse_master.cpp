#include "parser/parse_master.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/byte_cursor.h"
#include "base/checksums.h"
#include "base/errors.h"
#include "base/log.h"
#include "parser/edit_link_headers.h"
#include "parser/parser_pools.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// Rules

tHeaderType tParseMaster::FirstHeaderTypeOfLinkType(std::uint32_t LinkType, std::uint8_t FirstByte) noexcept {
  switch (LinkType) {
    case 1: return htEthernet;
    case 101: return (FirstByte >> 4) == 6 ? htIPv6 : htIPv4;  // raw IP of either version
    case 228: return htIPv4;
    case 113: return htLinuxCooked;
    case 127: return htRadiotap;
    case 178: return htJuniper;
    default: return htUnknownPayload;
  }
}

std::size_t tParseMaster::PseudoHeaderSizeOfLinkType(std::uint32_t LinkType) noexcept {
  switch (LinkType) {
    case 123: return 4;  // SunATM: flags, VPI, VCI
    default: return 0;
  }
}

tHeaderType tParseMaster::PortRuleHeaderType(bool isUDP, std::uint16_t SourcePort,
                                             std::uint16_t DestinationPort) noexcept {
  return vvd::PortRuleHeaderType(isUDP, SourcePort, DestinationPort);
}

int tParseMaster::OSILayerOfHeaderType(tHeaderType Code) noexcept { return ModeLayerOfHeaderType(Code); }

namespace {

// "<what><frame> of file <file>" as an error, when logging is on. Never throws: the parse
// goes on whatever the log does.
void LogFrameError(const char* what, std::uint64_t frameIndex, std::int32_t fileIndex) noexcept {
  try {
    log::WriteLazy(log::Level::Error, [&] {
      return what + std::to_string(frameIndex) + " of file " + std::to_string(fileIndex);
    });
  } catch (...) {
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation

tParseMaster::tParseMaster() : pools_(std::make_unique<tParserPools>()) {}

tParseMaster::tParseMaster(const tRawFrame& Frame, tParseProcessMode ProcessMode) : tParseMaster() {
  parseFrame(Frame, ProcessMode);
}

tParseMaster::tParseMaster(const tRawFrame* Frame, tParseProcessMode ProcessMode) : tParseMaster() {
  if (Frame == nullptr) throw InvalidArgumentError("Error: no frame to parse (tParseMaster.create)");
  parseFrame(*Frame, ProcessMode);
}

tParseMaster::tParseMaster(const tRawFrame& Frame, tParseProcessMode ProcessMode,
                           const tDecodeSettingsList& DecodeSettings)
    : tParseMaster() {
  reset(Frame, ProcessMode);
  decodeSettings_ = DecodeSettings;
  isFragment_ = false;
  CreateParseList();
}

tParseMaster::~tParseMaster() = default;

void tParseMaster::parseFrame(const tRawFrame& Frame, tParseProcessMode ProcessMode) {
  reset(Frame, ProcessMode);
  decodeSettings_.clear();
  CreateParseList();
}

void tParseMaster::reset(const tRawFrame& Frame, tParseProcessMode ProcessMode) {
  frame_ = &Frame;
  data_ = Frame.Bytes();
  wireLength_ = Frame.WireSize();
  frameIndex_ = Frame.FileFrameID();
  parsemode_ = ProcessMode;

  pools_->releaseAll();
  chain_.clear();
  parseErrorCount_ = 0;
  parsedprotocolset_.clear();
  for (auto& offset : layerOffsets_) offset.initialize();
  socketlayers_.clear();
  ethernetPair_.initialize();
  vlanID_ = 0;
  firstIPLayerVersion_ = 0;
  lastIPLayerVersion_ = 0;
  ipv4SocketPair_.initialize();
  ipv6SocketPair_.initialize();
  ipv4Pseudos_.clear();
  ipv6Pseudos_.clear();
  verdicts_.fill(0);
  ipID_ = 0;
  layer4Protocol_ = 0;
  tcpFlags_.clear();
  tcpSequenceNo_.initialize();
  tcpAcknowledgeNo_.initialize();
  tcpPayloadLength_ = 0;
  isFragment_ = false;
  etherLayerCount_ = 0;
  vlanCount_ = 0;
  ipLayerCount_ = 0;
  payloadOffset_ = 0;
  payloadLength_ = 0;
  paddingOffset_ = 0;
  paddingByteCount_ = 0;
  containsFCS_ = false;
  ethernetFCS_ = 0;
  fcsCorrect_ = true;
  const std::uint32_t captured = static_cast<std::uint32_t>(data_.size());
  isTruncated_ = captured < wireLength_;
  truncatedBy_ = isTruncated_ ? wireLength_ - captured : 0;
  diagnostics_.clear();
  failedLayer_ = {};
  failedResult_ = prSuccess;
  chainEnd_ = {};
}

// ---------------------------------------------------------------------------------------------
// The chain

tFrameParser* tParseMaster::createParser(const tChainState& state) {
  const tProtocolInfo* info = state.info;
  if (info == nullptr) return nullptr;
  tParserArguments arguments;
  arguments.Data = data_;
  arguments.Offset = state.current.Offset;
  arguments.WireLength = wireLength_;
  arguments.FrameIndex = frameIndex_;
  // Section lengths come from length fields of the frame: never more than the frame holds
  // from this header on.
  const std::uint32_t frameEnd = std::max<std::uint32_t>(wireLength_, static_cast<std::uint32_t>(data_.size()));
  const std::uint32_t room = frameEnd > arguments.Offset ? frameEnd - arguments.Offset : 0;
  arguments.IPPayload = std::min(state.ipPayload, room);
  arguments.Section = std::min(state.section, room);
  arguments.ICMPQuote = state.icmpQuote;
  arguments.WiFiSubType = state.wifiSubType;
  switch (info->Kind) {
    case pkIPv6Fragment: isFragment_ = true; break;
    case pk80211Management:
      arguments.FCSAtEnd = !chain_.empty() && chain_.front().Anchor.HeaderType == htRadiotap &&
                           ParserAs<pkRadiotap>(*chain_.front().Parser).OptionalFlags().contains(rtofFCSAtEnd);
      break;
    default: break;
  }
  return &info->CreateParser(*pools_, arguments);
}

tParseResult tParseMaster::runParser(tFrameParser& parser, tHeaderType code) {
  // A refused header may say why (an IP header of another version): its messages count too.
  const tParseResult result = parser.checkIsPlausible() ? parser.parse() : prFailPlausibleCheck;
  if (parser.getDiagnosticMsgCount() > 0) {
    for (const tDiagnosticMsg& msg : parser.DiagnosticMessages()) {
      diagnostics_.push_back(msg);
      diagnostics_.back().parsertype = code;
      diagnostics_.back().frameindex = static_cast<std::int64_t>(frameIndex_);
    }
  }
  return result;
}

void tParseMaster::CreateParseList() {
  const std::int64_t captured = static_cast<std::int64_t>(data_.size());
  tChainState state;
  state.current = {FirstHeaderTypeOfLinkType(frame_->LinkType(), data_.empty() ? std::uint8_t{0} : data_[0]), 0};
  // Why a header without a parser ends the chain: before the first layer, the link type (unless
  // a link header of the edit's parse named it); after a layer, what that layer named.
  tChainEndReason endReason = cerLinkTypeNotDecoded;
  // The edit's parse also reads the link headers that name what follows them (PPP, loopback,
  // ...: edit_link_headers.h); the others keep such frames as payload.
  if (parsemode_ == ppmEdit && state.current.HeaderType == htUnknownPayload && HasEditLinkHeader(frame_->LinkType())) {
    state.current = EditFollowingAnchor(data_, EditLinkHeader(frame_->LinkType(), data_).Next);
    endReason = cerNotDecoded;
  }

  for (;;) {
    const tHeaderType code = state.current.HeaderType;
    const std::int64_t offset = state.current.Offset;
    if (code == htNoNextHeader) {
      chainEnd_ = {cerComplete, state.current};
      // Nothing follows. Inside an IP packet the bytes up to its end are still the packet's
      // (an NTP authenticator after the 48-byte header, bytes after a NetFlow export): they are
      // payload, as after a layer without a parser, so that a checksum over the packet's data
      // covers them when the frame is rebuilt. Only what follows the packet is trailer; outside
      // IP (ARP, 802.11) every byte after this point is.
      finishWithPayload(offset, state.insideIP ? state.trailer : captured - offset);
      break;
    }
    tFrameParser* parser = nullptr;
    bool failed = false;
    try {
      state.info = FindProtocol(code);
      parser = createParser(state);
      if (parser != nullptr && chain_.size() >= kMaxParseChainEntries) {
        addChainLimitMessage();
        parser = nullptr;
        endReason = cerChainLimit;
      }
      if (parser == nullptr) {
        finishWithPayload(offset, state.trailer);
        // Where no byte of the packet follows, nothing was left undecoded.
        if ((endReason == cerNotDecoded || endReason == cerNoRoom) && payloadLength_ == 0) endReason = cerComplete;
        chainEnd_ = {endReason, endReason == cerRefused ? failedLayer_ : state.current};
        break;
      }
      chain_.push_back(tParseEntry{state.current, parser, tChecksumCheck::ccNone, 0, 0, {}});
      parser->setParentAnchor(state.previous);
      state.previous = state.current;

      const tParseResult result = runParser(*parser, code);
      if (result != prSuccess && result != prFailPayloadTruncated) {
        failedLayer_ = state.current;
        failedResult_ = result;
        if (result == prFailInvalidValues)
          LogFrameError("Invalid values while parsing frame #", frameIndex_, frame_->TracefileID());
        failed = true;
      } else {
        tProtocolAnchor next = parser->NextAnchor();
        evaluateLayer(state, *parser, next);
        if (chain_.size() >= 2) {
          const tTunnelFlagSet before = chain_[chain_.size() - 2].TunnelFlags;
          if (before.contains(tfTunnelLayer) || before.contains(tfTunnelPayload))
            chain_.back().TunnelFlags.include(tfTunnelPayload);
        }
        endReason = cerNotDecoded;
        state.current = nextStep(*parser, next, endReason);
        if (parsemode_ == ppmEdit) state.current = editStep(code, state.current);
      }
    } catch (...) {
      LogFrameError("Exception triggered while parsing frame #", frameIndex_, frame_->TracefileID());
      ++parseErrorCount_;
      failed = parser != nullptr && !chain_.empty() && chain_.back().Parser == parser;
      if (failed) {
        failedLayer_ = chain_.back().Anchor;
        failedResult_ = prFailInvalidValues;
      }
      if (!failed) {
        // The master itself could not go on (no memory): what is left is payload.
        chainEnd_ = {cerFailed, state.current};
        finishWithPayload(offset, state.trailer);
        break;
      }
    }
    if (failed) {
      // The layer is dropped; its bytes and everything after them are payload.
      chain_.pop_back();
      if (parsemode_ == ppmEdit && ERSPANTypeOneFollows(code)) {
        // ERSPAN type I has no header of its own: the mirrored frame follows GRE. The edit's
        // parse reads it, so that the edit finds what it removes inside the mirror.
        failedLayer_ = {};
        failedResult_ = prSuccess;
        state.previous = chain_.back().Anchor;
        state.current = {htEthernet, static_cast<std::uint32_t>(offset)};
        continue;
      }
      endReason = cerRefused;
      state.current = {htUnknownPayload, static_cast<std::uint32_t>(offset)};
    }
  }
}

bool tParseMaster::ERSPANTypeOneFollows(tHeaderType RefusedCode) const noexcept {
  // A GRE header without sequence number names ERSPAN, and the bytes after it are no type II
  // header (whose GRE header carries a sequence number): type I, the mirrored frame itself.
  if (RefusedCode != htERSPAN || failedResult_ != prFailPlausibleCheck || chain_.empty()) return false;
  const tParseEntry& before = chain_.back();
  return before.Anchor.HeaderType == htGRE && before.Parser != nullptr &&
         !ParserAs<pkGRE>(*before.Parser).SequencePresent();
}

tProtocolAnchor tParseMaster::editStep(tHeaderType Code, tProtocolAnchor Next) const noexcept {
  // A PPPoE session header (what its PPP protocol names follows it), an 802.1ah I-tag (the
  // customer's frame follows it).
  Next = EditFollowingAnchor(data_, Next);
  // The last MPLS label before bytes its parser could not tell (no IP, no control word, no ether
  // type it knows where an Ethernet header has one): the Ethernet frame of a pseudowire when
  // that type names MPLS, a tag of another kind, a PPPoE session or an I-tag.
  if ((Code == htMPLSUnicast || Code == htMPLSMulticast) && (Next.HeaderType == 0 || Next.HeaderType == htUnknownPayload) &&
      Next.Offset < data_.size() && EditPseudowireFollows(data_, Next.Offset))
    Next.HeaderType = htEthernet;
  return Next;
}

tProtocolAnchor tParseMaster::nextStep(const tFrameParser& parser, tProtocolAnchor next,
                                       tChainEndReason& Why) const noexcept {
  const std::uint64_t captured = data_.size();
  const std::uint64_t here = parser.FrameOffset();
  // The chain only moves forward and stays inside the captured bytes.
  if (next.Offset > captured) {
    Why = cerNoRoom;
    return {htUnknownPayload, static_cast<std::uint32_t>(captured)};
  }
  if (next.Offset <= here) {
    Why = cerNoRoom;
    const std::uint64_t after = std::min<std::uint64_t>(captured, here + parser.LayerSize());
    return {htUnknownPayload, static_cast<std::uint32_t>(after)};
  }
  // Linux cooked and Juniper headers start a frame of their link type and nothing else; the
  // same numbers from an IP header are other protocols (113 is PGM), which are payload.
  if (next.HeaderType == htLinuxCooked || next.HeaderType == htJuniper) next.HeaderType = htUnknownPayload;
  const int layer = parser.OSILayer();
  // Only the limiting modes ask what the next header is.
  const tProtocolInfo* nextInfo =
      parsemode_ == ppmParseAll || parsemode_ == ppmEdit ? nullptr : FindProtocol(next.HeaderType);
  const int nextLayer = nextInfo ? nextInfo->ModeLayer : 7;
  bool stop = false;
  switch (parsemode_) {
    case ppmSanitize: stop = nextInfo && nextInfo->StopsSanitizing; break;
    case ppmUpToLayer2: stop = layer == 2 && nextLayer >= 3; break;
    case ppmUpToLayer3: stop = layer == 3 && nextLayer >= 4; break;
    case ppmUpToLayer4: stop = layer == 4 && nextLayer >= 5 && !(nextInfo && nextInfo->FollowedPastLayer4); break;
    case ppmParseAll:
    case ppmEdit: break;
  }
  if (stop) {
    Why = cerModeLimit;
    next.HeaderType = htUnknownPayload;
  }
  return next;
}

// ---------------------------------------------------------------------------------------------
// Evaluation of a decoded layer

tSocketLayerEntry* tParseMaster::currentSocketLayer() noexcept {
  return socketlayers_.empty() ? nullptr : &socketlayers_.back();
}

void tParseMaster::appendSocketLayer() { socketlayers_.emplace_back(); }

void tParseMaster::useSocketLayerForIP() {
  if (socketlayers_.empty() || socketlayers_.back().IPVersion != 0) appendSocketLayer();
}

void tParseMaster::setLayerOffset(const tFrameParser& parser, const tProtocolAnchor& next) noexcept {
  const int layer = parser.OSILayer();
  if (layer < 2 || layer > 7) return;
  tLayerOffset& entry = layerOffsets_[LayerOffsetIndex(layer)];
  entry.StartOffset = static_cast<std::int32_t>(parser.FrameOffset());
  entry.NextLayerOffset = static_cast<std::int32_t>(next.Offset);
}

void tParseMaster::checkOverPseudo(tParseEntry& Entry, tChecksumCheck Check, std::uint8_t Version) {
  // A version without a header of its own (none here) is checked over an empty pseudo header.
  if (Version == 4) {
    if (ipv4Pseudos_.empty()) ipv4Pseudos_.emplace_back();
    Entry.Pseudo = static_cast<std::uint8_t>(ipv4Pseudos_.size() - 1);
  } else if (Version == 6) {
    if (ipv6Pseudos_.empty()) ipv6Pseudos_.emplace_back();
    Entry.Pseudo = static_cast<std::uint8_t>(ipv6Pseudos_.size() - 1);
  } else {
    return;
  }
  Entry.Check = Check;
  Entry.PseudoVersion = Version;
}

bool tParseMaster::checksumRight(const tParseEntry& Entry) const noexcept {
  const tFrameParser& parser = *Entry.Parser;
  const bool v4 = Entry.PseudoVersion == 4;
  const auto ipv4 = [&]() -> const tIPv4PseudoHeader& { return ipv4Pseudos_[Entry.Pseudo]; };
  const auto ipv6 = [&]() -> const tIPv6PseudoHeader& { return ipv6Pseudos_[Entry.Pseudo]; };
  switch (Entry.Check) {
    case tChecksumCheck::ccIPv4: {
      const auto& p = ParserAs<pkIPv4>(parser);
      return ChecksumsAgree(p.Checksum(), p.CalculatedChecksum());
    }
    case tChecksumCheck::ccICMPv4: {
      const auto& p = ParserAs<pkICMPv4>(parser);
      return !p.ChecksumHeader().empty() && ChecksumsAgree(p.Checksum(), p.CalculatedChecksum());
    }
    case tChecksumCheck::ccICMPv6: {
      const auto& p = ParserAs<pkICMPv6>(parser);
      return !p.ChecksumHeader().empty() && ChecksumsAgree(p.Checksum(), p.CalculatedChecksum(ipv6()));
    }
    case tChecksumCheck::ccTCP: {
      const auto& p = ParserAs<pkTCP>(parser);
      return ChecksumsAgree(p.Checksum(), v4 ? p.CalculatedChecksum(ipv4()) : p.CalculatedChecksum(ipv6()));
    }
    case tChecksumCheck::ccUDP: {
      const auto& p = ParserAs<pkUDP>(parser);
      // Compared as they are: 0 is "no checksum" (over IPv4; over IPv6 it is wrong), never the
      // 0xFFFF a computed 0 is sent as.
      return p.Checksum() == (v4 ? p.CalculatedChecksum(ipv4()) : p.CalculatedChecksum(ipv6()));
    }
    case tChecksumCheck::ccNone: break;
  }
  return false;
}

void tParseMaster::markTunnel(tTunnelFlags kind) noexcept {
  chain_.back().TunnelFlags = tTunnelFlagSet{tfTunnelLayer, kind};
  if (chain_.size() >= 2) chain_[chain_.size() - 2].TunnelFlags = tTunnelFlagSet{tfTunnelCarrier, kind};
}

void tParseMaster::evaluateLayer(tChainState& state, tFrameParser& parser, tProtocolAnchor& next) {
  const std::int64_t captured = static_cast<std::int64_t>(data_.size());
  const std::int64_t offset = parser.FrameOffset();
  tParseEntry& entry = chain_.back();

  // The ports of a TCP or UDP header go into the socket pair of the last IP version, in the
  // master and in the current socket layer.
  const auto setPorts = [&](std::uint16_t source, std::uint16_t destination, tLayer4Protocol protocol) {
    tSocketLayerEntry* layer = currentSocketLayer();
    if (lastIPLayerVersion_ == 4) {
      ipv4SocketPair_.Source.Port = source;
      ipv4SocketPair_.Destination.Port = destination;
      if (layer) layer->IPv4SocketPair = ipv4SocketPair_;
    } else if (lastIPLayerVersion_ == 6) {
      ipv6SocketPair_.Source.Port = source;
      ipv6SocketPair_.Destination.Port = destination;
      if (layer) layer->IPv6SocketPair = ipv6SocketPair_;
    }
    if (layer) layer->Layer4NextProtocol = protocol;
  };
  const auto ipVersionSeen = [&](std::uint8_t version) {
    if (firstIPLayerVersion_ == 0) firstIPLayerVersion_ = version;
    lastIPLayerVersion_ = version;
    ++ipLayerCount_;
  };

  // The parser was made for this kind (createParser), so the casts below are by the same kind.
  const tProtocolInfo& info = *state.info;
  switch (info.Kind) {
    case pkEthernet: {
      const auto& p = ParserAs<pkEthernet>(parser);
      appendSocketLayer();
      ethernetPair_.Source = p.SourceAddress();
      ethernetPair_.Destination = p.DestinationAddress();
      socketlayers_.back().EthernetAddrPair = ethernetPair_;
      ++etherLayerCount_;
      break;
    }
    case pkLinuxSLL: {
      const auto& p = ParserAs<pkLinuxSLL>(parser);
      appendSocketLayer();
      if (p.MACAddress() != tMACAddress{}) {
        ethernetPair_.initialize();
        if (p.PacketType() == sptUnicastToUs)
          ethernetPair_.Destination = p.MACAddress();
        else if (p.PacketType() == sptSentByUs)
          ethernetPair_.Source = p.MACAddress();
      }
      socketlayers_.back().EthernetAddrPair = ethernetPair_;
      break;
    }
    case pk802dot1q:
      vlanID_ = static_cast<std::uint16_t>(ParserAs<pk802dot1q>(parser).VLANID());
      ++vlanCount_;
      break;
    case pkIPv4: {
      const auto& p = ParserAs<pkIPv4>(parser);
      useSocketLayerForIP();
      ipVersionSeen(4);
      ipID_ = p.Identification();
      // A new IP layer: its ports are unknown until its TCP or UDP header.
      ipv4SocketPair_.initialize();
      ipv4SocketPair_.Source.IPAddress = p.Source();
      ipv4SocketPair_.Destination.IPAddress = p.Destination();
      layer4Protocol_ = p.Protocol();
      tSocketLayerEntry& layer = socketlayers_.back();
      layer.IPVersion = 4;
      layer.IPv4SocketPair = ipv4SocketPair_;
      layer.IPv6SocketPair.initialize();
      // Bytes after the packet, taken from the captured bytes and never more than follow the
      // header (a sliced packet has none).
      setIPSection(state, p.IPPayloadLength(), offset + p.IHL(),
                   std::clamp<std::int64_t>(captured - offset - p.TotalLength(), 0,
                                            std::max<std::int64_t>(0, captured - offset - p.IHL())));
      ipv4Pseudos_.push_back(p.PseudoHeader());
      entry.Check = tChecksumCheck::ccIPv4;
      isFragment_ = p.IsFragment();
      break;
    }
    case pkIPv6: {
      const auto& p = ParserAs<pkIPv6>(parser);
      useSocketLayerForIP();
      ipVersionSeen(6);
      ipv6SocketPair_.initialize();
      ipv6SocketPair_.Source.IPAddress = p.Source();
      ipv6SocketPair_.Destination.IPAddress = p.Destination();
      const std::uint8_t nextHeader = p.NextHeader();
      layer4Protocol_ = (nextHeader == 6 || nextHeader == 17 || nextHeader == 58) ? nextHeader : 0;
      tSocketLayerEntry& layer = socketlayers_.back();
      layer.IPVersion = 6;
      layer.IPv6SocketPair = ipv6SocketPair_;
      layer.IPv4SocketPair.initialize();
      setIPSection(state, p.IPPayloadLength(), offset + 40,
                   std::clamp<std::int64_t>(captured - offset - (std::int64_t{p.IPPayloadLength()} + 40), 0,
                                            std::max<std::int64_t>(0, captured - offset - 40)));
      ipv6Pseudos_.push_back(p.PseudoHeader());
      break;
    }
    case pkIPv6Fragment:
      // The fragment header belongs to the IPv6 payload; what follows it is the rest.
      state.ipPayload = state.ipPayload > parser.LayerSize() ? state.ipPayload - parser.LayerSize() : 0;
      break;
    case pkICMPv4: {
      entry.Check = tChecksumCheck::ccICMPv4;
      if (tSocketLayerEntry* layer = currentSocketLayer()) layer->Layer4NextProtocol = l4ICMP;
      state.icmpQuote = true;
      break;
    }
    case pkICMPv6: {
      if (!ipv6Pseudos_.empty()) checkOverPseudo(entry, tChecksumCheck::ccICMPv6, 6);
      if (tSocketLayerEntry* layer = currentSocketLayer()) layer->Layer4NextProtocol = l4ICMP;
      state.icmpQuote = true;
      break;
    }
    case pkTCP: {
      const auto& p = ParserAs<pkTCP>(parser);
      state.section = state.ipPayload > p.LayerSize() ? state.ipPayload - p.LayerSize() : 0;
      setPorts(p.SourcePort(), p.DestinationPort(), l4TCP);
      if (!p.TCPSectionBytes().empty()) checkOverPseudo(entry, tChecksumCheck::ccTCP, lastIPLayerVersion_);
      tcpSequenceNo_ = p.SequenceNumber();
      tcpAcknowledgeNo_ = p.AcknowledgeNumber();
      tcpFlags_ = p.Flags();
      tcpPayloadLength_ = p.PayloadLength();
      if (next.HeaderType == htDecideByPort)
        next.HeaderType = PortRuleHeaderType(false, p.SourcePort(), p.DestinationPort());
      break;
    }
    case pkUDP: {
      const auto& p = ParserAs<pkUDP>(parser);
      state.section = state.ipPayload > p.LayerSize() ? state.ipPayload - p.LayerSize() : 0;
      setPorts(p.SourcePort(), p.DestinationPort(), l4UDP);
      if (!p.UDPSectionBytes().empty()) checkOverPseudo(entry, tChecksumCheck::ccUDP, lastIPLayerVersion_);
      if (next.HeaderType == htDecideByPort)
        next.HeaderType = PortRuleHeaderType(true, p.SourcePort(), p.DestinationPort());
      break;
    }
    case pkRadiotap:
      // The frame check sequence that radiotap announces at the frame's end is none of the
      // 802.11 frame's payload, also where no parser reads the body before it (a management
      // frame in a parse that stops at its header, encrypted data).
      if (ParserAs<pkRadiotap>(parser).OptionalFlags().contains(rtofFCSAtEnd))
        state.trailer = std::max<std::int64_t>(state.trailer, 4);
      break;
    case pk80211Header:
      state.wifiSubType = ParserAs<pk80211Header>(parser).FrameSubType();
      break;
    default: break;
  }
  if (info.Protocol) parsedprotocolset_.include(*info.Protocol);
  if (info.Tunnel) markTunnel(*info.Tunnel);
  if (info.RecordsLayerOffset) setLayerOffset(parser, next);
}

// ---------------------------------------------------------------------------------------------
// Payload and trailer

void tParseMaster::setIPSection(tChainState& state, std::uint32_t ipPayload, std::int64_t payloadStart,
                                std::int64_t trailer) const noexcept {
  // Bytes after an outer packet (padding, a frame check sequence) never belong to a packet
  // inside it: an inner packet that claims more than its carrier holds keeps the outer trailer.
  state.trailer = std::max(state.trailer, trailer);
  state.insideIP = true;
  state.ipPayload = ipPayload;
  if (state.icmpQuote) {
    // A packet quoted by an ICMP error is cut short by design: its data ends where the ICMP
    // message ends, before the outer trailer.
    const std::int64_t room = static_cast<std::int64_t>(data_.size()) - state.trailer - payloadStart;
    state.ipPayload = static_cast<std::uint32_t>(std::clamp<std::int64_t>(room, 0, ipPayload));
  }
}

void tParseMaster::finishWithPayload(std::int64_t offset, std::int64_t trailer) {
  const std::int64_t captured = static_cast<std::int64_t>(data_.size());
  offset = std::clamp<std::int64_t>(offset, 0, captured);
  trailer = std::clamp<std::int64_t>(trailer, 0, captured - offset);
  handleTrailer(trailer);
  payloadOffset_ = static_cast<std::uint32_t>(offset);
  payloadLength_ = static_cast<std::int32_t>(captured - trailer - offset);
}

void tParseMaster::handleTrailer(std::int64_t trailer) {
  if (trailer <= 0) return;
  const std::size_t captured = data_.size();
  const std::size_t count = static_cast<std::size_t>(trailer);
  const std::size_t start = captured - count;
  ByteCursor cursor(data_);
  bool fcs = false;
  // Whether the last four bytes were found right for the frame on the way: checked once.
  bool verified = false;
  std::uint32_t padding = 0;
  std::uint32_t last = 0;
  if (count < 4) {
    padding = static_cast<std::uint32_t>(count);
  } else {
    cursor.seek(captured - 4);
    last = cursor.u32be();
    if (count == 4) {
      fcs = true;
    } else {
      const auto before = data_.subspan(start, count - 4);
      const bool zeros = std::all_of(before.begin(), before.end(), [](std::uint8_t b) { return b == 0; });
      fcs = zeros && last != 0;
      if (!fcs) {
        // A trailer of other bytes (a switch's or a capture card's) may end with the frame's
        // check sequence too: the last four bytes are one where they are right for the frame.
        ethernetFCS_ = last;
        fcs = verified = verifyFCS();
        ethernetFCS_ = 0;
      }
      padding = static_cast<std::uint32_t>(fcs ? count - 4 : count);
    }
  }
  if (padding > 0) {
    paddingOffset_ = static_cast<std::uint32_t>(start);
    paddingByteCount_ = static_cast<std::int32_t>(padding);
  }
  if (fcs) {
    containsFCS_ = true;
    ethernetFCS_ = last;
    fcsCorrect_ = verified || verifyFCS();
  }
}

bool tParseMaster::verifyFCS() const noexcept {
  // The frame check sequence covers the link frame: from link type 1 the whole frame, from
  // radiotap the 802.11 frame after the radiotap header, otherwise the first Ethernet header
  // on. Without a link frame to cover it cannot be right.
  const std::size_t captured = data_.size();
  std::size_t start = captured;
  const std::uint32_t linkType = frame_->LinkType();
  if (linkType == 1) {
    start = 0;
  } else if (linkType == 127) {
    if (!chain_.empty() && chain_.front().Anchor.HeaderType == htRadiotap)
      start = chain_.front().Parser->NextAnchor().Offset;
  } else {
    for (const tParseEntry& entry : chain_)
      if (entry.Anchor.HeaderType == htEthernet) {
        start = entry.Anchor.Offset;
        break;
      }
  }
  if (start + 4 > captured) return false;
  const std::uint32_t crc = CalcCRC32(data_.subspan(start, captured - 4 - start));
  return ethernetFCS_ == __builtin_bswap32(crc);
}

void tParseMaster::addChainLimitMessage() {
  tDiagnosticMsg msg;
  msg.initialize(msWarning, MSG_PARSER_PARSING_ABORTED, "Parse chain", DiagNumber(kMaxParseChainEntries));
  msg.parsertype = 0;
  msg.frameindex = static_cast<std::int64_t>(frameIndex_);
  diagnostics_.push_back(std::move(msg));
}

}  // namespace vvd

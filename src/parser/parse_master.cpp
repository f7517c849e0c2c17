#include "parser/parse_master.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "base/byte_cursor.h"
#include "base/errors.h"
#include "base/log.h"
#include "parser/dhcp_parser.h"
#include "parser/dns_parser.h"
#include "parser/http_parser.h"
#include "parser/icmp_parsers.h"
#include "parser/ip_parsers.h"
#include "parser/link_layer_parsers.h"
#include "parser/service_parsers.h"
#include "parser/tcp_parser.h"
#include "parser/tunnel_parsers.h"
#include "parser/udp_parser.h"
#include "parser/wireless_parsers.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// Parser pools: the parsers of one master, kept from frame to frame. A parser is rebuilt in
// its slot for each use; slots are made only when a frame needs more parsers of a type than
// any frame before it.

namespace {

template <class P>
class tParserPool {
public:
  template <class... Args>
  P& acquire(Args&&... args) {
    if (used_ == slots_.size()) slots_.emplace_back();
    std::optional<P>& slot = slots_[used_++];
    slot.emplace(std::forward<Args>(args)...);
    return *slot;
  }
  void release() noexcept { used_ = 0; }

private:
  std::deque<std::optional<P>> slots_;  // stable addresses while growing
  std::size_t used_ = 0;
};

}  // namespace

struct tParseMaster::tParserPools {
  std::tuple<tParserPool<tEthernetParser>, tParserPool<tLLCParser>, tParserPool<t802dot1qParser>,
             tParserPool<tMPLSParser>, tParserPool<tLinuxSLLParser>, tParserPool<tJuniperParser>,
             tParserPool<tARPParser>, tParserPool<tIPv4Parser>, tParserPool<tIPv6Parser>,
             tParserPool<tIPv6FragmentationParser>, tParserPool<tICMPv4Parser>, tParserPool<tICMPv6Parser>,
             tParserPool<tTCPParser>, tParserPool<tUDPParser>, tParserPool<tDNSParser>,
             tParserPool<tGREParser>, tParserPool<tERSPANParser>, tParserPool<tGTPv1Parser>,
             tParserPool<tAYIYAParser>, tParserPool<tVXLANParser>, tParserPool<tGeneveParser>,
             tParserPool<tCAPWAPParser>, tParserPool<tTZSPParser>, tParserPool<t802dot11RadioTapParser>,
             tParserPool<t802dot11HeaderParser>, tParserPool<t802dot11ManagementParser>, tParserPool<tDHCPv4Parser>,
             tParserPool<tHTTPParser>, tParserPool<tHSRPParser>, tParserPool<tNetFlowParser>, tParserPool<tRTPSParser>,
             tParserPool<tNTPParser>>
      pools;

  template <class P, class... Extra>
  P& make(std::span<const std::uint8_t> data, std::uint32_t offset, std::uint32_t wireLength,
          std::uint64_t frameIndex, Extra... extra) {
    return std::get<tParserPool<P>>(pools).acquire(data, offset, wireLength, frameIndex, extra...);
  }
  // For parsers whose section length comes right after the offset.
  template <class P>
  P& makeWithSection(std::span<const std::uint8_t> data, std::uint32_t offset, std::uint32_t section,
                     std::uint32_t wireLength, std::uint64_t frameIndex) {
    return std::get<tParserPool<P>>(pools).acquire(data, offset, section, wireLength, frameIndex);
  }
  // For parsers whose extra argument comes first.
  template <class P, class First>
  P& makeWith(First first, std::span<const std::uint8_t> data, std::uint32_t offset, std::uint32_t wireLength,
              std::uint64_t frameIndex) {
    return std::get<tParserPool<P>>(pools).acquire(first, data, offset, wireLength, frameIndex);
  }
  void releaseAll() noexcept {
    std::apply([](auto&... pool) { (pool.release(), ...); }, pools);
  }
};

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

tHeaderType tParseMaster::PortRuleHeaderType(bool isUDP, std::uint16_t SourcePort,
                                             std::uint16_t DestinationPort) noexcept {
  const auto either = [&](std::uint16_t port) { return SourcePort == port || DestinationPort == port; };
  const auto both = [&](std::uint16_t port) { return SourcePort == port && DestinationPort == port; };
  // Later rules override earlier ones.
  tHeaderType code = htUnknownPayload;
  if (either(53)) code = htDNS;
  if (either(67)) code = htDHCPv4;
  if (both(1985)) code = htHSRP;
  if (either(2152)) code = htGTPv1;
  if (either(5072)) code = htAYIYA;
  if (isUDP) {
    if (either(4789)) code = htVXLAN;
    if (either(6081)) code = htGeneve;
    if (DestinationPort == 2055 || DestinationPort == 9996) code = htNetFlow;
    if (either(5247)) code = htCAPWAP;
    if (both(123)) code = htNTP;
    if (either(37008)) code = htTZSP;
  }
  return code;
}

int tParseMaster::OSILayerOfHeaderType(tHeaderType Code) noexcept {
  switch (Code) {
    case htRadiotap:
    case ht80211Header:
    case ht80211Management: return 1;
    case htEthernet:
    case htTransparentEthernet:
    case htARP:
    case htRARP:
    case htVLAN:
    case htVLAN88A8:
    case htVLAN9100:
    case htVLAN9200:
    case htVLAN9300:
    case htMPLSUnicast:
    case htMPLSMulticast:
    case htLLC: return 2;
    case htICMPv4:
    case htIPinIP:
    case htIPv6inIP:
    case htIPv6Fragment:
    case htGRE:
    case htICMPv6:
    case htIPv4:
    case htIPv6:
    case htERSPAN:
    case htGTPv1:
    case htVXLAN:
    case htAYIYA:
    case htCAPWAP:
    case htGeneve:
    case htTZSP: return 3;
    case htTCP:
    case htUDP: return 4;
    default: return 7;
  }
}

namespace {

// Headers the anonymisation cannot rewrite: the chain stops before them in ppmSanitize.
bool StopsSanitizing(tHeaderType code) noexcept {
  switch (code) {
    case htJuniper:
    case htERSPAN:
    case htDNS:
    case htHTTP:
    case htCAPWAP:
    case htGeneve:
    case htTZSP:
    case htNTP: return true;
    default: return false;
  }
}

// Tunnels that ppmUpToLayer4 follows past TCP/UDP.
bool IsTunnelHeaderType(tHeaderType code) noexcept {
  switch (code) {
    case htGRE:
    case htERSPAN:
    case htGTPv1:
    case htVXLAN:
    case htAYIYA:
    case htCAPWAP:
    case htGeneve: return true;
    default: return false;
  }
}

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
  ipv4Pseudo_ = {};
  ipv6Pseudo_ = {};
  haveIPv6Pseudo_ = false;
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
}

// ---------------------------------------------------------------------------------------------
// The chain

tFrameParser* tParseMaster::createParser(const tChainState& state) {
  tParserPools& p = *pools_;
  const std::uint32_t offset = state.current.Offset;
  const auto d = data_;
  const auto w = wireLength_;
  const auto i = frameIndex_;
  // Section lengths come from length fields of the frame: never more than the frame holds
  // from this header on.
  const std::uint32_t frameEnd = std::max<std::uint32_t>(w, static_cast<std::uint32_t>(d.size()));
  const std::uint32_t room = frameEnd > offset ? frameEnd - offset : 0;
  const std::uint32_t l3 = std::min(state.ipPayload, room);
  const std::uint32_t l4 = std::min(state.section, room);
  switch (state.current.HeaderType) {
    case htICMPv4: return &p.make<tICMPv4Parser>(d, offset, w, i, l3);
    case htIPinIP:
    case htIPv4: return &p.make<tIPv4Parser>(d, offset, w, i, state.icmpQuote);
    case htTCP: return &p.make<tTCPParser>(d, offset, w, i, l3);
    case htUDP: return &p.make<tUDPParser>(d, offset, w, i, l3);
    case htIPv6inIP:
    case htIPv6: return &p.make<tIPv6Parser>(d, offset, w, i);
    case htIPv6Fragment:
      isFragment_ = true;
      return &p.make<tIPv6FragmentationParser>(d, offset, w, i);
    case htGRE: return &p.make<tGREParser>(d, offset, w, i);
    case htICMPv6: return &p.make<tICMPv6Parser>(d, offset, w, i, l3);
    case htEthernet:
    case htTransparentEthernet: return &p.make<tEthernetParser>(d, offset, w, i);
    case htLinuxCooked: return &p.make<tLinuxSLLParser>(d, offset, w, i);
    case htJuniper: return &p.make<tJuniperParser>(d, offset, w, i);
    case htARP:
    case htRARP: return &p.make<tARPParser>(d, offset, w, i);
    case htVLAN:
    case htVLAN88A8:
    case htVLAN9100:
    case htVLAN9200:
    case htVLAN9300: return &p.make<t802dot1qParser>(d, offset, w, i);
    case htMPLSUnicast:
    case htMPLSMulticast: return &p.make<tMPLSParser>(d, offset, w, i);
    case htERSPAN: return &p.make<tERSPANParser>(d, offset, w, i);
    case htDNS: return &p.make<tDNSParser>(d, offset, w, i, l4);
    case htGTPv1: return &p.make<tGTPv1Parser>(d, offset, w, i);
    case htVXLAN: return &p.make<tVXLANParser>(d, offset, w, i);
    case htAYIYA: return &p.make<tAYIYAParser>(d, offset, w, i);
    case htCAPWAP: return &p.make<tCAPWAPParser>(d, offset, w, i);
    case htGeneve: return &p.make<tGeneveParser>(d, offset, w, i);
    case htTZSP: return &p.make<tTZSPParser>(d, offset, w, i);
    case htDHCPv4: return &p.makeWithSection<tDHCPv4Parser>(d, offset, l4, w, i);
    case htHTTP: return &p.make<tHTTPParser>(d, offset, w, i);
    case htHSRP: return &p.make<tHSRPParser>(d, offset, w, i);
    case htNetFlow: return &p.make<tNetFlowParser>(d, offset, w, i);
    case htRTPS: return &p.makeWithSection<tRTPSParser>(d, offset, l4, w, i);
    case htNTP: return &p.make<tNTPParser>(d, offset, w, i);
    case htLLC: return &p.make<tLLCParser>(d, offset, w, i);
    case htRadiotap: return &p.make<t802dot11RadioTapParser>(d, offset, w, i);
    case ht80211Header: return &p.make<t802dot11HeaderParser>(d, offset, w, i);
    case ht80211Management: {
      auto& parser = p.makeWith<t802dot11ManagementParser>(state.wifiSubType, d,
                                                            offset, w, i);
      // The tagged parameters end before a frame check sequence that radiotap announces.
      if (!chain_.empty() && chain_.front().Anchor.HeaderType == htRadiotap &&
          static_cast<const t802dot11RadioTapParser*>(chain_.front().Parser)->OptionalFlags().contains(rtofFCSAtEnd))
        parser.setTrailerLength(4);
      return &parser;
    }
    default: return nullptr;
  }
}

tParseResult tParseMaster::runParser(tFrameParser& parser, tHeaderType code) {
  if (!parser.checkIsPlausible()) return prFailPlausibleCheck;
  const tParseResult result = parser.parse();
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

  for (;;) {
    const tHeaderType code = state.current.HeaderType;
    const std::int64_t offset = state.current.Offset;
    if (code == htNoNextHeader) {
      // Nothing follows: every byte after this point is trailer.
      finishWithPayload(offset, captured - offset);
      break;
    }
    tFrameParser* parser = nullptr;
    bool failed = false;
    try {
      parser = createParser(state);
      if (parser != nullptr && chain_.size() >= kMaxParseChainEntries) {
        addChainLimitMessage();
        parser = nullptr;
      }
      if (parser == nullptr) {
        finishWithPayload(offset, state.trailer);
        break;
      }
      chain_.push_back(tParseEntry{state.current, parser, false, {}});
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
        state.current = nextStep(*parser, next);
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
        finishWithPayload(offset, state.trailer);
        break;
      }
    }
    if (failed) {
      // The layer is dropped; its bytes and everything after them are payload.
      chain_.pop_back();
      state.current = {htUnknownPayload, static_cast<std::uint32_t>(offset)};
    }
  }
}

tProtocolAnchor tParseMaster::nextStep(const tFrameParser& parser, tProtocolAnchor next) const noexcept {
  const std::uint64_t captured = data_.size();
  const std::uint64_t here = parser.FrameOffset();
  // The chain only moves forward and stays inside the captured bytes.
  if (next.Offset > captured) return {htUnknownPayload, static_cast<std::uint32_t>(captured)};
  if (next.Offset <= here) {
    const std::uint64_t after = std::min<std::uint64_t>(captured, here + parser.LayerSize());
    return {htUnknownPayload, static_cast<std::uint32_t>(after)};
  }
  // Linux cooked and Juniper headers start a frame of their link type and nothing else; the
  // same numbers from an IP header are other protocols (113 is PGM), which are payload.
  if (next.HeaderType == htLinuxCooked || next.HeaderType == htJuniper) next.HeaderType = htUnknownPayload;
  const int layer = parser.OSILayer();
  const int nextLayer = OSILayerOfHeaderType(next.HeaderType);
  bool stop = false;
  switch (parsemode_) {
    case ppmSanitize: stop = StopsSanitizing(next.HeaderType); break;
    case ppmUpToLayer2: stop = layer == 2 && nextLayer >= 3; break;
    case ppmUpToLayer3: stop = layer == 3 && nextLayer >= 4; break;
    case ppmUpToLayer4: stop = layer == 4 && nextLayer >= 5 && !IsTunnelHeaderType(next.HeaderType); break;
    case ppmParseAll:
    case ppmEdit: break;
  }
  if (stop) next.HeaderType = htUnknownPayload;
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

  switch (entry.Anchor.HeaderType) {
    case htEthernet:
    case htTransparentEthernet: {
      const auto& p = static_cast<const tEthernetParser&>(parser);
      appendSocketLayer();
      ethernetPair_.Source = p.SourceAddress();
      ethernetPair_.Destination = p.DestinationAddress();
      socketlayers_.back().EthernetAddrPair = ethernetPair_;
      ++etherLayerCount_;
      parsedprotocolset_.include(ppEthernet);
      setLayerOffset(parser, next);
      break;
    }
    case htLinuxCooked: {
      const auto& p = static_cast<const tLinuxSLLParser&>(parser);
      appendSocketLayer();
      if (p.MACAddress() != tMACAddress{}) {
        ethernetPair_.initialize();
        if (p.PacketType() == sptUnicastToUs)
          ethernetPair_.Destination = p.MACAddress();
        else if (p.PacketType() == sptSentByUs)
          ethernetPair_.Source = p.MACAddress();
      }
      socketlayers_.back().EthernetAddrPair = ethernetPair_;
      parsedprotocolset_.include(ppLinuxCooked);
      setLayerOffset(parser, next);
      break;
    }
    case htARP:
    case htRARP:
      parsedprotocolset_.include(ppARP);
      setLayerOffset(parser, next);
      break;
    case htVLAN:
    case htVLAN88A8:
    case htVLAN9100:
    case htVLAN9200:
    case htVLAN9300:
      vlanID_ = static_cast<std::uint16_t>(static_cast<const t802dot1qParser&>(parser).VLANID());
      ++vlanCount_;
      parsedprotocolset_.include(ppVLANTag);
      break;
    case htMPLSUnicast:
    case htMPLSMulticast:
      parsedprotocolset_.include(ppMPLS);
      markTunnel(tfTunnelMPLS);
      break;
    case htIPinIP:
    case htIPv4: {
      const auto& p = static_cast<const tIPv4Parser&>(parser);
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
      ipv4Pseudo_ = p.PseudoHeader();
      entry.CRCWasCorrect = p.Checksum() == p.CalculatedChecksum();
      isFragment_ = p.IsFragment();
      parsedprotocolset_.include(ppIPv4);
      setLayerOffset(parser, next);
      break;
    }
    case htIPv6inIP:
    case htIPv6: {
      const auto& p = static_cast<const tIPv6Parser&>(parser);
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
      ipv6Pseudo_ = p.PseudoHeader();
      haveIPv6Pseudo_ = true;
      parsedprotocolset_.include(ppIPv6);
      setLayerOffset(parser, next);
      break;
    }
    case htIPv6Fragment:
      // The fragment header belongs to the IPv6 payload; what follows it is the rest.
      state.ipPayload = state.ipPayload > parser.LayerSize() ? state.ipPayload - parser.LayerSize() : 0;
      break;
    case htICMPv4: {
      const auto& p = static_cast<const tICMPv4Parser&>(parser);
      entry.CRCWasCorrect = !p.ChecksumHeader().empty() && p.Checksum() == p.CalculatedChecksum();
      parsedprotocolset_.include(ppICMPv4);
      if (tSocketLayerEntry* layer = currentSocketLayer()) layer->Layer4NextProtocol = l4ICMP;
      state.icmpQuote = true;
      setLayerOffset(parser, next);
      break;
    }
    case htICMPv6: {
      const auto& p = static_cast<const tICMPv6Parser&>(parser);
      entry.CRCWasCorrect =
          haveIPv6Pseudo_ && !p.ChecksumHeader().empty() && p.Checksum() == p.CalculatedChecksum(ipv6Pseudo_);
      parsedprotocolset_.include(ppICMPv6);
      if (tSocketLayerEntry* layer = currentSocketLayer()) layer->Layer4NextProtocol = l4ICMP;
      state.icmpQuote = true;
      setLayerOffset(parser, next);
      break;
    }
    case htTCP: {
      const auto& p = static_cast<const tTCPParser&>(parser);
      state.section = state.ipPayload > p.LayerSize() ? state.ipPayload - p.LayerSize() : 0;
      setPorts(p.SourcePort(), p.DestinationPort(), l4TCP);
      if (!p.TCPSectionBytes().empty()) {
        if (lastIPLayerVersion_ == 4)
          entry.CRCWasCorrect = p.Checksum() == p.CalculatedChecksum(ipv4Pseudo_);
        else if (lastIPLayerVersion_ == 6)
          entry.CRCWasCorrect = p.Checksum() == p.CalculatedChecksum(ipv6Pseudo_);
      }
      tcpSequenceNo_ = p.SequenceNumber();
      tcpAcknowledgeNo_ = p.AcknowledgeNumber();
      tcpFlags_ = p.Flags();
      tcpPayloadLength_ = p.PayloadLength();
      if (next.HeaderType == htDecideByPort)
        next.HeaderType = PortRuleHeaderType(false, p.SourcePort(), p.DestinationPort());
      parsedprotocolset_.include(ppTCP);
      setLayerOffset(parser, next);
      break;
    }
    case htUDP: {
      const auto& p = static_cast<const tUDPParser&>(parser);
      state.section = state.ipPayload > p.LayerSize() ? state.ipPayload - p.LayerSize() : 0;
      setPorts(p.SourcePort(), p.DestinationPort(), l4UDP);
      if (!p.UDPSectionBytes().empty()) {
        if (lastIPLayerVersion_ == 4)
          entry.CRCWasCorrect = p.Checksum() == p.CalculatedChecksum(ipv4Pseudo_);
        else if (lastIPLayerVersion_ == 6)
          entry.CRCWasCorrect = p.Checksum() == p.CalculatedChecksum(ipv6Pseudo_);
      }
      if (next.HeaderType == htDecideByPort)
        next.HeaderType = PortRuleHeaderType(true, p.SourcePort(), p.DestinationPort());
      parsedprotocolset_.include(ppUDP);
      setLayerOffset(parser, next);
      break;
    }
    case htGRE:
      parsedprotocolset_.include(ppGRE);
      markTunnel(tfTunnelGRE);
      break;
    case htERSPAN:
      parsedprotocolset_.include(ppERSPAN);
      markTunnel(tfTunnelERSPAN);
      break;
    case htGTPv1:
      parsedprotocolset_.include(ppGTPv1);
      markTunnel(tfTunnelGTPv1);
      break;
    case htVXLAN:
      parsedprotocolset_.include(ppVXLAN);
      markTunnel(tfTunnelVXLAN);
      break;
    case htAYIYA:
      parsedprotocolset_.include(ppAYIYA);
      markTunnel(tfTunnelAYIYA);
      break;
    case htCAPWAP:
      parsedprotocolset_.include(ppCAPWAP);
      markTunnel(tfTunnelCAPWAP);
      break;
    case htGeneve:
      parsedprotocolset_.include(ppGeneve);
      markTunnel(tfTunnelGeneve);
      break;
    case htTZSP:
      parsedprotocolset_.include(ppTZSP);
      markTunnel(tfTunnelTZSP);
      break;
    case htDNS:
      parsedprotocolset_.include(ppDNS);
      setLayerOffset(parser, next);
      break;
    case htDHCPv4:
      parsedprotocolset_.include(ppDHCPv4);
      setLayerOffset(parser, next);
      break;
    case htHTTP:
      parsedprotocolset_.include(ppHTTP);
      setLayerOffset(parser, next);
      break;
    case htRTPS:
      parsedprotocolset_.include(ppRTPS);
      setLayerOffset(parser, next);
      break;
    case ht80211Header:
      state.wifiSubType = static_cast<const t802dot11HeaderParser&>(parser).FrameSubType();
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// Payload and trailer

void tParseMaster::setIPSection(tChainState& state, std::uint32_t ipPayload, std::int64_t payloadStart,
                                std::int64_t trailer) const noexcept {
  // Bytes after an outer packet (padding, a frame check sequence) never belong to a packet
  // inside it: an inner packet that claims more than its carrier holds keeps the outer trailer.
  state.trailer = std::max(state.trailer, trailer);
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
    fcsCorrect_ = verifyFCS();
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

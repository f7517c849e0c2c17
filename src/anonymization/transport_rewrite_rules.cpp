#include "anonymization/layer_rewrite_rules.h"

#include <span>

#include <array>

#include "assembly/assembler_table.h"
#include "assembly/icmp_assemblers.h"
#include "assembly/ip_assemblers.h"
#include "assembly/tcp_assembler.h"
#include "assembly/udp_assembler.h"
#include "parser/icmp_parsers.h"
#include "parser/ip_parsers.h"
#include "parser/tcp_parser.h"
#include "parser/udp_parser.h"

namespace vvd {
namespace {

// The 16-bit words of the two addresses a pseudo header holds.
struct tAddressWords {
  std::array<std::uint16_t, 16> Words{};
  std::size_t Count = 0;
};

tAddressWords WordsOf(std::uint32_t source, std::uint32_t destination) {
  tAddressWords words;
  words.Words = {static_cast<std::uint16_t>(source >> 16), static_cast<std::uint16_t>(source),
                 static_cast<std::uint16_t>(destination >> 16), static_cast<std::uint16_t>(destination)};
  words.Count = 4;
  return words;
}

tAddressWords WordsOf(const tIPv6AddressWordStruct& source, const tIPv6AddressWordStruct& destination) {
  tAddressWords words;
  for (std::size_t i = 0; i < 8; ++i) {
    words.Words[i] = source[i];
    words.Words[8 + i] = destination[i];
  }
  words.Count = 16;
  return words;
}

// The pseudo-header addresses of the IP layer around a layer: as parsed, and as written.
bool PseudoAddresses(tFrameRebuilder& rebuilder, const tRebuildLayer& layer, tAddressWords& before,
                     tAddressWords& after) {
  const tRebuildLayer* ip = rebuilder.EnclosingLayer(layer, {pkIPv4, pkIPv6});
  if (ip == nullptr) return false;
  if (*ip->Kind == pkIPv4) {
    const auto& parser = ParserAs<pkIPv4>(*ip->Parser);
    before = WordsOf(parser.Source().ValueAsLong, parser.Destination().ValueAsLong);
    after = before;
    if (ip->Assembler != nullptr) {
      const auto& assembler = AssemblerAs<pkIPv4>(*ip->Assembler);
      after = WordsOf(assembler.Source().ValueAsLong, assembler.Destination().ValueAsLong);
    }
  } else {
    const auto& parser = ParserAs<pkIPv6>(*ip->Parser);
    before = WordsOf(parser.Source().ValueAsWordStruct, parser.Destination().ValueAsWordStruct);
    after = before;
    if (ip->Assembler != nullptr) {
      const auto& assembler = AssemblerAs<pkIPv6>(*ip->Assembler);
      after = WordsOf(assembler.Source().ValueAsWordStruct, assembler.Destination().ValueAsWordStruct);
    }
  }
  return true;
}

}  // namespace

std::uint16_t AdjustedChecksum(std::uint16_t checksum, std::span<const std::uint16_t> before,
                               std::span<const std::uint16_t> after) noexcept {
  std::uint64_t sum = static_cast<std::uint16_t>(~checksum);
  for (const std::uint16_t word : before) sum += static_cast<std::uint16_t>(~word);
  for (const std::uint16_t word : after) sum += word;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// Whether a message's checksum can be computed from what is written: every payload byte is
// written, the message is not a fragment of a larger packet, and the IP layer around it (also one
// quoted by an ICMP error, often cut) ends within the captured bytes (a frame captured without
// its FCS still holds its whole packet).
bool tLayerRewriter::wholeMessage(tFrameRebuilder& rebuilder, const tRebuildLayer& layer) const {
  if (!payloadWhole_) return false;
  const tRebuildLayer* ip = rebuilder.EnclosingLayer(layer, {pkIPv4, pkIPv6});
  if (ip == nullptr) return !frameSliced_;
  const tRebuildLayer* fragment = rebuilder.EnclosingLayer(layer, {pkIPv6Fragment});
  if (fragment != nullptr && fragment > ip) return false;
  if (*ip->Kind == pkIPv4 && ParserAs<pkIPv4>(*ip->Parser).IsFragment()) return false;
  const std::int64_t declared = *ip->Kind == pkIPv4 ? std::int64_t{ParserAs<pkIPv4>(*ip->Parser).IPPayloadLength()}
                                                    : std::int64_t{ParserAs<pkIPv6>(*ip->Parser).IPPayloadLength()};
  const std::int64_t captured = static_cast<std::int64_t>(rebuilder.Master()->FrameToParse()->FrameSize());
  return std::int64_t{ip->Offset} + ip->HeaderSize + declared <= captured;
}

void tLayerRewriter::transport(tFrameRebuilder& rebuilder, tRebuildLayer& layer) {
  const bool isTCP = *layer.Kind == pkTCP;
  const bool doReplace = isTCP ? params_.TCPDoReplace : params_.UDPDoReplace;
  if (!doReplace) return;  // written as parsed, checksum included
  const std::uint8_t protocol = isTCP ? 6 : 17;
  const bool verdict = rebuilder.Master()->getParserCRCOkayByIndex(layer.ChainIndex);
  std::uint16_t original = 0;
  if (isTCP) {
    auto& tcp = AssemblerAs<pkTCP>(*layer.Assembler);
    original = ParserAs<pkTCP>(*layer.Parser).Checksum();
    tcp.setSourcePort(manager_.getReplacementForPort(protocol, tcp.SourcePort()));
    tcp.setDestinationPort(manager_.getReplacementForPort(protocol, tcp.DestinationPort()));
  } else {
    auto& udp = AssemblerAs<pkUDP>(*layer.Assembler);
    original = ParserAs<pkUDP>(*layer.Parser).Checksum();
    udp.setSourcePort(manager_.getReplacementForPort(protocol, udp.SourcePort()));
    udp.setDestinationPort(manager_.getReplacementForPort(protocol, udp.DestinationPort()));
  }
  const tRecalculateCRCMode mode = isTCP ? params_.TCPRecalculateCRC : params_.UDPRecalculateCRC;
  const tChecksumTreatment treatment =
      isTCP ? TCPChecksumTreatment(mode, verdict, original) : ChecksumTreatment(mode, verdict, original);
  if (treatment.Keep) {
    setTransportChecksum(layer, treatment.Value, false);
    return;
  }
  if (wholeMessage(rebuilder, layer)) {
    setTransportChecksum(layer, 0, treatment.ForceBad, true);
    return;
  }
  // Not all of the message is written: the original value is moved by the changed fields
  // (once the IP layer outside has its addresses), so a right one stays right for the packet
  // as it was on the wire and a wrong one stays wrong.
  pending_.push_back(static_cast<std::size_t>(&layer - rebuilder.Layers().data()));
}

void tLayerRewriter::setTransportChecksum(tRebuildLayer& layer, std::uint16_t value, bool forceBad, bool compute) {
  if (*layer.Kind == pkTCP) {
    auto& tcp = AssemblerAs<pkTCP>(*layer.Assembler);
    if (compute) {
      tcp.setDoNotRecalculateCRC(false);
      tcp.setForceBadCRC(forceBad);
    } else {
      tcp.setChecksum(value);
    }
  } else {
    auto& udp = AssemblerAs<pkUDP>(*layer.Assembler);
    if (compute) {
      udp.setDoNotRecalculateCRC(false);
      udp.setForceBadCRC(forceBad);
    } else {
      udp.setChecksum(value);
    }
  }
}

void tLayerRewriter::finishPendingChecksums(tFrameRebuilder& rebuilder) {
  for (const std::size_t index : pending_) {
    tRebuildLayer& layer = rebuilder.Layers()[index];
    const bool isTCP = *layer.Kind == pkTCP;
    std::uint16_t original = 0;
    std::array<std::uint16_t, 2> portsBefore{};
    std::array<std::uint16_t, 2> portsAfter{};
    if (isTCP) {
      const auto& parser = ParserAs<pkTCP>(*layer.Parser);
      const auto& tcp = AssemblerAs<pkTCP>(*layer.Assembler);
      original = parser.Checksum();
      portsBefore = {parser.SourcePort(), parser.DestinationPort()};
      portsAfter = {tcp.SourcePort(), tcp.DestinationPort()};
    } else {
      const auto& parser = ParserAs<pkUDP>(*layer.Parser);
      const auto& udp = AssemblerAs<pkUDP>(*layer.Assembler);
      original = parser.Checksum();
      portsBefore = {parser.SourcePort(), parser.DestinationPort()};
      portsAfter = {udp.SourcePort(), udp.DestinationPort()};
    }
    if (!isTCP && original == 0) {  // no checksum sent
      setTransportChecksum(layer, 0, false);
      continue;
    }
    tAddressWords before;
    tAddressWords after;
    std::uint16_t value = AdjustedChecksum(original, portsBefore, portsAfter);
    if (PseudoAddresses(rebuilder, layer, before, after))
      value = AdjustedChecksum(value, std::span(before.Words).first(before.Count), std::span(after.Words).first(after.Count));
    if (!isTCP && value == 0) value = 0xFFFF;
    setTransportChecksum(layer, value, false);
  }
  pending_.clear();
}

void tLayerRewriter::icmpv4(tFrameRebuilder& rebuilder, tRebuildLayer& layer) {
  auto& icmp = AssemblerAs<pkICMPv4>(*layer.Assembler);
  const auto& parser = ParserAs<pkICMPv4>(*layer.Parser);
  if (params_.IPv4DoReplace && icmp.ICMPType() == 5) icmp.setRedirectGwy(manager_.getReplacementForAddress(icmp.RedirectGwy()));
  if (!params_.ICMPv4DoReplace) return;  // computed
  if ((icmp.ICMPType() == 0 || icmp.ICMPType() == 8) && params_.ICMPv4RemovePingPayload) icmp.clearPayload();
  const bool verdict = rebuilder.Master()->getParserCRCOkayByIndex(layer.ChainIndex);
  const tChecksumTreatment treatment = ChecksumTreatment(params_.ICMPv4RecalculateCRCMode, verdict, parser.Checksum());
  if (treatment.Keep) icmp.setChecksum(treatment.Value);
  else icmp.setForceBadCRC(treatment.ForceBad);
}

void tLayerRewriter::icmpv6(tFrameRebuilder& rebuilder, tRebuildLayer& layer) {
  auto& icmp = AssemblerAs<pkICMPv6>(*layer.Assembler);
  const auto& parser = ParserAs<pkICMPv6>(*layer.Parser);
  if (params_.IPv6DoReplace) {
    // Asked before any address of the frame is replaced: a solicited-node destination then
    // follows the target's replacement.
    switch (icmp.ICMPType()) {
      case 135:
      case 136:
        icmp.setNDTargetAddress(manager_.getReplacementForAddress(icmp.NDTargetAddress()));
        break;
      case 137:
        icmp.setRedirectTargetAddress(manager_.getReplacementForAddress(icmp.RedirectTargetAddress()));
        icmp.setRedirectDestinationAddress(manager_.getReplacementForAddress(icmp.RedirectDestinationAddress()));
        break;
      default:
        break;
    }
  }
  if (!params_.ICMPv6DoReplace) return;
  if ((icmp.ICMPType() == 128 || icmp.ICMPType() == 129) && params_.ICMPv6RemovePingPayload) icmp.clearPayload();
  const bool verdict = rebuilder.Master()->getParserCRCOkayByIndex(layer.ChainIndex);
  const tChecksumTreatment treatment = ChecksumTreatment(params_.ICMPv6RecalculateCRCMode, verdict, parser.Checksum());
  if (treatment.Keep) icmp.setChecksum(treatment.Value);
  else icmp.setForceBadCRC(treatment.ForceBad);
}

}  // namespace vvd

/*
 * Rewrites the parsed layers of one frame so that addresses, VLAN tags, MPLS labels and similar
 * identifiers are replaced as the parameters demand. Apply visits the layers from the innermost
 * outwards and hands each to the rule for its kind, which reads the original values from the
 * parser and puts new ones into the layer's assembler. Replacement values come from a shared
 * manager. Rules also pass information to later steps through members that hold for one frame
 * only, such as the type field left over from a removed VLAN tag; checksums that depend on several
 * layers are settled after the walk.
 */
#include "anonymization/layer_rewrite_rules.h"

#include <vector>

#include "assembly/assembler_table.h"
#include "assembly/ip_assemblers.h"
#include "assembly/link_layer_assemblers.h"
#include "assembly/tunnel_assemblers.h"
#include "assembly/wireless_assemblers.h"
#include "base/byte_cursor.h"
#include "base/checksums.h"
#include "parser/ip_parsers.h"
#include "parser/link_layer_parsers.h"
#include "parser/tunnel_parsers.h"

namespace vvd {

// Full replacement takes precedence over the database-only mode. In that mode an all-zero answer
// counts as "no entry", and the address then stays as it was.
tMACAddress tLayerRewriter::SanitizedMAC(const tMACAddress& mac) {
  if (params_.EthernetDoReplace) return manager_.getReplacementForAddress(mac);
  if (params_.EthernetDoOnlyDBBasedReplacement) {
    const tMACAddress answer = manager_.getMACReplacementFromDB(mac);
    if (answer != tMACAddress{}) return answer;
  }
  return mac;
}

// Looks at the main switches only; IPv4DoReplace counts here even when no replacement method is
// chosen, unlike in replacesIPv4Addresses.
bool tLayerRewriter::ReplacesAnyAddress() const noexcept {
  return params_.EthernetDoReplace || params_.EthernetDoOnlyDBBasedReplacement || params_.IPv4DoReplace ||
         params_.IPv6DoReplace;
}

// The main switch alone is not enough: at least one of the four methods must be on as well,
// otherwise ipv4 leaves the header's source and destination to the socket list.
bool tLayerRewriter::replacesIPv4Addresses() const noexcept {
  return params_.IPv4DoReplace && (params_.IPv4DoReplaceByIPList || params_.IPv4ReplaceBySubnetlist ||
                                   params_.IPv4RandomizeIPAddress || params_.IPv4BlackMarkerIPAddress);
}

void tLayerRewriter::Apply(tFrameRebuilder& rebuilder) {
  // From here to the loop, everything a former frame left behind is reset, because one rewriter
  // may be applied to many frames and a stale type or checksum entry would end up in the wrong
  // one.
  pendingEtherType_ = 0;
  const std::span<tRebuildLayer> layers = rebuilder.Layers();
  pending_.clear();
  afterBuild_.clear();
  quotedAfterBuild_.clear();
  checksumLeftWrong_ = false;
  leftOutWithoutRule_ = false;
  // The order matters: a removed VLAN tag must be seen before the layer outside it, which takes
  // over the tag's type field. The index is unsigned, so it is tested before it is decremented and
  // an empty list ends at once.
  for (std::size_t i = layers.size(); i-- > 0;) rewriteLayer(rebuilder, layers[i]);
  // Runs only after the walk, when the addresses of the outer IP layers have been set too.
  finishPendingChecksums(rebuilder);
  followPayloadChecksum(rebuilder);
}

// The type field of the nearest kept layer outside a removed VLAN tag names what now follows it.
void tLayerRewriter::takePendingEtherType(tRebuildLayer& layer) {
  // Zero means that nothing is pending. A layer without an assembler cannot take the type, so it
  // stays pending for the next layer further out.
  if (pendingEtherType_ == 0 || layer.Assembler == nullptr) return;
  switch (*layer.Kind) {
    case pkEthernet: AssemblerAs<pkEthernet>(*layer.Assembler).setEtherTypeLength(pendingEtherType_); break;
    case pk802dot1q: AssemblerAs<pk802dot1q>(*layer.Assembler).setEtherType(pendingEtherType_); break;
    case pkLinuxSLL: AssemblerAs<pkLinuxSLL>(*layer.Assembler).setProtocolType(pendingEtherType_); break;
    case pkLLC: AssemblerAs<pkLLC>(*layer.Assembler).setProtocolType(pendingEtherType_); break;
    // Returns rather than breaks, so that a kind without a type field does not clear the pending
    // value.
    default: return;
  }
  pendingEtherType_ = 0;
}

// Lists the kinds that are left out; a kind newly added to the enumeration therefore counts as
// having a rule until it is named here.
bool LayerHasRule(tProtocolKind Kind) noexcept {
  switch (Kind) {
    case pkERSPAN:
    case pkGeneve:
    case pkCAPWAP:
    case pkTZSP:
    case pkJuniper:
    case pkDNS:
    case pkHTTP:
    case pkNTP: return false;
    default: return true;
  }
}

void tLayerRewriter::rewriteLayer(tFrameRebuilder& rebuilder, tRebuildLayer& layer) {
  // No rule: left out of the output.
  if (!layer.Kind || !LayerHasRule(*layer.Kind)) {
    layer.Dropped = true;
    leftOutWithoutRule_ = true;
    return;
  }
  const tProtocolKind kind = *layer.Kind;
  if (layer.Assembler == nullptr) return;  // copied as it was
  tFrameAssembler& assembler = *layer.Assembler;
  switch (kind) {
    case pkEthernet: {
      auto& ethernet = AssemblerAs<pkEthernet>(assembler);
      ethernet.setSourceAddress(SanitizedMAC(ethernet.SourceAddress()));
      ethernet.setDestinationAddress(SanitizedMAC(ethernet.DestinationAddress()));
      takePendingEtherType(layer);
      break;
    }
    case pkLinuxSLL: {
      auto& sll = AssemblerAs<pkLinuxSLL>(assembler);
      // Only a six-byte address that is not all zero is replaced; others do not fit a MAC
      // replacement or name no station.
      if (params_.EthernetDoReplace && sll.LinkLayerAddressLength() == 6 && sll.MACAddress() != tMACAddress{})
        sll.setMACAddress(manager_.getReplacementForAddress(sll.MACAddress()));
      takePendingEtherType(layer);
      break;
    }
    case pk80211Header: {
      auto& header = AssemblerAs<pk80211Header>(assembler);
      header.setSourceAddress(SanitizedMAC(header.SourceAddress()));
      header.setDestinationAddress(SanitizedMAC(header.DestinationAddress()));
      header.setReceiverAddress(SanitizedMAC(header.ReceiverAddress()));
      header.setTransmitterAddress(SanitizedMAC(header.TransmitterAddress()));
      break;
    }
    case pkLLC:
      takePendingEtherType(layer);
      break;
    case pk802dot1q:
      vlan(rebuilder, layer);
      break;
    case pkARP: {
      auto& arp = AssemblerAs<pkARP>(assembler);
      if (arp.WritesParsedBytes()) {
        // Addresses of other sizes (FireWire hardware, IPv6 protocol addresses, damage): no
        // replacement fits them, and none of their bytes may stay.
        if (ReplacesAnyAddress()) arp.clearParsedAddresses();
        break;
      }
      if (params_.EthernetDoReplace) {
        arp.setSenderMAC(manager_.getReplacementForAddress(arp.SenderMAC()));
        arp.setTargetMAC(manager_.getReplacementForAddress(arp.TargetMAC()));
      }
      if (params_.IPv4DoReplace) {
        arp.setSenderIP(manager_.getReplacementForAddress(arp.SenderIP()));
        arp.setTargetIP(manager_.getReplacementForAddress(arp.TargetIP()));
      }
      break;
    }
    case pkMPLS: {
      auto& mpls = AssemblerAs<pkMPLS>(assembler);
      if (params_.TunnelDoReplace && params_.MPLSRandomizeLabel)
        mpls.setMPLSLabel(manager_.getReplacementForMPLSLabel(mpls.MPLSLabel()));
      break;
    }
    case pkIPv4:
      ipv4(rebuilder, layer);
      break;
    case pkIPv6:
      ipv6(rebuilder, layer);
      break;
    case pkTCP:
    case pkUDP:
      transport(rebuilder, layer);
      break;
    case pkICMPv4:
      icmpv4(rebuilder, layer);
      break;
    case pkICMPv6:
      icmpv6(rebuilder, layer);
      break;
    case pk80211Management:
      managementBody(layer);
      break;
    case pkDHCPv4:
      dhcpv4(layer);
      break;
    case pkNetFlow:
      netflow(layer);
      break;
    case pkHSRP:
      hsrp(layer);
      break;
    case pkRTPS:
      rtps(layer);
      break;
    case pkGRE:
      gre(rebuilder, layer);
      break;
    case pkAYIYA: {
      auto& ayiya = AssemblerAs<pkAYIYA>(assembler);
      if (!params_.TunnelDoReplace) break;
      // Zeros of the same length are written, so the size of the field does not change.
      if (params_.TunnelAYIYASanitizeIdentity == aisZero && !ayiya.Identity().empty())
        ayiya.setIdentity(std::vector<std::uint8_t>(ayiya.Identity().size(), 0));
      if (params_.TunnelAYIYASanitizeSignature == assZero && !ayiya.Signature().empty())
        ayiya.setSignature(std::vector<std::uint8_t>(ayiya.Signature().size(), 0));
      break;
    }
    default:
      break;  // written from its parsed values
  }
}

// A GRE checksum covers what the header carries, which the rules inside change: over a message
// written whole it is computed again (a wrong one spoilt), so that it stays right or wrong; over
// one not written whole it is kept.
void tLayerRewriter::gre(tFrameRebuilder& rebuilder, tRebuildLayer& layer) {
  if (!ParserAs<pkGRE>(*layer.Parser).CheckSumPresent() || !wholeMessage(rebuilder, layer)) return;
  const tRebuildLayer* ip = rebuilder.EnclosingLayer(layer, {pkIPv4, pkIPv6});
  if (ip == nullptr) return;
  // The end comes from the IP length, not from the frame's end, so link-layer padding stays out of
  // the sum. With IPv4 at offset 14, a 20-byte header and 60 payload bytes, the end is 94; a GRE
  // header at 34 then gives a message of 60 bytes.
  const std::uint64_t end = std::uint64_t{ip->Offset} + ip->HeaderSize +
                            (*ip->Kind == pkIPv4 ? ParserAs<pkIPv4>(*ip->Parser).IPPayloadLength()
                                                 : ParserAs<pkIPv6>(*ip->Parser).IPPayloadLength());
  // Without this test the unsigned subtraction below could wrap round to a huge length.
  if (end < layer.Offset) return;
  ByteCursor frame(rebuilder.Master()->FrameToParse()->Bytes());
  frame.skip(layer.Offset);
  const std::span<const std::uint8_t> message = frame.bytes(end - layer.Offset);
  if (!frame.ok()) return;
  auto& assembler = AssemblerAs<pkGRE>(*layer.Assembler);
  assembler.setKeepChecksum(false);
  // A message summed together with its own correct checksum gives 0xFFFF: a lone word 0x1234 has
  // the checksum 0xEDCB, and both add up to 0xFFFF. Any other sum means the original was wrong.
  assembler.setForceBadChecksum(OnesComplementSum(message) != 0xFFFF);
}

void tLayerRewriter::vlan(tFrameRebuilder&, tRebuildLayer& layer) {
  auto& tag = AssemblerAs<pk802dot1q>(*layer.Assembler);
  if (params_.VLANDoReplace) {
    const std::int32_t id = tag.VLANID();
    // The range is checked before the list is indexed. An identifier beyond the list's end counts
    // as unlisted, so vrmRemoveAllUnlisted removes its tag.
    const bool listed = id >= 0 && static_cast<std::size_t>(id) < params_.VLANRemoveList.size() &&
                        params_.VLANRemoveList[static_cast<std::size_t>(id)];
    const bool remove = params_.VLANRemoveMode == vrmRemoveAll ||
                        (params_.VLANRemoveMode == vrmRemoveAllListed && listed) ||
                        (params_.VLANRemoveMode == vrmRemoveAllUnlisted && !listed);
    if (remove) {
      layer.Dropped = true;
      // An inner tag removed before keeps naming what lies inside them all.
      if (pendingEtherType_ == 0) pendingEtherType_ = tag.EtherType();
      return;
    }
    tag.setVLANID(manager_.getReplacementForVLAN(static_cast<std::uint16_t>(id)));
  }
  takePendingEtherType(layer);
}

void tLayerRewriter::ipv4(tFrameRebuilder& rebuilder, tRebuildLayer& layer) {
  auto& ip = AssemblerAs<pkIPv4>(*layer.Assembler);
  const auto& parser = static_cast<const tIPv4Parser&>(*layer.Parser);
  // The verdict is about the header as captured, and is asked for only where the mode and the
  // original checksum make it count.
  const bool verdict = ChecksumVerdictMatters(params_.IPv4RecalculateCRCMode, parser.Checksum()) &&
                       rebuilder.Master()->getParserCRCOkayByIndex(layer.ChainIndex);
  // A listed socket of the TCP or UDP layer inside names the address of its end.
  tSocketAnswers sockets;
  if (const tRebuildLayer* transport = carriedTransport(rebuilder, layer);
      transport != nullptr && usesSocketList(*transport->Kind == pkTCP))
    sockets = socketAnswers(rebuilder, *transport);
  // Addresses from the socket list outrank the general replacement and are written even when
  // IPv4DoReplace is off.
  if (sockets.Source.HasAddress) ip.setSource(sockets.Source.IPv4);
  if (sockets.Destination.HasAddress) ip.setDestination(sockets.Destination.IPv4);
  // With replacement off, the rule ends here: options, current route and identification keep their
  // values.
  if (!params_.IPv4DoReplace) {
    ip.setDoNotRecalcuateCRC(false);
    ip.setForceBadCRC(false);
    return;
  }
  if (replacesIPv4Addresses()) {
    // Each end is decided by itself, so a listed source can stand beside a generally replaced
    // destination. The parser supplies the original address as the lookup key.
    if (!sockets.Source.HasAddress) ip.setSource(manager_.getReplacementForAddress(parser.Source()));
    if (!sockets.Destination.HasAddress) ip.setDestination(manager_.getReplacementForAddress(parser.Destination()));
  }
  if (ip.CurrentRoute().ValueAsLong != 0) ip.setCurrentRoute(manager_.getReplacementForAddress(ip.CurrentRoute()));
  ipv4OptionAddresses(ip);
  if (params_.IPv4RandomizeIPID) {
    if (parser.IsFragment()) {
      // Every fragment of one packet gets the same value.
      tIPv4SocketPair pair;
      // The key uses the parser's original addresses, because those in the assembler may already
      // be replaced.
      pair.Source.IPAddress = parser.Source();
      pair.Destination.IPAddress = parser.Destination();
      ip.setIdentification(manager_.getReplacementForIPID(parser.Identification(), pair));
    } else {
      ip.setIdentification(static_cast<std::uint16_t>(manager_.Random().Random(65'535)));
    }
  }
  ApplyHeaderChecksumTreatment(ip, ChecksumTreatment(params_.IPv4RecalculateCRCMode, verdict, parser.Checksum()));
}

void tLayerRewriter::ipv6(tFrameRebuilder& rebuilder, tRebuildLayer& layer) {
  auto& ip = AssemblerAs<pkIPv6>(*layer.Assembler);
  tSocketAnswers sockets;
  if (const tRebuildLayer* transport = carriedTransport(rebuilder, layer);
      transport != nullptr && usesSocketList(*transport->Kind == pkTCP))
    sockets = socketAnswers(rebuilder, *transport);
  // Both original addresses are read before either is set, so the lookups below never start from a
  // replaced one. The IPv6 header has no checksum of its own, hence no treatment of one as in
  // ipv4.
  const tIPv6Address source = ip.Source();
  const tIPv6Address destination = ip.Destination();
  if (sockets.Source.HasAddress) ip.setSource(sockets.Source.IPv6);
  else if (params_.IPv6DoReplace) ip.setSource(manager_.getReplacementForAddress(source));
  if (sockets.Destination.HasAddress) ip.setDestination(sockets.Destination.IPv6);
  else if (params_.IPv6DoReplace) ip.setDestination(manager_.getReplacementForAddress(destination));
}

}  // namespace vvd

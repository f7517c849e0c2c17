/*
 * Decides whether a parsed frame is selected by a filter. assign walks the frame's parsers once
 * and collects addresses, ICMP types and transport headers into lists; the part tests read only
 * these lists and the ICMP flag, so one view can answer for many filters until the next assign.
 * Nested headers each add an entry, and an address part holds as soon as one entry fulfils it.
 * Matches requires every part test to hold, with the port and TCP flag parts judged together in
 * one test.
 */
#include "filters/frame_matching.h"

#include "parser/icmp_parsers.h"
#include "parser/ip_parsers.h"
#include "parser/link_layer_parsers.h"
#include "parser/tcp_parser.h"
#include "parser/udp_parser.h"

namespace vvd {

namespace {

// Whether (source, destination) of a frame fulfils the scope of an address part, with
// fulfils(frameAddress, filterAddress) deciding one address.
template <class Part, class Address, class Fulfils>
bool ScopeHolds(const Part& part, const Address& source, const Address& destination, Fulfils fulfils) noexcept {
  switch (part.AddressScope) {
    case fsAny: return fulfils(source, part.SingleAddress) || fulfils(destination, part.SingleAddress);
    case fsSource: return fulfils(source, part.SourceAddress);
    case fsDestination: return fulfils(destination, part.DestinationAddress);
    // Both addresses are taken from one header: a filter for A and B accepts A to B and the reply
    // B to A, but not A to C.
    case fsBoth:
      return (fulfils(source, part.SourceAddress) && fulfils(destination, part.DestinationAddress)) ||
             (fulfils(source, part.DestinationAddress) && fulfils(destination, part.SourceAddress));
  }
  return false;
}

bool PortsHold(const tPortFilter& part, std::uint16_t source, std::uint16_t destination) noexcept {
  // Comparing in signed 32 bits keeps an out-of-range filter port from wrapping: a stored 65616
  // does not match port 80.
  const std::int32_t s = source;
  const std::int32_t d = destination;
  switch (part.PortScope) {
    case fsAny: return part.SinglePort == s || part.SinglePort == d;
    case fsSource: return part.SourcePort == s;
    case fsDestination: return part.DestinationPort == d;
    case fsBoth:
      return (part.SourcePort == s && part.DestinationPort == d) || (part.SourcePort == d && part.DestinationPort == s);
  }
  return false;
}

}  // namespace

bool IPv4AddressMatchesFilterAddress(const tIPv4Address& frameAddress, const tIPv4Address& filterAddress) noexcept {
  if (filterAddress.MaskBitCount == 32) return frameAddress == filterAddress;
  // The subnet as the analyser reads "10.0.0.5/8": host bits of the filter address ignored.
  const std::uint32_t mask = filterAddress.MaskAsLong();
  return (frameAddress.ValueAsLong & mask) == (filterAddress.ValueAsLong & mask);
}

bool IPv6AddressMatchesFilterAddress(const tIPv6Address& frameAddress, const tIPv6Address& filterAddress) noexcept {
  // An address such as 2001:db8::1/64 has a bit set behind its length, so it is compared as a host
  // and its length plays no part.
  if (!IPv6FilterAddressIsPrefix(filterAddress))
    return SameIPv6Words(frameAddress.ValueAsWordStruct, filterAddress.ValueAsWordStruct);
  // A prefix has no bit set behind its length, so masking the frame address is enough.
  const int length = filterAddress.MaskBitCount;
  for (int word = 0; word < 8; ++word) {
    const int firstBit = word * 16;
    if (firstBit >= length) break;
    // With length 36, words 0 and 1 keep 16 bits, word 2 keeps 36 - 32 = 4 bits (mask 0xF000), and
    // word 3 ends the loop. The break above guarantees at least one bit to keep, so the shift
    // below stays within 0 to 15.
    const int keep = length - firstBit >= 16 ? 16 : length - firstBit;
    const auto mask = static_cast<std::uint16_t>(0xFFFFu << (16 - keep));
    const auto index = static_cast<std::size_t>(word);
    if ((frameAddress.ValueAsWordStruct[index] & mask) != filterAddress.ValueAsWordStruct[index]) return false;
  }
  return true;
}

void tFilterFrameView::assign(const tParseMaster& Parse) {
  // Emptying the lists first lets a view be reused for the next frame without entries of the
  // previous one.
  ethernet_.clear();
  ipv4_.clear();
  ipv6_.clear();
  icmpTypes_.clear();
  transport_.clear();
  const tParsedProtocolSet protocols = Parse.ParsedProtocols();
  // Taken from the protocol set and not from the ICMP headers gathered below, so it can be true
  // while icmpTypes_ is empty.
  hasICMP_ = protocols.contains(ppICMPv4) || protocols.contains(ppICMPv6);
  const std::int32_t count = Parse.ParserCount();
  // Parser indexes count from 1 up to and including the count.
  for (std::int32_t index = 1; index <= count; ++index) {
    switch (Parse.getParserTypeByIndex(index)) {
      case htEthernet:
      case htTransparentEthernet:
        // A null result, here and in the cases below, means the header adds no entry.
        if (const auto* p = Parse.getParserAs<tEthernetParser>(index))
          ethernet_.push_back({.Source = p->SourceAddress(), .Destination = p->DestinationAddress()});
        break;
      case htIPv4:
      // Tunnelled headers join the same list as plain ones, so a filter can match on the outer or
      // the inner addresses.
      case htIPinIP:
        if (const auto* p = Parse.getParserAs<tIPv4Parser>(index))
          ipv4_.push_back({.Source = p->Source(), .Destination = p->Destination()});
        break;
      case htIPv6:
      case htIPv6inIP:
        if (const auto* p = Parse.getParserAs<tIPv6Parser>(index))
          ipv6_.push_back({.Source = p->Source(), .Destination = p->Destination()});
        break;
      case htICMPv4:
        if (const auto* p = Parse.getParserAs<tICMPv4Parser>(index)) icmpTypes_.push_back(p->ICMPType());
        break;
      // ICMPv6 types share one list with ICMPv4 types; a type filter does not tell the two
      // versions apart.
      case htICMPv6:
        if (const auto* p = Parse.getParserAs<tICMPv6Parser>(index)) icmpTypes_.push_back(p->ICMPType());
        break;
      case htTCP:
        if (const auto* p = Parse.getParserAs<tTCPParser>(index))
          transport_.push_back({.isTCP = true, .SourcePort = p->SourcePort(), .DestinationPort = p->DestinationPort(),
                                .Flags = p->Flags()});
        break;
      case htUDP:
        if (const auto* p = Parse.getParserAs<tUDPParser>(index))
          transport_.push_back({.isTCP = false, .SourcePort = p->SourcePort(), .DestinationPort = p->DestinationPort(),
                                .Flags = {}});
        break;
      default: break;
    }
  }
}

bool tFilterFrameView::MatchesMACPart(const tMACAddressFilter& Part) const noexcept {
  // A frame without an Ethernet header passes any MAC part, unlike the IP parts, which fail when
  // the frame has no header of their version.
  if (Part.AddressFilterType != ftSingle || ethernet_.empty()) return true;
  const auto equal = [](const tMACAddress& a, const tMACAddress& f) { return a == f; };
  for (const tMACAddressPair& header : ethernet_)
    if (ScopeHolds(Part, header.Source, header.Destination, equal)) return true;
  return false;
}

bool tFilterFrameView::MatchesIPv4Part(const tIPv4AddressFilter& Part) const noexcept {
  if (Part.AddressFilterType != ftSingle) return true;
  // The pair of an fsBoth scope has to be found in a single header; an outer source does not
  // combine with an inner destination.
  for (const tIPv4AddressPair& header : ipv4_)
    if (ScopeHolds(Part, header.Source, header.Destination, IPv4AddressMatchesFilterAddress)) return true;
  return false;
}

bool tFilterFrameView::MatchesIPv6Part(const tIPv6AddressFilter& Part) const noexcept {
  if (Part.AddressFilterType != ftSingle) return true;
  for (const tIPv6AddressPair& header : ipv6_)
    if (ScopeHolds(Part, header.Source, header.Destination, IPv6AddressMatchesFilterAddress)) return true;
  return false;
}

bool tFilterFrameView::MatchesICMPPart(const tICMPFilter& Part) const noexcept {
  switch (Part.ICMPFilterType) {
    case IFTIgnore: return true;
    case IFTReject: return !hasICMP_;
    case IFTAny: return hasICMP_;
    case IFTType:
      // One header of the wanted type is enough; without any gathered type the part fails.
      for (const std::uint8_t type : icmpTypes_)
        if (type == Part.ICMPType) return true;
      return false;
  }
  return false;
}

// When both parts are active they are alternatives: a TCP header passes by its ports or by its
// flags. With neither active every frame passes, even one without a transport header.
bool tFilterFrameView::MatchesPortAndTCPParts(const tPortFilter& PortPart, const tTCPFilter& TCPPart) const noexcept {
  const bool portRule = PortPart.PortFilterType == ftSingle;
  const bool flagRule = TCPPart.TCPFilterType == ftSingle;
  if (!portRule && !flagRule) return true;
  const tLayer4Protocol protocol = PortPart.Layer4Protocol;
  // For protocol ICMP the port numbers are not looked at. Without ICMP in the frame all three
  // switches below stay false, so the result is false.
  if (portRule && protocol == l4ICMP && hasICMP_) return true;
  const bool tcpPorts = portRule && (protocol == l4TCP || protocol == l4TCPUDP || protocol == l4Any);
  const bool udpPorts = portRule && (protocol == l4UDP || protocol == l4TCPUDP || protocol == l4Any);
  // Flags count alone when no port rule is active, whatever protocol the port part stores. Beside
  // an active port rule for UDP, ICMP or an unknown protocol they are left out.
  const bool tcpFlags = flagRule && (!portRule || protocol == l4TCP || protocol == l4TCPUDP || protocol == l4Any);
  for (const tFilterTransportHeader& header : transport_) {
    if (header.isTCP) {
      if (tcpPorts && PortsHold(PortPart, header.SourcePort, header.DestinationPort)) return true;
      if (tcpFlags && header.Flags.intersects(TCPPart.Flags)) return true;
    } else if (udpPorts && PortsHold(PortPart, header.SourcePort, header.DestinationPort)) {
      return true;
    }
  }
  // Also the result for an active port rule of unknown protocol, as it sets none of the switches.
  return false;
}

// Evaluation stops at the first part that fails. A filter with every part inactive matches every
// frame.
bool tFilterFrameView::Matches(const tFrameFilter& Filter) const noexcept {
  return MatchesMACPart(Filter.MACFilter) && MatchesIPv4Part(Filter.IPv4Filter) && MatchesIPv6Part(Filter.IPv6Filter) &&
         MatchesICMPPart(Filter.ICMPFilter) && MatchesPortAndTCPParts(Filter.PortFilter, Filter.TCPFilter);
}

// Builds a view for this single test; to try many filters on one frame, keep one view and call its
// Matches, which avoids gathering the headers again each time.
bool FrameMatchesFilter(const tParseMaster& Parse, const tFrameFilter& Filter) {
  return tFilterFrameView(Parse).Matches(Filter);
}

}  // namespace vvd

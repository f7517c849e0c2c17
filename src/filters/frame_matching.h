#pragma once
// Which frames a filter selects.
//
// A tFilterFrameView collects once per frame what the filters look at (the Ethernet, IPv4,
// IPv6, ICMP, TCP and UDP headers of its parse chain, tunnels and ICMP-quoted packets
// included), so that many filters are tested against one frame without walking the chain again.
// A frame matches a filter when every part passes, tested in the order MAC, IPv4, IPv6, ICMP,
// then port and TCP together. Only parts of type ftSingle (the ICMP part: not IFTIgnore)
// restrict; ftIgnore and ftRange parts pass every frame.
//
//   MAC   A frame without an Ethernet header passes; otherwise one of its Ethernet headers must
//         fulfil the scope (fsAny: the single address is source or destination; fsSource,
//         fsDestination: that address; fsBoth: the pair in either direction).
//   IPv4  One of the frame's IPv4 headers must fulfil the scope; a frame without one fails. A
//         filter address of prefix length 32 matches that address, a shorter one its subnet
//         (the host bits of the filter address are ignored, as the display filter does).
//   IPv6  The same with IPv6 headers; a prefix address (IPv6FilterAddressIsPrefix) matches its
//         prefix, any other address the same 128 bits whatever the prefix lengths.
//   ICMP  The frame has ICMP when it carries an ICMPv4 or ICMPv6 header. IFTReject passes
//         frames without ICMP, IFTAny frames with it, IFTType frames with an ICMPv4 or ICMPv6
//         header of that type (any code).
//   Port  Either rule passes the two parts:
//   +TCP  - the port rule, when the port part is ftSingle: by its protocol, a TCP header (TCP),
//           a UDP header (UDP) or either (TCP/UDP and Any) whose ports fulfil the scope; for
//           ICMP the frame has ICMP; for an unknown protocol nothing;
//         - the flag rule, when the TCP part is ftSingle: a TCP header that carries at least
//           one of the part's flags; it looks at TCP headers unless the port part is ftSingle
//           with a protocol other than TCP, TCP/UDP or Any. TCPHandshake selects nothing.
//
// The view points nowhere into the frame: it holds copies of the values and can be kept after
// the parse master moves on. Building it allocates nothing for ordinary frames.
#include <cstdint>

#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "base/tcp_values.h"
#include "filters/filter_model.h"
#include "base/inline_list.h"
#include "parser/parse_master.h"

namespace vvd {

// The ports and flags of one TCP or UDP header of a frame.
struct tFilterTransportHeader {
  bool isTCP = false;
  std::uint16_t SourcePort = 0;
  std::uint16_t DestinationPort = 0;
  tTCPFlagSet Flags;
};

class tFilterFrameView {
public:
  tFilterFrameView() = default;
  explicit tFilterFrameView(const tParseMaster& Parse) { assign(Parse); }

  // Takes the values of the parsed frame, replacing those of the previous one.
  void assign(const tParseMaster& Parse);

  bool MatchesMACPart(const tMACAddressFilter& Part) const noexcept;
  bool MatchesIPv4Part(const tIPv4AddressFilter& Part) const noexcept;
  bool MatchesIPv6Part(const tIPv6AddressFilter& Part) const noexcept;
  bool MatchesICMPPart(const tICMPFilter& Part) const noexcept;
  bool MatchesPortAndTCPParts(const tPortFilter& PortPart, const tTCPFilter& TCPPart) const noexcept;
  // All parts, in the order above, up to the first that fails.
  bool Matches(const tFrameFilter& Filter) const noexcept;

private:
  tInlineList<tMACAddressPair, 4> ethernet_;
  tInlineList<tIPv4AddressPair, 4> ipv4_;
  tInlineList<tIPv6AddressPair, 4> ipv6_;
  tInlineList<std::uint8_t, 4> icmpTypes_;
  tInlineList<tFilterTransportHeader, 4> transport_;
  bool hasICMP_ = false;
};

// The whole test for one frame and one filter.
bool FrameMatchesFilter(const tParseMaster& Parse, const tFrameFilter& Filter);

// Whether a frame's address fulfils a filter address, by the rules above.
bool IPv4AddressMatchesFilterAddress(const tIPv4Address& frameAddress, const tIPv4Address& filterAddress) noexcept;
bool IPv6AddressMatchesFilterAddress(const tIPv6Address& frameAddress, const tIPv6Address& filterAddress) noexcept;

}  // namespace vvd

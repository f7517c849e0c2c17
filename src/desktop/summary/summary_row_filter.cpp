/*
 * Turns one summary row into a frame filter. Each FrameFilterOf overload begins with Started and
 * then fills the address part, through SingleAny for an endpoint and BothWays for a conversation.
 * TCP and UDP rows go through SocketFilter, which adds the port part.
 */
#include "desktop/summary/summary_row_filter.h"

namespace vvd::desktop {
namespace {

// The parts every list fills alike.
template <class Row>
tFrameFilter Started(const Row& row) {
  tFrameFilter filter;
  // Comes before the assignments, so that setting up the filter cannot undo the values copied from
  // the row.
  filter.initialize();
  filter.HelpFirstSeen = row.HelpFirstSeen;
  filter.HelpLastSeen = row.HelpLastSeen;
  filter.HelpConversationIndex = row.index;
  return filter;
}

// A template because the MAC, IPv4 and IPv6 parts share their field names but not their address
// type.
template <class AddressFilter, class Address>
void SingleAny(AddressFilter& part, const Address& address) {
  part.AddressFilterType = ftSingle;
  part.AddressScope = fsAny;
  part.SingleAddress = address;
}

template <class AddressFilter, class Address>
void BothWays(AddressFilter& part, const Address& a, const Address& b) {
  part.AddressFilterType = ftSingle;
  part.AddressScope = fsBoth;
  part.SourceAddress = a;
  part.DestinationAddress = b;
}

template <class Row>
tFrameFilter SocketFilter(const Row& row, tLayer4Protocol protocol) {
  tFrameFilter filter = Started(row);
  // Only the version of address A is looked at, and B is then read from the same family, so both
  // addresses of a row must have the same version. Any version other than 4 takes the IPv6 branch.
  if (row.AddressA.IPVersion == 4)
    BothWays(filter.IPv4Filter, row.AddressA.IPv4Address, row.AddressB.IPv4Address);
  else
    BothWays(filter.IPv6Filter, row.AddressA.IPv6Address, row.AddressB.IPv6Address);
  filter.PortFilter.Layer4Protocol = protocol;
  filter.PortFilter.PortFilterType = ftSingle;
  filter.PortFilter.PortScope = fsBoth;
  // Port A goes with address A as the source, and B with B as the destination. Swapping just one
  // pair would join an address to the other side's port.
  filter.PortFilter.SourcePort = row.PortA;
  filter.PortFilter.DestinationPort = row.PortB;
  return filter;
}

}  // namespace

tFrameFilter FrameFilterOf(const tMACEndpointTreeEntry& row) {
  tFrameFilter filter = Started(row);
  SingleAny(filter.MACFilter, row.Address);
  return filter;
}
tFrameFilter FrameFilterOf(const tIPv4EndpointTreeEntry& row) {
  tFrameFilter filter = Started(row);
  SingleAny(filter.IPv4Filter, row.Address);
  return filter;
}
tFrameFilter FrameFilterOf(const tIPv6EndpointTreeEntry& row) {
  tFrameFilter filter = Started(row);
  SingleAny(filter.IPv6Filter, row.Address);
  return filter;
}
tFrameFilter FrameFilterOf(const tMACConversationTreeEntry& row) {
  tFrameFilter filter = Started(row);
  BothWays(filter.MACFilter, row.AddressA, row.AddressB);
  return filter;
}
tFrameFilter FrameFilterOf(const tIPv4ConversationTreeEntry& row) {
  tFrameFilter filter = Started(row);
  BothWays(filter.IPv4Filter, row.AddressA, row.AddressB);
  return filter;
}
tFrameFilter FrameFilterOf(const tIPv6ConversationTreeEntry& row) {
  tFrameFilter filter = Started(row);
  BothWays(filter.IPv6Filter, row.AddressA, row.AddressB);
  return filter;
}
// The row type alone decides the protocol; the row itself is not asked for it.
tFrameFilter FrameFilterOf(const tTCPConversationTreeEntry& row) { return SocketFilter(row, l4TCP); }
tFrameFilter FrameFilterOf(const tUDPConversationTreeEntry& row) { return SocketFilter(row, l4UDP); }

}  // namespace vvd::desktop

#include "filters/tuple_key.h"

#include <algorithm>
#include <cstring>

namespace vvd {

namespace {

using tEnd = std::array<std::uint8_t, 18>;

tEnd EndOf(const tIPv4Address& address, std::uint16_t port) noexcept {
  tEnd end{};
  const std::uint32_t value = address.ValueAsLong;
  for (int i = 0; i < 4; ++i) end[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  end[16] = static_cast<std::uint8_t>(port >> 8);
  end[17] = static_cast<std::uint8_t>(port);
  return end;
}

tEnd EndOf(const tIPv6Address& address, std::uint16_t port) noexcept {
  tEnd end{};
  const tIPv6AddressByteStruct bytes = address.ValueAsByteStruct();
  std::copy(bytes.begin(), bytes.end(), end.begin());
  end[16] = static_cast<std::uint8_t>(port >> 8);
  end[17] = static_cast<std::uint8_t>(port);
  return end;
}

tFlowTupleKey MakeKey(std::uint8_t version, tLayer4Protocol protocol, tEnd a, tEnd b) noexcept {
  if (b < a) std::swap(a, b);
  tFlowTupleKey key;
  key.Bytes[0] = version;
  key.Bytes[1] = Ordinal(protocol);
  std::copy(a.begin(), a.end(), key.Bytes.begin() + 2);
  std::copy(b.begin(), b.end(), key.Bytes.begin() + 20);
  return key;
}

bool IsFlowProtocol(tLayer4Protocol protocol) noexcept { return protocol == l4TCP || protocol == l4UDP; }

bool IsPort(std::int32_t port) noexcept { return port >= 0 && port <= 0xFFFF; }

}  // namespace

std::optional<tFlowTupleKey> TupleKeyOfFilter(const tFrameFilter& Filter) noexcept {
  const tConversationStoreRecType kind = Filter.getRecType();
  if (kind != csrTCPConversation && kind != csrUDPConversation) return std::nullopt;
  const tPortFilter& port = Filter.PortFilter;
  if (port.PortFilterType != ftSingle || !IsPort(port.SourcePort) || !IsPort(port.DestinationPort)) return std::nullopt;
  if (Filter.MACFilter.isActive() || Filter.ICMPFilter.isActive() || Filter.TCPFilter.isActive()) return std::nullopt;
  const auto sourcePort = static_cast<std::uint16_t>(port.SourcePort);
  const auto destinationPort = static_cast<std::uint16_t>(port.DestinationPort);
  // getRecType took the IPv4 part when it is ftSingle, else the IPv6 part.
  if (Filter.IPv4Filter.AddressFilterType == ftSingle) {
    const tIPv4AddressFilter& ip = Filter.IPv4Filter;
    if (Filter.IPv6Filter.isActive() || ip.SourceAddress.MaskBitCount != 32 || ip.DestinationAddress.MaskBitCount != 32)
      return std::nullopt;
    return MakeKey(4, port.Layer4Protocol, EndOf(ip.SourceAddress, sourcePort), EndOf(ip.DestinationAddress, destinationPort));
  }
  const tIPv6AddressFilter& ip = Filter.IPv6Filter;
  if (Filter.IPv4Filter.isActive() || IPv6FilterAddressIsPrefix(ip.SourceAddress) ||
      IPv6FilterAddressIsPrefix(ip.DestinationAddress))
    return std::nullopt;
  return MakeKey(6, port.Layer4Protocol, EndOf(ip.SourceAddress, sourcePort), EndOf(ip.DestinationAddress, destinationPort));
}

std::optional<tFlowTupleKey> TupleKeyOfSocketLayer(const tSocketLayerEntry& Layer) noexcept {
  if (!IsFlowProtocol(Layer.Layer4NextProtocol)) return std::nullopt;
  if (Layer.IPVersion == 4) {
    const tIPv4SocketPair& pair = Layer.IPv4SocketPair;
    return MakeKey(4, Layer.Layer4NextProtocol, EndOf(pair.Source.IPAddress, pair.Source.Port),
                   EndOf(pair.Destination.IPAddress, pair.Destination.Port));
  }
  if (Layer.IPVersion == 6) {
    const tIPv6SocketPair& pair = Layer.IPv6SocketPair;
    return MakeKey(6, Layer.Layer4NextProtocol, EndOf(pair.Source.IPAddress, pair.Source.Port),
                   EndOf(pair.Destination.IPAddress, pair.Destination.Port));
  }
  return std::nullopt;
}

std::optional<tFlowTupleKey> TupleKeyOf5Tuple(const t5Tuple& Tuple) noexcept {
  if (Tuple.IPVersion == 4)
    return MakeKey(4, Tuple.Layer4Protocol, EndOf(Tuple.IPv4SocketPair.Source.IPAddress, Tuple.IPv4SocketPair.Source.Port),
                   EndOf(Tuple.IPv4SocketPair.Destination.IPAddress, Tuple.IPv4SocketPair.Destination.Port));
  if (Tuple.IPVersion == 6)
    return MakeKey(6, Tuple.Layer4Protocol, EndOf(Tuple.IPv6SocketPair.Source.IPAddress, Tuple.IPv6SocketPair.Source.Port),
                   EndOf(Tuple.IPv6SocketPair.Destination.IPAddress, Tuple.IPv6SocketPair.Destination.Port));
  return std::nullopt;
}

}  // namespace vvd

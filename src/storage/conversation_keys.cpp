/*
 * Packs addresses, address pairs, sockets and frame positions into fixed-size byte keys. PutIPv4
 * and PutIPv6 write address numbers high byte first, and SideOf builds on them to lay out a whole
 * socket. The pair functions compare their two sides and store the smaller first, so A to B and B
 * to A give one key. Nothing is shared between calls, and each result depends on the argument
 * alone.
 */
#include "storage/conversation_keys.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vvd {

namespace {

// One side of a socket pair: version, 16 address bytes (IPv4 in the first four, most
// significant first), port most significant first.
constexpr std::size_t kSideSize = 19;
using tSide = std::array<std::uint8_t, kSideSize>;

void PutIPv4(std::uint8_t* at, std::uint32_t value) noexcept {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// Splits each 16-bit word high byte first, so 0x2001 becomes 0x20, 0x01 on any machine. Needs 16
// writable bytes at the target.
void PutIPv6(std::uint8_t* at, const tIPv6Address& address) noexcept {
  for (std::size_t i = 0; i < 8; ++i) {
    at[2 * i] = static_cast<std::uint8_t>(address.ValueAsWordStruct[i] >> 8);
    at[2 * i + 1] = static_cast<std::uint8_t>(address.ValueAsWordStruct[i]);
  }
}

// The address as a text key sees it: version 4 by its IPv4 part, any other version by its
// IPv6 part (tIPAddress::DictionaryKey).
tSide SideOf(const tIPSocket& socket) noexcept {
  // Zeroed first because version 4 fills only bytes 1 to 4 of the address field; bytes 5 to 16
  // must be equal for equal sockets.
  tSide side{};
  side[0] = socket.IPAddress.IPVersion;
  if (socket.IPAddress.IPVersion == 4)
    PutIPv4(side.data() + 1, socket.IPAddress.IPv4Address.ValueAsLong);
  else
    PutIPv6(side.data() + 1, socket.IPAddress.IPv6Address);
  // Port 5000 (0x1388) is stored as 0x13, 0x88, so comparing bytes orders ports as numbers.
  side[17] = static_cast<std::uint8_t>(socket.Port >> 8);
  side[18] = static_cast<std::uint8_t>(socket.Port);
  return side;
}

}  // namespace

tMACKey MACEndpointKey(const tMACAddress& Address) noexcept {
  tMACKey key;
  std::copy(Address.RangeBytes.begin(), Address.RangeBytes.end(), key.bytes.begin());
  return key;
}

tMACPairKey MACPairKey(const tMACAddressPair& Pair) noexcept {
  // Equal addresses give no swap, and both halves then hold the same bytes.
  const bool swap = Pair.Destination.RangeBytes < Pair.Source.RangeBytes;
  const tMACBytes& first = swap ? Pair.Destination.RangeBytes : Pair.Source.RangeBytes;
  const tMACBytes& second = swap ? Pair.Source.RangeBytes : Pair.Destination.RangeBytes;
  tMACPairKey key;
  std::copy(first.begin(), first.end(), key.bytes.begin());
  std::copy(second.begin(), second.end(), key.bytes.begin() + 6);
  return key;
}

tIPv4Key IPv4EndpointKey(const tIPv4Address& Address) noexcept {
  tIPv4Key key;
  PutIPv4(key.bytes.data(), Address.ValueAsLong);
  return key;
}

tIPv4PairKey IPv4PairKey(const tIPv4Address& a, const tIPv4Address& b) noexcept {
  tIPv4PairKey key;
  // 0x0A000002 with 0x0A000001, in either order, gives 0A 00 00 01 0A 00 00 02.
  PutIPv4(key.bytes.data(), std::min(a.ValueAsLong, b.ValueAsLong));
  PutIPv4(key.bytes.data() + 4, std::max(a.ValueAsLong, b.ValueAsLong));
  return key;
}

tIPv4PairKey IPv4PairKey(const tIPv4AddressPair& Pair) noexcept { return IPv4PairKey(Pair.Source, Pair.Destination); }

tIPv6Key IPv6EndpointKey(const tIPv6Address& Address) noexcept {
  tIPv6Key key;
  PutIPv6(key.bytes.data(), Address);
  return key;
}

tIPv6PairKey IPv6PairKey(const tIPv6Address& a, const tIPv6Address& b) noexcept {
  const bool swap = b.ValueAsWordStruct < a.ValueAsWordStruct;
  tIPv6PairKey key;
  PutIPv6(key.bytes.data(), swap ? b : a);
  PutIPv6(key.bytes.data() + 16, swap ? a : b);
  return key;
}

tIPv6PairKey IPv6PairKey(const tIPv6AddressPair& Pair) noexcept { return IPv6PairKey(Pair.Source, Pair.Destination); }

tSocketPairKey SocketPairKey(const tIPSocketPair& Pair) noexcept {
  const tSide a = SideOf(Pair.Source);
  const tSide b = SideOf(Pair.Destination);
  // The comparison runs over version, address, then port, so two ports on one host still get a
  // fixed order: port 80 (0x0050) goes before 5000 (0x1388).
  const bool swap = b < a;
  tSocketPairKey key;
  std::memcpy(key.bytes.data(), (swap ? b : a).data(), kSideSize);
  std::memcpy(key.bytes.data() + kSideSize, (swap ? a : b).data(), kSideSize);
  return key;
}

tSocketKey SocketKey(std::uint8_t Protocol, const tIPSocket& Socket) noexcept {
  const tSide side = SideOf(Socket);
  tSocketKey key;
  // The leading protocol byte keeps the same address and port apart for TCP (6) and UDP (17).
  key.bytes[0] = Protocol;
  std::memcpy(key.bytes.data() + 1, side.data(), kSideSize);
  return key;
}

tFramePositionKey FramePositionKey(const tFileFrameLocation& Position) noexcept {
  tFramePositionKey key;
  const auto file = static_cast<std::uint32_t>(Position.FileIndex);
  const auto frame = static_cast<std::uint64_t>(Position.FileFrameIndex);
  const auto offset = static_cast<std::uint64_t>(Position.FileOffset);
  // Fields are copied in the machine's own byte order, at offsets 0, 4 and 12. FramePositionOfKey
  // reads the first two back from the same places, so the offsets and widths must change together.
  std::memcpy(key.bytes.data(), &file, 4);
  std::memcpy(key.bytes.data() + 4, &frame, 8);
  std::memcpy(key.bytes.data() + 12, &offset, 8);
  return key;
}

}  // namespace vvd

#pragma once
// The binary keys under which the conversation storage files its records.
//
// Each key identifies exactly what the record's text key (its DictionaryKey) identifies: two
// records share a binary key when, and only when, they share a text key. Pair keys are
// direction-neutral (the smaller side first); no key holds a VLAN id or an address prefix,
// as no text key does. Text keys are made only where a text is shown or stored.
#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "base/base_records.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "base/sockets.h"
#include "storage/record_dictionary.h"

namespace vvd {

using tMACKey = tBinaryKey<8>;
using tMACPairKey = tBinaryKey<16>;
using tIPv4Key = tBinaryKey<8>;
using tIPv4PairKey = tBinaryKey<8>;
using tIPv6Key = tBinaryKey<16>;
using tIPv6PairKey = tBinaryKey<32>;
// IP version, address and port of each side.
using tSocketPairKey = tBinaryKey<40>;
// Transport protocol number (6, 17), IP version, address and port: the socket dictionaries'
// "6-" and "17-" keys.
using tSocketKey = tBinaryKey<24>;
// File index, frame number and byte offset: the frame-position index.
using tFramePositionKey = tBinaryKey<24>;
// Name resolutions are keyed by their text key (tNameResolutionEntry::DictionaryKey).
using tNameResolutionKey = std::string;

namespace key_detail {

// Keys only need each unordered pair to give one key, so sides are ordered by any fixed total
// order on their machine words (not the records' own order, and not the text order).

// Loaded as 4 and 2 bytes joined in a register: a 6-byte copy into a stack word followed by an
// 8-byte read of it would stall on store forwarding.
inline std::uint64_t MACValue(const tMACAddress& address) noexcept {
  std::uint32_t low = 0;
  std::uint16_t high = 0;
  std::memcpy(&low, address.RangeBytes.data(), 4);
  std::memcpy(&high, address.RangeBytes.data() + 4, 2);
  return std::uint64_t{high} << 32 | low;
}

inline void PutWord(std::uint8_t* at, std::uint64_t value) noexcept { std::memcpy(at, &value, 8); }

struct IPv6Words {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  friend constexpr auto operator<=>(const IPv6Words&, const IPv6Words&) = default;
};

inline IPv6Words WordsOf(const tIPv6Address& address) noexcept {
  IPv6Words words;
  std::memcpy(&words.high, address.ValueAsWordStruct.data(), 8);
  std::memcpy(&words.low, address.ValueAsWordStruct.data() + 4, 8);
  return words;
}

// One side of a socket pair: the address as the text key sees it (version 4 by its IPv4 part,
// any other version by its IPv6 part), then version and port.
struct SocketSide {
  IPv6Words address;
  std::uint32_t versionAndPort = 0;
  friend constexpr auto operator<=>(const SocketSide&, const SocketSide&) = default;
};

inline SocketSide SideOf(const tIPSocket& socket) noexcept {
  SocketSide side;
  if (socket.IPAddress.IPVersion == 4)
    side.address.low = socket.IPAddress.IPv4Address.ValueAsLong;
  else
    side.address = WordsOf(socket.IPAddress.IPv6Address);
  side.versionAndPort = std::uint32_t{socket.IPAddress.IPVersion} << 16 | socket.Port;
  return side;
}

}  // namespace key_detail

inline tMACKey MACEndpointKey(const tMACAddress& Address) noexcept {
  tMACKey key;
  key_detail::PutWord(key.bytes.data(), key_detail::MACValue(Address));
  return key;
}

inline tMACPairKey MACPairKey(const tMACAddressPair& Pair) noexcept {
  const std::uint64_t a = key_detail::MACValue(Pair.Source);
  const std::uint64_t b = key_detail::MACValue(Pair.Destination);
  tMACPairKey key;
  key_detail::PutWord(key.bytes.data(), std::min(a, b));
  key_detail::PutWord(key.bytes.data() + 8, std::max(a, b));
  return key;
}

inline tIPv4Key IPv4EndpointKey(const tIPv4Address& Address) noexcept {
  tIPv4Key key;
  key_detail::PutWord(key.bytes.data(), Address.ValueAsLong);
  return key;
}

inline tIPv4PairKey IPv4PairKey(const tIPv4Address& a, const tIPv4Address& b) noexcept {
  tIPv4PairKey key;
  key_detail::PutWord(key.bytes.data(),
                      std::uint64_t{std::min(a.ValueAsLong, b.ValueAsLong)} << 32 | std::max(a.ValueAsLong, b.ValueAsLong));
  return key;
}

inline tIPv4PairKey IPv4PairKey(const tIPv4AddressPair& Pair) noexcept { return IPv4PairKey(Pair.Source, Pair.Destination); }

inline tIPv6Key IPv6EndpointKey(const tIPv6Address& Address) noexcept {
  tIPv6Key key;
  const key_detail::IPv6Words words = key_detail::WordsOf(Address);
  key_detail::PutWord(key.bytes.data(), words.high);
  key_detail::PutWord(key.bytes.data() + 8, words.low);
  return key;
}

inline tIPv6PairKey IPv6PairKey(const tIPv6Address& a, const tIPv6Address& b) noexcept {
  key_detail::IPv6Words first = key_detail::WordsOf(a);
  key_detail::IPv6Words second = key_detail::WordsOf(b);
  if (second < first) std::swap(first, second);
  tIPv6PairKey key;
  key_detail::PutWord(key.bytes.data(), first.high);
  key_detail::PutWord(key.bytes.data() + 8, first.low);
  key_detail::PutWord(key.bytes.data() + 16, second.high);
  key_detail::PutWord(key.bytes.data() + 24, second.low);
  return key;
}

inline tIPv6PairKey IPv6PairKey(const tIPv6AddressPair& Pair) noexcept { return IPv6PairKey(Pair.Source, Pair.Destination); }

inline tSocketPairKey SocketPairKey(const tIPSocketPair& Pair) noexcept {
  key_detail::SocketSide first = key_detail::SideOf(Pair.Source);
  key_detail::SocketSide second = key_detail::SideOf(Pair.Destination);
  if (second < first) std::swap(first, second);
  tSocketPairKey key;
  key_detail::PutWord(key.bytes.data(), first.address.high);
  key_detail::PutWord(key.bytes.data() + 8, first.address.low);
  key_detail::PutWord(key.bytes.data() + 16, second.address.high);
  key_detail::PutWord(key.bytes.data() + 24, second.address.low);
  key_detail::PutWord(key.bytes.data() + 32, std::uint64_t{first.versionAndPort} << 32 | second.versionAndPort);
  return key;
}

inline tSocketKey SocketKey(std::uint8_t Protocol, const tIPSocket& Socket) noexcept {
  const key_detail::SocketSide side = key_detail::SideOf(Socket);
  tSocketKey key;
  key_detail::PutWord(key.bytes.data(), side.address.high);
  key_detail::PutWord(key.bytes.data() + 8, side.address.low);
  key_detail::PutWord(key.bytes.data() + 16, std::uint64_t{Protocol} << 32 | side.versionAndPort);
  return key;
}

inline tFramePositionKey FramePositionKey(const tFileFrameLocation& Position) noexcept {
  tFramePositionKey key;
  const auto file = static_cast<std::uint32_t>(Position.FileIndex);
  const auto frame = static_cast<std::uint64_t>(Position.FileFrameIndex);
  const auto offset = static_cast<std::uint64_t>(Position.FileOffset);
  std::memcpy(key.bytes.data(), &file, 4);
  std::memcpy(key.bytes.data() + 4, &frame, 8);
  std::memcpy(key.bytes.data() + 12, &offset, 8);
  return key;
}

// The file index and frame index a FramePositionKey holds (the inverse of its first two fields).
inline void FramePositionOfKey(const tFramePositionKey& Key, std::uint32_t& File, std::uint64_t& Frame) noexcept {
  std::memcpy(&File, Key.bytes.data(), 4);
  std::memcpy(&Frame, Key.bytes.data() + 4, 8);
}

}  // namespace vvd

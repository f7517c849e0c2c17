#pragma once
// The binary keys under which the conversation storage files its records.
//
// Each key identifies exactly what the record's text key (its DictionaryKey) identifies: two
// records share a binary key when, and only when, they share a text key. Pair keys are
// direction-neutral (the smaller side first); no key holds a VLAN id or an address prefix,
// as no text key does. Text keys are made only where a text is shown or stored.
#include <cstdint>
#include <string>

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

tMACKey MACEndpointKey(const tMACAddress& Address) noexcept;
tMACPairKey MACPairKey(const tMACAddressPair& Pair) noexcept;
tIPv4Key IPv4EndpointKey(const tIPv4Address& Address) noexcept;
tIPv4PairKey IPv4PairKey(const tIPv4Address& a, const tIPv4Address& b) noexcept;
tIPv4PairKey IPv4PairKey(const tIPv4AddressPair& Pair) noexcept;
tIPv6Key IPv6EndpointKey(const tIPv6Address& Address) noexcept;
tIPv6PairKey IPv6PairKey(const tIPv6Address& a, const tIPv6Address& b) noexcept;
tIPv6PairKey IPv6PairKey(const tIPv6AddressPair& Pair) noexcept;
tSocketPairKey SocketPairKey(const tIPSocketPair& Pair) noexcept;
tSocketKey SocketKey(std::uint8_t Protocol, const tIPSocket& Socket) noexcept;
tFramePositionKey FramePositionKey(const tFileFrameLocation& Position) noexcept;

}  // namespace vvd

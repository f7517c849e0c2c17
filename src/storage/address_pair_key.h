#pragma once
// The direction-neutral binary key of the two hosts of an address pair: what groups the TCP
// sessions by address pair (csmIPPair) and the parent rows of the summary's grouped TCP list.
//
// Two pairs share a key when they join the same two addresses in either direction: the IP
// version and the address of each side count, the prefix length does not (as in the pair's
// text). So "10.0.0.2-10.0.0.1" and "10.0.0.1-10.0.0.2" share one, as do IPv6 addresses
// written with and without zero compression; 10.0.0.1 and ::a00:1 do not.
#include <compare>
#include <cstdint>
#include <utility>

#include "base/ip_address.h"
#include "storage/conversation_keys.h"
#include "storage/record_dictionary.h"

namespace vvd {

// IP version and address of each side, the smaller side first (by the key's own order, not the
// text order).
using tIPAddressPairKey = tBinaryKey<40>;

namespace key_detail {

// One side of an address pair: the address as the text shows it, then the version.
struct AddressSide {
  IPv6Words address;
  std::uint64_t version = 0;
  friend constexpr auto operator<=>(const AddressSide&, const AddressSide&) = default;
};

inline AddressSide AddressSideOf(const tIPAddress& address) noexcept {
  AddressSide side;
  if (address.IPVersion == 4)
    side.address.low = address.IPv4Address.ValueAsLong;
  else
    side.address = WordsOf(address.IPv6Address);
  side.version = address.IPVersion;
  return side;
}

}  // namespace key_detail

// Whether IPAddressPairKey puts the destination first.
inline bool IPAddressPairKeyReverses(const tIPAddress& Source, const tIPAddress& Destination) noexcept {
  return key_detail::AddressSideOf(Destination) < key_detail::AddressSideOf(Source);
}

inline tIPAddressPairKey IPAddressPairKey(const tIPAddress& Source, const tIPAddress& Destination) noexcept {
  key_detail::AddressSide first = key_detail::AddressSideOf(Source);
  key_detail::AddressSide second = key_detail::AddressSideOf(Destination);
  if (second < first) std::swap(first, second);
  tIPAddressPairKey key;
  key_detail::PutWord(key.bytes.data(), first.address.high);
  key_detail::PutWord(key.bytes.data() + 8, first.address.low);
  key_detail::PutWord(key.bytes.data() + 16, second.address.high);
  key_detail::PutWord(key.bytes.data() + 24, second.address.low);
  key_detail::PutWord(key.bytes.data() + 32, first.version << 8 | second.version);
  return key;
}

struct IPAddressPairKeyHash {
  std::size_t operator()(const tIPAddressPairKey& key) const noexcept { return dictionary_detail::HashKey(key); }
};

}  // namespace vvd

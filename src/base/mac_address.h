#pragma once
// Link-layer (MAC) addresses and source/destination pairs of them.
//
// Plain value records: copied by assignment, no heap memory. A default-constructed record is
// what initialize() makes.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vvd {

// A MAC address in wire order: byte 0 is the first byte on the wire.
using tMACBytes = std::array<std::uint8_t, 6>;

struct tMACAddress {
  tMACBytes RangeBytes{};

  // All six bytes 0.
  void initialize() noexcept { RangeBytes = {}; }

  // All six bytes 0xFF.
  bool isBroadcast() const noexcept;
  // Only the IPv4 multicast mapping 01:00:5E:00:00:00 to 01:00:5E:7F:FF:FF and the IPv6
  // multicast mapping 33:33:xx:xx:xx:xx count; no other group address does.
  bool isMulticast() const noexcept;

  // Each byte as two hexadecimal digits, joined by separator (any text, may be empty);
  // upper-case letters unless forceLowercase.
  std::string asString(std::string_view separator = ":", bool forceLowercase = false) const;
  void appendString(std::string& out, std::string_view separator = ":", bool forceLowercase = false) const;

  // "00:1A:2B:3C:4D:5E": upper case, ":" separated.
  std::string DictionaryKey() const;
  void appendDictionaryKey(std::string& out) const;

  // When separator is not empty and occurs in address: the first six separator-delimited
  // fields (trimmed), each read leniently as hexadecimal, its low byte becoming the next
  // address byte (a missing field gives 0). Otherwise as the one-argument form. Never raises.
  void setfromString(std::string_view address, std::string_view separator);
  // Twelve hexadecimal digits without separators: characters 1-2, 3-4, ... 11-12 each read
  // leniently as one byte; missing characters give 0. Never raises.
  void setfromString(std::string_view address) noexcept;

  // Byte by byte from byte 0, unsigned; the first differing byte decides.
  bool operator==(const tMACAddress& other) const noexcept { return RangeBytes == other.RangeBytes; }
  bool operator!=(const tMACAddress& other) const noexcept { return !(*this == other); }
  bool operator<(const tMACAddress& other) const noexcept { return RangeBytes < other.RangeBytes; }
  bool operator<=(const tMACAddress& other) const noexcept { return RangeBytes <= other.RangeBytes; }
  bool operator>(const tMACAddress& other) const noexcept { return RangeBytes > other.RangeBytes; }
  bool operator>=(const tMACAddress& other) const noexcept { return RangeBytes >= other.RangeBytes; }
};

// A sender and a receiver as seen in a frame, with the frame's VLAN id (0 when none).
// Equality and the key ignore the direction; the ordering operators do not. The VLAN id takes
// part in equality and ordering but in no key.
struct tMACAddressPair {
  tMACAddress Source;
  tMACAddress Destination;
  std::uint16_t VLANID = 0;

  // Both addresses zero, VLANID 0.
  void initialize() noexcept;
  // A replacement-list line "source=destination": in each field every "-" becomes ":" and the
  // field is read by setfromString with ":"; VLANID 0.
  void initialize(std::string_view value);

  // Exchanges Source and Destination when Source > Destination.
  void normalize() noexcept;

  // Source text, "-", Destination text, each as tMACAddress::asString with separator;
  // upper-case letters unless forceLowercase.
  std::string asString(std::string_view separator = ":", bool forceLowercase = false) const;

  // asString(":", lower case) of a normalised copy: "00:1a:2b:3c:4d:5e-66:77:88:99:aa:bb".
  // The record is not changed; VLANID is not part of the key.
  std::string DictionaryKey() const;
  void appendDictionaryKey(std::string& out) const;

  // Same VLANID and the same two addresses in either order.
  bool operator==(const tMACAddressPair& other) const noexcept;
  bool operator!=(const tMACAddressPair& other) const noexcept { return !(*this == other); }
  // VLANID first, then Source, then Destination (not direction-neutral).
  bool operator<(const tMACAddressPair& other) const noexcept;
  bool operator<=(const tMACAddressPair& other) const noexcept;
  bool operator>(const tMACAddressPair& other) const noexcept;
  bool operator>=(const tMACAddressPair& other) const noexcept;
};

// 0 when equal, -1 when a sorts first, else 1 (byte by byte from byte 0).
int CompareMACAddresses(const tMACAddress& a, const tMACAddress& b) noexcept;

}  // namespace vvd

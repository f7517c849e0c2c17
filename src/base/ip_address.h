#pragma once
// IPv4 addresses, their pairs and a simple list, and the version-neutral IP address (IPv4 or
// IPv6) with its pair.
//
// Plain value records: copied by assignment, no heap memory except the list. A
// default-constructed record is what initialize() makes: 0.0.0.0/32 for IPv4, version 0 with
// 0.0.0.0/32 and ::/64 for tIPAddress.
//
// The operators keep their own, deliberately uneven rules (see each record); the Compare...
// functions are strict weak orderings for sorting.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/ip_random_scope.h"
#include "base/ipv6_address.h"

namespace vvd {

using tIPv4ByteArray = std::array<std::uint8_t, 4>;

// ---------------------------------------------------------------------------------------------
// Free functions.

// Dotted quad, most significant octet first, decimal without leading zeros: "192.168.0.1".
std::string IPv4ToText(std::uint32_t value);
void AppendIPv4Text(std::string& out, std::uint32_t value);

// The text split at "." with empty parts dropped; the first four parts read as decimal
// numbers a, b, c, d give (a << 24) | ((b & 255) << 16) | ((c & 255) << 8) | (d & 255).
// An empty text gives 0. A part that is not a decimal number (or does not fit 32 bits)
// raises ConversionError; fewer than four parts raise RangeError. Test with IsIPv4Text first.
std::uint32_t TextToIPv4(std::string_view text);

// 0 for n <= 0; otherwise the top min(n, 32) bits set.
constexpr std::uint32_t PrefixLengthToMask(int n) noexcept {
  if (n <= 0) return 0;
  if (n >= 32) return 0xFFFFFFFFu;
  return ~std::uint32_t{0} << (32 - n);
}

// Number of set bits (contiguity is not tested: 255.0.255.0 counts 16).
int CountMaskBits(std::uint32_t value) noexcept;

// True for a dotted quad: split at "." with empty parts dropped, exactly four parts, only
// digits and dots in the whole text, no part with a leading "0" other than "0" itself, every
// part 0 to 255. So "1..2.3.4", ".1.2.3.4" and "1.2.3.4." pass; "01.2.3.4" and " 1.2.3.4"
// fail.
bool IsIPv4Text(std::string_view text) noexcept;

// ---------------------------------------------------------------------------------------------

struct tIPv4Address {
  std::uint32_t ValueAsLong = 0;   // first dotted octet in the most significant byte
  std::uint8_t MaskBitCount = 32;  // prefix length; 32 for a host; not checked on input

  // Prefix length 32; without setRandomIP 0.0.0.0, with it a random address of scope:
  // iprsPrivate 10.R.R.r, 172.(16..31).R.r or 192.168.R.r (r never 255); iprsAll any unicast
  // address outside 0/8, 127/8, multicast and 255.255.255.255. Draws from the process-wide
  // generator.
  void initialize(bool setRandomIP = false, tIPRandomScope scope = iprsPrivate);

  // When IsIPv4Text holds: the value from TextToIPv4 and MaskBitCount := maskBits (kept even
  // when 0); true. Otherwise 0.0.0.0/32 and false. Never raises.
  bool setValueFromString(std::string_view ipAddress, std::uint8_t maskBits) noexcept;
  // "a.b.c.d/n": IOError "Error: Invalid IPv4 address CIDR format detected." when the text
  // holds no "/" (nothing changes); otherwise setValueFromString of the first "/" field with
  // n, read leniently from the second "/" field and cut to 8 bits.
  void setValueFromCIDRString(std::string_view ipAddress);
  // The four octets, most significant first, in and out; the prefix is kept.
  void setValueFromByteArray(const tIPv4ByteArray& ipAddress) noexcept;
  tIPv4ByteArray ValueAsByteArray() const noexcept;

  std::string ValueAsString() const { return IPv4ToText(ValueAsLong); }
  // "10.0.0.0/8".
  std::string ValueAsCIDRString() const;

  std::uint32_t MaskAsLong() const noexcept { return PrefixLengthToMask(MaskBitCount); }
  std::string MaskAsString() const { return IPv4ToText(MaskAsLong()); }
  // MaskBitCount := CountMaskBits(value).
  void setMaskFromLong(std::uint32_t value) noexcept;
  // MaskBitCount := CountMaskBits(TextToIPv4(value)); raises as TextToIPv4 does.
  void setMaskFromString(std::string_view value);

  tIPv4Address LowestNetIP() const noexcept;   // value & mask, prefix 32
  tIPv4Address HighestNetIP() const noexcept;  // (value & mask) | ~mask, prefix 32
  tIPv4Address NetWildCard() const noexcept;   // ~mask, prefix 32
  // (own value & the subnet's mask) equals the subnet's value; the subnet's own value is not
  // masked, so a subnet written with host bits set holds nothing.
  bool BelongsToSubnet(const tIPv4Address& subnet) const noexcept;

  bool isZeroAddress() const noexcept { return ValueAsLong == 0; }
  bool isUndefined() const noexcept { return ValueAsLong == 0 && MaskBitCount == 32; }

  // ValueAsString; the prefix is not part of the key.
  std::string DictionaryKey() const { return ValueAsString(); }
  void appendDictionaryKey(std::string& out) const { AppendIPv4Text(out, ValueAsLong); }

  bool IsPrivate() const noexcept;               // 10/8, 172.16/12, 192.168/16
  bool IsAPIPA() const noexcept;                 // 169.254/16
  bool isLoopback() const noexcept;              // 127/8
  bool IsMulticast() const noexcept;             // 224.0.0.0 to 239.255.255.255
  // Prefix 32 or above: 255.255.255.255; a shorter prefix: every host bit set.
  bool IsBroadcast() const noexcept;
  // None of IsBroadcast, IsMulticast, isLoopback, isZeroAddress.
  bool isCommon() const noexcept;
  bool isDocumentationAddress() const noexcept;  // 192.0.2/24, 198.51.100/24, 203.0.113/24
  bool IsLegalSource() const noexcept;           // first octet 1..223, not 127
  bool IsLegalDestination() const noexcept;      // first octet 1..239, not 127; or all ones

  // = : values and prefixes equal.
  // > : value greater (unsigned), or equal values and the longer prefix.
  // < : value smaller, or equal values and the shorter prefix.
  // >=, <= : the values only; the prefix is not looked at.
  bool operator==(const tIPv4Address& other) const noexcept {
    return ValueAsLong == other.ValueAsLong && MaskBitCount == other.MaskBitCount;
  }
  bool operator!=(const tIPv4Address& other) const noexcept { return !(*this == other); }
  bool operator>(const tIPv4Address& other) const noexcept {
    return ValueAsLong > other.ValueAsLong ||
           (ValueAsLong == other.ValueAsLong && MaskBitCount > other.MaskBitCount);
  }
  bool operator<(const tIPv4Address& other) const noexcept {
    return ValueAsLong < other.ValueAsLong ||
           (ValueAsLong == other.ValueAsLong && MaskBitCount < other.MaskBitCount);
  }
  bool operator>=(const tIPv4Address& other) const noexcept { return ValueAsLong >= other.ValueAsLong; }
  bool operator<=(const tIPv4Address& other) const noexcept { return ValueAsLong <= other.ValueAsLong; }
};

// A source and a destination as seen. Equality and the key ignore the direction.
struct tIPv4AddressPair {
  tIPv4Address Source;
  tIPv4Address Destination;

  // Both 0.0.0.0/32.
  void initialize() noexcept;
  // "a=b": each side through setValueFromCIDRString when setCIDR (its IOError passes on),
  // else through setValueFromString with prefix 32.
  void initialize(std::string_view value, bool setCIDR);

  void swap() noexcept;
  // Swaps when Source > Destination.
  void normalize() noexcept;

  // The two dotted quads joined by "-" (noSpaces) or " - ".
  std::string ValueAsString(bool noSpaces) const;
  bool isUndefined() const noexcept { return Source.isUndefined() && Destination.isUndefined(); }
  // ValueAsString(true) of a normalised copy: "10.0.0.1-10.0.0.2".
  std::string DictionaryKey() const;
  void appendDictionaryKey(std::string& out) const;

  // = : the same two addresses in either order.
  // >, < : with equal sources (=) the destinations compared with > or <; else the sources.
  // >=, <= : likewise with >= or <=.
  bool operator==(const tIPv4AddressPair& other) const noexcept;
  bool operator!=(const tIPv4AddressPair& other) const noexcept { return !(*this == other); }
  bool operator<(const tIPv4AddressPair& other) const noexcept;
  bool operator<=(const tIPv4AddressPair& other) const noexcept;
  bool operator>(const tIPv4AddressPair& other) const noexcept;
  bool operator>=(const tIPv4AddressPair& other) const noexcept;
};

using tIPv4AddrArray = std::vector<tIPv4Address>;

// A growable list of IPv4 addresses, counted from 1.
struct tIPv4SimpleAddressList {
  tIPv4AddrArray list;

  void Add(const tIPv4Address& newEntry) { list.push_back(newEntry); }
  void copyFrom(const tIPv4AddrArray& sourceList) { list = sourceList; }
  int count() const noexcept { return static_cast<int>(list.size()); }
  // Entry index (from 1); an all-zero record (0.0.0.0, prefix 0) outside 1..count.
  tIPv4Address GetEntry(int index) const noexcept;
};

// ---------------------------------------------------------------------------------------------

// An IPv4 or an IPv6 address. IPVersion 0 is undefined, 4 or 6 says which part holds the
// address; the other part stays at its initial value (0.0.0.0/32 or ::/64).
struct tIPAddress {
  std::uint8_t IPVersion = 0;
  tIPv4Address IPv4Address;
  tIPv6Address IPv6Address;

  // Version 0, 0.0.0.0/32, ::/64.
  void initialize() noexcept;
  void initialize(const tIPv4Address& ipAddress) noexcept;
  void initialize(const tIPv6Address& ipAddress) noexcept;
  // Version 4, the number with prefix 32.
  void initialize(std::uint32_t ipv4AsLong) noexcept;
  // Version 6 from 16 network-order bytes, prefix 64.
  void initialize(const tIPv6AddressByteStruct& value) noexcept;

  // An IPv4 text gives version 4 with maskBits (0 means 32); an IPv6 text version 6 with
  // maskBits (0 means 64); any other text the undefined address. Never raises.
  void setValueFromString(std::string_view ipAddress, std::uint8_t maskBits);

  // Version 6: the IPv6 part is ::; otherwise the IPv4 value is 0 (so undefined counts).
  bool isZeroAddress() const noexcept;
  bool isUndefined() const noexcept { return isZeroAddress(); }

  // Version 6: compressed IPv6 text; otherwise the dotted quad (version 0 gives 0.0.0.0).
  std::string ValueAsString() const;
  void appendString(std::string& out) const;
  // Version 6: the expanded IPv6 text; otherwise the dotted quad.
  std::string DictionaryKey() const;
  void appendDictionaryKey(std::string& out) const;

  // = : same IPVersion; version 4 the IPv4 parts equal, otherwise the IPv6 parts equal.
  // > : the higher IPVersion is greater; equal versions: 4 compares the IPv4 parts with >,
  //     any other the IPv6 parts.
  // >= : > or =;  < : not >=;  <= : not >;  != : not =.
  bool operator==(const tIPAddress& other) const noexcept;
  bool operator!=(const tIPAddress& other) const noexcept { return !(*this == other); }
  bool operator>(const tIPAddress& other) const noexcept;
  bool operator>=(const tIPAddress& other) const noexcept { return *this > other || *this == other; }
  bool operator<(const tIPAddress& other) const noexcept { return !(*this >= other); }
  bool operator<=(const tIPAddress& other) const noexcept { return !(*this > other); }
};

// A source and a destination as seen. Equality and the key ignore the direction.
struct tIPAddressPair {
  tIPAddress Source;
  tIPAddress Destination;

  // Both undefined.
  void initialize() noexcept;
  void swap() noexcept;
  // Swaps when Source > Destination.
  void normalize() noexcept;

  // The two ValueAsString texts joined by "-" (noSpaces) or " - ".
  std::string ValueAsString(bool noSpaces) const;
  bool isUndefined() const noexcept { return Source.isUndefined() && Destination.isUndefined(); }
  // ValueAsString(true) of a normalised copy (IPv6 members in compressed form).
  std::string DictionaryKey() const;
  void appendDictionaryKey(std::string& out) const;

  // = direction-neutral; ordering by Source, then Destination, as for the IPv4 pair.
  bool operator==(const tIPAddressPair& other) const noexcept;
  bool operator!=(const tIPAddressPair& other) const noexcept { return !(*this == other); }
  bool operator<(const tIPAddressPair& other) const noexcept;
  bool operator<=(const tIPAddressPair& other) const noexcept;
  bool operator>(const tIPAddressPair& other) const noexcept;
  bool operator>=(const tIPAddressPair& other) const noexcept;
};

// ---------------------------------------------------------------------------------------------
// Sort comparers: 0 when equal, -1 when a sorts first, else 1; strict weak orderings.

// By the value (unsigned), then by the prefix length.
int CompareIPv4Addresses(const tIPv4Address& a, const tIPv4Address& b) noexcept;
// IPv4 addresses first (compared by CompareIPv4Addresses), then addresses of any other
// version than 4 and 6 (all equal to each other), then IPv6 addresses (compared by
// CompareIPv6Addresses).
int CompareIPAddresses(const tIPAddress& a, const tIPAddress& b) noexcept;

// "Less" functors over the comparers, for std::sort and ordered containers.
struct IPv4AddressLess {
  bool operator()(const tIPv4Address& a, const tIPv4Address& b) const noexcept {
    return CompareIPv4Addresses(a, b) < 0;
  }
};
struct IPv6AddressLess {
  bool operator()(const tIPv6Address& a, const tIPv6Address& b) const noexcept {
    return CompareIPv6Addresses(a, b) < 0;
  }
};
struct IPAddressLess {
  bool operator()(const tIPAddress& a, const tIPAddress& b) const noexcept {
    return CompareIPAddresses(a, b) < 0;
  }
};

}  // namespace vvd

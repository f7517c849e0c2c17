#pragma once
// IPv6 addresses, their source/destination pairs and a simple list, and the text functions
// that check, expand and compress IPv6 address texts.
//
// Texts: the dictionary key is the expanded form ("fe80:0:0:0:0:0:0:1": eight words in
// lower-case hexadecimal without leading zeros, never "::"); ValueAsString is the compressed
// form (the first of the longest runs of two or more zero words becomes "::"; a single zero
// word is never compressed; all-zero is "::"). These texts are database values and keys.
//
// Plain value records; a default-constructed address is the unspecified address with prefix
// length 64, as initialize() makes it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/ip_random_scope.h"
#include "base/mac_address.h"

namespace vvd {

// The address as eight host-order words; word 0 holds the first two bytes on the wire, the
// first byte in its high half.
using tIPv6AddressWordStruct = std::array<std::uint16_t, 8>;
// The address as 16 bytes in network (wire) order.
using tIPv6AddressByteStruct = std::array<std::uint8_t, 16>;

enum IPv6MulticastScope : std::uint8_t {
  msReserved,
  msInterfaceLocal,
  msLinkLocal,
  msAdminLocal,
  msSiteLocal,
  msNotAssigned,
  msOrganizationLocal,
  msGlobal,
};

// ---------------------------------------------------------------------------------------------
// Free functions.

// The word in lower-case hexadecimal without leading zeros ("0", "ff", "fe80").
std::string IPv6WordToText(std::uint16_t word);
void AppendIPv6Word(std::string& out, std::uint16_t word);

// word i := (byte 2i << 8) | byte 2i+1, and back.
tIPv6AddressWordStruct IPv6BytesToWords(const tIPv6AddressByteStruct& bytes) noexcept;
tIPv6AddressByteStruct IPv6WordsToBytes(const tIPv6AddressWordStruct& words) noexcept;

// All eight words equal (no prefix involved).
bool SameIPv6Words(const tIPv6AddressWordStruct& a, const tIPv6AddressWordStruct& b) noexcept;

// Replaces the first "::" by the zero groups it stands for, so that the address has eight
// groups (a dotted IPv4 tail counting as two): "fe80::1" gives "fe80:0:0:0:0:0:0:1",
// "::ffff:1.2.3.4" gives "0:0:0:0:0:ffff:1.2.3.4", "::" gives "0:0:0:0:0:0:0:0". A text
// without "::" comes back unchanged. Any text is accepted; it is not checked.
std::string ExpandIPv6Text(std::string_view text);

// True for an IPv6 address text: hexadecimal groups of at most four digits, eight of them or
// fewer with exactly one "::", optionally ending in a dotted IPv4 quad (IsIPv4Text). A prefix
// ("/") and blanks are refused; ":::" counts as two "::".
bool IsIPv6Text(std::string_view text);

// ---------------------------------------------------------------------------------------------

struct tIPv6Address {
  tIPv6AddressWordStruct ValueAsWordStruct{};
  std::uint8_t MaskBitCount = 64;  // prefix length; not checked against 128 on input

  // Prefix length 64; without setRandomIP the unspecified address, with it a random address:
  // word 0 from fc00::/7 (iprsPrivate) or, with equal chance, from fc00::/7 or 2000::/3
  // (iprsAll); the other words random. Draws from the process-wide generator.
  void initialize(bool setRandomIP = false, tIPRandomScope scope = iprsPrivate);
  // A random address (iprsAll) whose first 64 bits come from prefix; prefix length 64.
  void initialize(const tIPv6Address& prefix, bool setRandomIP);

  // The text must pass IsIPv6Text, else IOError "Error: Invalid IPv6 address format
  // detected." and nothing changes. Sets the words ("::" expanded, a dotted tail giving the
  // last two words) and MaskBitCount := prefixLength.
  void setValueFromString(std::string_view ipAddress, std::uint8_t prefixLength);
  // "address/n": IOError "Error: Invalid IPv6 address slashed notation format detected." when
  // the text holds no "/"; otherwise setValueFromString of the first "/" field with n, read
  // leniently from the second "/" field and cut to 8 bits.
  void setValueFromStringWithMask(std::string_view ipAddress);
  // The first 64 bits of prefix followed by the modified EUI-64 interface id of mac (its
  // first byte with bit 0x02 inverted, bytes 1-2, FF, FE, bytes 3-5); prefix length 64.
  void setValueFromMAC(const tIPv6Address& prefix, const tMACAddress& mac) noexcept;

  // Words from / to the 16 network-order bytes; the prefix length does not change.
  void SetValueFromByteStruct(const tIPv6AddressByteStruct& value) noexcept {
    ValueAsWordStruct = IPv6BytesToWords(value);
  }
  tIPv6AddressByteStruct ValueAsByteStruct() const noexcept { return IPv6WordsToBytes(ValueAsWordStruct); }

  // Compressed text ("fe80::1").
  std::string ValueAsString() const;
  void appendString(std::string& out) const;
  // Compressed text, "/", prefix length ("fe80::/64").
  std::string ValueAsSlashedNotationString() const;
  // Eight words without compression ("fe80:0:0:0:0:0:0:1").
  std::string getExpandedValue() const;
  void appendExpandedValue(std::string& out) const;
  // Words 0 to 5 each followed by ":", then the last 32 bits dotted:
  // "0:0:0:0:0:ffff:192.168.0.1".
  std::string getIPv4NotationValue() const;
  // getExpandedValue: never contains "::"; the prefix is not part of it.
  std::string DictionaryKey() const { return getExpandedValue(); }
  void appendDictionaryKey(std::string& out) const { appendExpandedValue(out); }

  // ff02::1:ffXX:XXXX from the low 24 bits; prefix length 64.
  tIPv6Address getSolicitedNodeAddress() const noexcept;

  // Copies the first n bits of address into this one: n = prefixLength, or 64 when
  // prefixLength is 0; a partial word takes its top bits from address and keeps the rest.
  // MaskBitCount := prefixLength (0 stays 0). A prefix length outside 0..128 raises Error
  // "Error: Prefix length exceeds 128 bits (tIPv6Address.CopyPrefixFrom)" before anything
  // changes.
  void CopyPrefixFrom(const tIPv6Address& address, int prefixLength);

  // The MAC inside a modified EUI-64 interface id: bytes 8, 9, 10, 13, 14, 15, bit 0x02 of
  // the first inverted.
  tMACAddress getEUI64BaseMAC() const noexcept;
  // 33:33 followed by bytes 12 to 15.
  tMACAddress getMCastBaseMAC() const noexcept;

  bool IsEUI64Address() const noexcept;         // bytes 11 and 12 are FF FE
  bool IsLinkLocalAddress() const noexcept;     // fe80:0:0:0::/64 only
  bool IsLocalHost() const noexcept;            // ::1
  bool IsUnspecifiedAddress() const noexcept;   // ::
  bool IsMulticast() const noexcept;            // word 0 >= 0xFF00
  bool isSolicitedNodeMCast() const noexcept;   // ff02::1:ff00:0/104
  bool IsTemporaryMCast() const noexcept;       // bit 0x0010 of word 0 (multicast not tested)
  IPv6MulticastScope getMulticastScope() const noexcept;  // from the low 4 bits of word 0
  bool IsDocumentationAddress() const noexcept; // 2001:db8::/32
  bool isCommon() const noexcept;               // neither multicast nor unspecified
  bool IsLegalDestination() const noexcept;     // not ::1
  bool IsLegalSource() const noexcept;          // neither ::1 nor multicast
  // 16 for each trailing zero word; the last non-zero word adds its trailing zero bits only
  // when it is a left-aligned run of ones (0x8000 adds 15, 0xFFFE adds 1). All-zero gives 128.
  int getEmptyHostBitCount() const noexcept;
  // MaskBitCount is at most 64 and equals getEmptyHostBitCount.
  bool IsPrefixInformation() const noexcept;
  // The first n bits of this address (n = the subnet's prefix length, 64 when 0) copied onto
  // ::/64 equal the subnet (words and prefix length), so the subnet's bits behind its prefix
  // must be 0. A subnet with a prefix length above 128 holds no address.
  bool BelongsToSubnet(const tIPv6Address& subnet) const noexcept;
  bool isUndefined() const noexcept { return IsUnspecifiedAddress(); }

  // = : words and prefix length equal.
  // < : not =, and the first differing word is smaller; equal words with different prefix
  //     lengths are not less than each other.
  // > : neither = nor < (so of equal words with different prefixes each is > the other).
  // >= : = or >;  <= : not >;  != : not =.
  bool operator==(const tIPv6Address& other) const noexcept {
    return ValueAsWordStruct == other.ValueAsWordStruct && MaskBitCount == other.MaskBitCount;
  }
  bool operator!=(const tIPv6Address& other) const noexcept { return !(*this == other); }
  bool operator<(const tIPv6Address& other) const noexcept;
  bool operator>(const tIPv6Address& other) const noexcept { return !(*this == other) && !(*this < other); }
  bool operator>=(const tIPv6Address& other) const noexcept { return *this == other || *this > other; }
  bool operator<=(const tIPv6Address& other) const noexcept { return !(*this > other); }
};

// A source and a destination as seen in the frame. Equality and the key ignore the direction.
struct tIPv6AddressPair {
  tIPv6Address Source;
  tIPv6Address Destination;

  // Both ::/64.
  void initialize() noexcept;
  // "a=b": each side through setValueFromStringWithMask when setCIDR, else through
  // setValueFromString with 64; passes their IOError on.
  void initialize(std::string_view value, bool setCIDR);

  void swap() noexcept;
  // Swaps when Source > Destination.
  void normalize() noexcept;

  // The two compressed texts joined by "-" (noSpaces) or " - ".
  std::string ValueAsString(bool noSpaces) const;
  // The two expanded texts joined the same way.
  std::string getExpandedValue(bool noSpaces) const;
  bool isUndefined() const noexcept;
  // getExpandedValue(true) of a normalised copy: "fe80:0:0:0:0:0:0:1-fe80:0:0:0:0:0:0:2".
  std::string DictionaryKey() const;
  void appendDictionaryKey(std::string& out) const;

  // = : the same two addresses in either order.
  // >, < : with equal sources (=) the destinations compared with > or <; else the sources.
  // >=, <= : likewise with >= or <=.
  bool operator==(const tIPv6AddressPair& other) const noexcept;
  bool operator!=(const tIPv6AddressPair& other) const noexcept { return !(*this == other); }
  bool operator<(const tIPv6AddressPair& other) const noexcept;
  bool operator<=(const tIPv6AddressPair& other) const noexcept;
  bool operator>(const tIPv6AddressPair& other) const noexcept;
  bool operator>=(const tIPv6AddressPair& other) const noexcept;
};

using tIPv6AddrArray = std::vector<tIPv6Address>;

// A growable list of IPv6 addresses, counted from 1.
struct tIPv6SimpleAddressList {
  tIPv6AddrArray list;

  void Add(const tIPv6Address& newEntry) { list.push_back(newEntry); }
  void copyFrom(const tIPv6AddrArray& sourceList) { list = sourceList; }
  int count() const noexcept { return static_cast<int>(list.size()); }
  // Entry index (from 1); ::/64 for an index outside 1..count.
  tIPv6Address GetEntry(int index) const noexcept;
};

// 0 when a = b, -1 when a sorts first, else 1: by the words (the first differing word
// decides), then by the prefix length. A strict weak ordering for sorting.
int CompareIPv6Addresses(const tIPv6Address& a, const tIPv6Address& b) noexcept;

}  // namespace vvd

#pragma once
// Sockets, socket pairs and the 5-tuple.
//
// A socket is an address with a port and the VLAN id of the frame it was seen in; a socket
// pair is the two ends of a flow as seen in one frame (source and destination in that order);
// the 5-tuple adds the layer-4 protocol and is the flow key of filters and frame processors.
// tIPSocketPair is the key of the TCP and UDP conversations.
//
// Rules shared by every record here:
//   - The VLAN id takes part in equality and order but in no text.
//   - Pairs keep the direction seen; their equality and DictionaryKey ignore it (the key is
//     built from a normalised copy).
//   - The comparison operators follow the records' own rules, which are not a total order
//     (see each record); they are written out rather than derived from <=>.
//   - Keys are built by appending into one reserved string, without streams.
//
// IPv6 pair keys keep the ":" of the expanded addresses: removing them would let different
// pairs share a key (1:23:: and 12:3:: both lose to "123"). The ":"-less text is still made,
// for display and text search, by tIPv6SocketPair::FilterMatchText and
// tIPSocketPair::ValueAsString.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/base_enums.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// IPv4

struct tIPv4Socket {
  std::uint16_t VLANID = 0;
  tIPv4Address IPAddress;  // 0.0.0.0/32 when empty
  std::uint16_t Port = 0;

  void initialize() noexcept;
  // "a.b.c.d:port": the text before the first ":" as the address with prefix 32 (0.0.0.0 when
  // it is not an address), the rest read leniently as the port ("8x" gives 8, low 16 bits
  // kept); without ":" the whole text is the address and the port 0. VLAN id 0.
  void initialize(std::string_view Value);

  // "10.0.0.1:80".
  std::string ValueAsString() const;
  void appendValue(std::string& out) const;
  bool isUndefined() const noexcept;

  // VLAN id, address (value and prefix) and port equal.
  bool operator==(const tIPv4Socket& other) const noexcept;
  bool operator!=(const tIPv4Socket& other) const noexcept { return !(*this == other); }
  // VLAN id first; with equal VLAN ids and equal addresses the ports; otherwise the
  // addresses (their > for > and >=, their < for < and <=).
  bool operator>(const tIPv4Socket& other) const noexcept;
  bool operator>=(const tIPv4Socket& other) const noexcept;
  bool operator<(const tIPv4Socket& other) const noexcept;
  bool operator<=(const tIPv4Socket& other) const noexcept;
};

struct tIPv4SocketPair {
  tIPv4Socket Source;
  tIPv4Socket Destination;

  void initialize() noexcept;
  void swap() noexcept;
  // Swaps when Destination < Source; returns whether it swapped.
  bool normalize() noexcept;

  // The two socket texts joined by "-" (NoSpaces) or " - ".
  std::string ValueAsString(bool NoSpaces) const;
  tIPv4AddressPair IPAddressPair() const;
  bool isUndefined() const noexcept;
  // ValueAsString(true) of a normalised copy: "10.0.0.1:49152-10.0.0.2:80".
  std::string DictionaryKey() const;
  void appendDictionaryKey(std::string& out) const;

  // The same two sockets in either order.
  bool operator==(const tIPv4SocketPair& other) const noexcept;
  bool operator!=(const tIPv4SocketPair& other) const noexcept { return !(*this == other); }
  // Destination first; with equal destinations Source.
  bool operator>(const tIPv4SocketPair& other) const noexcept;
  bool operator>=(const tIPv4SocketPair& other) const noexcept;
  bool operator<(const tIPv4SocketPair& other) const noexcept;
  bool operator<=(const tIPv4SocketPair& other) const noexcept;
};

// ---------------------------------------------------------------------------------------------
// IPv6

struct tIPv6Socket {
  std::uint16_t VLANID = 0;
  tIPv6Address IPAddress;  // ::/64 when empty
  std::uint16_t Port = 0;

  void initialize() noexcept;
  // VLAN id 0, then the first form that fits:
  //   "[addr]:port" (the first character is taken to be "["),
  //   nine ":"-fields: eight address groups and the port,
  //   an IPv6 address alone (port 0).
  // Throws Error("Cannot initialize IPv6 Socket (tIPv6Socket.initialize)") for any other
  // text; an address part of the first two forms that is not an address throws the address's
  // own error. Ports are read leniently (low 16 bits kept).
  void initialize(std::string_view Value);

  // "[fe80::1]:80".
  std::string ValueAsString() const;
  // "[fe80:0:0:0:0:0:0:1]:80" (NoSpaces has no effect).
  std::string getExpandedValue(bool NoSpaces = true) const;
  void appendExpandedValue(std::string& out) const;
  bool isUndefined() const noexcept;

  bool operator==(const tIPv6Socket& other) const noexcept;
  bool operator!=(const tIPv6Socket& other) const noexcept { return !(*this == other); }
  // VLAN id first; with equal VLAN ids and equal addresses the ports; otherwise the
  // addresses with their own operators.
  bool operator>(const tIPv6Socket& other) const noexcept;
  bool operator>=(const tIPv6Socket& other) const noexcept;
  bool operator<(const tIPv6Socket& other) const noexcept;
  bool operator<=(const tIPv6Socket& other) const noexcept;
};

struct tIPv6SocketPair {
  tIPv6Socket Source;
  tIPv6Socket Destination;

  void initialize() noexcept;
  void swap() noexcept;
  // Swaps when Destination < Source; returns whether it swapped.
  bool normalize() noexcept;

  // The two compressed socket texts joined by "-" or " - ".
  std::string ValueAsString(bool NoSpaces) const;
  // The two expanded socket texts joined by "-" or " - ".
  std::string getExpandedValue(bool NoSpaces) const;
  tIPv6AddressPair IPAddressPair() const;
  bool isUndefined() const noexcept;
  // getExpandedValue(true) of a normalised copy:
  // "[fe80:0:0:0:0:0:0:1]:80-[fe80:0:0:0:0:0:0:2]:443". Distinct pairs give distinct keys.
  std::string DictionaryKey() const;
  void appendDictionaryKey(std::string& out) const;
  // The key with every ":" removed, for display and text search:
  // "[fe800000001]80-[fe800000002]443". Not unique: never use it as a key.
  std::string FilterMatchText() const;

  bool operator==(const tIPv6SocketPair& other) const noexcept;
  bool operator!=(const tIPv6SocketPair& other) const noexcept { return !(*this == other); }
  bool operator>(const tIPv6SocketPair& other) const noexcept;
  bool operator>=(const tIPv6SocketPair& other) const noexcept;
  bool operator<(const tIPv6SocketPair& other) const noexcept;
  bool operator<=(const tIPv6SocketPair& other) const noexcept;
};

// ---------------------------------------------------------------------------------------------
// Either version

struct tIPSocket {
  std::uint16_t VLANID = 0;
  tIPAddress IPAddress;  // undefined (version 0) when empty
  std::uint16_t Port = 0;

  void initialize() noexcept;
  void initialize(const tIPAddress& NewAddress, std::uint16_t NewPort, std::uint16_t NewVLANID) noexcept;
  void initialize(const tIPv4Address& IPv4Address, std::uint16_t NewPort, std::uint16_t NewVLANID) noexcept;
  void initialize(const tIPv6Address& IPv6Address, std::uint16_t NewPort, std::uint16_t NewVLANID) noexcept;
  void initialize(const tIPv4Socket& IPv4Socket) noexcept;
  void initialize(const tIPv6Socket& IPv6Socket) noexcept;
  // An IPv4 socket text, else a bracketed IPv6 socket text, else the empty socket. Never
  // throws.
  void initialize(std::string_view Value);

  tIPv4Socket getIPv4Socket() const noexcept;
  tIPv6Socket getIPv6Socket() const noexcept;

  // Address text, ":", port; IPv6 without brackets: "10.0.0.1:80", "fe80::1:80".
  std::string ValueAsString() const;
  std::string DictionaryKey() const { return ValueAsString(); }
  bool isUndefined() const noexcept;

  bool operator==(const tIPSocket& other) const noexcept;
  bool operator!=(const tIPSocket& other) const noexcept { return !(*this == other); }
  // VLAN id; then, when the addresses differ, the addresses; else the ports.
  bool operator>(const tIPSocket& other) const noexcept;
  bool operator>=(const tIPSocket& other) const noexcept { return *this == other || *this > other; }
  bool operator<(const tIPSocket& other) const noexcept { return !(*this >= other); }
  bool operator<=(const tIPSocket& other) const noexcept { return !(*this > other); }
};

struct tIPSocketPair {
  tIPSocket Source;
  tIPSocket Destination;

  void initialize() noexcept;
  void initialize(const tIPv4SocketPair& IPv4SocketPair) noexcept;
  void initialize(const tIPv6SocketPair& IPv6SocketPair) noexcept;
  // "socket=socket". Throws InvalidArgumentError
  // ("Not a valid socket pair: \"...\" (tIPSocketPair.initialize)") when IsSocketPairLine
  // refuses the text.
  void initialize(std::string_view value);

  void swap() noexcept;
  // Swaps when Destination < Source (the tIPSocket order); returns whether it swapped.
  bool normalize() noexcept;

  tIPAddressPair IPAddressPair() const;
  // The pair's normalised text by the source address's version: the IPv4 pair key, or the
  // IPv6 pair's FilterMatchText (without ":"). NoSpaces has no effect. Throws
  // InvalidArgumentError("Invalid socket IP version 0 (tIPSocketPair.ValueAsString)") for
  // version 0.
  std::string ValueAsString(bool NoSpaces = true) const;
  // The collision-free key: the IPv4 pair key, or the IPv6 pair key (with ":"). Throws as
  // ValueAsString for version 0.
  std::string DictionaryKey() const;
  void appendDictionaryKey(std::string& out) const;
  bool isUndefined() const noexcept;

  // "addr;port;addr;port" with the separator given.
  std::string toCSV(std::string_view Separator) const;
  // A display filter ("ip.addr==... and ...") or a capture filter ("host ... and ...").
  std::string toFilter(bool DisplayFilter) const;

  // The same two sockets in either order.
  bool operator==(const tIPSocketPair& other) const noexcept;
  bool operator!=(const tIPSocketPair& other) const noexcept { return !(*this == other); }
  // Destination first (tIPSocket order); with equal destinations Source.
  bool operator>(const tIPSocketPair& other) const noexcept;
  bool operator>=(const tIPSocketPair& other) const noexcept;
  bool operator<(const tIPSocketPair& other) const noexcept;
  bool operator<=(const tIPSocketPair& other) const noexcept;
};

// ---------------------------------------------------------------------------------------------
// Two 16-bit values read from a replacement-list line "a=b".

struct tWordPair {
  std::uint16_t Value1 = 0;
  std::uint16_t Value2 = 0;

  void initialize() noexcept { Value1 = Value2 = 0; }
  // Both sides read leniently (no number gives 0; low 16 bits kept).
  void initialize(std::string_view value);

  // The same two values in either order.
  bool operator==(const tWordPair& other) const noexcept;
  bool operator!=(const tWordPair& other) const noexcept { return !(*this == other); }
  // Value1 first, then Value2.
  bool operator>(const tWordPair& other) const noexcept;
  bool operator>=(const tWordPair& other) const noexcept;
  bool operator<(const tWordPair& other) const noexcept;
  bool operator<=(const tWordPair& other) const noexcept;
};

// ---------------------------------------------------------------------------------------------
// 5-tuple

struct t5Tuple {
  std::uint8_t IPVersion = 0;  // 0 undefined, 4 or 6
  tLayer4Protocol Layer4Protocol = l4Any;
  tIPv4SocketPair IPv4SocketPair;  // meaningful for version 4, else empty
  tIPv6SocketPair IPv6SocketPair;  // meaningful for version 6, else empty

  void initialize() noexcept;
  void initialize(const tIPv4SocketPair& SocketPair, tLayer4Protocol Layer4) noexcept;
  void initialize(const tIPv6SocketPair& SocketPair, tLayer4Protocol Layer4) noexcept;
  // The IP protocol number converted by IPProtocolToLayer4.
  void initialize(const tIPv4SocketPair& SocketPair, std::uint8_t Layer4) noexcept;
  void initialize(const tIPv6SocketPair& SocketPair, std::uint8_t Layer4) noexcept;

  // "undefined" for version 0; otherwise the protocol's name directly followed by the pair's
  // key: "TCP10.0.0.1:49152-10.0.0.2:80".
  std::string DictionaryKey() const;
  void appendDictionaryKey(std::string& out) const;
  bool isUndefined() const noexcept { return IPVersion == 0; }

  // Same version, same protocol, both pairs equal (direction-neutral).
  bool operator==(const t5Tuple& other) const noexcept;
  bool operator!=(const t5Tuple& other) const noexcept { return !(*this == other); }
  // The higher version; then the higher protocol (declared order); then the pairs of the
  // version.
  bool operator>(const t5Tuple& other) const noexcept;
  bool operator>=(const t5Tuple& other) const noexcept { return *this == other || *this > other; }
  bool operator<(const t5Tuple& other) const noexcept { return !(*this >= other); }
  bool operator<=(const t5Tuple& other) const noexcept { return !(*this > other); }
};

using t5TupleSet = std::vector<t5Tuple>;

// ---------------------------------------------------------------------------------------------
// Client and server ends

// True for 1025, 1080, 1194, 1433, 1434, 1494, 1701, 1723, 1812, 1813, 1900, 2598, 3128, 3306,
// 3389, 5432, 5480, 5800, 5900, 6000, 6001, 8080 and 9443.
bool IsWellKnownServerPort(std::uint16_t port) noexcept;

// The address of the client end of a TCP conversation, decided by its ports; an undefined
// address when the ports do not tell.
tIPAddress GetClientIPAddress(const tIPSocketPair& SocketPair);

}  // namespace vvd

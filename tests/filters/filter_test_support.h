/*
 * Builds MAC, IPv4 and IPv6 addresses from text and wraps them, or ports, ICMP types and TCP
 * flags, in filter parts for the tests. Address and port parts are set to ftSingle and get their
 * single, source and destination values together, so whichever of them a scope reads is already
 * filled. The second value is used for fsBoth; with other scopes the destination repeats the
 * first. A test assigns the returned part into a tFrameFilter and may still change fields there,
 * such as the filter type.
 */
#pragma once
// Shorthands of the filter tests: addresses from texts and filters built part by part.
#include <cstdint>
#include <string_view>

#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "filters/filter_model.h"

namespace vvd::test {

inline tMACAddress MacOf(std::string_view text) {
  tMACAddress address;
  address.setfromString(text, ":");
  return address;
}

// Without a length the address is a host, /32.
inline tIPv4Address V4(std::string_view text, std::uint8_t prefix = 32) {
  tIPv4Address address;
  address.setValueFromString(text, prefix);
  return address;
}

// The default length is 64, so a host written without a length still carries /64; pass 128 where a
// test needs the full length.
inline tIPv6Address V6(std::string_view text, std::uint8_t prefix = 64) {
  tIPv6Address address;
  address.setValueFromString(text, prefix);
  return address;
}

inline tMACAddressFilter MacPart(tFilterScope scope, std::string_view a, std::string_view b = "00:00:00:00:00:00") {
  tMACAddressFilter part;
  part.AddressFilterType = ftSingle;
  part.AddressScope = scope;
  part.SingleAddress = part.SourceAddress = MacOf(a);
  part.DestinationAddress = scope == fsBoth ? MacOf(b) : MacOf(a);
  return part;
}

// fsAny and fsSource/fsDestination use a; fsBoth the pair a, b.
inline tIPv4AddressFilter V4Part(tFilterScope scope, const tIPv4Address& a, const tIPv4Address& b = {}) {
  tIPv4AddressFilter part;
  part.AddressFilterType = ftSingle;
  part.AddressScope = scope;
  part.SingleAddress = part.SourceAddress = a;
  part.DestinationAddress = scope == fsBoth ? b : a;
  return part;
}

inline tIPv6AddressFilter V6Part(tFilterScope scope, const tIPv6Address& a, const tIPv6Address& b = {}) {
  tIPv6AddressFilter part;
  part.AddressFilterType = ftSingle;
  part.AddressScope = scope;
  part.SingleAddress = part.SourceAddress = a;
  part.DestinationAddress = scope == fsBoth ? b : a;
  return part;
}

inline tPortFilter PortPart(tLayer4Protocol protocol, tFilterScope scope, std::int32_t a, std::int32_t b = 0) {
  tPortFilter part;
  part.Layer4Protocol = protocol;
  part.PortFilterType = ftSingle;
  part.PortScope = scope;
  part.SinglePort = part.SourcePort = a;
  part.DestinationPort = scope == fsBoth ? b : a;
  return part;
}

inline tICMPFilter ICMPPart(tICMPFilterType type, std::uint8_t icmpType = 0, std::uint8_t code = 0) {
  tICMPFilter part;
  part.ICMPFilterType = type;
  part.ICMPType = icmpType;
  part.ICMPCode = code;
  return part;
}

inline tTCPFilter TCPPart(tTCPFlagSet flags, bool handshake = false) {
  tTCPFilter part;
  part.TCPFilterType = ftSingle;
  part.Flags = flags;
  part.TCPHandshake = handshake;
  return part;
}

}  // namespace vvd::test

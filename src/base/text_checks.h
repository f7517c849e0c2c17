#pragma once
// Checks on texts that users type into settings forms or filter imports read from files:
// subnets, sockets, MAC addresses and replacement-list lines "left=right". A text is checked
// before it is converted; the conversions themselves do not validate.
//
// Every check is a pure function of its text that returns true or false and never throws.
// Ports and prefix lengths must be decimal digits only (leading zeros allowed, any length);
// their value is checked without overflow.
//
// The plain address checks IsIPv4Text and IsIPv6Text are with their address records.
#include <string_view>

namespace vvd {

// "/"-field 1 is an IPv4 address and the text after the one "/" a prefix length 1..32.
bool IsIPv4CIDRText(std::string_view text);
// "/"-field 1 is an IPv6 address and the text after the one "/" a prefix length 1..128.
bool IsIPv6PrefixText(std::string_view text);

// address ":" port: the part before the first ":" is an IPv4 address, the rest a port
// 1..65,535.
bool IsIPv4SocketText(std::string_view text);
// "[" address "]:" port; with allowUnbracketed also nine ":"-fields without "::", the last
// being the port (fe80:0:0:0:0:0:0:1:443).
bool IsIPv6SocketText(std::string_view text, bool allowUnbracketed);

bool IsIPText(std::string_view text);
// An IPv4 socket, or an IPv6 socket in the bracketed form.
bool IsSocketText(std::string_view text);

// With every "-" and ":" removed, exactly twelve hexadecimal digits remain.
bool IsMACAddressText(std::string_view text);

// A MAC address as a person writes it into a form: six ":"-separated groups of one or two
// hexadecimal digits ("00:1A:2B:3C:4D:5E", "0:1:2:3:4:5"), or twelve hexadecimal digits
// ("001A2B3C4D5E"); nothing else, not even blanks. Exactly the texts that
// tMACAddress::setfromString(text, ":") reads to the address the text shows: IsMACAddressText
// alone would pass "0102:0304:0506" (read as 02:04:06:00:00:00) and "00-11-22-33-44-55" (read
// pair by pair as "00", "-1", ...).
bool IsReadableMACText(std::string_view text) noexcept;

// Replacement-list lines: exactly one "=" in a non-blank text; the left side is checked first
// and the right side only when the left one passes. With nonZero, neither side may be the
// zero address.
bool IsMACPairLine(std::string_view text, bool nonZero);
bool IsIPv4AddressPairLine(std::string_view text, bool nonZero);
bool IsIPv4SubnetPairLine(std::string_view text, bool nonZero);
bool IsIPv6AddressPairLine(std::string_view text, bool nonZero);
bool IsIPv6PrefixPairLine(std::string_view text, bool nonZero);
// Two socket texts (IsSocketText) of the same IP version.
bool IsSocketPairLine(std::string_view text);

}  // namespace vvd

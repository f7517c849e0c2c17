#pragma once
// The rows of the anonymisation form's twelve replacement lists, as plain values, and the text
// forms in which lists, list files and task files show them. Plain values: the desktop's list
// models only hold vectors of these rows, and the list-file readers are fuzzed without Qt.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "base/replacement_values.h"
#include "base/sockets.h"

namespace vvd::anon {

// The twelve lists, in the order of the form's tabs.
enum class tAnonList : std::uint8_t {
  MAC, VLAN, IPv4Address, IPv4Subnet, IPv6Address, IPv6Subnet, TCPPort, TCPSocket, UDPPort,
  UDPSocket, Payload, SSID
};
inline constexpr std::array<tAnonList, 12> kAllAnonLists = {
    tAnonList::MAC, tAnonList::VLAN, tAnonList::IPv4Address, tAnonList::IPv4Subnet,
    tAnonList::IPv6Address, tAnonList::IPv6Subnet, tAnonList::TCPPort, tAnonList::TCPSocket,
    tAnonList::UDPPort, tAnonList::UDPSocket, tAnonList::Payload, tAnonList::SSID};

// The designed tree name ("VSTMACAddressList"), used as the list view's object name.
std::string_view AnonListName(tAnonList list) noexcept;
// The replacement dialog's kind for a list (tETGeneric for the two string lists).
tReplacementEditType AnonListEditType(tAnonList list) noexcept;

// DefinedBy: false for rows a person entered, looked up, imported or loaded; true for rows
// that Auto filled.
struct tMACReplacementNode {
  tMACAddress Original;
  tMACAddress Replacement;
  bool DefinedBy = false;
};
struct tIPv4ReplacementNode {
  tIPv4Address Original;
  tIPv4Address Replacement;
  bool DefinedBy = false;
};
struct tIPv6ReplacementNode {
  tIPv6Address Original;
  tIPv6Address Replacement;
  bool DefinedBy = false;
};
struct tIPv4SubnetReplacementNode {
  tIPv4Address Original;
  tIPv4Address Replacement;
};
struct tIPv6SubnetReplacementNode {
  tIPv6Address Original;
  tIPv6Address Replacement;
};
// VLAN ids and ports are tWordPair rows: Value1 the original, Value2 the replacement.
// Sockets: Source the original, Destination the replacement; VLAN ids stay 0.
struct tSocketReplacementNode {
  tIPSocketPair Sockets;
  bool SeenInCapture = false;
};
// Payload strings and SSIDs: Windows-1252 bytes (base/windows1252.h); LengthDelta follows
// every change of either string.
struct tStringReplacementNode {
  tANSIStringPair Strings;
  std::int32_t LengthDelta = 0;
};

// A string row with LengthDelta computed; both strings are Windows-1252 bytes.
tStringReplacementNode MakeStringRow(std::string original, std::string replacement);
// Empties both strings and the delta (the blank last row of the string lists).
void ClearStringReplacementNode(tStringReplacementNode& node);

// ---- Text forms (lists, list files, task files) ----------------------------------------------
// "01:02:03:04:05:06", upper case.
std::string MACText(const tMACAddress& address);
// IPv4: "192.168.0.1:80"; IPv6: "[2001:db8::1]:80"; what tIPSocket::initialize reads back.
std::string SocketText(const tIPSocket& socket);

// ---- Reading texts ---------------------------------------------------------------------------
// A MAC text as the lists take it: twelve hexadecimal digits, as six ":"-groups or six
// "-"-groups (IsMACText), each group read as the byte it shows. Texts that IsMACText passes
// but no byte-wise reading gives back ("0102:0304:0506") are refused too.
bool IsListMACText(std::string_view text);
// The address of such a text ("-" taken as ":").
tMACAddress ReadMACText(std::string_view text);

// A whole decimal number (digits only, no sign, no blank) within [minimum, maximum]; what the
// replacement dialog and the in-place editor accept for VLAN ids and ports.
bool IsWholeNumberText(std::string_view text, std::int64_t minimum, std::int64_t maximum);
inline constexpr std::int64_t kMaxVLANID = 4095;
inline constexpr std::int64_t kMaxPort = 65535;

}  // namespace vvd::anon

/*
 * Reads socket texts into address and port, writes them back, and compares, orders and keys single
 * sockets and source/destination pairs. The IPv4 and IPv6 types do the family-specific work;
 * tIPSocket and tIPSocketPair hold either family and convert to those types when a key is needed.
 * Dictionary keys put the lower socket first, so both directions of a conversation give one key,
 * and t5Tuple puts the protocol name in front of it. A VLAN id takes part in comparisons but is
 * not written to the texts. The last functions use the port numbers to tell which end of a pair is
 * the client.
 */
#include "base/sockets.h"

#include <algorithm>
#include <utility>

#include "base/errors.h"
#include "base/formatting.h"
#include "base/general_helpers.h"
#include "base/lenient_number.h"
#include "base/text_checks.h"

namespace vvd {

namespace {

// A port read leniently from a text: the value read, low 16 bits kept.
std::uint16_t LenientPort(std::string_view text) noexcept {
  // The cast keeps the value modulo 65536, so a text read as 65616 gives port 80 rather than an
  // error.
  return static_cast<std::uint16_t>(LenientToInt64(text));
}

void AppendPort(std::string& out, std::uint16_t port) { AppendDecimal(out, port); }

// Room for an IPv4 socket text "255.255.255.255:65535".
constexpr std::size_t kIPv4SocketTextMax = 21;
// Room for an expanded IPv6 socket text "[ffff:...:ffff]:65535".
constexpr std::size_t kIPv6SocketTextMax = 47;

}  // namespace

// ---------------------------------------------------------------------------------------------
// tIPv4Socket

void tIPv4Socket::initialize() noexcept { *this = {}; }

// Splits at the first colon; without one the whole text is the address and the port becomes 0. The
// VLAN id is cleared because the text has no place for it, so an id must be set after this call.
void tIPv4Socket::initialize(std::string_view Value) {
  VLANID = 0;
  const auto colon = Value.find(':');
  if (colon == std::string_view::npos) {
    IPAddress.setValueFromString(Value, 32);
    Port = 0;
    return;
  }
  IPAddress.setValueFromString(Value.substr(0, colon), 32);
  Port = LenientPort(Value.substr(colon + 1));
}

// Appends rather than returns, so that the pair and key builders can write both ends into one
// buffer. The VLAN id is left out: sockets that differ only in it write the same text.
void tIPv4Socket::appendValue(std::string& out) const {
  AppendIPv4Text(out, IPAddress.ValueAsLong);
  out += ':';
  AppendPort(out, Port);
}

std::string tIPv4Socket::ValueAsString() const {
  std::string text;
  text.reserve(kIPv4SocketTextMax);
  appendValue(text);
  return text;
}

// The VLAN id is not looked at, so a socket with only that set still counts as undefined. A port
// other than 0 is enough to make it defined.
bool tIPv4Socket::isUndefined() const noexcept { return IPAddress.isUndefined() && Port == 0; }

bool tIPv4Socket::operator==(const tIPv4Socket& other) const noexcept {
  return VLANID == other.VLANID && IPAddress == other.IPAddress && Port == other.Port;
}

// The sort order of a socket is VLAN id, then address, then port. The port decides only between
// equal addresses in the same VLAN. The other three operators follow the same steps and must be
// changed together with this one.
bool tIPv4Socket::operator>(const tIPv4Socket& other) const noexcept {
  if (VLANID != other.VLANID) return VLANID > other.VLANID;
  if (IPAddress == other.IPAddress) return Port > other.Port;
  return IPAddress > other.IPAddress;
}

// Equal addresses are settled by the port on the line before, so the final address comparison can
// be strict.
bool tIPv4Socket::operator>=(const tIPv4Socket& other) const noexcept {
  if (VLANID != other.VLANID) return VLANID > other.VLANID;
  if (IPAddress == other.IPAddress) return Port >= other.Port;
  return IPAddress > other.IPAddress;
}

bool tIPv4Socket::operator<(const tIPv4Socket& other) const noexcept {
  if (VLANID != other.VLANID) return VLANID < other.VLANID;
  if (IPAddress == other.IPAddress) return Port < other.Port;
  return IPAddress < other.IPAddress;
}

bool tIPv4Socket::operator<=(const tIPv4Socket& other) const noexcept {
  if (VLANID != other.VLANID) return VLANID < other.VLANID;
  if (IPAddress == other.IPAddress) return Port <= other.Port;
  return IPAddress < other.IPAddress;
}

// ---------------------------------------------------------------------------------------------
// tIPv4SocketPair

void tIPv4SocketPair::initialize() noexcept { *this = {}; }

// Whole sockets change places, so each VLAN id stays with its own address and port.
void tIPv4SocketPair::swap() noexcept { std::swap(Source, Destination); }

// Puts the lower socket into Source and tells whether the ends changed places, so that a caller
// can keep track of the direction. With equal VLAN ids and addresses, source port 443 and
// destination port 80 are swapped and give true; equal sockets stay put and give false.
bool tIPv4SocketPair::normalize() noexcept {
  if (!(Destination < Source)) return false;
  swap();
  return true;
}

// Keeps the ends in their stored order, unlike DictionaryKey. The reserved size is two sockets of
// 21 characters and the three of " - ", 45 in all.
std::string tIPv4SocketPair::ValueAsString(bool NoSpaces) const {
  std::string text;
  text.reserve(2 * kIPv4SocketTextMax + 3);
  Source.appendValue(text);
  text += NoSpaces ? "-" : " - ";
  Destination.appendValue(text);
  return text;
}

// Ports and VLAN ids are dropped, so the pairs of different connections between the same two hosts
// give the same address pair.
tIPv4AddressPair tIPv4SocketPair::IPAddressPair() const {
  tIPv4AddressPair pair;
  pair.Source = Source.IPAddress;
  pair.Destination = Destination.IPAddress;
  return pair;
}

bool tIPv4SocketPair::isUndefined() const noexcept { return Source.isUndefined() && Destination.isUndefined(); }

// Writes the lower socket first without changing the pair itself. Ports 443 and 80 on one address
// give the port 80 end first, whichever of them is the source. The VLAN id helps to choose the
// order, though it does not show in the key.
void tIPv4SocketPair::appendDictionaryKey(std::string& out) const {
  const bool swapped = Destination < Source;
  (swapped ? Destination : Source).appendValue(out);
  out += '-';
  (swapped ? Source : Destination).appendValue(out);
}

std::string tIPv4SocketPair::DictionaryKey() const {
  std::string key;
  key.reserve(2 * kIPv4SocketTextMax + 1);
  appendDictionaryKey(key);
  return key;
}

// Direction does not matter: a pair equals its reverse. VLAN ids do count here, so pairs that
// differ only in those are unequal although their dictionary keys read the same.
bool tIPv4SocketPair::operator==(const tIPv4SocketPair& other) const noexcept {
  return (Source == other.Source && Destination == other.Destination) ||
         (Source == other.Destination && Destination == other.Source);
}

// Orders by destination first and by source only when the destinations are equal, taking the ends
// as stored. Pairs that went through normalize beforehand compare the same way whichever direction
// they came in.
bool tIPv4SocketPair::operator>(const tIPv4SocketPair& other) const noexcept {
  if (Destination == other.Destination) return Source > other.Source;
  return Destination > other.Destination;
}

// Equal destinations have already been handed to the source comparison, so >= on the destinations
// acts here only on unequal ones.
bool tIPv4SocketPair::operator>=(const tIPv4SocketPair& other) const noexcept {
  if (Destination == other.Destination) return Source >= other.Source;
  return Destination >= other.Destination;
}

bool tIPv4SocketPair::operator<(const tIPv4SocketPair& other) const noexcept {
  if (Destination == other.Destination) return Source < other.Source;
  return Destination < other.Destination;
}

bool tIPv4SocketPair::operator<=(const tIPv4SocketPair& other) const noexcept {
  if (Destination == other.Destination) return Source <= other.Source;
  return Destination <= other.Destination;
}

// ---------------------------------------------------------------------------------------------
// tIPv6Socket

void tIPv6Socket::initialize() noexcept { *this = {}; }

// Accepts three forms, tried in this order: address in brackets with a port, eight groups with the
// port as a ninth field, and a bare address, which gets port 0. Any other text throws Error; by
// then the VLAN id is already cleared, while address and port still hold their old values.
void tIPv6Socket::initialize(std::string_view Value) {
  VLANID = 0;
  // (1) "[address]:port"; the first character is taken to be "[".
  const auto bracket = Value.find("]:");
  if (bracket != std::string_view::npos) {
    // In "[fe80::1]:443" the "]:" is at index 8, so seven characters from index 1 are the address
    // and the port starts at index 10. The guard covers a text that begins with "]:", where
    // bracket - 1 would wrap to a huge length and take in the rest of the text.
    const std::string_view address = bracket >= 1 ? Value.substr(1, bracket - 1) : std::string_view{};
    IPAddress.setValueFromString(address, 64);
    Port = LenientPort(Value.substr(bracket + 2));
    return;
  }
  // (2) eight address groups and the port.
  if (CountDelimitedFields(Value, ":") == 9) {
    // The first eight fields are joined again without the ninth: "2001:db8:0:0:0:0:0:1:443" gives
    // the address "2001:db8:0:0:0:0:0:1" and port 443.
    std::string address;
    address.reserve(Value.size());
    for (int i = 1; i <= 8; ++i) {
      if (i > 1) address += ':';
      address += GetDelimitedField(Value, ":", i);
    }
    IPAddress.setValueFromString(address, 64);
    Port = LenientPort(GetDelimitedField(Value, ":", 9));
    return;
  }
  // (3) an address alone.
  if (IsIPv6Text(Value)) {
    IPAddress.setValueFromString(Value, 64);
    Port = 0;
    return;
  }
  throw Error("Cannot initialize IPv6 Socket (tIPv6Socket.initialize)");
}

// The brackets keep the colons of the address apart from the one before the port, and initialize
// reads this form back through its first case.
std::string tIPv6Socket::ValueAsString() const {
  std::string text;
  text.reserve(kIPv6SocketTextMax);
  text += '[';
  IPAddress.appendString(text);
  text += "]:";
  AppendPort(text, Port);
  return text;
}

// Same layout as ValueAsString but with the expanded address. The dictionary keys use this form,
// so they do not depend on how an address is shortened for display.
void tIPv6Socket::appendExpandedValue(std::string& out) const {
  out += '[';
  IPAddress.appendExpandedValue(out);
  out += "]:";
  AppendPort(out, Port);
}

std::string tIPv6Socket::getExpandedValue(bool /*NoSpaces*/) const {
  std::string text;
  text.reserve(kIPv6SocketTextMax);
  appendExpandedValue(text);
  return text;
}

bool tIPv6Socket::isUndefined() const noexcept { return IPAddress.IsUnspecifiedAddress() && Port == 0; }

bool tIPv6Socket::operator==(const tIPv6Socket& other) const noexcept {
  return VLANID == other.VLANID && IPAddress == other.IPAddress && Port == other.Port;
}

bool tIPv6Socket::operator>(const tIPv6Socket& other) const noexcept {
  if (VLANID != other.VLANID) return VLANID > other.VLANID;
  if (IPAddress == other.IPAddress) return Port > other.Port;
  return IPAddress > other.IPAddress;
}

// Unlike the IPv4 version this ends in the address type's own >=, so that operator decides for
// addresses that are unequal but that the order places neither way.
bool tIPv6Socket::operator>=(const tIPv6Socket& other) const noexcept {
  if (VLANID != other.VLANID) return VLANID > other.VLANID;
  if (IPAddress == other.IPAddress) return Port >= other.Port;
  return IPAddress >= other.IPAddress;
}

bool tIPv6Socket::operator<(const tIPv6Socket& other) const noexcept {
  if (VLANID != other.VLANID) return VLANID < other.VLANID;
  if (IPAddress == other.IPAddress) return Port < other.Port;
  return IPAddress < other.IPAddress;
}

bool tIPv6Socket::operator<=(const tIPv6Socket& other) const noexcept {
  if (VLANID != other.VLANID) return VLANID < other.VLANID;
  if (IPAddress == other.IPAddress) return Port <= other.Port;
  return IPAddress <= other.IPAddress;
}

// ---------------------------------------------------------------------------------------------
// tIPv6SocketPair

void tIPv6SocketPair::initialize() noexcept { *this = {}; }

void tIPv6SocketPair::swap() noexcept { std::swap(Source, Destination); }

// Swaps only when the destination is strictly lower. Sockets that the order places neither way
// keep their stored places; appendDictionaryKey has an extra step for those.
bool tIPv6SocketPair::normalize() noexcept {
  if (!(Destination < Source)) return false;
  swap();
  return true;
}

std::string tIPv6SocketPair::ValueAsString(bool NoSpaces) const {
  std::string text = Source.ValueAsString();
  text += NoSpaces ? "-" : " - ";
  text += Destination.ValueAsString();
  return text;
}

std::string tIPv6SocketPair::getExpandedValue(bool NoSpaces) const {
  std::string text;
  text.reserve(2 * kIPv6SocketTextMax + 3);
  Source.appendExpandedValue(text);
  text += NoSpaces ? "-" : " - ";
  Destination.appendExpandedValue(text);
  return text;
}

tIPv6AddressPair tIPv6SocketPair::IPAddressPair() const {
  tIPv6AddressPair pair;
  pair.Source = Source.IPAddress;
  pair.Destination = Destination.IPAddress;
  return pair;
}

bool tIPv6SocketPair::isUndefined() const noexcept { return Source.isUndefined() && Destination.isUndefined(); }

// Both directions of a pair must write the same key, so the lower socket goes first and the port
// breaks the tie where the socket order gives no answer. With ports 443 and 80 in such a tie, the
// port 80 end is written first from either direction. Equal ports need no further rule, as both
// ends then read the same.
void tIPv6SocketPair::appendDictionaryKey(std::string& out) const {
  bool swapped = Destination < Source;
  if (!swapped && !(Source < Destination) && Source != Destination) {
    // Equal words with different prefix lengths: the address order places neither first.
    // The key shows neither the prefix nor the VLAN id, so such sockets are ordered by what
    // it shows, and both directions of the pair still give one key.
    swapped = Destination.Port < Source.Port;
  }
  (swapped ? Destination : Source).appendExpandedValue(out);
  out += '-';
  (swapped ? Source : Destination).appendExpandedValue(out);
}

std::string tIPv6SocketPair::DictionaryKey() const {
  std::string key;
  key.reserve(2 * kIPv6SocketTextMax + 1);
  appendDictionaryKey(key);
  return key;
}

// Removes each colon of the key, the one before the port included, so an end finishes in "]443"
// instead of "]:443". Brackets and the "-" between the ends stay. A text compared with this one
// must have its colons removed too.
std::string tIPv6SocketPair::FilterMatchText() const {
  std::string text = DictionaryKey();
  text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
  return text;
}

bool tIPv6SocketPair::operator==(const tIPv6SocketPair& other) const noexcept {
  return (Source == other.Source && Destination == other.Destination) ||
         (Source == other.Destination && Destination == other.Source);
}

bool tIPv6SocketPair::operator>(const tIPv6SocketPair& other) const noexcept {
  if (Destination == other.Destination) return Source > other.Source;
  return Destination > other.Destination;
}

bool tIPv6SocketPair::operator>=(const tIPv6SocketPair& other) const noexcept {
  if (Destination == other.Destination) return Source >= other.Source;
  return Destination >= other.Destination;
}

bool tIPv6SocketPair::operator<(const tIPv6SocketPair& other) const noexcept {
  if (Destination == other.Destination) return Source < other.Source;
  return Destination < other.Destination;
}

bool tIPv6SocketPair::operator<=(const tIPv6SocketPair& other) const noexcept {
  if (Destination == other.Destination) return Source <= other.Source;
  return Destination <= other.Destination;
}

// ---------------------------------------------------------------------------------------------
// tIPSocket

void tIPSocket::initialize() noexcept { *this = {}; }

void tIPSocket::initialize(const tIPAddress& NewAddress, std::uint16_t NewPort, std::uint16_t NewVLANID) noexcept {
  VLANID = NewVLANID;
  IPAddress = NewAddress;
  Port = NewPort;
}

// The overload for the address type fills the general address; port and VLAN id are stored the
// same way for both families.
void tIPSocket::initialize(const tIPv4Address& IPv4Address, std::uint16_t NewPort, std::uint16_t NewVLANID) noexcept {
  VLANID = NewVLANID;
  IPAddress.initialize(IPv4Address);
  Port = NewPort;
}

void tIPSocket::initialize(const tIPv6Address& IPv6Address, std::uint16_t NewPort, std::uint16_t NewVLANID) noexcept {
  VLANID = NewVLANID;
  IPAddress.initialize(IPv6Address);
  Port = NewPort;
}

// Carries the VLAN id over as well, so a family-specific socket can be turned into a general one
// and back without losing it.
void tIPSocket::initialize(const tIPv4Socket& IPv4Socket) noexcept {
  initialize(IPv4Socket.IPAddress, IPv4Socket.Port, IPv4Socket.VLANID);
}

void tIPSocket::initialize(const tIPv6Socket& IPv6Socket) noexcept {
  initialize(IPv6Socket.IPAddress, IPv6Socket.Port, IPv6Socket.VLANID);
}

// The text checks choose the family, IPv4 first. A text that passes neither check does not throw
// but leaves a default socket, so a caller that needs to know must test the result. The VLAN id is
// 0 after either parser.
void tIPSocket::initialize(std::string_view Value) {
  if (IsIPv4SocketText(Value)) {
    tIPv4Socket socket;
    socket.initialize(Value);
    initialize(socket);
  } else if (IsIPv6SocketText(Value, false)) {
    tIPv6Socket socket;
    socket.initialize(Value);
    initialize(socket);
  } else {
    initialize();
  }
}

// Copies the IPv4 member without looking at the IP version, so the caller has to check the version
// first. getIPv6Socket works the same way with the other member.
tIPv4Socket tIPSocket::getIPv4Socket() const noexcept {
  tIPv4Socket socket;
  socket.VLANID = VLANID;
  socket.IPAddress = IPAddress.IPv4Address;
  socket.Port = Port;
  return socket;
}

tIPv6Socket tIPSocket::getIPv6Socket() const noexcept {
  tIPv6Socket socket;
  socket.VLANID = VLANID;
  socket.IPAddress = IPAddress.IPv6Address;
  socket.Port = Port;
  return socket;
}

// Adds no brackets for either family, unlike tIPv6Socket::ValueAsString, so the last colon is the
// one that divides address and port.
std::string tIPSocket::ValueAsString() const {
  std::string text;
  text.reserve(kIPv6SocketTextMax);
  IPAddress.appendString(text);
  text += ':';
  AppendPort(text, Port);
  return text;
}

bool tIPSocket::isUndefined() const noexcept { return IPAddress.isUndefined() && Port == 0; }

bool tIPSocket::operator==(const tIPSocket& other) const noexcept {
  return VLANID == other.VLANID && IPAddress == other.IPAddress && Port == other.Port;
}

// Compares VLAN id, address and port in the same order of importance as the family-specific
// sockets.
bool tIPSocket::operator>(const tIPSocket& other) const noexcept {
  if (VLANID != other.VLANID) return VLANID > other.VLANID;
  if (IPAddress != other.IPAddress) return IPAddress > other.IPAddress;
  return Port > other.Port;
}

// ---------------------------------------------------------------------------------------------
// tIPSocketPair

void tIPSocketPair::initialize() noexcept { *this = {}; }

void tIPSocketPair::initialize(const tIPv4SocketPair& IPv4SocketPair) noexcept {
  Source.initialize(IPv4SocketPair.Source);
  Destination.initialize(IPv4SocketPair.Destination);
}

void tIPSocketPair::initialize(const tIPv6SocketPair& IPv6SocketPair) noexcept {
  Source.initialize(IPv6SocketPair.Source);
  Destination.initialize(IPv6SocketPair.Destination);
}

// The line is checked before either end is touched, so a refused one throws with the pair
// unchanged. The exception text quotes the line, which lets the user find it in a list.
void tIPSocketPair::initialize(std::string_view value) {
  if (!IsSocketPairLine(value)) {
    std::string text = "Not a valid socket pair: \"";
    text += value;
    text += "\" (tIPSocketPair.initialize)";
    throw InvalidArgumentError(text);
  }
  Source.initialize(GetDelimitedField(value, "=", 1));
  Destination.initialize(GetDelimitedField(value, "=", 2));
}

void tIPSocketPair::swap() noexcept { std::swap(Source, Destination); }

bool tIPSocketPair::normalize() noexcept {
  if (!(Destination < Source)) return false;
  swap();
  return true;
}

tIPAddressPair tIPSocketPair::IPAddressPair() const {
  tIPAddressPair pair;
  pair.Source = Source.IPAddress;
  pair.Destination = Destination.IPAddress;
  return pair;
}

namespace {

[[noreturn]] void ThrowVersionZero() {
  throw InvalidArgumentError("Invalid socket IP version 0 (tIPSocketPair.ValueAsString)");
}

// Takes the IPv4 member of both ends. The callers test only the version of the source, so both
// ends of a pair have to be of the same family.
tIPv4SocketPair AsIPv4Pair(const tIPSocketPair& pair) noexcept {
  tIPv4SocketPair result;
  result.Source = pair.Source.getIPv4Socket();
  result.Destination = pair.Destination.getIPv4Socket();
  return result;
}

tIPv6SocketPair AsIPv6Pair(const tIPSocketPair& pair) noexcept {
  tIPv6SocketPair result;
  result.Source = pair.Source.getIPv6Socket();
  result.Destination = pair.Destination.getIPv6Socket();
  return result;
}

}  // namespace

// Gives the text in key order, not in stored order: the dictionary key for IPv4, the colon-free
// key for IPv6. Version 0 throws, and a version other than 0 and 4 is handled as IPv6.
std::string tIPSocketPair::ValueAsString(bool /*NoSpaces*/) const {
  const std::uint8_t version = Source.IPAddress.IPVersion;
  if (version == 0) ThrowVersionZero();
  if (version == 4) return AsIPv4Pair(*this).DictionaryKey();
  return AsIPv6Pair(*this).FilterMatchText();
}

// Hands over to the family-specific pair, so a general pair and the IPv4 or IPv6 pair it was made
// from share one key. Version 0 throws before anything is appended to out.
void tIPSocketPair::appendDictionaryKey(std::string& out) const {
  const std::uint8_t version = Source.IPAddress.IPVersion;
  if (version == 0) ThrowVersionZero();
  if (version == 4) {
    AsIPv4Pair(*this).appendDictionaryKey(out);
  } else {
    AsIPv6Pair(*this).appendDictionaryKey(out);
  }
}

std::string tIPSocketPair::DictionaryKey() const {
  std::string key;
  key.reserve(2 * kIPv6SocketTextMax + 1);
  appendDictionaryKey(key);
  return key;
}

bool tIPSocketPair::isUndefined() const noexcept { return Source.isUndefined() && Destination.isUndefined(); }

// Four fields in stored direction: source address, source port, destination address, destination
// port. The separator is inserted as given, fields are not quoted, and there is none after the
// last field.
std::string tIPSocketPair::toCSV(std::string_view Separator) const {
  std::string text;
  Source.IPAddress.appendString(text);
  text += Separator;
  AppendPort(text, Source.Port);
  text += Separator;
  Destination.IPAddress.appendString(text);
  text += Separator;
  AppendPort(text, Destination.Port);
  return text;
}

// Builds a Wireshark display filter or a capture filter in pcap syntax, both for TCP. Neither
// names a direction, so packets going either way match.
std::string tIPSocketPair::toFilter(bool DisplayFilter) const {
  std::string text;
  if (DisplayFilter) {
    text += "ip.addr==";
    Source.IPAddress.appendString(text);
    text += " and ip.addr==";
    Destination.IPAddress.appendString(text);
    text += " and tcp.port==";
    AppendPort(text, Source.Port);
    text += " and tcp.port==";
    AppendPort(text, Destination.Port);
  } else {
    text += "host ";
    Source.IPAddress.appendString(text);
    text += " and ";
    Destination.IPAddress.appendString(text);
    text += " and tcp port ";
    AppendPort(text, Source.Port);
    text += " and ";
    AppendPort(text, Destination.Port);
  }
  return text;
}

bool tIPSocketPair::operator==(const tIPSocketPair& other) const noexcept {
  return (Source == other.Source && Destination == other.Destination) ||
         (Source == other.Destination && Destination == other.Source);
}

bool tIPSocketPair::operator>(const tIPSocketPair& other) const noexcept {
  if (Destination == other.Destination) return Source > other.Source;
  return Destination > other.Destination;
}

bool tIPSocketPair::operator>=(const tIPSocketPair& other) const noexcept {
  if (Destination == other.Destination) return Source >= other.Source;
  return Destination >= other.Destination;
}

bool tIPSocketPair::operator<(const tIPSocketPair& other) const noexcept {
  if (Destination == other.Destination) return Source < other.Source;
  return Destination < other.Destination;
}

bool tIPSocketPair::operator<=(const tIPSocketPair& other) const noexcept {
  if (Destination == other.Destination) return Source <= other.Source;
  return Destination <= other.Destination;
}

// ---------------------------------------------------------------------------------------------
// tWordPair

void tWordPair::initialize(std::string_view value) {
  // Each value keeps its low 16 bits, so "65537=2" is read as 1 and 2.
  Value1 = static_cast<std::uint16_t>(LenientToInt64(GetDelimitedField(value, "=", 1)));
  Value2 = static_cast<std::uint16_t>(LenientToInt64(GetDelimitedField(value, "=", 2)));
}

// The pair 3 and 5 equals the pair 5 and 3. The ordering operators below read the values as
// stored, with Value1 deciding first.
bool tWordPair::operator==(const tWordPair& other) const noexcept {
  return (Value1 == other.Value1 && Value2 == other.Value2) || (Value1 == other.Value2 && Value2 == other.Value1);
}

bool tWordPair::operator>(const tWordPair& other) const noexcept {
  if (Value1 != other.Value1) return Value1 > other.Value1;
  return Value2 > other.Value2;
}

bool tWordPair::operator>=(const tWordPair& other) const noexcept {
  if (Value1 != other.Value1) return Value1 > other.Value1;
  return Value2 >= other.Value2;
}

bool tWordPair::operator<(const tWordPair& other) const noexcept {
  if (Value1 != other.Value1) return Value1 < other.Value1;
  return Value2 < other.Value2;
}

bool tWordPair::operator<=(const tWordPair& other) const noexcept {
  if (Value1 != other.Value1) return Value1 < other.Value1;
  return Value2 <= other.Value2;
}

// ---------------------------------------------------------------------------------------------
// t5Tuple

void t5Tuple::initialize() noexcept { *this = {}; }

// The pair of the other family is reset because operator== compares both; a leftover from earlier
// use would make two otherwise equal tuples differ.
void t5Tuple::initialize(const tIPv4SocketPair& SocketPair, tLayer4Protocol Layer4) noexcept {
  IPVersion = 4;
  Layer4Protocol = Layer4;
  IPv4SocketPair = SocketPair;
  IPv6SocketPair.initialize();
}

void t5Tuple::initialize(const tIPv6SocketPair& SocketPair, tLayer4Protocol Layer4) noexcept {
  IPVersion = 6;
  Layer4Protocol = Layer4;
  IPv4SocketPair.initialize();
  IPv6SocketPair = SocketPair;
}

// Takes the protocol number as a byte and maps it to the enumeration, then goes through the
// overload above.
void t5Tuple::initialize(const tIPv4SocketPair& SocketPair, std::uint8_t Layer4) noexcept {
  initialize(SocketPair, IPProtocolToLayer4(Layer4));
}

void t5Tuple::initialize(const tIPv6SocketPair& SocketPair, std::uint8_t Layer4) noexcept {
  initialize(SocketPair, IPProtocolToLayer4(Layer4));
}

// The protocol name stands directly before the pair key, which keeps conversations of different
// protocols on the same sockets apart. Tuples with a version other than 4 and 6 all share the key
// "undefined".
void t5Tuple::appendDictionaryKey(std::string& out) const {
  if (IPVersion == 4) {
    out += Layer4ProtocolName(Layer4Protocol);
    IPv4SocketPair.appendDictionaryKey(out);
  } else if (IPVersion == 6) {
    out += Layer4ProtocolName(Layer4Protocol);
    IPv6SocketPair.appendDictionaryKey(out);
  } else {
    out += "undefined";
  }
}

std::string t5Tuple::DictionaryKey() const {
  std::string key;
  key.reserve(8 + 2 * kIPv6SocketTextMax + 1);
  appendDictionaryKey(key);
  return key;
}

bool t5Tuple::operator==(const t5Tuple& other) const noexcept {
  return IPVersion == other.IPVersion && Layer4Protocol == other.Layer4Protocol &&
         IPv4SocketPair == other.IPv4SocketPair && IPv6SocketPair == other.IPv6SocketPair;
}

// Version comes first, then the protocol by its place in the enumeration, then the pair of the
// family in use. For two equal versions other than 4 and 6 with the same protocol, neither tuple
// is greater.
bool t5Tuple::operator>(const t5Tuple& other) const noexcept {
  if (IPVersion != other.IPVersion) return IPVersion > other.IPVersion;
  if (Layer4Protocol != other.Layer4Protocol) return Ordinal(Layer4Protocol) > Ordinal(other.Layer4Protocol);
  if (IPVersion == 4) return IPv4SocketPair > other.IPv4SocketPair;
  if (IPVersion == 6) return IPv6SocketPair > other.IPv6SocketPair;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Client and server ends

bool IsWellKnownServerPort(std::uint16_t port) noexcept {
  // The list holds only ports from 1025 up. A lower one such as 80 gives false here, because
  // GetClientIPAddress judges those by range before it asks.
  switch (port) {
    case 1025: case 1080: case 1194: case 1433: case 1434: case 1494: case 1701: case 1723:
    case 1812: case 1813: case 1900: case 2598: case 3128: case 3306: case 3389: case 5432:
    case 5480: case 5800: case 5900: case 6000: case 6001: case 8080: case 9443:
      return true;
    default:
      return false;
  }
}

// Takes the end opposite the server port as the client. Ports 50000 and 443 are settled by range
// and give the first end; 50000 and 3389 are both high, so the list decides, again for the first.
tIPAddress GetClientIPAddress(const tIPSocketPair& SocketPair) {
  const std::uint16_t s = SocketPair.Source.Port;
  const std::uint16_t d = SocketPair.Destination.Port;
  // Port 1025 itself meets neither range test and is left to the list.
  if (s < 1025 && d > 1025) return SocketPair.Destination.IPAddress;
  if (s > 1025 && d < 1025) return SocketPair.Source.IPAddress;
  // Stays a default address when neither port points to a server, as with 50000 and 50001 or with
  // 80 and 443, so callers must be ready for a result that names neither end.
  tIPAddress client;
  if (IsWellKnownServerPort(s)) client = SocketPair.Destination.IPAddress;
  // The second test wins when both ports are in the list.
  if (IsWellKnownServerPort(d)) client = SocketPair.Source.IPAddress;
  return client;
}

}  // namespace vvd

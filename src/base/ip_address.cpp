/*
 * Implements IPv4 addresses with a prefix length, an address tagged as IPv4 or IPv6, and
 * source/destination pairs of either kind. Dotted text is converted to a 32-bit number with the
 * first octet in the top byte, and masks, subnets and address classes are worked out on that
 * number. TextToIPv4 raises on bad input, so the string setters test with IsIPv4Text first and
 * report or absorb a failure instead. tIPAddress picks its family by IPVersion, and the pair types
 * hand joining and comparing to address_rules. Text is mostly built by functions that append to a
 * caller's string, so longer texts need no temporaries.
 */
#include "base/ip_address.h"

#include <array>
#include <functional>
#include <utility>

#include "base/address_pair_rules.h"
#include "base/errors.h"
#include "base/formatting.h"
#include "base/general_helpers.h"
#include "base/lenient_number.h"
#include "base/random.h"

namespace vvd {
namespace {

// n must be at least 1: the subtraction is unsigned and wraps around for 0.
std::uint32_t Random(std::uint32_t n) { return static_cast<std::uint32_t>(RandomInRange(0, n - 1)); }

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Calls visit(part) for every non-empty "."-separated part of text, in order; stops early
// when visit returns false.
template <typename Visit>
void ForEachDottedPart(std::string_view text, Visit visit) {
  std::size_t start = 0;
  // The test allows start to equal the size, which happens after a trailing dot; the part found
  // there is empty and skipped. Empty parts between dots are skipped too, so "1..2" visits "1" and
  // "2".
  while (start <= text.size()) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    if (dot > start && !visit(text.substr(start, dot - start))) return;
    start = dot + 1;
  }
}

std::uint32_t Octets(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) noexcept {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Free functions.

namespace {
// "0" to "255" without leading zeros, made once at compile time.
struct OctetText {
  // The digits carry no terminating null; length says how many are valid.
  char digits[3];
  std::uint8_t length;
};
constexpr std::array<OctetText, 256> kOctetTexts = [] {
  std::array<OctetText, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    OctetText& t = table[i];
    if (i >= 100) t.digits[t.length++] = static_cast<char>('0' + i / 100);
    // The remainder keeps an inner zero: for 205 the digits are 2, then 20 % 10 = 0, then 5.
    if (i >= 10) t.digits[t.length++] = static_cast<char>('0' + i / 10 % 10);
    t.digits[t.length++] = static_cast<char>('0' + i % 10);
  }
  return table;
}();

// Returns the position after the last digit so that calls can be chained. Masking the index lets
// callers pass a shifted address without removing the higher octets.
char* WriteOctet(char* p, std::uint32_t octet) noexcept {
  const OctetText& t = kOctetTexts[octet & 0xFF];
  for (std::uint8_t i = 0; i < t.length; ++i) *p++ = t.digits[i];
  return p;
}
}  // namespace

void AppendIPv4Text(std::string& out, std::uint32_t value) {
  char text[16];
  char* p = WriteOctet(text, value >> 24);
  *p++ = '.';
  p = WriteOctet(p, value >> 16);
  *p++ = '.';
  p = WriteOctet(p, value >> 8);
  *p++ = '.';
  p = WriteOctet(p, value);
  out.append(text, p);
}

std::string IPv4ToText(std::uint32_t value) {
  std::string text;
  text.reserve(15);
  AppendIPv4Text(text, value);
  return text;
}

// Empty text gives 0, while fewer than four parts or a part that is not a number raise an error.
// Anything after the fourth part is not looked at.
std::uint32_t TextToIPv4(std::string_view text) {
  if (text.empty()) return 0;
  std::uint32_t parts[4] = {};
  std::size_t count = 0;
  ForEachDottedPart(text, [&](std::string_view part) {
    std::uint64_t value = 0;
    for (char c : part) {
      if (!IsDigit(c)) throw ConversionError("Error: \"" + std::string(part) + "\" is not a decimal number (TextToIPv4)");
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      // Checking after each digit keeps value within 32 bits before the next multiplication by
      // ten, so the 64-bit variable cannot overflow however long the part is.
      if (value > 0xFFFFFFFFu)
        throw ConversionError("Error: \"" + std::string(part) + "\" is too large a number (TextToIPv4)");
    }
    parts[count++] = static_cast<std::uint32_t>(value);
    // Stopping at four also keeps count inside the parts array.
    return count < 4;
  });
  if (count < 4) throw RangeError("Error: IPv4 address text has fewer than four parts (TextToIPv4)");
  // The first part needs no mask because the shift by 24 already pushes out everything above its
  // low eight bits.
  return Octets(parts[0], parts[1] & 0xFF, parts[2] & 0xFF, parts[3] & 0xFF);
}

// Counts set bits wherever they stand, so it equals a prefix length only for a contiguous mask.
int CountMaskBits(std::uint32_t value) noexcept { return __builtin_popcount(value); }

bool IsIPv4Text(std::string_view text) noexcept {
  for (char c : text)
    if (c != '.' && !IsDigit(c)) return false;
  std::size_t count = 0;
  bool valid = true;
  // Uses the same splitter as TextToIPv4, so both agree on what the four parts are. The
  // three-digit limit keeps the sum small, and a leading zero is refused: "0" passes, "01" does
  // not.
  ForEachDottedPart(text, [&](std::string_view part) {
    ++count;
    if (count > 4 || part.size() > 3 || (part.size() > 1 && part[0] == '0')) {
      valid = false;
      return false;
    }
    unsigned value = 0;
    for (char c : part) value = value * 10 + static_cast<unsigned>(c - '0');
    valid = value <= 255;
    return valid;
  });
  return valid && count == 4;
}

// ---------------------------------------------------------------------------------------------
// tIPv4Address

void tIPv4Address::initialize(bool setRandomIP, tIPRandomScope scope) {
  // Set before the branches, so a random address also stands for a single host.
  MaskBitCount = 32;
  if (!setRandomIP) {
    ValueAsLong = 0;
    return;
  }
  if (scope == iprsPrivate) {
    switch (Random(3)) {
      case 0: {
        // Separate declarations fix the order of the draws; written as arguments of one call,
        // their order would be up to the compiler.
        const std::uint32_t b = Random(256), c = Random(256);
        // Random(255) asks for 0 to 254, which keeps the last octet from being 255.
        ValueAsLong = Octets(10, b, c, Random(255));
        break;
      }
      case 1: {
        const std::uint32_t b = 16 + Random(16), c = Random(256);
        ValueAsLong = Octets(172, b, c, Random(255));
        break;
      }
      default: {
        const std::uint32_t c = Random(256);
        ValueAsLong = Octets(192, 168, c, Random(255));
        break;
      }
    }
    return;
  }
  while (true) {
    std::uint32_t first = Random(255) + 1;
    while (first == 127) first = Random(255) + 1;
    const std::uint32_t b = Random(256), c = Random(256), d = Random(256);
    ValueAsLong = Octets(first, b, c, d);
    if (!IsMulticast() && ValueAsLong != 0xFFFFFFFFu) return;
  }
}

bool tIPv4Address::setValueFromString(std::string_view ipAddress, std::uint8_t maskBits) noexcept {
  if (!IsIPv4Text(ipAddress)) {
    ValueAsLong = 0;
    MaskBitCount = 32;
    return false;
  }
  ValueAsLong = TextToIPv4(ipAddress);  // cannot raise once IsIPv4Text holds
  MaskBitCount = maskBits;
  return true;
}

void tIPv4Address::setValueFromCIDRString(std::string_view ipAddress) {
  if (ipAddress.find('/') == std::string_view::npos)
    throw IOError("Error: Invalid IPv4 address CIDR format detected.");
  const std::string prefix = GetDelimitedField(ipAddress, "/", 2);
  setValueFromString(GetDelimitedField(ipAddress, "/", 1), static_cast<std::uint8_t>(LenientToInt(prefix) & 0xFF));
}

// Element 0 is the first octet. The mask keeps its earlier value.
void tIPv4Address::setValueFromByteArray(const tIPv4ByteArray& ipAddress) noexcept {
  ValueAsLong = Octets(ipAddress[0], ipAddress[1], ipAddress[2], ipAddress[3]);
}

tIPv4ByteArray tIPv4Address::ValueAsByteArray() const noexcept {
  return {static_cast<std::uint8_t>(ValueAsLong >> 24), static_cast<std::uint8_t>(ValueAsLong >> 16),
          static_cast<std::uint8_t>(ValueAsLong >> 8), static_cast<std::uint8_t>(ValueAsLong)};
}

std::string tIPv4Address::ValueAsCIDRString() const {
  std::string text;
  // Fifteen characters for the address, one for the slash and two for the prefix length.
  text.reserve(18);
  AppendIPv4Text(text, ValueAsLong);
  text += '/';
  AppendDecimal(text, MaskBitCount);
  return text;
}

void tIPv4Address::setMaskFromLong(std::uint32_t value) noexcept {
  MaskBitCount = static_cast<std::uint8_t>(CountMaskBits(value));
}

// Unlike setValueFromString, this raises on malformed text, and then the old mask stays in place.
// Empty text gives a mask of 0 bits.
void tIPv4Address::setMaskFromString(std::string_view value) {
  MaskBitCount = static_cast<std::uint8_t>(CountMaskBits(TextToIPv4(value)));
}

tIPv4Address tIPv4Address::LowestNetIP() const noexcept { return {ValueAsLong & MaskAsLong(), 32}; }

tIPv4Address tIPv4Address::HighestNetIP() const noexcept {
  return {(ValueAsLong & MaskAsLong()) | ~MaskAsLong(), 32};
}

tIPv4Address tIPv4Address::NetWildCard() const noexcept { return {~MaskAsLong(), 32}; }

bool tIPv4Address::BelongsToSubnet(const tIPv4Address& subnet) const noexcept {
  return (ValueAsLong & PrefixLengthToMask(subnet.MaskBitCount)) == subnet.ValueAsLong;
}

bool tIPv4Address::IsPrivate() const noexcept {
  const std::uint32_t first = ValueAsLong >> 24, second = (ValueAsLong >> 16) & 0xFF;
  return first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
}

// 0xA9FE is 169.254 in the upper two octets.
bool tIPv4Address::IsAPIPA() const noexcept { return (ValueAsLong >> 16) == 0xA9FE; }

bool tIPv4Address::isLoopback() const noexcept { return (ValueAsLong >> 24) == 127; }

bool tIPv4Address::IsMulticast() const noexcept {
  const std::uint32_t first = ValueAsLong >> 24;
  return first >= 224 && first <= 239;
}

bool tIPv4Address::IsBroadcast() const noexcept {
  if (MaskBitCount >= 32) return ValueAsLong == 0xFFFFFFFFu;
  return (MaskAsLong() | ValueAsLong) == 0xFFFFFFFFu;
}

bool tIPv4Address::isCommon() const noexcept {
  return !IsBroadcast() && !IsMulticast() && !isLoopback() && !isZeroAddress();
}

bool tIPv4Address::isDocumentationAddress() const noexcept {
  // Dropping the last octet leaves a /24 network to compare: 192.0.2, 198.51.100 or 203.0.113.
  const std::uint32_t net = ValueAsLong >> 8;
  return net == 0xC00002 || net == 0xC63364 || net == 0xCB0071;
}

bool tIPv4Address::IsLegalSource() const noexcept {
  const std::uint32_t first = ValueAsLong >> 24;
  return first >= 1 && first <= 223 && first != 127;
}

// Accepts what IsLegalSource accepts, plus multicast (224 to 239) and the one address
// 255.255.255.255.
bool tIPv4Address::IsLegalDestination() const noexcept {
  const std::uint32_t first = ValueAsLong >> 24;
  return (first >= 1 && first <= 239 && first != 127) || ValueAsLong == 0xFFFFFFFFu;
}

int CompareIPv4Addresses(const tIPv4Address& a, const tIPv4Address& b) noexcept {
  if (a == b) return 0;
  return a < b ? -1 : 1;
}

// ---------------------------------------------------------------------------------------------
// tIPv4AddressPair

void tIPv4AddressPair::initialize() noexcept {
  Source = tIPv4Address{};
  Destination = tIPv4Address{};
}

void tIPv4AddressPair::initialize(std::string_view value, bool setCIDR) {
  const std::string source = GetDelimitedField(value, "=", 1);
  const std::string destination = GetDelimitedField(value, "=", 2);
  if (setCIDR) {
    Source.setValueFromCIDRString(source);
    Destination.setValueFromCIDRString(destination);
  } else {
    Source.setValueFromString(source, 32);
    Destination.setValueFromString(destination, 32);
  }
}

void tIPv4AddressPair::swap() noexcept { std::swap(Source, Destination); }

// Afterwards Source is not greater than Destination, so both directions of a conversation give the
// same pair.
void tIPv4AddressPair::normalize() noexcept {
  if (Source > Destination) swap();
}

namespace {
void AppendIPv4AddressText(std::string& out, const tIPv4Address& address) { AppendIPv4Text(out, address.ValueAsLong); }
}  // namespace

std::string tIPv4AddressPair::ValueAsString(bool noSpaces) const {
  return address_rules::JoinPair(*this, noSpaces, 33, AppendIPv4AddressText);
}

void tIPv4AddressPair::appendDictionaryKey(std::string& out) const {
  address_rules::AppendNormalizedPair(out, *this, AppendIPv4AddressText);
}

std::string tIPv4AddressPair::DictionaryKey() const {
  std::string text;
  // Two addresses of up to 15 characters and one separator.
  text.reserve(31);
  appendDictionaryKey(text);
  return text;
}

bool tIPv4AddressPair::operator==(const tIPv4AddressPair& other) const noexcept {
  return address_rules::PairsEqual(*this, other);
}

// The four ordering operators differ only in the function object they pass; how the two halves
// combine is decided in PairsCompare, so a change there reaches both pair types.
bool tIPv4AddressPair::operator<(const tIPv4AddressPair& other) const noexcept {
  return address_rules::PairsCompare(*this, other, std::less<>{});
}
bool tIPv4AddressPair::operator<=(const tIPv4AddressPair& other) const noexcept {
  return address_rules::PairsCompare(*this, other, std::less_equal<>{});
}
bool tIPv4AddressPair::operator>(const tIPv4AddressPair& other) const noexcept {
  return address_rules::PairsCompare(*this, other, std::greater<>{});
}
bool tIPv4AddressPair::operator>=(const tIPv4AddressPair& other) const noexcept {
  return address_rules::PairsCompare(*this, other, std::greater_equal<>{});
}

tIPv4Address tIPv4SimpleAddressList::GetEntry(int index) const noexcept {
  return address_rules::EntryCountedFromOne(list, index, tIPv4Address{0, 0});
}

// ---------------------------------------------------------------------------------------------
// tIPAddress

void tIPAddress::initialize() noexcept { *this = tIPAddress{}; }

// The reset comes first so that no value of the other family is left behind. It also means the
// argument must not be this object's own IPv4Address, which would be reset before it is copied;
// the IPv6 overload has the same condition.
void tIPAddress::initialize(const tIPv4Address& ipAddress) noexcept {
  initialize();
  IPVersion = 4;
  IPv4Address = ipAddress;
}

void tIPAddress::initialize(const tIPv6Address& ipAddress) noexcept {
  initialize();
  IPVersion = 6;
  IPv6Address = ipAddress;
}

void tIPAddress::initialize(std::uint32_t ipv4AsLong) noexcept { initialize(tIPv4Address{ipv4AsLong, 32}); }

void tIPAddress::initialize(const tIPv6AddressByteStruct& value) noexcept {
  tIPv6Address address;
  address.SetValueFromByteStruct(value);
  initialize(address);
}

// Text that is neither IPv4 nor IPv6 leaves the freshly reset object and raises nothing. A
// maskBits of 0 selects the default, 32 for IPv4 and 64 for IPv6, so a zero-length prefix cannot
// be set this way.
void tIPAddress::setValueFromString(std::string_view ipAddress, std::uint8_t maskBits) {
  initialize();
  if (IsIPv4Text(ipAddress)) {
    IPVersion = 4;
    IPv4Address.setValueFromString(ipAddress, maskBits == 0 ? 32 : maskBits);
  } else if (IsIPv6Text(ipAddress)) {
    IPVersion = 6;
    IPv6Address.setValueFromString(ipAddress, maskBits == 0 ? 64 : maskBits);
  }
}

// Any version other than 6 is judged by the IPv4 value, the same split that appendString uses.
bool tIPAddress::isZeroAddress() const noexcept {
  return IPVersion == 6 ? IPv6Address.IsUnspecifiedAddress() : IPv4Address.ValueAsLong == 0;
}

void tIPAddress::appendString(std::string& out) const {
  if (IPVersion == 6)
    IPv6Address.appendString(out);
  else
    AppendIPv4Text(out, IPv4Address.ValueAsLong);
}

std::string tIPAddress::ValueAsString() const {
  std::string text;
  // 39 is eight groups of four hex digits with seven colons; 15 is the longest dotted IPv4 text.
  text.reserve(IPVersion == 6 ? 39 : 15);
  appendString(text);
  return text;
}

// Differs from appendString for IPv6 only, so keys and display text must not be used in place of
// each other.
void tIPAddress::appendDictionaryKey(std::string& out) const {
  if (IPVersion == 6)
    IPv6Address.appendExpandedValue(out);
  else
    AppendIPv4Text(out, IPv4Address.ValueAsLong);
}

std::string tIPAddress::DictionaryKey() const {
  std::string text;
  text.reserve(IPVersion == 6 ? 39 : 15);
  appendDictionaryKey(text);
  return text;
}

bool tIPAddress::operator==(const tIPAddress& other) const noexcept {
  if (IPVersion != other.IPVersion) return false;
  return IPVersion == 4 ? IPv4Address == other.IPv4Address : IPv6Address == other.IPv6Address;
}

// Different versions are ordered by their number, which puts IPv4 below IPv6.
bool tIPAddress::operator>(const tIPAddress& other) const noexcept {
  if (IPVersion != other.IPVersion) return IPVersion > other.IPVersion;
  return IPVersion == 4 ? IPv4Address > other.IPv4Address : IPv6Address > other.IPv6Address;
}

namespace {
// IPv4 first, then any version other than 4 and 6, then IPv6.
int VersionRank(std::uint8_t version) noexcept { return version == 4 ? 0 : version == 6 ? 2 : 1; }
}  // namespace

// Two addresses whose versions are neither 4 nor 6 compare as equal. Version 0 ranks after 4 here
// but below it in operator>, so one sorted sequence must not mix the two orders.
int CompareIPAddresses(const tIPAddress& a, const tIPAddress& b) noexcept {
  const int rankA = VersionRank(a.IPVersion), rankB = VersionRank(b.IPVersion);
  if (rankA != rankB) return rankA < rankB ? -1 : 1;
  if (rankA == 0) return CompareIPv4Addresses(a.IPv4Address, b.IPv4Address);
  if (rankA == 2) return CompareIPv6Addresses(a.IPv6Address, b.IPv6Address);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// tIPAddressPair

void tIPAddressPair::initialize() noexcept {
  Source.initialize();
  Destination.initialize();
}

void tIPAddressPair::swap() noexcept { std::swap(Source, Destination); }

// In a mixed pair the IPv4 address ends up as Source, because operator> looks at the version
// first.
void tIPAddressPair::normalize() noexcept {
  if (Source > Destination) swap();
}

namespace {
void AppendIPAddressText(std::string& out, const tIPAddress& address) { address.appendString(out); }
}  // namespace

std::string tIPAddressPair::ValueAsString(bool noSpaces) const {
  return address_rules::JoinPair(*this, noSpaces, 81, AppendIPAddressText);
}

// The halves are written with appendString, not with tIPAddress::appendDictionaryKey, so an IPv6
// pair key is not made of the two single-address keys.
void tIPAddressPair::appendDictionaryKey(std::string& out) const {
  address_rules::AppendNormalizedPair(out, *this, AppendIPAddressText);
}

std::string tIPAddressPair::DictionaryKey() const {
  std::string text;
  text.reserve(79);
  appendDictionaryKey(text);
  return text;
}

bool tIPAddressPair::operator==(const tIPAddressPair& other) const noexcept {
  return address_rules::PairsEqual(*this, other);
}

bool tIPAddressPair::operator<(const tIPAddressPair& other) const noexcept {
  return address_rules::PairsCompare(*this, other, std::less<>{});
}
bool tIPAddressPair::operator<=(const tIPAddressPair& other) const noexcept {
  return address_rules::PairsCompare(*this, other, std::less_equal<>{});
}
bool tIPAddressPair::operator>(const tIPAddressPair& other) const noexcept {
  return address_rules::PairsCompare(*this, other, std::greater<>{});
}
bool tIPAddressPair::operator>=(const tIPAddressPair& other) const noexcept {
  return address_rules::PairsCompare(*this, other, std::greater_equal<>{});
}

}  // namespace vvd

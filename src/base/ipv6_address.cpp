/*
 * Validates, parses, prints, classifies and orders IPv6 addresses held as eight 16-bit words, word
 * 0 being the most significant. Text input passes through IsIPv6Text, then ExpandIPv6Text replaces
 * "::" by explicit zero fields, and only then are fields turned into words, so the parsing loop
 * can rely on the field count and field width. Output goes the other way through small stack
 * buffers filled by WriteWord and WriteJoinedWords. The prefix length travels beside the words and
 * is mostly stored as given; CopyPrefixFrom is the place that checks its range. The pair type adds
 * parsing of "a=b" and hands joining, equality and ordering to the shared address_rules templates.
 */
#include "base/ipv6_address.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "base/address_pair_rules.h"
#include "base/errors.h"
#include "base/formatting.h"
#include "base/general_helpers.h"
#include "base/ip_address.h"
#include "base/lenient_number.h"
#include "base/random.h"

namespace vvd {
namespace {

// Zone suffixes and prefix lengths fail here: neither "%" nor "/" is in the set, so callers must
// cut off "/64" before testing.
bool IsIPv6TextChar(char c) noexcept {
  return c == '.' || c == ':' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::size_t CountChar(std::string_view text, char c) noexcept {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

// Calls visit(field) for every ":"-separated field of text, in order; stops early when visit
// returns false. Returns the number of fields visited.
template <typename Visit>
std::size_t ForEachColonField(std::string_view text, Visit visit) {
  // A text with n colons has n + 1 fields, empty ones included: "::1" visits "", "" and "1", and
  // an empty text visits one empty field. The field on which visit returns false is still counted.
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    const std::string_view field =
        text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    ++count;
    if (!visit(field)) return count;
    if (colon == std::string_view::npos) return count;
    start = colon + 1;
  }
}

// n must be at least 1, since n - 1 wraps around for 0.
std::uint32_t Random(std::uint32_t n) { return static_cast<std::uint32_t>(RandomInRange(0, n - 1)); }

// Writes the word in lower-case hexadecimal without leading zeros; at most 4 characters.
char* WriteWord(char* p, std::uint16_t word) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  // Each test looks at the whole word and not at its own digit, so zeros inside the number
  // survive: 0x0A05 skips the first digit, then writes "a", "0" and "5". The last digit is written
  // unconditionally, which makes 0 come out as "0".
  if (word >= 0x1000) *p++ = kHex[word >> 12];
  if (word >= 0x100) *p++ = kHex[(word >> 8) & 0xF];
  if (word >= 0x10) *p++ = kHex[(word >> 4) & 0xF];
  *p++ = kHex[word & 0xF];
  return p;
}

// Words from..to-1 joined by ":"; at most 39 characters.
char* WriteJoinedWords(char* p, const tIPv6AddressWordStruct& words, std::size_t from, std::size_t to) noexcept {
  // An empty range (from == to) writes nothing; appendString relies on this when "::" stands at
  // the start or the end.
  for (std::size_t i = from; i < to; ++i) {
    if (i != from) *p++ = ':';
    p = WriteWord(p, words[i]);
  }
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Free functions.

void AppendIPv6Word(std::string& out, std::uint16_t word) {
  // The buffer has no terminating zero; the pointer returned by WriteWord marks the end of the
  // text.
  char digits[4];
  out.append(digits, WriteWord(digits, word));
}

std::string IPv6WordToText(std::uint16_t word) {
  std::string text;
  AppendIPv6Word(text, word);
  return text;
}

// Shifting builds each word from its high byte first, so the result is the same on little-endian
// and big-endian machines: bytes 20 01 give 0x2001.
tIPv6AddressWordStruct IPv6BytesToWords(const tIPv6AddressByteStruct& bytes) noexcept {
  tIPv6AddressWordStruct words;
  for (std::size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  return words;
}

tIPv6AddressByteStruct IPv6WordsToBytes(const tIPv6AddressWordStruct& words) noexcept {
  tIPv6AddressByteStruct bytes;
  for (std::size_t i = 0; i < words.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i] & 0xFF);
  }
  return bytes;
}

namespace {

// The eight words as two 64-bit values: compares without a call to memcmp (the per-frame path
// asks these questions of every address).
struct WordHalves {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
};
// memcpy keeps the machine's own byte order, so the halves serve for equality and zero tests only.
// Ordering by them would go wrong on a little-endian machine, where word 0 lands in the lowest
// bits; operator< therefore walks the words.
WordHalves Halves(const tIPv6AddressWordStruct& words) noexcept {
  WordHalves halves;
  std::memcpy(&halves.high, words.data(), 8);
  std::memcpy(&halves.low, words.data() + 4, 8);
  return halves;
}

}  // namespace

bool SameIPv6Words(const tIPv6AddressWordStruct& a, const tIPv6AddressWordStruct& b) noexcept {
  const WordHalves x = Halves(a);
  const WordHalves y = Halves(b);
  return x.high == y.high && x.low == y.low;
}

// Does not validate. IsIPv6Text calls it before its own checks are complete, so it must cope with
// too many fields, but it expects at most one "::" because only the first is replaced. "Expanded"
// means explicit zero fields, not fields padded to four digits.
std::string ExpandIPv6Text(std::string_view text) {
  const std::size_t marker = text.find("::");
  if (marker == std::string_view::npos) return std::string(text);
  if (text == "::") return "0:0:0:0:0:0:0:0";

  const std::string_view before = text.substr(0, marker);
  const std::string_view after = text.substr(marker + 2);
  // The fields with "::" replaced by a marker: the marker joins its neighbours into one field.
  const auto fields = static_cast<long>(CountChar(before, ':') + CountChar(after, ':') + 1);
  const bool dottedTail = text.find('.') != std::string_view::npos;
  const bool atStart = marker == 0;
  const bool atEnd = after.empty();

  long zeros;
  if (!dottedTail)
    zeros = (atStart || atEnd) ? 8 - fields : 7 - fields;
  else
    zeros = atStart ? 7 - fields : 6 - fields;
  // Reached with overlong input such as "1:2:3:4:5::6:7:8:9", where fields is 8 and zeros would be
  // -1. The field counts in IsIPv6Text reject such a text afterwards.
  if (zeros < 0) zeros = 0;

  std::string result;
  result.reserve(text.size() + 2 * static_cast<std::size_t>(zeros) + 1);
  if (atStart) {
    for (long i = 0; i < zeros; ++i) result += "0:";
    result.append(after);
  } else if (atEnd) {
    result.append(before);
    for (long i = 0; i < zeros; ++i) result += ":0";
  } else {
    result.append(before);
    for (long i = 0; i < zeros; ++i) result += ":0";
    result += ':';
    result.append(after);
  }
  return result;
}

bool IsIPv6Text(std::string_view text) {
  // 1. Only hexadecimal digits, ":" and ".".
  if (!std::all_of(text.begin(), text.end(), IsIPv6TextChar)) return false;
  // 2. Length and ends.
  const std::size_t size = text.size();
  // Must come before the end checks, which read the first two and the last two characters.
  if (size < 2) return false;
  if (text.front() == '.' || text.back() == '.') return false;
  // A single colon at either end is refused, so after this step and the next one an empty field
  // can only come from "::".
  if (text[0] == ':' && text[1] != ':') return false;
  if (text[size - 1] == ':' && text[size - 2] != ':') return false;
  // 3. At most one "::", counted overlapping (":::" counts twice).
  std::size_t doubleColons = 0;
  for (std::size_t i = 0; i + 1 < size; ++i)
    if (text[i] == ':' && text[i + 1] == ':') ++doubleColons;
  if (doubleColons > 1) return false;
  const bool compressed = doubleColons == 1;

  // 4. A dotted tail: a valid dotted quad after the last ":", no "." before it.
  const bool dotted = text.find('.') != std::string_view::npos;
  const std::size_t lastColon = text.rfind(':');
  if (dotted) {
    if (lastColon == std::string_view::npos) return false;
    if (!IsIPv4Text(text.substr(lastColon + 1))) return false;
    // The first "." must lie behind the last ":", otherwise a hexadecimal field further left would
    // contain dots.
    if (text.find('.') < lastColon) return false;
  }

  // 5. Field counts, "::" counting as one field of its own.
  std::size_t nonEmpty = 0;
  ForEachColonField(text, [&](std::string_view field) {
    if (!field.empty()) ++nonEmpty;
    return true;
  });
  // Empty fields are skipped above and "::" is added back as one, wherever it stands: "::1", "1::"
  // and "1::2" give 2, 2 and 3.
  const std::size_t fields = nonEmpty + (compressed ? 1 : 0);
  const std::string expanded = ExpandIPv6Text(text);
  bool fieldsFit = true;

  if (!dotted) {
    // Without "::" exactly eight fields are needed. With it at most seven are allowed, the "::"
    // included, so it stands for two or more zero words.
    if (compressed ? fields >= 8 : fields != 8) return false;
    // The visitor stops at the first field longer than four digits. The count is then incomplete,
    // but fieldsFit is already false and decides the result.
    const std::size_t expandedFields = ForEachColonField(expanded, [&](std::string_view field) {
      if (field.size() > 4) fieldsFit = false;
      return fieldsFit;
    });
    return fieldsFit && expandedFields <= 8;
  }

  // The quad is one field worth two words, so the limits are one lower than for plain hexadecimal
  // text; the uncompressed form needs at least six fields here, and the checks below bound the
  // part before the quad.
  if (fields > 7) return false;
  if (!compressed && fields < 6) return false;
  const std::string_view head = text.substr(0, lastColon);
  std::size_t headFields = CountChar(head, ':') + 1;
  // The "::" brings one colon more than a plain separator, which would count an extra empty field:
  // the head "64:ff9b::1" has three colons, 4 by the formula, and 3 after the correction.
  if (head.find("::") != std::string_view::npos) --headFields;
  if (headFields > 6) return false;
  std::size_t index = 0;
  ForEachColonField(expanded, [&](std::string_view field) {
    // Only the six hexadecimal fields are measured. The seventh is the quad, which is longer than
    // four characters and was checked by IsIPv4Text.
    if (++index > 6) return false;
    if (field.size() > 4) fieldsFit = false;
    return fieldsFit;
  });
  return fieldsFit;
}

// ---------------------------------------------------------------------------------------------
// tIPv6Address

void tIPv6Address::initialize(bool setRandomIP, tIPRandomScope scope) {
  MaskBitCount = 64;
  if (!setRandomIP) {
    ValueAsWordStruct = {};
    return;
  }
  // The private scope decides without drawing a number; iprsAll tosses a coin between the two
  // kinds of range.
  const bool uniqueLocal = scope == iprsPrivate || Random(2) == 0;
  // Gives 0xFC00 to 0xFDFF, which is fc00::/7, or 0x2000 to 0x3FFF, which is 2000::/3. Neither
  // range reaches multicast or the unspecified address.
  ValueAsWordStruct[0] = static_cast<std::uint16_t>(uniqueLocal ? 0xFC00 + Random(512) : 0x2000 + Random(8192));
  for (std::size_t i = 1; i < ValueAsWordStruct.size(); ++i)
    ValueAsWordStruct[i] = static_cast<std::uint16_t>(Random(65536));
}

void tIPv6Address::initialize(const tIPv6Address& prefix, bool setRandomIP) {
  // The order matters: all eight words are set first, then the upper 64 bits are overwritten from
  // prefix. For that reason prefix must not be this same object, whose words would already be
  // gone.
  initialize(setRandomIP, iprsAll);
  CopyPrefixFrom(prefix, 0);
  // CopyPrefixFrom with length 0 copies 64 bits but stores 0 as the prefix length, so it is set
  // again here.
  MaskBitCount = 64;
}

// Raises before anything is assigned, so a failed call leaves the old address and prefix in place.
// The prefix length is stored unchecked, even above 128.
void tIPv6Address::setValueFromString(std::string_view ipAddress, std::uint8_t prefixLength) {
  if (!IsIPv6Text(ipAddress)) throw IOError("Error: Invalid IPv6 address format detected.");
  const std::string expanded = ExpandIPv6Text(ipAddress);
  const bool dotted = expanded.find('.') != std::string::npos;
  const std::size_t hexWords = dotted ? 6 : 8;

  tIPv6AddressWordStruct words{};
  std::size_t index = 0;
  // With a dotted tail the loop ends after six words, so the quad never reaches the hexadecimal
  // reader.
  ForEachColonField(expanded, [&](std::string_view field) {
    if (index >= hexWords) return false;
    words[index++] = static_cast<std::uint16_t>(LenientHexToUInt64(field) & 0xFFFF);
    return true;
  });
  if (dotted) {
    const std::uint32_t tail = TextToIPv4(std::string_view(expanded).substr(expanded.rfind(':') + 1));
    words[6] = static_cast<std::uint16_t>(tail >> 16);
    words[7] = static_cast<std::uint16_t>(tail & 0xFFFF);
  }
  ValueAsWordStruct = words;
  MaskBitCount = prefixLength;
}

void tIPv6Address::setValueFromStringWithMask(std::string_view ipAddress) {
  if (ipAddress.find('/') == std::string_view::npos)
    throw IOError("Error: Invalid IPv6 address slashed notation format detected.");
  const std::string prefix = GetDelimitedField(ipAddress, "/", 2);
  // The number is cut to its low 8 bits, not limited: "/300" is stored as 44.
  setValueFromString(GetDelimitedField(ipAddress, "/", 1), static_cast<std::uint8_t>(LenientToInt(prefix) & 0xFF));
}

// Builds the modified EUI-64 interface identifier: the universal/local bit of the first MAC byte
// is flipped and FF FE is put between the two halves. MAC 00:11:22:33:44:55 gives the lower words
// 0211:22ff:fe33:4455. The prefix length held in prefix is ignored.
void tIPv6Address::setValueFromMAC(const tIPv6Address& prefix, const tMACAddress& mac) noexcept {
  tIPv6AddressByteStruct bytes{};
  bytes[8] = static_cast<std::uint8_t>(mac.RangeBytes[0] ^ 0x02);
  bytes[9] = mac.RangeBytes[1];
  bytes[10] = mac.RangeBytes[2];
  bytes[11] = 0xFF;
  bytes[12] = 0xFE;
  bytes[13] = mac.RangeBytes[3];
  bytes[14] = mac.RangeBytes[4];
  bytes[15] = mac.RangeBytes[5];
  // This overwrites the upper four words with zeros before they are read from prefix, so prefix
  // must be a different object.
  ValueAsWordStruct = IPv6BytesToWords(bytes);
  for (std::size_t i = 0; i < 4; ++i) ValueAsWordStruct[i] = prefix.ValueAsWordStruct[i];
  MaskBitCount = 64;
}

void tIPv6Address::appendString(std::string& out) const {
  const auto& w = ValueAsWordStruct;
  // The first of the longest runs of two or more zero words.
  std::size_t bestStart = 0, bestLength = 0;
  for (std::size_t i = 0; i < w.size();) {
    if (w[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < w.size() && w[j] == 0) ++j;
    // The strict comparison keeps the first of equally long runs: 2001:db8:0:0:1:0:0:1 becomes
    // "2001:db8::1:0:0:1".
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  // Eight words of four digits and seven colons make 39 characters at most.
  char text[40];
  char* p;
  // A lone zero word is written as "0". For the all-zero address the run is 8 long, both joins
  // below are empty and "::" remains.
  if (bestLength < 2) {
    p = WriteJoinedWords(text, w, 0, w.size());
  } else {
    p = WriteJoinedWords(text, w, 0, bestStart);
    *p++ = ':';
    *p++ = ':';
    p = WriteJoinedWords(p, w, bestStart + bestLength, w.size());
  }
  out.append(text, p);
}

std::string tIPv6Address::ValueAsString() const {
  std::string text;
  text.reserve(39);
  appendString(text);
  return text;
}

std::string tIPv6Address::ValueAsSlashedNotationString() const {
  std::string text;
  // 39 characters of address, the slash and up to three digits.
  text.reserve(43);
  appendString(text);
  text += '/';
  AppendDecimal(text, MaskBitCount);
  return text;
}

void tIPv6Address::appendExpandedValue(std::string& out) const {
  char text[40];
  out.append(text, WriteJoinedWords(text, ValueAsWordStruct, 0, ValueAsWordStruct.size()));
}

std::string tIPv6Address::getExpandedValue() const {
  std::string text;
  text.reserve(39);
  appendExpandedValue(text);
  return text;
}

std::string tIPv6Address::getIPv4NotationValue() const {
  std::string text;
  // Six groups of four digits with their colons take 30 characters, the longest dotted quad 15.
  text.reserve(45);
  for (std::size_t i = 0; i < 6; ++i) {
    AppendIPv6Word(text, ValueAsWordStruct[i]);
    text += ':';
  }
  AppendIPv4Text(text, (std::uint32_t{ValueAsWordStruct[6]} << 16) | ValueAsWordStruct[7]);
  return text;
}

// Keeps the low 24 bits of the address under the fixed prefix ff02::1:ff00:0/104: an address
// ending in fe33:4455 gives ff02::1:ff33:4455.
tIPv6Address tIPv6Address::getSolicitedNodeAddress() const noexcept {
  tIPv6Address result;
  result.ValueAsWordStruct = {0xFF02, 0, 0, 0, 0, 0x0001,
                              static_cast<std::uint16_t>(0xFF00 | (ValueAsWordStruct[6] & 0xFF)),
                              ValueAsWordStruct[7]};
  result.MaskBitCount = 64;
  return result;
}

// Replaces the leading bits and keeps the rest of this address. A length outside 0 to 128 raises
// before any change. Length 0 is special: it copies 64 bits, yet 0 is what MaskBitCount receives.
void tIPv6Address::CopyPrefixFrom(const tIPv6Address& address, int prefixLength) {
  if (prefixLength < 0 || prefixLength > 128)
    throw Error("Error: Prefix length exceeds 128 bits (tIPv6Address.CopyPrefixFrom)");
  MaskBitCount = static_cast<std::uint8_t>(prefixLength);
  const int bits = prefixLength == 0 ? 64 : prefixLength;
  const auto wholeWords = static_cast<std::size_t>(bits / 16);
  for (std::size_t i = 0; i < wholeWords; ++i) ValueAsWordStruct[i] = address.ValueAsWordStruct[i];
  const int rest = bits % 16;
  // For length 128 all eight words are already copied and wholeWords is 8, so this test also
  // prevents an access past the array. For length 20, rest is 4 and the mask 0xF000: the top four
  // bits of word 1 come from address, the other twelve stay.
  if (rest != 0) {
    const auto mask = static_cast<std::uint16_t>(0xFFFFu << (16 - rest));
    auto& word = ValueAsWordStruct[wholeWords];
    word = static_cast<std::uint16_t>((address.ValueAsWordStruct[wholeWords] & mask) | (word & ~mask));
  }
}

// Undoes setValueFromMAC: flips the same bit back and leaves out bytes 11 and 12. It does not
// check that they hold FF FE, so ask IsEUI64Address first.
tMACAddress tIPv6Address::getEUI64BaseMAC() const noexcept {
  const tIPv6AddressByteStruct bytes = ValueAsByteStruct();
  tMACAddress mac;
  mac.RangeBytes = {static_cast<std::uint8_t>(bytes[8] ^ 0x02), bytes[9], bytes[10], bytes[13], bytes[14], bytes[15]};
  return mac;
}

// The Ethernet multicast mapping: 33:33 followed by the low 32 bits, so ff02::1:ff33:4455 gives
// 33:33:ff:33:44:55.
tMACAddress tIPv6Address::getMCastBaseMAC() const noexcept {
  const tIPv6AddressByteStruct bytes = ValueAsByteStruct();
  tMACAddress mac;
  mac.RangeBytes = {0x33, 0x33, bytes[12], bytes[13], bytes[14], bytes[15]};
  return mac;
}

bool tIPv6Address::IsEUI64Address() const noexcept {
  // Byte 11 is the low half of word 5, byte 12 the high half of word 6.
  return (ValueAsWordStruct[5] & 0xFF) == 0xFF && (ValueAsWordStruct[6] >> 8) == 0xFE;
}

// Words 1 to 3 must be zero, so this matches fe80::/64 and not an address such as fe80:1::1.
bool tIPv6Address::IsLinkLocalAddress() const noexcept {
  const auto& w = ValueAsWordStruct;
  return w[0] == 0xFE80 && w[1] == 0 && w[2] == 0 && w[3] == 0;
}

bool tIPv6Address::IsLocalHost() const noexcept {
  return ValueAsWordStruct[7] == 1 && Halves(ValueAsWordStruct).high == 0 && ValueAsWordStruct[4] == 0 &&
         ValueAsWordStruct[5] == 0 && ValueAsWordStruct[6] == 0;
}

bool tIPv6Address::IsUnspecifiedAddress() const noexcept {
  const WordHalves halves = Halves(ValueAsWordStruct);
  // A zero test does not depend on byte order, so the halves can be used here.
  return (halves.high | halves.low) == 0;
}

// For a 16-bit word this is the same as a top byte of FF, the range ff00::/8.
bool tIPv6Address::IsMulticast() const noexcept { return ValueAsWordStruct[0] >= 0xFF00; }

bool tIPv6Address::isSolicitedNodeMCast() const noexcept {
  const auto& w = ValueAsWordStruct;
  return w[0] == 0xFF02 && w[1] == 0 && w[2] == 0 && w[3] == 0 && w[4] == 0 && w[5] == 1 && w[6] >= 0xFF00;
}

// Reads the transient flag in the second hexadecimal digit pair: ff12::1 has it, ff02::1 does not.
// The multicast prefix itself is not tested, so the answer means something only when IsMulticast
// holds.
bool tIPv6Address::IsTemporaryMCast() const noexcept { return (ValueAsWordStruct[0] & 0x0010) != 0; }

IPv6MulticastScope tIPv6Address::getMulticastScope() const noexcept {
  // The scope is the lowest digit of word 0: ff02 gives 2, ff0e gives 14. As with the flag, this
  // is meaningful only for multicast addresses. The default covers 6, 7 and 9 to 13.
  switch (ValueAsWordStruct[0] & 0x0F) {
    case 1: return msInterfaceLocal;
    case 2: return msLinkLocal;
    case 4: return msAdminLocal;
    case 5: return msSiteLocal;
    case 8: return msOrganizationLocal;
    case 14: return msGlobal;
    case 0:
    case 3:
    case 15: return msReserved;
    default: return msNotAssigned;
  }
}

bool tIPv6Address::IsDocumentationAddress() const noexcept {
  return ValueAsWordStruct[0] == 0x2001 && ValueAsWordStruct[1] == 0x0DB8;
}

bool tIPv6Address::isCommon() const noexcept { return !IsMulticast() && !IsUnspecifiedAddress(); }

bool tIPv6Address::IsLegalDestination() const noexcept { return !IsLocalHost(); }

// The unspecified address passes; a host uses it as source while it has no address yet.
bool tIPv6Address::IsLegalSource() const noexcept { return !IsLocalHost() && !IsMulticast(); }

// Counts from the last word upwards and adds 16 for each zero word until the first nonzero one, so
// the all-zero address gives 128. Bits inside that nonzero word count only if it is a left-aligned
// run of ones: with 0xFF00 in word 3 and zeros below, 64 + 8 = 72; with 0x0DB8 there, 64.
int tIPv6Address::getEmptyHostBitCount() const noexcept {
  int count = 0;
  for (std::size_t i = ValueAsWordStruct.size(); i-- > 0;) {
    const std::uint16_t word = ValueAsWordStruct[i];
    if (word == 0) {
      count += 16;
      continue;
    }
    // The word cannot be zero here; __builtin_ctz has no defined result for 0.
    const int trailing = __builtin_ctz(word);
    // A left-aligned run of ones: all bits above the trailing zeros are set.
    const auto runOfOnes = static_cast<std::uint16_t>(0xFFFFu << trailing);
    if (word == runOfOnes) count += trailing;
    break;
  }
  return count;
}

bool tIPv6Address::IsPrefixInformation() const noexcept {
  return MaskBitCount <= 64 && MaskBitCount == getEmptyHostBitCount();
}

bool tIPv6Address::BelongsToSubnet(const tIPv6Address& subnet) const noexcept {
  // CopyPrefixFrom raises above 128, and an exception leaving this noexcept function would end the
  // program.
  if (subnet.MaskBitCount > 128) return false;
  tIPv6Address prefix;
  prefix.CopyPrefixFrom(*this, subnet.MaskBitCount);
  // The copy holds this address's leading bits, zeros behind them and the subnet's own prefix
  // length, so subnet must be written with its host bits zero to match.
  return prefix == subnet;
}

// Numeric order by words, most significant first. The prefix length is not looked at, unlike in
// CompareIPv6Addresses, which uses it to break ties.
bool tIPv6Address::operator<(const tIPv6Address& other) const noexcept {
  if (ValueAsWordStruct == other.ValueAsWordStruct) return false;
  for (std::size_t i = 0; i < ValueAsWordStruct.size(); ++i)
    if (ValueAsWordStruct[i] != other.ValueAsWordStruct[i]) return ValueAsWordStruct[i] < other.ValueAsWordStruct[i];
  return false;
}

int CompareIPv6Addresses(const tIPv6Address& a, const tIPv6Address& b) noexcept {
  for (std::size_t i = 0; i < a.ValueAsWordStruct.size(); ++i)
    if (a.ValueAsWordStruct[i] != b.ValueAsWordStruct[i]) return a.ValueAsWordStruct[i] < b.ValueAsWordStruct[i] ? -1 : 1;
  if (a.MaskBitCount != b.MaskBitCount) return a.MaskBitCount < b.MaskBitCount ? -1 : 1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// tIPv6AddressPair

void tIPv6AddressPair::initialize() noexcept {
  Source = tIPv6Address{};
  Destination = tIPv6Address{};
}

// The source is assigned before the destination is parsed, so when the destination raises, Source
// already holds its new value.
void tIPv6AddressPair::initialize(std::string_view value, bool setCIDR) {
  const std::string source = GetDelimitedField(value, "=", 1);
  const std::string destination = GetDelimitedField(value, "=", 2);
  if (setCIDR) {
    Source.setValueFromStringWithMask(source);
    Destination.setValueFromStringWithMask(destination);
  } else {
    Source.setValueFromString(source, 64);
    Destination.setValueFromString(destination, 64);
  }
}

void tIPv6AddressPair::swap() noexcept { std::swap(Source, Destination); }

void tIPv6AddressPair::normalize() noexcept {
  if (Source > Destination) swap();
}

namespace {
void AppendCompressed(std::string& out, const tIPv6Address& address) { address.appendString(out); }
void AppendExpanded(std::string& out, const tIPv6Address& address) { address.appendExpandedValue(out); }
}  // namespace

std::string tIPv6AddressPair::ValueAsString(bool noSpaces) const {
  // 81 is the longest result: two addresses of 39 characters and the three of " - ".
  return address_rules::JoinPair(*this, noSpaces, 81, AppendCompressed);
}

std::string tIPv6AddressPair::getExpandedValue(bool noSpaces) const {
  return address_rules::JoinPair(*this, noSpaces, 81, AppendExpanded);
}

bool tIPv6AddressPair::isUndefined() const noexcept {
  return Source.IsUnspecifiedAddress() && Destination.IsUnspecifiedAddress();
}

void tIPv6AddressPair::appendDictionaryKey(std::string& out) const {
  // The key uses the expanded form while ValueAsString uses the compressed one, so the two texts
  // differ as soon as an address has a run of zero words.
  address_rules::AppendNormalizedPair(out, *this, AppendExpanded);
}

std::string tIPv6AddressPair::DictionaryKey() const {
  std::string text;
  // Two expanded addresses of 39 characters and one "-".
  text.reserve(79);
  appendDictionaryKey(text);
  return text;
}

bool tIPv6AddressPair::operator==(const tIPv6AddressPair& other) const noexcept {
  return address_rules::PairsEqual(*this, other);
}

bool tIPv6AddressPair::operator<(const tIPv6AddressPair& other) const noexcept {
  // The functor is the operator applied to the addresses themselves, so all four orderings share
  // one rule. Since the address operator < ignores the prefix length, it does not break ties here
  // either.
  return address_rules::PairsCompare(*this, other, std::less<>{});
}
bool tIPv6AddressPair::operator<=(const tIPv6AddressPair& other) const noexcept {
  return address_rules::PairsCompare(*this, other, std::less_equal<>{});
}
bool tIPv6AddressPair::operator>(const tIPv6AddressPair& other) const noexcept {
  return address_rules::PairsCompare(*this, other, std::greater<>{});
}
bool tIPv6AddressPair::operator>=(const tIPv6AddressPair& other) const noexcept {
  return address_rules::PairsCompare(*this, other, std::greater_equal<>{});
}

// ---------------------------------------------------------------------------------------------

tIPv6Address tIPv6SimpleAddressList::GetEntry(int index) const noexcept {
  return address_rules::EntryCountedFromOne(list, index, tIPv6Address{});
}

}  // namespace vvd

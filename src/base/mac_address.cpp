/*
 * Converts link-layer addresses and pairs of them to and from text, and classifies and orders
 * them. Output runs through tMACAddress::appendString, with the key methods fixing separator and
 * letter case. Input ends in one of the two setfromString forms, which take malformed text as zero
 * or partial bytes instead of failing. The pair's ordering operators share OrderPairs, while its
 * equality and key treat both directions alike.
 */
#include "base/mac_address.h"

#include <algorithm>
#include <utility>

#include "base/general_helpers.h"
#include "base/lenient_number.h"

namespace vvd {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

}  // namespace

bool tMACAddress::isBroadcast() const noexcept {
  return std::all_of(RangeBytes.begin(), RangeBytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

bool tMACAddress::isMulticast() const noexcept {
  // The IPv4 mapping carries only 23 group bits, so the top bit of byte 3 must be clear:
  // 01:00:5E:80:00:00 does not count. Broadcast does not count either.
  if (RangeBytes[0] == 0x01 && RangeBytes[1] == 0x00 && RangeBytes[2] == 0x5E && RangeBytes[3] < 0x80)
    return true;
  return RangeBytes[0] == 0x33 && RangeBytes[1] == 0x33;
}

void tMACAddress::appendString(std::string& out, std::string_view separator, bool forceLowercase) const {
  const char* digits = forceLowercase ? kLowerHex : kUpperHex;
  for (std::size_t i = 0; i < RangeBytes.size(); ++i) {
    if (i != 0) out.append(separator);
    out += digits[RangeBytes[i] >> 4];
    out += digits[RangeBytes[i] & 0x0F];
  }
}

std::string tMACAddress::asString(std::string_view separator, bool forceLowercase) const {
  std::string text;
  // Twelve digits and five separators.
  text.reserve(12 + 5 * separator.size());
  appendString(text, separator, forceLowercase);
  return text;
}

std::string tMACAddress::DictionaryKey() const {
  std::string text;
  text.reserve(17);
  appendDictionaryKey(text);
  return text;
}

// Upper case here, but the pair key is lower case, so a single address key cannot be searched for
// as text inside a pair key.
void tMACAddress::appendDictionaryKey(std::string& out) const { appendString(out, ":", false); }

void tMACAddress::setfromString(std::string_view address, std::string_view separator) {
  // Text such as "001A2B3C4D5E" read with ":" holds no separator and is taken by digit positions
  // instead.
  if (separator.empty() || address.find(separator) == std::string_view::npos) {
    setfromString(address);
    return;
  }
  for (std::size_t i = 0; i < RangeBytes.size(); ++i) {
    // Fields are counted from 1, bytes from 0.
    const std::string field = GetDelimitedField(address, separator, static_cast<int>(i) + 1);
    // A field that is too long keeps its last two digits' worth: "1FF" gives FF.
    RangeBytes[i] = static_cast<std::uint8_t>(LenientHexToUInt64(field) & 0xFF);
  }
}

void tMACAddress::setfromString(std::string_view address) noexcept {
  for (std::size_t i = 0; i < RangeBytes.size(); ++i) {
    const std::size_t start = 2 * i;
    // substr throws when start lies past the end, which would terminate the program in this
    // noexcept method; the test yields an empty pair and so a 0 byte. An odd last digit is read
    // alone: "001" gives 00, 01.
    const std::string_view pair = start < address.size() ? address.substr(start, 2) : std::string_view{};
    RangeBytes[i] = static_cast<std::uint8_t>(LenientHexToUInt64(pair) & 0xFF);
  }
}

int CompareMACAddresses(const tMACAddress& a, const tMACAddress& b) noexcept {
  if (a == b) return 0;
  return a < b ? -1 : 1;
}

// ---------------------------------------------------------------------------------------------

void tMACAddressPair::initialize() noexcept {
  Source.initialize();
  Destination.initialize();
  VLANID = 0;
}

void tMACAddressPair::initialize(std::string_view value) {
  // The sides are split at "=" first, so "-" is free to serve as a byte separator. Each side may
  // have its own notation: in "00-1A-2B-3C-4D-5E=66778899AABB" the second has no ":" and is read
  // by position.
  auto readSide = [&](int n, tMACAddress& target) {
    std::string field = GetDelimitedField(value, "=", n);
    std::replace(field.begin(), field.end(), '-', ':');
    target.setfromString(field, ":");
  };
  readSide(1, Source);
  readSide(2, Destination);
  VLANID = 0;
}

// VLANID stays as it is, and equal addresses are left alone.
void tMACAddressPair::normalize() noexcept {
  if (Source > Destination) std::swap(Source, Destination);
}

std::string tMACAddressPair::asString(std::string_view separator, bool forceLowercase) const {
  std::string text;
  text.reserve(25 + 10 * separator.size());
  Source.appendString(text, separator, forceLowercase);
  // The joint is "-" whatever separator is used between the bytes.
  text += '-';
  Destination.appendString(text, separator, forceLowercase);
  return text;
}

void tMACAddressPair::appendDictionaryKey(std::string& out) const {
  // Picks the smaller address first through references, so both directions of a conversation give
  // the same key without copying or changing the record.
  const bool swapped = Source > Destination;
  const tMACAddress& first = swapped ? Destination : Source;
  const tMACAddress& second = swapped ? Source : Destination;
  first.appendString(out, ":", true);
  out += '-';
  second.appendString(out, ":", true);
}

std::string tMACAddressPair::DictionaryKey() const {
  std::string text;
  // Two addresses of 17 characters and the "-".
  text.reserve(35);
  appendDictionaryKey(text);
  return text;
}

// A pair and its reverse are equal here, yet the ordering operators put one before the other, and
// <= can be false for equal pairs. Normalise both pairs first where equality and order have to
// agree.
bool tMACAddressPair::operator==(const tMACAddressPair& other) const noexcept {
  if (VLANID != other.VLANID) return false;
  return (Source == other.Source && Destination == other.Destination) ||
         (Source == other.Destination && Destination == other.Source);
}

namespace {
// VLANID, then Source, then Destination.
int OrderPairs(const tMACAddressPair& a, const tMACAddressPair& b) noexcept {
  if (a.VLANID != b.VLANID) return a.VLANID < b.VLANID ? -1 : 1;
  // Destinations matter only when VLANID and Source are both equal.
  if (int c = CompareMACAddresses(a.Source, b.Source); c != 0) return c;
  return CompareMACAddresses(a.Destination, b.Destination);
}
}  // namespace

bool tMACAddressPair::operator<(const tMACAddressPair& other) const noexcept { return OrderPairs(*this, other) < 0; }
bool tMACAddressPair::operator<=(const tMACAddressPair& other) const noexcept { return OrderPairs(*this, other) <= 0; }
bool tMACAddressPair::operator>(const tMACAddressPair& other) const noexcept { return OrderPairs(*this, other) > 0; }
bool tMACAddressPair::operator>=(const tMACAddressPair& other) const noexcept { return OrderPairs(*this, other) >= 0; }

}  // namespace vvd

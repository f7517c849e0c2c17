/*
 * Keeps domain names in several forms and wraps name-resolution results. A name set through
 * setFQDN is kept as given, and its trimmed, length-limited labels and the reversed name are
 * derived from it, so these fields belong together and change together. The partial name and the
 * DNS wire form are computed from the full text instead. An answer holds an address, a name or a
 * text, with its type deciding which one is read. The two lists store address and name entries in
 * insertion order.
 */
#include "base/domain_names.h"

#include <algorithm>
#include <utility>

#include "base/errors.h"
#include "base/formatting.h"
#include "base/general_helpers.h"

namespace vvd {

namespace {

std::string Quoted(std::string_view text) {
  std::string result = "\"";
  result += text;
  result += '"';
  return result;
}

}  // namespace

// Shortens a label to the limit without splitting a UTF-8 character. With the limit at 63, a
// 64-byte label ending in a two-byte character is cut to 62 bytes: byte 63 is a continuation byte,
// byte 62 starts the character.
std::string CutFQDNLabel(std::string label) {
  if (label.size() <= kMaxFQDNLabelLength) return label;
  std::size_t length = kMaxFQDNLabelLength;
  // Step back over continuation bytes (10xxxxxx) when the byte after the cut continues a
  // character that began before it.
  while (length > 0 && (static_cast<unsigned char>(label[length]) & 0xC0U) == 0x80U) --length;
  label.resize(length);
  return label;
}

void tFQDN::initialize() noexcept {
  FullFQDN.clear();
  FullFQDNBackwards.clear();
  ElementCount = 0;
  Elements.clear();
}

void tFQDN::setFQDN(std::string_view NewValue) {
  FullFQDN.assign(NewValue);
  FullFQDNBackwards.clear();
  const int count = CountDelimitedFields(NewValue, ".");
  ElementCount = count;
  Elements.clear();
  Elements.reserve(static_cast<std::size_t>(count));
  // The "."-fields in one pass, trimmed as GetDelimitedField trims them.
  std::string_view rest = NewValue;
  for (int i = 1; i <= count; ++i) {
    const auto dot = rest.find('.');
    Elements.push_back(CutFQDNLabel(std::string(TrimText(rest.substr(0, dot)))));
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }

  std::size_t length = 0;
  for (const auto& label : Elements) length += label.size() + 1;
  FullFQDNBackwards.reserve(length);
  for (auto it = Elements.rbegin(); it != Elements.rend(); ++it) {
    if (it != Elements.rbegin()) FullFQDNBackwards += '.';
    FullFQDNBackwards += *it;
  }
}

std::string tFQDN::getPartialFQDN(std::int32_t PartCount) const {
  if (PartCount <= 0) return {};
  const int count = CountDelimitedFields(FullFQDN, ".");
  const int first = std::max(1, count - PartCount + 1);
  std::string result;
  for (int i = first; i <= count; ++i) {
    if (i != first) result += '.';
    result += GetDelimitedField(FullFQDN, ".", i);
  }
  return result;
}

// Writes each label as a length byte and its bytes, then a closing zero: "example.com" becomes 7,
// "example", 3, "com", 0. It reads FullFQDN, not Elements, so an overlong label throws here
// instead of being cut.
std::vector<std::uint8_t> tFQDN::getAsFrameBufferArray() const {
  std::string_view name = FullFQDN;
  // A trailing dot stands for the root, which the closing zero byte already writes.
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty()) return {0, 0};

  // Each dot's place is taken by the next label's length byte; the two extra bytes are the first
  // length and the closing zero. "example.com" has 11 characters and needs 13 bytes.
  if (name.size() + 2 > kMaxFQDNWireLength) {
    throw InvalidArgumentError("Error: domain name longer than 255 bytes in DNS wire form: " + Quoted(FullFQDN) +
                               " (tFQDN.getAsFrameBufferArray)");
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(name.size() + 2);
  std::string_view rest = name;
  while (true) {
    const auto dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    if (label.empty()) {
      throw InvalidArgumentError("Error: empty label in domain name " + Quoted(FullFQDN) +
                                 " (tFQDN.getAsFrameBufferArray)");
    }
    if (label.size() > kMaxFQDNLabelLength) {
      throw InvalidArgumentError("Error: domain name label longer than 63 bytes in " + Quoted(FullFQDN) +
                                 " (tFQDN.getAsFrameBufferArray)");
    }
    bytes.push_back(static_cast<std::uint8_t>(label.size()));
    for (const char c : label) bytes.push_back(static_cast<std::uint8_t>(c));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  bytes.push_back(0);
  return bytes;
}

void tFQDNPair::initialize() {
  Original.setFQDN({});
  Replacement.setFQDN({});
}

// Puts the smaller name first, so the pairs (a, b) and (b, a) end up the same.
void tFQDNPair::normalize() {
  if (Original > Replacement) std::swap(Original, Replacement);
}

int NRAnswerTypeToInt(tNRAnswerType value) noexcept { return static_cast<int>(value); }

// The switch tests the full 64-bit value, so a large number is never truncated into a valid type.
tNRAnswerType IntToNRAnswerType(std::int64_t value) noexcept {
  switch (value) {
    case 1: return nraIPAddress;
    case 2: return nraFQDN;
    case 3: return nraText;
    default: return nraUnknown;
  }
}

// The overloads call this first, so nothing of a previous answer remains beside the new value.
void tNameResolutionAnswer::initialize() {
  AnswerType = nraUnknown;
  IPAddress.initialize();
  FQDN.initialize();
  TextValue.clear();
}

void tNameResolutionAnswer::initialize(const tIPv4Address& NewIPv4Address) {
  initialize();
  AnswerType = nraIPAddress;
  IPAddress.initialize(NewIPv4Address);
}

void tNameResolutionAnswer::initialize(const tIPv6Address& NewIPv6Address) {
  initialize();
  AnswerType = nraIPAddress;
  IPAddress.initialize(NewIPv6Address);
}

void tNameResolutionAnswer::initialize(const tIPAddress& NewIPAddress) {
  initialize();
  AnswerType = nraIPAddress;
  IPAddress = NewIPAddress;
}

void tNameResolutionAnswer::initialize(const tFQDN& NewFQDN) {
  initialize();
  AnswerType = nraFQDN;
  FQDN = NewFQDN;
}

// NewTextValue must not view this answer's own TextValue, which is cleared before the copy.
void tNameResolutionAnswer::initialize(std::string_view NewTextValue) {
  initialize();
  AnswerType = nraText;
  TextValue.assign(NewTextValue);
}

std::string tNameResolutionAnswer::asString() const {
  switch (AnswerType) {
    case nraIPAddress: return IPAddress.ValueAsString();
    case nraFQDN: return FQDN.FullFQDN;
    case nraText: return TextValue;
    case nraUnknown: break;
  }
  return {};
}

std::string tNameResolutionAnswer::DictionaryKey() const {
  std::string key;
  appendDictionaryKey(key);
  return key;
}

void tNameResolutionAnswer::appendDictionaryKey(std::string& out) const {
  AppendDecimal(out, static_cast<std::uint64_t>(NRAnswerTypeToInt(AnswerType)));
  out += ':';
  switch (AnswerType) {
    case nraIPAddress: IPAddress.appendString(out); break;
    case nraFQDN: out += FQDN.FullFQDN; break;
    case nraText: out += TextValue; break;
    case nraUnknown: break;
  }
}

void tSimpleIPv4NameResolutionList::AddIPandFQDN(const tIPv4Address& IPAddress, std::string_view FQDN) {
  IPv4NameList.push_back({IPAddress, std::string(FQDN)});
}

// Index counts from 1; outside the list the result is an entry with address 0 and an empty name,
// not an error.
tSimpleIPv4NameResolutionEntry tSimpleIPv4NameResolutionList::GetEntry(std::int64_t index) const {
  if (index < 1 || index > count()) {
    tSimpleIPv4NameResolutionEntry empty;
    empty.IPv4Address.ValueAsLong = 0;
    return empty;
  }
  return IPv4NameList[static_cast<std::size_t>(index - 1)];
}

void tSimpleIPv6NameResolutionList::AddIPandFQDN(const tIPv6Address& IPAddress, std::string_view FQDN) {
  IPv6NameList.push_back({IPAddress, std::string(FQDN)});
}

tSimpleIPv6NameResolutionEntry tSimpleIPv6NameResolutionList::GetEntry(std::int64_t index) const {
  if (index < 1 || index > count()) return {};
  return IPv6NameList[static_cast<std::size_t>(index - 1)];
}

}  // namespace vvd

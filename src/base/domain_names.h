#pragma once
// Domain names and what DNS and PCAPng name resolution blocks say about them: the name record
// tFQDN (the name as set, its labels, and the labels in reverse order for sorting by top-level
// domain), a pair of names, the answer of a DNS record (an address, a name or a text) and the
// two append-only lists of address-to-name mappings.
//
// Names are UTF-8 texts; label lengths count bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/ip_address.h"
#include "base/ipv6_address.h"

namespace vvd {

// One label of a name: at most 63 bytes.
using tFQDNLabel = std::string;
inline constexpr std::size_t kMaxFQDNLabelLength = 63;
// The first at most 63 bytes of a label, shortened further so that no UTF-8 character is cut.
std::string CutFQDNLabel(std::string label);
// The longest name in DNS wire form, length bytes and closing zero included.
inline constexpr std::size_t kMaxFQDNWireLength = 255;

struct tFQDN {
  std::string FullFQDN;           // the name as set, e.g. ab.cde.fg
  std::string FullFQDNBackwards;  // the stored labels in reverse order, e.g. fg.cde.ab
  std::int32_t ElementCount = 0;  // number of labels
  std::vector<tFQDNLabel> Elements;  // the labels in name order, each cut to 63 bytes

  void initialize() noexcept;
  // FullFQDN := NewValue; the labels are the "."-fields of the name (trimmed, each cut to 63
  // bytes without splitting a UTF-8 character); a blank name has no label. A trailing dot
  // gives an empty last label, so the reversed text then begins with ".".
  void setFQDN(std::string_view NewValue);
  // The last PartCount labels of FullFQDN (all of them at most) joined by "."; empty for
  // PartCount 0 or less.
  std::string getPartialFQDN(std::int32_t PartCount) const;
  // The name in DNS wire form: per label a length byte and its bytes, then a closing zero
  // byte. A trailing dot (the root) adds nothing. The empty name gives two zero bytes: a
  // reader takes the first as the end of the (root) name, so callers that write names one
  // after another leave an empty name out.
  // Throws InvalidArgumentError for a label over 63 bytes, an empty label inside the name
  // and a name over 255 bytes in wire form: such a name cannot be written into a frame.
  std::vector<std::uint8_t> getAsFrameBufferArray() const;

  // Compare the reversed texts byte by byte (exact case), so names sort by top-level domain.
  friend bool operator==(const tFQDN& a, const tFQDN& b) noexcept { return a.FullFQDNBackwards == b.FullFQDNBackwards; }
  friend bool operator!=(const tFQDN& a, const tFQDN& b) noexcept { return !(a == b); }
  friend bool operator<(const tFQDN& a, const tFQDN& b) noexcept { return a.FullFQDNBackwards < b.FullFQDNBackwards; }
  friend bool operator>(const tFQDN& a, const tFQDN& b) noexcept { return a.FullFQDNBackwards > b.FullFQDNBackwards; }
  friend bool operator<=(const tFQDN& a, const tFQDN& b) noexcept { return a.FullFQDNBackwards <= b.FullFQDNBackwards; }
  friend bool operator>=(const tFQDN& a, const tFQDN& b) noexcept { return a.FullFQDNBackwards >= b.FullFQDNBackwards; }
};

// A name and its replacement.
struct tFQDNPair {
  tFQDN Original;
  tFQDN Replacement;

  void initialize();
  // Exchanges the two when Original > Replacement.
  void normalize();
};

// Which field of an answer holds it; stored as 0..3 in this order.
enum class tNRAnswerType : std::uint8_t { nraUnknown, nraIPAddress, nraFQDN, nraText };
using enum tNRAnswerType;

int NRAnswerTypeToInt(tNRAnswerType value) noexcept;
// Any value outside 0..3 gives nraUnknown.
tNRAnswerType IntToNRAnswerType(std::int64_t value) noexcept;

// The answer of one DNS record. The fields its type does not name hold their reset values.
struct tNameResolutionAnswer {
  tNRAnswerType AnswerType = nraUnknown;
  tIPAddress IPAddress;
  tFQDN FQDN;
  std::string TextValue;

  void initialize();
  void initialize(const tIPv4Address& NewIPv4Address);
  void initialize(const tIPv6Address& NewIPv6Address);
  void initialize(const tIPAddress& NewIPAddress);
  void initialize(const tFQDN& NewFQDN);
  void initialize(std::string_view NewTextValue);

  // The address text (IPv6 compressed), the name, the text; empty for nraUnknown.
  std::string asString() const;
  // The type as a number, ":", asString: "1:192.0.2.1", "2:ab.cde.fg", "0:".
  std::string DictionaryKey() const;
  void appendDictionaryKey(std::string& out) const;
};

struct tSimpleIPv4NameResolutionEntry {
  tIPv4Address IPv4Address;
  std::string FQDN;
};

struct tSimpleIPv6NameResolutionEntry {
  tIPv6Address IPv6Address;
  std::string FQDN;
};

// Address-to-name mappings as PCAPng name resolution blocks carry them: duplicates and the
// order of insertion are kept; nothing is removed but by initialize. Entries count from 1.
struct tSimpleIPv4NameResolutionList {
  std::vector<tSimpleIPv4NameResolutionEntry> IPv4NameList;

  void initialize() noexcept { IPv4NameList.clear(); }
  void AddEntry(const tSimpleIPv4NameResolutionEntry& NewEntry) { IPv4NameList.push_back(NewEntry); }
  void AddIPandFQDN(const tIPv4Address& IPAddress, std::string_view FQDN);
  std::int32_t count() const noexcept { return static_cast<std::int32_t>(IPv4NameList.size()); }
  // Outside 1..count: address value 0 and an empty name.
  tSimpleIPv4NameResolutionEntry GetEntry(std::int64_t index) const;
};

struct tSimpleIPv6NameResolutionList {
  std::vector<tSimpleIPv6NameResolutionEntry> IPv6NameList;

  void initialize() noexcept { IPv6NameList.clear(); }
  void AddEntry(const tSimpleIPv6NameResolutionEntry& NewEntry) { IPv6NameList.push_back(NewEntry); }
  void AddIPandFQDN(const tIPv6Address& IPAddress, std::string_view FQDN);
  std::int32_t count() const noexcept { return static_cast<std::int32_t>(IPv6NameList.size()); }
  // Outside 1..count: the unspecified address and an empty name.
  tSimpleIPv6NameResolutionEntry GetEntry(std::int64_t index) const;
};

}  // namespace vvd

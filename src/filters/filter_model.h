#pragma once
// Frame filters: which frames of a capture a user wants, by MAC addresses, IPv4 and IPv6
// addresses, ICMP, ports and TCP flags, with a label that every selected frame carries.
//
// A filter is a plain value record of six parts. A part is active when its type is not
// ftIgnore (IFTIgnore for the ICMP part); an inactive part restricts nothing. Filters are
// stored in task files as compact JSON text (toJSONText(true)) and read back with initialize;
// the JSON text without the label (DictionaryKey) is a filter's identity in a tFilterSet.
//
// Which address or port a scope uses: fsAny the single value (on either side of the frame),
// fsSource the source value, fsDestination the destination value, fsBoth source and
// destination as a pair in either direction. First and last values belong to ftRange; they are
// stored, copied and serialised, and nothing else reads them: a part of type ftRange counts as
// active, is written and shown like ftSingle and restricts no frame.
//
// Reading JSON never leaves a record half read: on any failure it raises and the record keeps
// its previous value. Failures:
//   - a missing member: InvalidArgumentError "<member> JSON failure (<record>.initialize)";
//   - a member of the wrong JSON kind (a part that is no object, a text member that is no
//     string, a port or ICMP number that is no integer, "Flags" that is no array, a port
//     outside signed 32 bits): ConversionError "Error: <member> has the wrong JSON type
//     (<record>.initialize)";
//   - an address text that is no address with a slash and a prefix length in range: the
//     address errors "Error: Invalid IPv4 address CIDR format detected.", "Error: Invalid IPv6
//     address slashed notation format detected." or "Error: Invalid IPv6 address format
//     detected." (IOError);
//   - a text that is not JSON, or JSON that is not an object: ConversionError.
// Unknown enumeration, protocol and flag names take the defaults (ftIgnore, IFTIgnore, fsAny,
// l4unknown, SYN).
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/base_enums.h"
#include "base/base_records.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "base/sockets.h"
#include "base/tcp_values.h"

namespace vvd {

// The JSON value type of filters: members keep the order they were written in.
using tFilterJSON = nlohmann::ordered_json;

// ---------------------------------------------------------------------------------------------
// Enumerations; their names are the JSON values.

enum class tFilterType : std::uint8_t { ftIgnore, ftSingle, ftRange };
using enum tFilterType;
template <>
inline constexpr std::size_t kEnumCount<tFilterType> = 3;

enum class tICMPFilterType : std::uint8_t { IFTIgnore, IFTReject, IFTAny, IFTType };
using enum tICMPFilterType;
template <>
inline constexpr std::size_t kEnumCount<tICMPFilterType> = 4;

enum class tFilterScope : std::uint8_t { fsAny, fsSource, fsDestination, fsBoth };
using enum tFilterScope;
template <>
inline constexpr std::size_t kEnumCount<tFilterScope> = 4;

// "Ignore", "Single", "Range"; empty for a value outside the enumeration.
std::string_view FilterTypeName(tFilterType value) noexcept;
// "Ignore", "Reject", "Any", "ICMPType".
std::string_view ICMPFilterTypeName(tICMPFilterType value) noexcept;
// "Any", "Source", "Destination", "Both".
std::string_view FilterScopeName(tFilterScope value) noexcept;
// Exact, case-sensitive comparison with the names; any other text gives the first value.
tFilterType TextToFilterType(std::string_view text) noexcept;
tICMPFilterType TextToICMPFilterType(std::string_view text) noexcept;
tFilterScope TextToFilterScope(std::string_view text) noexcept;

// ---------------------------------------------------------------------------------------------
// Filter parts. Each: initialize() gives the inactive default; initialize(JSON object) reads the
// part's JSON object; toJSON() writes it; asDisplayFilter(Bracketed) is its display-filter text.
// = and != compare what the part means (the values of its scope); the ordering operators exist
// for tFrameFilter's own.

struct tMACAddressFilter {
  tFilterType AddressFilterType = ftIgnore;
  tFilterScope AddressScope = fsAny;
  tMACAddress SingleAddress;
  tMACAddress SourceAddress;
  tMACAddress DestinationAddress;

  void initialize() noexcept { *this = tMACAddressFilter{}; }
  void initialize(const tFilterJSON& Settings);
  tFilterJSON toJSON() const;
  std::string asDisplayFilter(bool Bracketed) const;
  bool isActive() const noexcept { return AddressFilterType != ftIgnore; }

  // Type, scope and all three addresses equal.
  bool operator==(const tMACAddressFilter& other) const noexcept;
  bool operator!=(const tMACAddressFilter& other) const noexcept { return !(*this == other); }
  // Not equal, and the first differing address of single, source, destination is greater.
  bool operator>(const tMACAddressFilter& other) const noexcept;
  bool operator>=(const tMACAddressFilter& other) const noexcept { return *this == other || *this > other; }
  bool operator<(const tMACAddressFilter& other) const noexcept { return !(*this >= other); }
  bool operator<=(const tMACAddressFilter& other) const noexcept { return !(*this > other); }
};

// Addresses with their prefix lengths: 32 is a host, a shorter one a subnet.
struct tIPv4AddressFilter {
  tFilterType AddressFilterType = ftIgnore;
  tFilterScope AddressScope = fsAny;
  tIPv4Address SingleAddress;
  tIPv4Address SourceAddress;
  tIPv4Address DestinationAddress;
  tIPv4Address FirstAddress;
  tIPv4Address LastAddress;

  void initialize() noexcept { *this = tIPv4AddressFilter{}; }
  void initialize(const tFilterJSON& Settings);
  // The following keep every field they do not name.
  // ftSingle, fsAny, SingleAddress := IPAddress.
  void initialize(const tIPv4Address& IPAddress) noexcept;
  // ftSingle, fsBoth, SourceAddress and DestinationAddress := the pair's.
  void initialize(const tIPv4AddressPair& IPPair) noexcept;
  // The same with the addresses of the socket pair.
  void initialize(const tIPv4SocketPair& SocketPair) noexcept;
  tFilterJSON toJSON() const;
  std::string asDisplayFilter(bool Bracketed) const;
  bool isActive() const noexcept { return AddressFilterType != ftIgnore; }

  // Type and scope equal, and the values of the scope (fsBoth: the pair in either direction);
  // addresses compare with their prefix lengths.
  bool operator==(const tIPv4AddressFilter& other) const noexcept;
  bool operator!=(const tIPv4AddressFilter& other) const noexcept { return !(*this == other); }
  bool operator>(const tIPv4AddressFilter& other) const noexcept;
  bool operator>=(const tIPv4AddressFilter& other) const noexcept { return *this == other || *this > other; }
  bool operator<(const tIPv4AddressFilter& other) const noexcept { return !(*this >= other); }
  bool operator<=(const tIPv4AddressFilter& other) const noexcept { return !(*this > other); }
};

// An address is a prefix when IPv6FilterAddressIsPrefix holds (shown with its length and
// matched as a subnet); any other address is a host, matched by its 128 bits.
struct tIPv6AddressFilter {
  tFilterType AddressFilterType = ftIgnore;
  tFilterScope AddressScope = fsAny;
  tIPv6Address SingleAddress;
  tIPv6Address SourceAddress;
  tIPv6Address DestinationAddress;
  tIPv6Address FirstAddress;
  tIPv6Address LastAddress;

  void initialize() noexcept { *this = tIPv6AddressFilter{}; }
  void initialize(const tFilterJSON& Settings);
  void initialize(const tIPv6Address& IPAddress) noexcept;
  void initialize(const tIPv6AddressPair& IPPair) noexcept;
  void initialize(const tIPv6SocketPair& SocketPair) noexcept;
  tFilterJSON toJSON() const;
  std::string asDisplayFilter(bool Bracketed) const;
  bool isActive() const noexcept { return AddressFilterType != ftIgnore; }

  bool operator==(const tIPv6AddressFilter& other) const noexcept;
  bool operator!=(const tIPv6AddressFilter& other) const noexcept { return !(*this == other); }
  bool operator>(const tIPv6AddressFilter& other) const noexcept;
  bool operator>=(const tIPv6AddressFilter& other) const noexcept { return *this == other || *this > other; }
  bool operator<(const tIPv6AddressFilter& other) const noexcept { return !(*this >= other); }
  bool operator<=(const tIPv6AddressFilter& other) const noexcept { return !(*this > other); }
};

// A prefix length of at most 64 and no bit set behind it ("fe80::/64", "2001:db8::/32").
bool IPv6FilterAddressIsPrefix(const tIPv6Address& address) noexcept;

// ICMPCode is stored and written but selects nothing.
struct tICMPFilter {
  tICMPFilterType ICMPFilterType = IFTIgnore;
  std::uint8_t ICMPType = 0;
  std::uint8_t ICMPCode = 0;

  void initialize() noexcept { *this = tICMPFilter{}; }
  void initialize(const tFilterJSON& Settings);
  tFilterJSON toJSON() const;
  std::string asDisplayFilter(bool Bracketed) const;
  bool isActive() const noexcept { return ICMPFilterType != IFTIgnore; }

  bool operator==(const tICMPFilter& other) const noexcept = default;
};

// Ports are signed 32-bit as stored; only 0 to 65535 can match a frame.
struct tPortFilter {
  tLayer4Protocol Layer4Protocol = l4Any;
  tFilterType PortFilterType = ftIgnore;
  tFilterScope PortScope = fsAny;
  std::int32_t SinglePort = 0;
  std::int32_t SourcePort = 0;
  std::int32_t DestinationPort = 0;
  std::int32_t FirstPort = 0;
  std::int32_t LastPort = 0;

  void initialize() noexcept { *this = tPortFilter{}; }
  void initialize(const tFilterJSON& Settings);
  // l4Any, ftSingle, fsAny, SinglePort := Port; other fields kept.
  void initialize(std::int32_t Port) noexcept;
  // Layer4Protocol := Layer4Prot, ftSingle, fsBoth, SourcePort and DestinationPort := the
  // pair's; other fields kept.
  void initialize(const tIPv4SocketPair& SocketPair, tLayer4Protocol Layer4Prot) noexcept;
  void initialize(const tIPv6SocketPair& SocketPair, tLayer4Protocol Layer4Prot) noexcept;
  tFilterJSON toJSON() const;
  std::string asDisplayFilter(bool Bracketed) const;
  bool isActive() const noexcept { return PortFilterType != ftIgnore; }

  // Protocol, type and scope equal, and the ports of the scope (fsBoth in either direction).
  bool operator==(const tPortFilter& other) const noexcept;
  bool operator!=(const tPortFilter& other) const noexcept { return !(*this == other); }
  // By protocol, then the first differing of single, source, destination, first, last port.
  bool operator>(const tPortFilter& other) const noexcept;
  bool operator>=(const tPortFilter& other) const noexcept { return *this == other || *this > other; }
  bool operator<(const tPortFilter& other) const noexcept { return !(*this >= other); }
  bool operator<=(const tPortFilter& other) const noexcept { return !(*this > other); }
};

// A frame passes on any flag of Flags it carries; TCPHandshake is shown but selects nothing.
struct tTCPFilter {
  tFilterType TCPFilterType = ftIgnore;
  tTCPFlagSet Flags;
  bool TCPHandshake = false;

  void initialize() noexcept { *this = tTCPFilter{}; }
  // "Flags" may be missing (the part had no flag when written): no flags.
  void initialize(const tFilterJSON& Settings);
  tFilterJSON toJSON() const;
  std::string asDisplayFilter(bool Bracketed) const;
  bool isActive() const noexcept { return TCPFilterType != ftIgnore; }

  bool operator==(const tTCPFilter& other) const noexcept = default;
};

// ---------------------------------------------------------------------------------------------

struct tFrameFilter {
  tMACAddressFilter MACFilter;
  tIPv4AddressFilter IPv4Filter;
  tIPv6AddressFilter IPv6Filter;
  tICMPFilter ICMPFilter;
  tPortFilter PortFilter;
  tTCPFilter TCPFilter;
  std::string FilterLabel;
  // Working values of the extraction: neither serialised nor part of the identity.
  tConversationStoreRecType HelpRecType = csrNone;
  tFileFrameLocation HelpFirstSeen;
  tFileFrameLocation HelpLastSeen;
  std::int32_t HelpConversationIndex = 0;

  // Every part inactive, no label, no working values.
  void initialize() noexcept { *this = tFrameFilter{}; }
  // From a JSON object: each part present is read, each absent one is its default;
  // "FilterLabel" must be present; "FilterVersion" is not looked at. The working values are
  // cleared.
  void initialize(const tFilterJSON& FilterSettings);
  // From JSON text, first made 7-bit ASCII (every other character becomes "?"); the label
  // read is made 7-bit ASCII too, so that a label never changes when written and read again.
  void initialize(std::string_view FilterSettings);
  void initialize(const std::string& FilterSettings) { initialize(std::string_view(FilterSettings)); }
  void initialize(const char* FilterSettings) { initialize(std::string_view(FilterSettings)); }
  // From a 5-tuple: the default; for version 4 the IPv4 part from the tuple's socket pair
  // and the port part from that pair and the tuple's protocol; for version 6 the IPv6 ones.
  void initialize(const t5Tuple& Tuple, std::string_view NewLabel);

  // "FilterVersion" "1.0", the object of each active part (in the order of the fields) and,
  // with IncludeNonFilterItems, "FilterLabel".
  tFilterJSON toJSON(bool IncludeNonFilterItems) const;
  // The compact text of toJSON (no blanks). Characters of the label that are not valid UTF-8
  // are written as U+FFFD.
  std::string toJSONText(bool IncludeNonFilterItems) const;
  // toJSONText(false), the filter's identity; written directly, without a JSON object in
  // between (its texts need no escaping), as sets file thousands of filters.
  std::string DictionaryKey() const;

  // Number of active parts (0 to 6).
  int SectionCount() const noexcept;
  bool isUnspecified() const noexcept { return SectionCount() == 0; }

  // The record kind the filter names, from its ftSingle parts: IPv4 (else IPv6, else MAC)
  // scope fsBoth a conversation, refined by a port part of scope fsBoth and protocol TCP, UDP
  // (Any and ICMP: csrL4Conversation), any other scope an endpoint; else csrNone.
  tConversationStoreRecType getRecType() const noexcept;
  // HelpRecType := getRecType().
  void updateRecType() noexcept { HelpRecType = getRecType(); }

  // The display-filter expression of a packet analyser for the active parts joined by
  // " and "; each part's text is bracketed when more than one part is active.
  std::string asDisplayFilter() const;
  // "addr:port-addr:port" of the IPv4 part's (else the IPv6 part's) source and destination
  // with the port part's ports; empty when no part is active.
  std::string asSocketString() const;
  // The 5-tuple of a TCP or UDP conversation filter (by HelpRecType, or getRecType when that
  // is csrNone); every other filter gives the undefined tuple (IP version 0).
  t5Tuple as5Tuple() const noexcept;

  // All six parts equal (label and working values are not compared).
  bool operator==(const tFrameFilter& other) const noexcept;
  bool operator!=(const tFrameFilter& other) const noexcept { return !(*this == other); }
  // False when the MAC parts differ; else by the IPv4 parts when they differ; else by the
  // port parts when the IPv6 parts are equal; else by the IPv6 parts.
  bool operator>(const tFrameFilter& other) const noexcept;
  bool operator>=(const tFrameFilter& other) const noexcept { return *this == other || *this > other; }
  bool operator<(const tFrameFilter& other) const noexcept { return !(*this >= other); }
  bool operator<=(const tFrameFilter& other) const noexcept { return !(*this > other); }
};

// Counts of one filtering run.
struct tFilterStatistics {
  std::int64_t TotalCompares = 0;
  std::int64_t TotalHits = 0;
  std::int64_t TotalMisses = 0;
  std::int64_t TupleHits = 0;

  void initialize() noexcept { *this = tFilterStatistics{}; }
};

}  // namespace vvd

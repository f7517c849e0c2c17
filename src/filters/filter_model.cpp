/*
 * Gives filters their texts, their comparison and their conversion to and from connection tuples.
 * A tuple enters through tFrameFilter::initialize, which passes its socket pair to an IP part and
 * to the port part; getRecType then classifies the filter from the type and scope of its parts,
 * and as5Tuple uses that class to decide whether a tuple can be given back. The IP and port parts
 * compare for equality only what their scope uses, and their operator> asks operator== first
 * before going through the values in a fixed order. Name tables are indexed by enum value, so
 * tables and enums must change together.
 */
#include "filters/filter_model.h"

#include <array>

namespace vvd {

namespace {

// The position in each table is the enum's ordinal, so entries must stay in enum order. The texts
// also appear in stored JSON: after a renaming, ValueOf no longer finds the old text and returns
// the first entry's value.
constexpr std::array<std::string_view, 3> kFilterTypeNames{"Ignore", "Single", "Range"};
constexpr std::array<std::string_view, 4> kICMPFilterTypeNames{"Ignore", "Reject", "Any", "ICMPType"};
constexpr std::array<std::string_view, 4> kFilterScopeNames{"Any", "Source", "Destination", "Both"};

// A value outside the table gives an empty view instead of reading past the end. The cast to an
// unsigned type turns a negative ordinal into a huge index, so the one comparison covers both
// ends.
template <class E, std::size_t N>
std::string_view NameOf(const std::array<std::string_view, N>& names, E value) noexcept {
  const auto index = static_cast<std::size_t>(Ordinal(value));
  return index < N ? names[index] : std::string_view{};
}

// The match is exact and case-sensitive: "Range" gives 2, while "range" and an empty text give 0,
// just as "Ignore" does. Callers cannot tell an unknown name from the first one. E appears only in
// the result, so it has to be named in the call.
template <class E, std::size_t N>
E ValueOf(const std::array<std::string_view, N>& names, std::string_view text) noexcept {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return static_cast<E>(i);
  return static_cast<E>(0);
}

// Whether the values a scope uses are equal in a and b; fsBoth takes the pair in either
// direction.
template <class Part, class Value>
bool ScopeValuesEqual(tFilterScope scope, const Part& a, const Part& b, Value Part::*single, Value Part::*source,
                      Value Part::*destination) noexcept {
  // Only one scope is passed in, so the caller must already have found the scopes of a and b
  // equal. The member pointers let the same code serve both address types and the ports.
  switch (scope) {
    case fsAny: return a.*single == b.*single;
    case fsSource: return a.*source == b.*source;
    case fsDestination: return a.*destination == b.*destination;
    case fsBoth:
      // With source 1 and destination 2 against source 2 and destination 1, the first line fails
      // and the second holds, so both directions of a conversation count as the same filter.
      return (a.*source == b.*source && a.*destination == b.*destination) ||
             (a.*source == b.*destination && a.*destination == b.*source);
  }
  // Reached only for a scope value outside the four names; such parts are equal to nothing, not
  // even to themselves.
  return false;
}

// The first pair of differing values decides with >; equal values are not greater.
template <class Value>
bool FirstDifferingGreater(std::initializer_list<std::pair<const Value*, const Value*>> values) noexcept {
  // The list holds pointers because an initializer list copies its elements; this way the
  // addresses are not copied. For the pairs (5,5), (3,7), (9,1) the second decides and the result
  // is false; the third is not looked at.
  for (const auto& [a, b] : values)
    if (*a != *b) return *a > *b;
  return false;
}

}  // namespace

std::string_view FilterTypeName(tFilterType value) noexcept { return NameOf(kFilterTypeNames, value); }
std::string_view ICMPFilterTypeName(tICMPFilterType value) noexcept { return NameOf(kICMPFilterTypeNames, value); }
std::string_view FilterScopeName(tFilterScope value) noexcept { return NameOf(kFilterScopeNames, value); }
// Never fails: an unknown text becomes the type named "Ignore", so a part with a misspelt type is
// read as one that ignores.
tFilterType TextToFilterType(std::string_view text) noexcept { return ValueOf<tFilterType>(kFilterTypeNames, text); }
tICMPFilterType TextToICMPFilterType(std::string_view text) noexcept {
  return ValueOf<tICMPFilterType>(kICMPFilterTypeNames, text);
}
tFilterScope TextToFilterScope(std::string_view text) noexcept { return ValueOf<tFilterScope>(kFilterScopeNames, text); }

// Tells whether the address is a network prefix of at most 64 bits, that is, whether all bits
// behind its mask length are zero. A length of 0 passes only for the all-zero address.
bool IPv6FilterAddressIsPrefix(const tIPv6Address& address) noexcept {
  const int length = address.MaskBitCount;
  if (length > 64) return false;
  for (int word = 0; word < 8; ++word) {
    const int firstBit = word * 16;  // of this word, counted from the address's first bit
    const std::uint16_t value = address.ValueAsWordStruct[static_cast<std::size_t>(word)];
    // Words that lie wholly inside the prefix may hold anything. With a length of 64 these are
    // words 0 to 3, and words 4 to 7 must be zero.
    if (firstBit + 16 <= length) continue;
    const int keep = length > firstBit ? length - firstBit : 0;  // leading bits inside the prefix
    // For a length of 20, word 1 starts at bit 16, so keep is 4 and the mask is 0x0FFF; from word
    // 2 on keep is 0 and the mask 0xFFFF. The shift stays within 0 to 15, because full words were
    // skipped above.
    const auto hostBits = static_cast<std::uint16_t>(0xFFFFu >> keep);
    if ((value & hostBits) != 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// MAC

bool tMACAddressFilter::operator==(const tMACAddressFilter& other) const noexcept {
  // Compares all three addresses whatever the scope, unlike the IP and port parts, so exchanging
  // source and destination gives a different MAC filter.
  return AddressFilterType == other.AddressFilterType && AddressScope == other.AddressScope &&
         SingleAddress == other.SingleAddress && SourceAddress == other.SourceAddress &&
         DestinationAddress == other.DestinationAddress;
}

// The order goes by single, source and then destination address. Type and scope have no say in it:
// parts that differ only there are unequal, and neither is greater.
bool tMACAddressFilter::operator>(const tMACAddressFilter& other) const noexcept {
  if (*this == other) return false;
  return FirstDifferingGreater<tMACAddress>({{&SingleAddress, &other.SingleAddress},
                                             {&SourceAddress, &other.SourceAddress},
                                             {&DestinationAddress, &other.DestinationAddress}});
}

// ---------------------------------------------------------------------------------------------
// IPv4

void tIPv4AddressFilter::initialize(const tIPv4Address& IPAddress) noexcept {
  // Source, destination and range addresses keep their old values. Equality passes over them in
  // this scope, but operator> and DictionaryKey do look at them, so start from a default part when
  // these matter.
  AddressFilterType = ftSingle;
  AddressScope = fsAny;
  SingleAddress = IPAddress;
}

// Makes a conversation filter: with fsBoth, equality takes the pair in either direction.
// SingleAddress is left as it was.
void tIPv4AddressFilter::initialize(const tIPv4AddressPair& IPPair) noexcept {
  AddressFilterType = ftSingle;
  AddressScope = fsBoth;
  SourceAddress = IPPair.Source;
  DestinationAddress = IPPair.Destination;
}

void tIPv4AddressFilter::initialize(const tIPv4SocketPair& SocketPair) noexcept {
  // Only the addresses are taken from the socket pair; its ports go into the port part through
  // tPortFilter::initialize.
  initialize(SocketPair.IPAddressPair());
}

bool tIPv4AddressFilter::operator==(const tIPv4AddressFilter& other) const noexcept {
  // Scopes are compared before ScopeValuesEqual runs, which its single scope argument relies on.
  // An address left over in a field that the scope does not use does not make two parts unequal.
  return AddressFilterType == other.AddressFilterType && AddressScope == other.AddressScope &&
         ScopeValuesEqual(AddressScope, *this, other, &tIPv4AddressFilter::SingleAddress,
                          &tIPv4AddressFilter::SourceAddress, &tIPv4AddressFilter::DestinationAddress);
}

bool tIPv4AddressFilter::operator>(const tIPv4AddressFilter& other) const noexcept {
  // Needed ahead of the field order: with scope Both, 1 to 2 equals 2 to 1, yet the plain
  // comparison would call the second greater because its source is higher. A part must not be
  // equal and greater at once.
  if (*this == other) return false;
  return FirstDifferingGreater<tIPv4Address>({{&SingleAddress, &other.SingleAddress},
                                              {&SourceAddress, &other.SourceAddress},
                                              {&DestinationAddress, &other.DestinationAddress}});
}

// ---------------------------------------------------------------------------------------------
// IPv6

void tIPv6AddressFilter::initialize(const tIPv6Address& IPAddress) noexcept {
  // Sets the same three fields as the IPv4 form and likewise leaves the others as they were.
  AddressFilterType = ftSingle;
  AddressScope = fsAny;
  SingleAddress = IPAddress;
}

void tIPv6AddressFilter::initialize(const tIPv6AddressPair& IPPair) noexcept {
  AddressFilterType = ftSingle;
  AddressScope = fsBoth;
  SourceAddress = IPPair.Source;
  DestinationAddress = IPPair.Destination;
}

void tIPv6AddressFilter::initialize(const tIPv6SocketPair& SocketPair) noexcept {
  initialize(SocketPair.IPAddressPair());
}

bool tIPv6AddressFilter::operator==(const tIPv6AddressFilter& other) const noexcept {
  // Follows the IPv4 rule: same type, same scope, and then only the addresses which that scope
  // uses, with Both accepting an exchanged pair.
  return AddressFilterType == other.AddressFilterType && AddressScope == other.AddressScope &&
         ScopeValuesEqual(AddressScope, *this, other, &tIPv6AddressFilter::SingleAddress,
                          &tIPv6AddressFilter::SourceAddress, &tIPv6AddressFilter::DestinationAddress);
}

bool tIPv6AddressFilter::operator>(const tIPv6AddressFilter& other) const noexcept {
  // Equality comes first for the same reason as with IPv4: an exchanged pair must not count as
  // greater.
  if (*this == other) return false;
  return FirstDifferingGreater<tIPv6Address>({{&SingleAddress, &other.SingleAddress},
                                              {&SourceAddress, &other.SourceAddress},
                                              {&DestinationAddress, &other.DestinationAddress}});
}

// ---------------------------------------------------------------------------------------------
// Ports

void tPortFilter::initialize(std::int32_t Port) noexcept {
  // A port given without a protocol matches on l4Any, and with scope Any it is SinglePort that
  // counts; the source and destination ports keep their old values.
  Layer4Protocol = l4Any;
  PortFilterType = ftSingle;
  PortScope = fsAny;
  SinglePort = Port;
}

// Takes the ports of a connection in the same scope, fsBoth, that the address parts get from a
// socket pair. getRecType needs both scopes to be fsBoth before it reports a TCP or UDP
// conversation.
void tPortFilter::initialize(const tIPv4SocketPair& SocketPair, tLayer4Protocol Layer4Prot) noexcept {
  Layer4Protocol = Layer4Prot;
  PortFilterType = ftSingle;
  PortScope = fsBoth;
  SourcePort = SocketPair.Source.Port;
  DestinationPort = SocketPair.Destination.Port;
}

void tPortFilter::initialize(const tIPv6SocketPair& SocketPair, tLayer4Protocol Layer4Prot) noexcept {
  Layer4Protocol = Layer4Prot;
  PortFilterType = ftSingle;
  PortScope = fsBoth;
  SourcePort = SocketPair.Source.Port;
  DestinationPort = SocketPair.Destination.Port;
}

bool tPortFilter::operator==(const tPortFilter& other) const noexcept {
  // The protocol counts as well: port 53 over TCP and port 53 over UDP are different filters.
  return Layer4Protocol == other.Layer4Protocol && PortFilterType == other.PortFilterType &&
         PortScope == other.PortScope &&
         ScopeValuesEqual(PortScope, *this, other, &tPortFilter::SinglePort, &tPortFilter::SourcePort,
                          &tPortFilter::DestinationPort);
}

bool tPortFilter::operator>(const tPortFilter& other) const noexcept {
  if (*this == other) return false;
  // The protocol outranks the ports: whichever part has the higher protocol ordinal is greater,
  // whatever its port numbers are.
  if (Layer4Protocol != other.Layer4Protocol) return Ordinal(Layer4Protocol) > Ordinal(other.Layer4Protocol);
  return FirstDifferingGreater<std::int32_t>({{&SinglePort, &other.SinglePort},
                                              {&SourcePort, &other.SourcePort},
                                              {&DestinationPort, &other.DestinationPort},
                                              {&FirstPort, &other.FirstPort},
                                              {&LastPort, &other.LastPort}});
}

// ---------------------------------------------------------------------------------------------
// Whole filter

void tFrameFilter::initialize(const t5Tuple& Tuple, std::string_view NewLabel) {
  // Runs before the parts are filled, because their initialize methods set only some fields and
  // only the parts of one IP version are touched here.
  initialize();
  if (Tuple.IPVersion == 4) {
    IPv4Filter.initialize(Tuple.IPv4SocketPair);
    PortFilter.initialize(Tuple.IPv4SocketPair, Tuple.Layer4Protocol);
  } else if (Tuple.IPVersion == 6) {
    // With a version other than 4 or 6 neither branch runs: no address or port part is set from
    // the tuple, but the label is still taken over.
    IPv6Filter.initialize(Tuple.IPv6SocketPair);
    PortFilter.initialize(Tuple.IPv6SocketPair, Tuple.Layer4Protocol);
  }
  FilterLabel = NewLabel;
}

// Counts the active parts, from 0 to 6; the label does not count.
int tFrameFilter::SectionCount() const noexcept {
  return int{MACFilter.isActive()} + int{IPv4Filter.isActive()} + int{IPv6Filter.isActive()} +
         int{ICMPFilter.isActive()} + int{PortFilter.isActive()} + int{TCPFilter.isActive()};
}

tConversationStoreRecType tFrameFilter::getRecType() const noexcept {
  // Shared by both IP versions, which differ only in the two record types passed in. The scope of
  // the port part is examined, not its type.
  const auto ipRecType = [this](tFilterScope scope, tConversationStoreRecType conversation,
                                tConversationStoreRecType endpoint) {
    // A filter on one address, whether single, source or destination, describes an endpoint, and
    // the ports no longer matter.
    if (scope != fsBoth) return endpoint;
    if (PortFilter.PortScope != fsBoth) return conversation;
    switch (PortFilter.Layer4Protocol) {
      case l4TCP: return csrTCPConversation;
      case l4UDP: return csrUDPConversation;
      // With both addresses and both ports given, a protocol of Any or ICMP gives the general
      // layer 4 conversation; a protocol not listed falls back to the plain IP conversation.
      case l4Any:
      case l4ICMP: return csrL4Conversation;
      default: return conversation;
    }
  };
  // The parts are tried in the order IPv4, IPv6, MAC, and the first of type Single decides. A
  // filter on both a MAC and an IPv4 address is thus classified by the IPv4 one.
  if (IPv4Filter.AddressFilterType == ftSingle)
    return ipRecType(IPv4Filter.AddressScope, csrIPv4Conversation, csrIPv4Endpoint);
  if (IPv6Filter.AddressFilterType == ftSingle)
    return ipRecType(IPv6Filter.AddressScope, csrIPv6conversation, csrIPv6Endpoint);
  if (MACFilter.AddressFilterType == ftSingle)
    return MACFilter.AddressScope == fsBoth ? csrMACConversation : csrMACEndpoint;
  // Left for filters whose address parts are all ignored or ranges, even when a port, ICMP or TCP
  // part is active.
  return csrNone;
}

t5Tuple tFrameFilter::as5Tuple() const noexcept {
  t5Tuple tuple;
  // A record type set in HelpRecType takes precedence; the type is worked out from the parts only
  // when it is csrNone.
  const tConversationStoreRecType recType = HelpRecType != csrNone ? HelpRecType : getRecType();
  // Anything but a TCP or UDP conversation gives the default tuple, so callers must be ready for
  // one that describes no connection.
  if (recType != csrTCPConversation && recType != csrUDPConversation) return tuple;
  // Needed because HelpRecType can say TCP or UDP while the port part holds another protocol; the
  // ports are then given as 0.
  const bool portsOfPart = PortFilter.Layer4Protocol == l4TCP || PortFilter.Layer4Protocol == l4UDP;
  const auto sourcePort = static_cast<std::uint16_t>(portsOfPart ? PortFilter.SourcePort : 0);
  const auto destinationPort = static_cast<std::uint16_t>(portsOfPart ? PortFilter.DestinationPort : 0);
  tuple.Layer4Protocol = PortFilter.Layer4Protocol;
  if (IPv4Filter.isActive()) {
    tuple.IPVersion = 4;
    tuple.IPv4SocketPair.Source.IPAddress = IPv4Filter.SourceAddress;
    tuple.IPv4SocketPair.Source.Port = sourcePort;
    tuple.IPv4SocketPair.Destination.IPAddress = IPv4Filter.DestinationAddress;
    tuple.IPv4SocketPair.Destination.Port = destinationPort;
  }
  // If both IP parts are active, the version ends as 6, and the IPv4 socket pair filled above
  // stays in the tuple.
  if (IPv6Filter.isActive()) {
    tuple.IPVersion = 6;
    tuple.IPv6SocketPair.Source.IPAddress = IPv6Filter.SourceAddress;
    tuple.IPv6SocketPair.Source.Port = sourcePort;
    tuple.IPv6SocketPair.Destination.IPAddress = IPv6Filter.DestinationAddress;
    tuple.IPv6SocketPair.Destination.Port = destinationPort;
  }
  // Without an active IP part only the protocol has been written so far, so the tuple is
  // initialized again and not returned with a protocol but no address version.
  if (tuple.IPVersion == 0) tuple.initialize();
  return tuple;
}

bool tFrameFilter::operator==(const tFrameFilter& other) const noexcept {
  // The label and HelpRecType are not compared, so two filters that match the same frames under
  // different labels are equal.
  return MACFilter == other.MACFilter && IPv4Filter == other.IPv4Filter && IPv6Filter == other.IPv6Filter &&
         ICMPFilter == other.ICMPFilter && PortFilter == other.PortFilter && TCPFilter == other.TCPFilter;
}

bool tFrameFilter::operator>(const tFrameFilter& other) const noexcept {
  if (MACFilter != other.MACFilter) return false;
  // IPv4 outranks IPv6, which outranks the ports. For two filters with the same addresses and
  // single ports 443 and 80, both address parts are equal and the first filter is greater.
  if (IPv4Filter != other.IPv4Filter) return IPv4Filter > other.IPv4Filter;
  if (IPv6Filter == other.IPv6Filter) return PortFilter > other.PortFilter;
  return IPv6Filter > other.IPv6Filter;
}

}  // namespace vvd

#pragma once
// What the system knows of each protocol, kept in one place: which parser decodes a header-type
// code, the OSI layer the mode rules give it, its protocol bit, the tunnel it marks, whether the
// anonymisation stops before it, and the port rules that choose protocols above TCP and UDP.
// The parse master asks this table instead of keeping switch statements of its own, and the
// frame rebuild (assembly/) finds each layer's assembler by the same protocol kind.
//
// Adding a protocol: a tProtocolKind value, its parser class in tParserOfKind, one entry in the
// kind table and its codes in the code table (protocol_table.cpp), and, when it can be rebuilt,
// its assembler in the assembler table of assembly/. Tests check that every kind has exactly
// one kind entry and that every code names a known kind.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/base_enums.h"
#include "parser/frame_parser.h"

namespace vvd {

// The protocols a frame can show; bit numbers of tParsedProtocolSet.
enum class tParsedProtocols : std::uint8_t {
  ppEthernet,
  ppLinuxCooked,
  ppVLANTag,
  ppARP,
  ppMPLS,
  ppIPv4,
  ppIPv6,
  ppICMPv4,
  ppICMPv6,
  ppGRE,
  ppGTPv1,
  ppAYIYA,
  ppVXLAN,
  ppERSPAN,
  ppCAPWAP,
  ppGeneve,
  ppTZSP,
  ppTCP,
  ppUDP,
  ppDNS,
  ppDHCPv4,
  ppHTTP,
  ppRTPS,
};
using enum tParsedProtocols;
template <>
inline constexpr std::size_t kEnumCount<tParsedProtocols> = 23;
using tParsedProtocolSet = EnumSet<tParsedProtocols>;

// One value per parser class. Several header-type codes may share a kind (IPv4 is 0x0800 and
// 4, a VLAN tag has five EtherTypes).
enum class tProtocolKind : std::uint8_t {
  pkEthernet,
  pkLLC,
  pk802dot1q,
  pkMPLS,
  pkLinuxSLL,
  pkJuniper,
  pkARP,
  pkIPv4,
  pkIPv6,
  pkIPv6Fragment,
  pkICMPv4,
  pkICMPv6,
  pkTCP,
  pkUDP,
  pkDNS,
  pkGRE,
  pkERSPAN,
  pkGTPv1,
  pkAYIYA,
  pkVXLAN,
  pkGeneve,
  pkCAPWAP,
  pkTZSP,
  pkRadiotap,
  pk80211Header,
  pk80211Management,
  pkDHCPv4,
  pkHTTP,
  pkHSRP,
  pkNetFlow,
  pkRTPS,
  pkNTP,
};
using enum tProtocolKind;
template <>
inline constexpr std::size_t kEnumCount<tProtocolKind> = 32;
inline constexpr std::size_t kProtocolKindCount = kEnumCount<tProtocolKind>;

// ---------------------------------------------------------------------------------------------
// The parser class of each kind. The parse master creates a layer's parser by its kind and
// every reader of the chain casts by the same kind (ParserAs), so the two cannot disagree.

class tEthernetParser;
class tLLCParser;
class t802dot1qParser;
class tMPLSParser;
class tLinuxSLLParser;
class tJuniperParser;
class tARPParser;
class tIPv4Parser;
class tIPv6Parser;
class tIPv6FragmentationParser;
class tICMPv4Parser;
class tICMPv6Parser;
class tTCPParser;
class tUDPParser;
class tDNSParser;
class tGREParser;
class tERSPANParser;
class tGTPv1Parser;
class tAYIYAParser;
class tVXLANParser;
class tGeneveParser;
class tCAPWAPParser;
class tTZSPParser;
class t802dot11RadioTapParser;
class t802dot11HeaderParser;
class t802dot11ManagementParser;
class tDHCPv4Parser;
class tHTTPParser;
class tHSRPParser;
class tNetFlowParser;
class tRTPSParser;
class tNTPParser;

template <tProtocolKind K>
struct tParserOfKind;
template <> struct tParserOfKind<pkEthernet> { using type = tEthernetParser; };
template <> struct tParserOfKind<pkLLC> { using type = tLLCParser; };
template <> struct tParserOfKind<pk802dot1q> { using type = t802dot1qParser; };
template <> struct tParserOfKind<pkMPLS> { using type = tMPLSParser; };
template <> struct tParserOfKind<pkLinuxSLL> { using type = tLinuxSLLParser; };
template <> struct tParserOfKind<pkJuniper> { using type = tJuniperParser; };
template <> struct tParserOfKind<pkARP> { using type = tARPParser; };
template <> struct tParserOfKind<pkIPv4> { using type = tIPv4Parser; };
template <> struct tParserOfKind<pkIPv6> { using type = tIPv6Parser; };
template <> struct tParserOfKind<pkIPv6Fragment> { using type = tIPv6FragmentationParser; };
template <> struct tParserOfKind<pkICMPv4> { using type = tICMPv4Parser; };
template <> struct tParserOfKind<pkICMPv6> { using type = tICMPv6Parser; };
template <> struct tParserOfKind<pkTCP> { using type = tTCPParser; };
template <> struct tParserOfKind<pkUDP> { using type = tUDPParser; };
template <> struct tParserOfKind<pkDNS> { using type = tDNSParser; };
template <> struct tParserOfKind<pkGRE> { using type = tGREParser; };
template <> struct tParserOfKind<pkERSPAN> { using type = tERSPANParser; };
template <> struct tParserOfKind<pkGTPv1> { using type = tGTPv1Parser; };
template <> struct tParserOfKind<pkAYIYA> { using type = tAYIYAParser; };
template <> struct tParserOfKind<pkVXLAN> { using type = tVXLANParser; };
template <> struct tParserOfKind<pkGeneve> { using type = tGeneveParser; };
template <> struct tParserOfKind<pkCAPWAP> { using type = tCAPWAPParser; };
template <> struct tParserOfKind<pkTZSP> { using type = tTZSPParser; };
template <> struct tParserOfKind<pkRadiotap> { using type = t802dot11RadioTapParser; };
template <> struct tParserOfKind<pk80211Header> { using type = t802dot11HeaderParser; };
template <> struct tParserOfKind<pk80211Management> { using type = t802dot11ManagementParser; };
template <> struct tParserOfKind<pkDHCPv4> { using type = tDHCPv4Parser; };
template <> struct tParserOfKind<pkHTTP> { using type = tHTTPParser; };
template <> struct tParserOfKind<pkHSRP> { using type = tHSRPParser; };
template <> struct tParserOfKind<pkNetFlow> { using type = tNetFlowParser; };
template <> struct tParserOfKind<pkRTPS> { using type = tRTPSParser; };
template <> struct tParserOfKind<pkNTP> { using type = tNTPParser; };

template <tProtocolKind K>
using ParserOfKind = typename tParserOfKind<K>::type;

// The parser of a layer whose kind is K (the caller includes the parser's header). Only for a
// parser that the parse master created for a code of that kind.
template <tProtocolKind K>
const ParserOfKind<K>& ParserAs(const tFrameParser& parser) noexcept {
  return static_cast<const ParserOfKind<K>&>(parser);
}
template <tProtocolKind K>
ParserOfKind<K>& ParserAs(tFrameParser& parser) noexcept {
  return static_cast<ParserOfKind<K>&>(parser);
}

// ---------------------------------------------------------------------------------------------
// Parser creation

class tParserPools;

// What a parser may need besides its frame and offset, taken from the layers before it.
struct tParserArguments {
  std::span<const std::uint8_t> Data;
  std::uint32_t Offset = 0;
  std::uint32_t WireLength = 0;
  std::uint64_t FrameIndex = 0;
  std::uint32_t IPPayload = 0;    // IP payload length of the last IP layer, at most the frame's room
  std::uint32_t Section = 0;      // bytes of the data unit after TCP/UDP, at most the frame's room
  bool ICMPQuote = false;         // the layer lies inside an ICMP error message
  t802dot11FrameSubType WiFiSubType = mgmtftNone;  // of the last 802.11 header
  bool FCSAtEnd = false;          // radiotap announced a frame check sequence at the frame's end
};

// Creates the parser of a kind in the master's pools.
using tParserFactory = tFrameParser& (*)(tParserPools& pools, const tParserArguments& arguments);

// ---------------------------------------------------------------------------------------------
// The tables

struct tProtocolInfo {
  tProtocolKind Kind{};
  std::string_view Name;           // e.g. "Ethernet", "IPv4"
  // The OSI layer as the parse modes see it: 1 (radio), 2, 3 or 4, and 7 for the rest. The
  // parser's own OSILayer may differ (MPLS and ARP parsers say 3).
  std::uint8_t ModeLayer = 7;
  std::optional<tParsedProtocols> Protocol;  // the bit a decoded layer sets
  std::optional<tTunnelFlags> Tunnel;        // the tunnel a decoded layer marks
  bool FollowedPastLayer4 = false;  // a tunnel that ppmUpToLayer4 follows past TCP/UDP
  bool StopsSanitizing = false;     // ppmSanitize ends the chain before it
  bool RecordsLayerOffset = false;  // a decoded layer sets the offsets of its OSI layer
  tParserFactory CreateParser = nullptr;
};

// The entry of a kind (every kind has one).
const tProtocolInfo& ProtocolInfo(tProtocolKind kind) noexcept;

// The kind of a header-type code; none for codes without a parser (unknown payload, no next
// header, decide by port, anything else).
std::optional<tProtocolKind> ProtocolKindOf(tHeaderType code) noexcept;
// The entry of a code's kind; null for codes without a parser.
const tProtocolInfo* FindProtocol(tHeaderType code) noexcept;

// The OSI layer of a code as the mode rules see it: the kind's ModeLayer, 7 without a kind.
int ModeLayerOfHeaderType(tHeaderType code) noexcept;

// The codes under which the parse master's getParserByProtocol finds a protocol's entries (at
// most two; 0 = none). Not every code of a kind counts: a VLAN tag is found under 0x8100 only,
// Ethernet under 97 only, ARP under 0x0806 only. MPLS has none.
struct tProtocolCodes {
  tHeaderType first = 0;
  tHeaderType second = 0;
};
tProtocolCodes CodesOfProtocol(tParsedProtocols protocol) noexcept;

// Every code that has a parser, in ascending order, with its kind.
struct tHeaderTypeEntry {
  tHeaderType Code = 0;
  tProtocolKind Kind{};
  bool FoundByProtocol = false;  // getParserByProtocol looks for this code
};
std::span<const tHeaderTypeEntry> HeaderTypeTable() noexcept;

// ---------------------------------------------------------------------------------------------
// Port rules: the protocol above TCP or UDP chosen by its ports. Rules are tried in order and a
// later match overrides an earlier one.

enum class tPortMatch : std::uint8_t {
  pmEither,       // source or destination port
  pmBoth,         // source and destination port
  pmDestination,  // destination port only
};
using enum tPortMatch;

struct tPortRule {
  tHeaderType Code = 0;
  std::uint16_t Port = 0;
  tPortMatch Match = pmEither;
  bool UDPOnly = false;
};
std::span<const tPortRule> PortRules() noexcept;

// The protocol of a TCP (isUDP false) or UDP payload by the port rules; 0xFFFFD when none
// matches.
tHeaderType PortRuleHeaderType(bool isUDP, std::uint16_t sourcePort, std::uint16_t destinationPort) noexcept;

}  // namespace vvd

/*
 * Ties header type codes, protocol bits and transport ports to the protocol kinds and to the
 * factories that build their parsers. A code goes through the hash kSlots to a kind, and the kind
 * is the position of its row in kKinds, which holds the properties and the factory; the factory
 * builds the parser in the caller's tParserPools. The opposite way, from a protocol bit to its
 * codes, is a walk over kCodes, while kPortRules turns a pair of ports into a code. The tables are
 * compile-time constants checked by static assertions, so lookups need no set-up and change no
 * shared state.
 */
#include "parser/protocol_table.h"

#include <algorithm>
#include <array>

#include "parser/parser_pools.h"

namespace vvd {

namespace {

// The common case: a parser built from its frame, offset, wire length and frame index alone.
template <tProtocolKind K>
tFrameParser& Plain(tParserPools& pools, const tParserArguments& a) {
  // The pool keeps the parser and the caller gets a reference to its slot. After releaseAll the
  // next make of this kind rebuilds that slot, so the reference must not be used beyond that
  // point.
  return pools.make<K>(a.Data, a.Offset, a.WireLength, a.FrameIndex);
}

// Parsers that read up to the IP payload length of the layer below.
template <tProtocolKind K>
tFrameParser& WithIPPayload(tParserPools& pools, const tParserArguments& a) {
  return pools.make<K>(a.Data, a.Offset, a.WireLength, a.FrameIndex, a.IPPayload);
}

// Parsers of the data unit after TCP/UDP, whose section length comes right after the offset.
template <tProtocolKind K>
tFrameParser& WithSection(tParserPools& pools, const tParserArguments& a) {
  return pools.make<K>(a.Data, a.Offset, a.Section, a.WireLength, a.FrameIndex);
}

// DNS takes the section length as its last argument, whereas WithSection passes it right after the
// offset, so that template can't serve here.
tFrameParser& MakeDNS(tParserPools& pools, const tParserArguments& a) {
  return pools.make<pkDNS>(a.Data, a.Offset, a.WireLength, a.FrameIndex, a.Section);
}

tFrameParser& MakeIPv4(tParserPools& pools, const tParserArguments& a) {
  return pools.make<pkIPv4>(a.Data, a.Offset, a.WireLength, a.FrameIndex, a.ICMPQuote);
}

tFrameParser& Make80211Management(tParserPools& pools, const tParserArguments& a) {
  // The constructor runs inside make, before the trailer length is set below, so it can't take the
  // trailer into account.
  auto& parser = pools.make<pk80211Management>(a.WiFiSubType, a.Data, a.Offset, a.WireLength, a.FrameIndex);
  // The tagged parameters end before a frame check sequence that radiotap announces.
  if (a.FCSAtEnd) parser.setTrailerLength(4);
  return parser;
}

// A row with this value is never matched by CodesOfProtocol, since an empty optional differs from
// any protocol.
constexpr std::optional<tParsedProtocols> kNoBit = std::nullopt;
constexpr std::optional<tTunnelFlags> kNoTunnel = std::nullopt;

// One entry per kind, in the order of tProtocolKind.
//   kind, name, mode layer, protocol bit, tunnel, followed past layer 4, stops sanitising,
//   records layer offset, parser factory
constexpr std::array<tProtocolInfo, kProtocolKindCount> kKinds = {{
    {pkEthernet, "Ethernet", 2, ppEthernet, kNoTunnel, false, false, true, Plain<pkEthernet>},
    {pkLLC, "LLC", 2, kNoBit, kNoTunnel, false, false, false, Plain<pkLLC>},
    {pk802dot1q, "VLAN", 2, ppVLANTag, kNoTunnel, false, false, false, Plain<pk802dot1q>},
    {pkMPLS, "MPLS", 2, ppMPLS, tfTunnelMPLS, false, false, false, Plain<pkMPLS>},
    // Cooked and Juniper headers start a frame of their link type only; the mode rules never
    // meet them as a next header.
    {pkLinuxSLL, "LinuxCooked", 7, ppLinuxCooked, kNoTunnel, false, false, true, Plain<pkLinuxSLL>},
    {pkJuniper, "Juniper", 7, kNoBit, kNoTunnel, false, true, false, Plain<pkJuniper>},
    {pkARP, "ARP", 2, ppARP, kNoTunnel, false, false, true, Plain<pkARP>},
    {pkIPv4, "IPv4", 3, ppIPv4, kNoTunnel, false, false, true, MakeIPv4},
    {pkIPv6, "IPv6", 3, ppIPv6, kNoTunnel, false, false, true, Plain<pkIPv6>},
    {pkIPv6Fragment, "IPv6Fragment", 3, kNoBit, kNoTunnel, false, false, false, Plain<pkIPv6Fragment>},
    {pkICMPv4, "ICMPv4", 3, ppICMPv4, kNoTunnel, false, false, true, WithIPPayload<pkICMPv4>},
    {pkICMPv6, "ICMPv6", 3, ppICMPv6, kNoTunnel, false, false, true, WithIPPayload<pkICMPv6>},
    {pkTCP, "TCP", 4, ppTCP, kNoTunnel, false, false, true, WithIPPayload<pkTCP>},
    {pkUDP, "UDP", 4, ppUDP, kNoTunnel, false, false, true, WithIPPayload<pkUDP>},
    {pkDNS, "DNS", 7, ppDNS, kNoTunnel, false, true, true, MakeDNS},
    {pkGRE, "GRE", 3, ppGRE, tfTunnelGRE, true, false, false, Plain<pkGRE>},
    {pkERSPAN, "ERSPAN", 3, ppERSPAN, tfTunnelERSPAN, true, true, false, Plain<pkERSPAN>},
    {pkGTPv1, "GTPv1", 3, ppGTPv1, tfTunnelGTPv1, true, false, false, Plain<pkGTPv1>},
    {pkAYIYA, "AYIYA", 3, ppAYIYA, tfTunnelAYIYA, true, false, false, Plain<pkAYIYA>},
    {pkVXLAN, "VXLAN", 3, ppVXLAN, tfTunnelVXLAN, true, false, false, Plain<pkVXLAN>},
    {pkGeneve, "Geneve", 3, ppGeneve, tfTunnelGeneve, true, true, false, Plain<pkGeneve>},
    {pkCAPWAP, "CAPWAP", 3, ppCAPWAP, tfTunnelCAPWAP, true, true, false, Plain<pkCAPWAP>},
    {pkTZSP, "TZSP", 3, ppTZSP, tfTunnelTZSP, false, true, false, Plain<pkTZSP>},
    {pkRadiotap, "Radiotap", 1, kNoBit, kNoTunnel, false, false, false, Plain<pkRadiotap>},
    {pk80211Header, "802.11", 1, kNoBit, kNoTunnel, false, false, false, Plain<pk80211Header>},
    {pk80211Management, "802.11 management", 1, kNoBit, kNoTunnel, false, false, false, Make80211Management},
    {pkDHCPv4, "DHCPv4", 7, ppDHCPv4, kNoTunnel, false, false, true, WithSection<pkDHCPv4>},
    {pkHTTP, "HTTP", 7, ppHTTP, kNoTunnel, false, true, true, Plain<pkHTTP>},
    {pkHSRP, "HSRP", 7, kNoBit, kNoTunnel, false, false, false, Plain<pkHSRP>},
    {pkNetFlow, "NetFlow", 7, kNoBit, kNoTunnel, false, false, false, Plain<pkNetFlow>},
    {pkRTPS, "RTPS", 7, ppRTPS, kNoTunnel, false, false, true, WithSection<pkRTPS>},
    {pkNTP, "NTP", 7, kNoBit, kNoTunnel, false, true, false, Plain<pkNTP>},
}};

// ProtocolInfo indexes kKinds by kind without searching, so a row in the wrong place would
// describe another protocol. Swapping rows 3 and 4 puts kind 4 at i = 3 and stops the build.
constexpr bool KindsInOrder() {
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (static_cast<std::size_t>(kKinds[i].Kind) != i) return false;
  return true;
}
static_assert(KindsInOrder(), "the kind table lists every kind once, in the order of tProtocolKind");

// Every code with a parser, ascending (looked up by binary search).
constexpr tHeaderTypeEntry kCodes[] = {
    {htICMPv4, pkICMPv4, true},
    {htIPinIP, pkIPv4, true},
    {htTCP, pkTCP, true},
    {htUDP, pkUDP, true},
    {htIPv6inIP, pkIPv6, true},
    {htIPv6Fragment, pkIPv6Fragment, false},
    {htGRE, pkGRE, true},
    {htICMPv6, pkICMPv6, true},
    {htEthernet, pkEthernet, true},
    {htLinuxCooked, pkLinuxSLL, true},
    {htJuniper, pkJuniper, false},
    {htIPv4, pkIPv4, true},
    {htARP, pkARP, true},
    {htTransparentEthernet, pkEthernet, false},
    {htRARP, pkARP, false},
    {htVLAN, pk802dot1q, true},
    {htIPv6, pkIPv6, true},
    {htMPLSUnicast, pkMPLS, false},
    {htMPLSMulticast, pkMPLS, false},
    {htVLAN88A8, pk802dot1q, false},
    {htERSPAN, pkERSPAN, true},
    {htVLAN9100, pk802dot1q, false},
    {htVLAN9200, pk802dot1q, false},
    {htVLAN9300, pk802dot1q, false},
    {htDNS, pkDNS, true},
    {htDHCPv4, pkDHCPv4, true},
    {htHTTP, pkHTTP, true},
    {htRadiotap, pkRadiotap, false},
    {htHSRP, pkHSRP, false},
    {htGTPv1, pkGTPv1, true},
    {htVXLAN, pkVXLAN, true},
    {htAYIYA, pkAYIYA, true},
    {htCAPWAP, pkCAPWAP, true},
    {htGeneve, pkGeneve, true},
    {htNetFlow, pkNetFlow, false},
    {htTZSP, pkTZSP, true},
    {htRTPS, pkRTPS, true},
    {htNTP, pkNTP, false},
    {htLLC, pkLLC, false},
    {ht80211Header, pk80211Header, false},
    {ht80211Management, pk80211Management, false},
};

// Comparing with >= rejects duplicates as well as disorder. A duplicate would be stored in the
// hash but never reached, because a lookup stops at the first equal code.
constexpr bool CodesAscending() {
  for (std::size_t i = 1; i < std::size(kCodes); ++i)
    if (kCodes[i - 1].Code >= kCodes[i].Code) return false;
  return true;
}
static_assert(CodesAscending(), "the code table is sorted and lists each code once");

// The code table as an open-addressing hash (the parse master looks up every layer): at most a
// third of the slots are used, so a lookup nearly always ends at its first slot.
constexpr std::uint32_t kSlotCount = 128;
// No entry of kCodes may use this value: MakeSlots would take its slot for a free one and
// overwrite it.
constexpr tHeaderType kEmptySlot = -1;
// The 41 codes give 123, and a 42nd still fits with 126. A 43rd gives 129 and fails, which calls
// for a larger kSlotCount together with a new shift in SlotOf.
static_assert(std::size(kCodes) * 3 <= kSlotCount);

// The shift by 25 leaves 7 bits, 0 to 127, and so belongs to kSlotCount = 128. Unsigned arithmetic
// makes the product wrap: code 1 lands in slot 79, code 2 in slot 30.
constexpr std::uint32_t SlotOf(tHeaderType code) noexcept {
  return (static_cast<std::uint32_t>(code) * 0x9E3779B1u) >> 25;  // the top 7 bits
}

struct tCodeSlot {
  tHeaderType Code = kEmptySlot;
  tProtocolKind Kind{};
};

// Collisions move on to the next free slot, and the mask wraps 127 to 0, which needs a power of
// two as slot count. ProtocolKindOf must probe in the same sequence, or displaced codes would not
// be found.
constexpr std::array<tCodeSlot, kSlotCount> MakeSlots() {
  std::array<tCodeSlot, kSlotCount> slots{};
  for (const tHeaderTypeEntry& entry : kCodes) {
    std::uint32_t slot = SlotOf(entry.Code);
    while (slots[slot].Code != kEmptySlot) slot = (slot + 1) & (kSlotCount - 1);
    slots[slot] = {entry.Code, entry.Kind};
  }
  return slots;
}
constexpr std::array<tCodeSlot, kSlotCount> kSlots = MakeSlots();

// Later rules override earlier ones.
constexpr tPortRule kPortRules[] = {
    {htDNS, 53, pmEither, false},
    {htDHCPv4, 67, pmEither, false},
    {htHSRP, 1985, pmBoth, false},
    {htGTPv1, 2152, pmEither, false},
    {htAYIYA, 5072, pmEither, false},
    {htVXLAN, 4789, pmEither, true},
    {htGeneve, 6081, pmEither, true},
    {htNetFlow, 2055, pmDestination, true},
    {htNetFlow, 9996, pmDestination, true},
    {htCAPWAP, 5247, pmEither, true},
    {htNTP, 123, pmBoth, true},
    {htTZSP, 37008, pmEither, true},
};

}  // namespace

// There is no range check, so kind must be a real enumerator below kProtocolKindCount.
const tProtocolInfo& ProtocolInfo(tProtocolKind kind) noexcept { return kKinds[static_cast<std::size_t>(kind)]; }

std::optional<tProtocolKind> ProtocolKindOf(tHeaderType code) noexcept {
  // The loop has no bound of its own; it ends because the load assertion guarantees empty slots.
  for (std::uint32_t slot = SlotOf(code);; slot = (slot + 1) & (kSlotCount - 1)) {
    const tCodeSlot& entry = kSlots[slot];
    // An occupied slot with a different code is a collision, so the search goes on to the next
    // slot.
    if (entry.Code == code) return entry.Kind;
    if (entry.Code == kEmptySlot) return std::nullopt;
  }
}

const tProtocolInfo* FindProtocol(tHeaderType code) noexcept {
  const auto kind = ProtocolKindOf(code);
  return kind ? &ProtocolInfo(*kind) : nullptr;
}

// A code for which FindProtocol returns nullptr counts as layer 7, the same as application data.
int ModeLayerOfHeaderType(tHeaderType code) noexcept {
  const tProtocolInfo* info = FindProtocol(code);
  return info ? info->ModeLayer : 7;
}

// Because kCodes ascends, the lower code becomes first: ppIPv4 yields htIPinIP, then htIPv4. Zero
// means no code found, which makes getParserByProtocol throw. At most two codes of a protocol may
// be marked FoundByProtocol, since a third would replace the second.
tProtocolCodes CodesOfProtocol(tParsedProtocols protocol) noexcept {
  tProtocolCodes codes;
  for (const tHeaderTypeEntry& entry : kCodes) {
    if (!entry.FoundByProtocol || ProtocolInfo(entry.Kind).Protocol != protocol) continue;
    if (codes.first == 0)
      codes.first = entry.Code;
    else
      codes.second = entry.Code;
  }
  return codes;
}

std::span<const tHeaderTypeEntry> HeaderTypeTable() noexcept { return kCodes; }

std::span<const tPortRule> PortRules() noexcept { return kPortRules; }

// For UDP from port 53 to 4789, htDNS matches first and htVXLAN then replaces it; over TCP the
// VXLAN rule is skipped and htDNS stays. If no rule matches, the result is htUnknownPayload.
tHeaderType PortRuleHeaderType(bool isUDP, std::uint16_t sourcePort, std::uint16_t destinationPort) noexcept {
  tHeaderType code = htUnknownPayload;
  for (const tPortRule& rule : kPortRules) {
    if (rule.UDPOnly && !isUDP) continue;
    bool match = false;
    switch (rule.Match) {
      case pmEither: match = sourcePort == rule.Port || destinationPort == rule.Port; break;
      // Both ports must be equal to the rule's: 123 to 123 matches htNTP, 50000 to 123 does not.
      case pmBoth: match = sourcePort == rule.Port && destinationPort == rule.Port; break;
      case pmDestination: match = destinationPort == rule.Port; break;
    }
    // No break here, since a later rule has to be able to override this match; the order of
    // kPortRules is thus its priority.
    if (match) code = rule.Code;
  }
  return code;
}

}  // namespace vvd

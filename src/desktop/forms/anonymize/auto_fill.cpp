/*
 * Proposes replacement rows for scanned endpoints without changing the list it is given. MAC
 * endpoints are numbered one by one, while IPv4 and IPv6 endpoints get rows only as a pair in
 * which one side has clients. For such a pair the replacements keep the roles visible and also
 * whether both sides appear to share a network, judged from hop distance and address prefix.
 */
#include "desktop/forms/anonymize/auto_fill.h"

#include <cstdio>

#include "base/base_enums.h"
#include "desktop/forms/anonymize/list_texts.h"

namespace vvd::desktop::anon {
namespace {

// The precision pads with a zero, so 7 becomes "07"; the buffer has room for any 32-bit int.
std::string TwoDigits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2d", n);
  return text;
}

// Exactly one of the two endpoints has clients.
template <typename Endpoint>
bool IsClientServerPair(const Endpoint& first, const Endpoint& second) {
  return (first.ClientCount > 0) != (second.ClientCount > 0);
}

}  // namespace

std::vector<tMACReplacementNode> AutoFillMACRows(const tMACEndpointList& endpoints,
                                                 const tReplacementList<tMACReplacementNode>& list) {
  std::vector<tMACReplacementNode> rows;
  tReplacementList<tMACReplacementNode> seen;  // also skips a repeat within the endpoints
  int n = 0;
  for (const tMACEndpoint& endpoint : endpoints) {
    tMACReplacementNode row;
    row.Original = endpoint.MACAddress;
    if (row.Original.isBroadcast() || row.Original.isMulticast() || list.HasOriginal(row) ||
        seen.HasOriginal(row)) {
      continue;
    }
    // Counted only after the skips, so an omitted endpoint leaves no gap in the numbering.
    ++n;
    // Each octet is n's two decimal digits read as hexadecimal: f2:00:00:01:01:01, ...
    const std::string octet = TwoDigits(n);
    row.Replacement = ReadMACText("f2:00:00:" + octet + ":" + octet + ":" + octet);
    row.DefinedBy = true;
    seen.Append(row);
    rows.push_back(row);
  }
  return rows;
}

std::vector<tIPv4ReplacementNode> AutoFillIPv4Rows(const tIPv4EndpointList& endpoints,
                                                   const tReplacementList<tIPv4ReplacementNode>& list) {
  std::vector<tIPv4ReplacementNode> rows;
  // Two endpoints that both have clients, or both have none, give no roles to assign and therefore
  // no rows.
  if (endpoints.size() != 2 || !IsClientServerPair(endpoints[0], endpoints[1])) return rows;
  const auto& e1 = endpoints[0];
  const auto& e2 = endpoints[1];
  // Both hop distances must be 0 and the upper 16 bits equal: 0x0A010203 and 0x0A0109FF share
  // 0x0A01 and count as one network.
  const bool sameNetwork = TTLHopDistance(e1.TTL) == 0 && TTLHopDistance(e2.TTL) == 0 &&
                           (e1.IPv4Address.ValueAsLong >> 16) == (e2.IPv4Address.ValueAsLong >> 16);
  int clients = 0;
  int others = 0;
  for (const tIPv4Endpoint& endpoint : endpoints) {
    tIPv4ReplacementNode row;
    row.Original = endpoint.IPv4Address;
    row.Original.MaskBitCount = 32;
    // Skipping one endpoint does not stop the other, whose replacement stays the same, because
    // sameNetwork was worked out from both beforehand.
    if (!row.Original.isCommon() || list.HasOriginal(row)) continue;
    std::string replacement;
    if (endpoint.ClientCount > 0) {
      replacement = "192.168.0." + std::to_string(++clients);
    } else {
      ++others;
      replacement = sameNetwork ? "192.168.0.10" + std::to_string(others) : "10.10.10." + std::to_string(others);
    }
    row.Replacement.setValueFromString(replacement, 32);
    row.DefinedBy = true;
    rows.push_back(row);
  }
  return rows;
}

std::vector<tIPv6ReplacementNode> AutoFillIPv6Rows(const tIPv6EndpointList& endpoints,
                                                   const tReplacementList<tIPv6ReplacementNode>& list) {
  std::vector<tIPv6ReplacementNode> rows;
  if (endpoints.size() != 2 || !IsClientServerPair(endpoints[0], endpoints[1])) return rows;
  const auto& e1 = endpoints[0];
  const auto& e2 = endpoints[1];
  tIPv6Address prefix;
  // The first 64 bits of one address form the subnet that the other is tested against.
  prefix.CopyPrefixFrom(e1.IPv6Address, 64);
  const bool sameNetwork = TTLHopDistance(e1.HopLimit) == 0 && TTLHopDistance(e2.HopLimit) == 0 &&
                           e2.IPv6Address.BelongsToSubnet(prefix);
  int clients = 0;
  int others = 0;
  for (const tIPv6Endpoint& endpoint : endpoints) {
    tIPv6ReplacementNode row;
    row.Original = endpoint.IPv6Address;
    row.Original.MaskBitCount = 64;
    if (!row.Original.isCommon() || list.HasOriginal(row)) continue;
    std::string replacement;
    if (endpoint.ClientCount > 0) {
      replacement = "2001:DB8:1::" + std::to_string(++clients);
    } else {
      ++others;
      // As text again, 1 gives 2001:DB8:1::101, in the client's /64, or 2001:DB8:200::1, outside
      // it.
      replacement = (sameNetwork ? "2001:DB8:1::10" : "2001:DB8:200::") + std::to_string(others);
    }
    row.Replacement.setValueFromString(replacement, 64);
    row.DefinedBy = true;
    rows.push_back(row);
  }
  return rows;
}

}  // namespace vvd::desktop::anon

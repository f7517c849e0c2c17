#pragma once
// The display-filter expressions the summary copies for a packet analyser: a pure function of
// the list, the kind the user chose and the selected rows' addresses and ports, in selection
// order. Conversation rows: one row gives its expression e1, two give "(e1) or (e2)", each
// further row appends " or (ei)". Endpoint rows: "eth.addr==", "ip.addr==" or "ipv6.addr=="
// and the address, joined by " or ". Nothing selected (or a list without expressions, the
// name resolution) gives "".
//
//   std::vector<DisplayFilterRow> rows = {DisplayFilterRowOf(entry)};
//   std::string text = DisplayFilterText(SummaryPage::TCPConversations, DisplayFilterKind::AToB, rows);
#include <cstdint>
#include <span>
#include <string>

#include "base/summary_rows.h"
#include "desktop/summary/summary_types.h"

namespace vvd::desktop {

// The conversation menu's five kinds, numbered as the menu items are tagged.
enum class DisplayFilterKind : int { AToFromB = 1, AToB = 2, BToA = 3, AToAny = 4, BToAny = 5 };

enum class FilterAddressFamily : std::uint8_t { Ethernet, IPv4, IPv6 };

// One row's part of an expression: its address texts (MAC in lower case with ":", IPv4 dotted,
// IPv6 compressed), each address's family and the ports (TCP and UDP rows).
struct DisplayFilterRow {
  std::string AddressA;
  std::string AddressB;
  FilterAddressFamily FamilyA = FilterAddressFamily::Ethernet;
  FilterAddressFamily FamilyB = FilterAddressFamily::Ethernet;
  std::uint16_t PortA = 0;
  std::uint16_t PortB = 0;
};

DisplayFilterRow DisplayFilterRowOf(const tMACEndpointTreeEntry& row);
DisplayFilterRow DisplayFilterRowOf(const tIPv4EndpointTreeEntry& row);
DisplayFilterRow DisplayFilterRowOf(const tIPv6EndpointTreeEntry& row);
DisplayFilterRow DisplayFilterRowOf(const tMACConversationTreeEntry& row);
DisplayFilterRow DisplayFilterRowOf(const tIPv4ConversationTreeEntry& row);
DisplayFilterRow DisplayFilterRowOf(const tIPv6ConversationTreeEntry& row);
DisplayFilterRow DisplayFilterRowOf(const tTCPConversationTreeEntry& row);
DisplayFilterRow DisplayFilterRowOf(const tUDPConversationTreeEntry& row);

// The expression of the rows for the list; endpoint lists ignore the kind.
std::string DisplayFilterText(SummaryPage list, DisplayFilterKind kind, std::span<const DisplayFilterRow> rows);

}  // namespace vvd::desktop

/*
 * Turns selected summary rows into the text of one filter expression. The DisplayFilterRowOf
 * overloads first reduce each type of list entry to the same DisplayFilterRow, so the text
 * building does not depend on entry types. DisplayFilterText then picks the endpoint or the
 * conversation form from the list and has each row appended to one output string. The append
 * helpers write only a row's own terms; joining rows with "or" and adding parentheses is left to
 * DisplayFilterText.
 */
#include "desktop/summary/display_filter_text.h"

#include <string_view>

namespace vvd::desktop {
namespace {

// Any version other than 6, 0 for instance, counts as IPv4.
FilterAddressFamily FamilyOf(const tIPAddress& address) noexcept {
  return address.IPVersion == 6 ? FilterAddressFamily::IPv6 : FilterAddressFamily::IPv4;
}

std::string_view FieldStem(FilterAddressFamily family) noexcept {
  switch (family) {
    case FilterAddressFamily::Ethernet: return "eth.";
    case FilterAddressFamily::IPv4: return "ip.";
    case FilterAddressFamily::IPv6: return "ipv6.";
  }
  return "eth.";
}

// An endpoint has one address, so AddressB stays empty and the ports stay 0; DisplayFilterText
// reads only the A side for endpoint lists.
DisplayFilterRow EndpointRow(std::string address, FilterAddressFamily family) {
  DisplayFilterRow row;
  row.AddressA = std::move(address);
  row.FamilyA = family;
  row.FamilyB = family;
  return row;
}

// TCP and UDP rows have the same member names, so one template serves both. Unlike in the IPv4 and
// IPv6 conversation lists, the row type does not fix the family, so it is read from each address.
template <class Row>
DisplayFilterRow SocketRow(const Row& row) {
  DisplayFilterRow out;
  out.AddressA = row.AddressA.ValueAsString();
  out.AddressB = row.AddressB.ValueAsString();
  out.FamilyA = FamilyOf(row.AddressA);
  out.FamilyB = FamilyOf(row.AddressB);
  out.PortA = row.PortA;
  out.PortB = row.PortB;
  return out;
}

void AppendTerm(std::string& out, FilterAddressFamily family, std::string_view field, std::string_view value) {
  out += FieldStem(family);
  out += field;
  out += "==";
  out += value;
}

// Starts with " and ", so it must follow an address term. Port 0 is written like any other value:
// "tcp.", "port" and 0 give " and tcp.port==0".
void AppendPortTerm(std::string& out, std::string_view protocol, std::string_view field, std::uint16_t port) {
  out += " and ";
  out += protocol;
  out += field;
  out += "==";
  out += std::to_string(port);
}

// The expression of one conversation row; protocol is "tcp.", "udp." or empty (no ports).
void AppendConversation(std::string& out, DisplayFilterKind kind, const DisplayFilterRow& row, std::string_view protocol) {
  // Kind 5 names only B: its family decides the field names; every other kind takes A's.
  const FilterAddressFamily family = kind == DisplayFilterKind::BToAny ? row.FamilyB : row.FamilyA;
  const bool ports = !protocol.empty();
  switch (kind) {
    case DisplayFilterKind::AToFromB:
      AppendTerm(out, family, "addr", row.AddressA);
      out += " and ";
      AppendTerm(out, family, "addr", row.AddressB);
      if (ports) {
        AppendPortTerm(out, protocol, "port", row.PortA);
        AppendPortTerm(out, protocol, "port", row.PortB);
      }
      break;
    case DisplayFilterKind::AToB:
    case DisplayFilterKind::BToA: {
      const bool forward = kind == DisplayFilterKind::AToB;
      AppendTerm(out, family, "src", forward ? row.AddressA : row.AddressB);
      out += " and ";
      AppendTerm(out, family, "dst", forward ? row.AddressB : row.AddressA);
      if (ports) {
        AppendPortTerm(out, protocol, "srcport", forward ? row.PortA : row.PortB);
        AppendPortTerm(out, protocol, "dstport", forward ? row.PortB : row.PortA);
      }
      break;
    }
    case DisplayFilterKind::AToAny:
      AppendTerm(out, family, "addr", row.AddressA);
      if (ports) AppendPortTerm(out, protocol, "port", row.PortA);
      break;
    case DisplayFilterKind::BToAny:
      AppendTerm(out, family, "addr", row.AddressB);
      if (ports) AppendPortTerm(out, protocol, "port", row.PortB);
      break;
  }
}

// An enum made from an integer can hold a value with no enumerator; AppendConversation would add
// nothing for it, and several rows would give empty parentheses.
bool ValidKind(DisplayFilterKind kind) noexcept {
  const int value = static_cast<int>(kind);
  return value >= 1 && value <= 5;
}

}  // namespace

DisplayFilterRow DisplayFilterRowOf(const tMACEndpointTreeEntry& row) {
  return EndpointRow(row.Address.asString(":", true), FilterAddressFamily::Ethernet);
}
DisplayFilterRow DisplayFilterRowOf(const tIPv4EndpointTreeEntry& row) {
  return EndpointRow(row.Address.ValueAsString(), FilterAddressFamily::IPv4);
}
DisplayFilterRow DisplayFilterRowOf(const tIPv6EndpointTreeEntry& row) {
  return EndpointRow(row.Address.ValueAsString(), FilterAddressFamily::IPv6);
}
DisplayFilterRow DisplayFilterRowOf(const tMACConversationTreeEntry& row) {
  // Both families keep their default, Ethernet.
  DisplayFilterRow out;
  out.AddressA = row.AddressA.asString(":", true);
  out.AddressB = row.AddressB.asString(":", true);
  return out;
}
DisplayFilterRow DisplayFilterRowOf(const tIPv4ConversationTreeEntry& row) {
  DisplayFilterRow out;
  out.AddressA = row.AddressA.ValueAsString();
  out.AddressB = row.AddressB.ValueAsString();
  out.FamilyA = out.FamilyB = FilterAddressFamily::IPv4;
  return out;
}
DisplayFilterRow DisplayFilterRowOf(const tIPv6ConversationTreeEntry& row) {
  DisplayFilterRow out;
  out.AddressA = row.AddressA.ValueAsString();
  out.AddressB = row.AddressB.ValueAsString();
  out.FamilyA = out.FamilyB = FilterAddressFamily::IPv6;
  return out;
}
DisplayFilterRow DisplayFilterRowOf(const tTCPConversationTreeEntry& row) { return SocketRow(row); }
DisplayFilterRow DisplayFilterRowOf(const tUDPConversationTreeEntry& row) { return SocketRow(row); }

std::string DisplayFilterText(SummaryPage list, DisplayFilterKind kind, std::span<const DisplayFilterRow> rows) {
  std::string out;
  if (list == SummaryPage::NameResolution) return out;
  if (IsEndpointPage(list)) {
    for (const DisplayFilterRow& row : rows) {
      // A term has at least its field name and "==", so an empty output means that this is the
      // first row.
      if (!out.empty()) out += " or ";
      AppendTerm(out, row.FamilyA, "addr", row.AddressA);
    }
    return out;
  }
  if (!ValidKind(kind)) return out;
  const std::string_view protocol = list == SummaryPage::TCPConversations   ? "tcp."
                                    : list == SummaryPage::UDPConversations ? "udp."
                                                                            : "";
  std::size_t count = 0;
  for (const DisplayFilterRow& row : rows) {
    ++count;
    // A single row stays without parentheses, so the first expression is wrapped only when a
    // second arrives: e1 becomes (e1), then (e1) or (e2). From the third row on only the end
    // grows. The parentheses keep the "and" terms of each row together.
    if (count == 2) {
      out.insert(0, "(");
      out += ")";
    }
    if (count >= 2) out += " or (";
    AppendConversation(out, kind, row, protocol);
    if (count >= 2) out += ")";
  }
  return out;
}

}  // namespace vvd::desktop

/*
 * Holds the fixed names and texts of the pages and tells the endpoint pages from the rest, which
 * the menu logic uses to choose a menu.
 */
#include "desktop/summary/summary_types.h"

namespace vvd::desktop {

const SummaryPageDescription& DescribePage(SummaryPage page) noexcept {
  // The rows must stand in the order of SummaryPage, because its number is the index. The table is
  // static, so the returned reference stays valid after the call.
  static constexpr std::array<SummaryPageDescription, kSummaryPageCount> pages = {{
      {"TabSheetMACEndpoints", "VSTMACEndpoints", "MAC Addresses (", "Updating Ethernet Endpoints"},
      {"TabSheetIPv4Addresses", "VSTIPv4Endpoints", "IPv4 Addresses (", "Updating IPv4 Endpoints"},
      {"TabSheetIPv6Addresses", "VSTIPv6Endpoints", "IPv6 Addresses (", "Updating IPv6 Endpoints"},
      {"TabSheetMACConversations", "VSTMACConversations", "MAC Conversations (", "Updating Ethernet Conversations"},
      {"TabSheetIPv4Conversations", "VSTIPv4Conversations", "IPv4 Conversations (", "Updating IPv4 Conversations"},
      {"TabSheetIPv6Conversations", "VSTIPv6Conversations", "IPv6 Conversations (", "Updating IPv6 Conversations"},
      {"TabSheetTCPConversations", "VSTTCPConversations", "TCP Conversations (", "Updating TCP Conversations"},
      {"TabSheetUDPConversations", "VSTUDPConversations", "UDP Conversations (", "Updating UDP Conversations"},
      {"TabSheetNameResolution", "VSTNameResolution", "", ""},
  }};
  const auto index = static_cast<std::size_t>(page);
  // A number outside the enumeration gets the last row, name resolution. A negative one becomes a
  // huge unsigned index and so lands there too.
  return pages[index < pages.size() ? index : pages.size() - 1];
}

bool IsEndpointPage(SummaryPage page) noexcept {
  return page == SummaryPage::MACEndpoints || page == SummaryPage::IPv4Endpoints || page == SummaryPage::IPv6Endpoints;
}

}  // namespace vvd::desktop

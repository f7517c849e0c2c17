/*
 * Works out the picker's rows, search hits and value checks on plain strings, with no widget
 * involved. Each endpoint or conversation type has its own text overload, and one template uses
 * them to convert the five list types. Sorting compares the resulting strings as they stand, while
 * searching ignores the case of ASCII letters.
 */
#include "desktop/forms/anonymize/address_picker_logic.h"

#include <algorithm>

#include "desktop/forms/anonymize/replacement_details_rules.h"
#include "desktop/forms/anonymize/replacement_rows.h"

namespace vvd::desktop::anon {
namespace {

template <typename List>
std::vector<std::string> TextsOf(const List& list) {
  std::vector<std::string> texts;
  texts.reserve(list.size());
  for (const auto& element : list) texts.push_back(GetAddressNodeText(element));
  return texts;
}

// Changes only A to Z and does not depend on the locale; other characters are returned as they
// are.
char FoldASCII(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool MatchesOverShorterLength(std::string_view text, std::string_view search) noexcept {
  const std::size_t length = std::min(text.size(), search.size());
  for (std::size_t i = 0; i < length; ++i) {
    if (FoldASCII(text[i]) != FoldASCII(search[i])) return false;
  }
  return true;
}

}  // namespace

std::string GetAddressNodeText(const tMACEndpoint& endpoint) { return MACText(endpoint.MACAddress); }
std::string GetAddressNodeText(const tIPv4Endpoint& endpoint) { return endpoint.IPv4Address.ValueAsString(); }
std::string GetAddressNodeText(const tIPv6Endpoint& endpoint) { return endpoint.IPv6Address.ValueAsString(); }
std::string GetAddressNodeText(const tIPv4Conversation& conversation) {
  return conversation.IPv4AddressPair.ValueAsString(false);
}
std::string GetAddressNodeText(const tIPv6Conversation& conversation) {
  return conversation.IPv6AddressPair.ValueAsString(false);
}

std::vector<std::string> PickerTexts(const tMACEndpointList& list) { return TextsOf(list); }
std::vector<std::string> PickerTexts(const tIPv4EndpointList& list) { return TextsOf(list); }
std::vector<std::string> PickerTexts(const tIPv6EndpointList& list) { return TextsOf(list); }
std::vector<std::string> PickerTexts(const tIPv4ConversationList& list) { return TextsOf(list); }
std::vector<std::string> PickerTexts(const tIPv6ConversationList& list) { return TextsOf(list); }

void SortPickerTexts(std::vector<std::string>& texts) { std::stable_sort(texts.begin(), texts.end()); }

int FindIncremental(const std::vector<std::string>& texts, std::string_view search, std::size_t start) {
  // The test for an empty list also protects the modulo below from dividing by zero.
  if (texts.empty() || search.empty()) return -1;
  const std::size_t count = texts.size();
  // A start beyond the end wraps round. With four rows and start 6 the rows are tried in the order
  // 2, 3, 0, 1, each once.
  start %= count;
  for (std::size_t step = 0; step < count; ++step) {
    const std::size_t row = (start + step) % count;
    if (MatchesOverShorterLength(texts[row], search)) return static_cast<int>(row);
  }
  return -1;
}

bool IsPickerValueValid(tReplacementEditType kind, std::string_view value) {
  switch (kind) {
    case tETMACAddress:
    case tETIPv4Address:
    case tETIPv6Address: return IsValidReplacementText(kind, value);
    // Conversation kinds and the generic kind have no check here, so their values pass as they
    // are.
    default: return true;
  }
}

}  // namespace vvd::desktop::anon

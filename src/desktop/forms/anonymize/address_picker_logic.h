#pragma once
// What the address picker decides, as plain values: the text of each address or conversation
// it lists, their order (ascending, character by character with case), the incremental search
// (a case-insensitive prefix over the shorter length, from the last hit on), and the check of
// a replacement value for the kind.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/base_enums.h"
#include "base/conversation_records.h"

namespace vvd::desktop::anon {

// The text of one row: a MAC address in upper-case octets joined by ":", an IPv4 or IPv6
// address, a conversation's two addresses joined by " - ".
std::string GetAddressNodeText(const tMACEndpoint& endpoint);
std::string GetAddressNodeText(const tIPv4Endpoint& endpoint);
std::string GetAddressNodeText(const tIPv6Endpoint& endpoint);
std::string GetAddressNodeText(const tIPv4Conversation& conversation);
std::string GetAddressNodeText(const tIPv6Conversation& conversation);

// The texts of a list, in list order.
std::vector<std::string> PickerTexts(const tMACEndpointList& list);
std::vector<std::string> PickerTexts(const tIPv4EndpointList& list);
std::vector<std::string> PickerTexts(const tIPv6EndpointList& list);
std::vector<std::string> PickerTexts(const tIPv4ConversationList& list);
std::vector<std::string> PickerTexts(const tIPv6ConversationList& list);

// Sorted ascending; equal texts keep their order.
void SortPickerTexts(std::vector<std::string>& texts);

// The first row from start on (wrapping round) whose text matches search; -1 when none.
int FindIncremental(const std::vector<std::string>& texts, std::string_view search, std::size_t start);

// Whether a replacement value passes the kind's check (MAC, IPv4 and IPv6 kinds).
bool IsPickerValueValid(tReplacementEditType kind, std::string_view value);

}  // namespace vvd::desktop::anon

/*
 * Converts the conversation list settings to and from key/value texts. Decoding starts from the
 * defaults and asks valueOf once for each key; encoding writes every key. Both find keys by
 * position, so the index constants, kConversationListSettingKeys and the TCPColors slots must
 * change together.
 */
#include "desktop/preferences/conversation_list_settings.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include "base/general_helpers.h"

namespace vvd::desktop {

namespace {

constexpr std::size_t kColorCount = 12;
constexpr std::size_t kInitialPageKey = 12;
constexpr std::size_t kKeepPageKey = 13;
constexpr std::size_t kClearFilterKey = 14;

// One to eight hexadecimal digits and nothing else (blanks around are allowed).
std::optional<tStoredColor> ParseStoredColor(std::string_view text) {
  text = TrimText(text);
  // The length needs its own test: "0000000FF" has nine digits but a small value, which from_chars
  // would accept.
  if (text.empty() || text.size() > 8) return std::nullopt;
  tStoredColor value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // from_chars stops at the first foreign character, so "0x45" reads as 0 with text left over and
  // is refused here.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A whole decimal number, else 0.
std::int32_t ParsePage(std::string_view text) {
  text = TrimText(text);
  // from_chars takes a minus but no plus: "+3" needs this step to read as 3, while "-1" comes back
  // as -1.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // Overflow also ends here: "3000000000" does not fit 32 bits and gives 0.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

tConversationDialogSettings DefaultConversationListSettings() {
  tConversationDialogSettings settings;
  settings.TCPColors.fill(kStoredColorWindowText);
  settings.TCPColors[9] = kStoredColorRed;
  settings.TCPColors[10] = kStoredColorRed;
  settings.TCPColors[11] = kStoredColorOrangeRed;
  settings.InitialPage = 0;
  settings.RememberPage = false;
  settings.ClearFilterOnChange = false;
  return settings;
}

std::string StoredColorText(tStoredColor color) {
  // Eight digits and the terminating null.
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(color));
  return text;
}

tConversationDialogSettings DecodeConversationListSettings(
    const std::function<std::string(std::string_view key)>& valueOf) {
  tConversationDialogSettings settings = DefaultConversationListSettings();
  for (std::size_t state = 0; state < kColorCount; ++state) {
    // An unreadable text keeps the default of its own state: "red" for state 11 leaves 000045FF.
    if (const std::optional<tStoredColor> color = ParseStoredColor(valueOf(kConversationListSettingKeys[state])))
      settings.TCPColors[state] = *color;
  }
  // Unlike the colours, a missing page reads as 0 whatever the default is, so a new default would
  // have to be handled here too.
  settings.InitialPage = ParsePage(valueOf(kConversationListSettingKeys[kInitialPageKey]));
  // The comparison is exact and untrimmed, so " 1" reads as false.
  settings.RememberPage = valueOf(kConversationListSettingKeys[kKeepPageKey]) == "1";
  settings.ClearFilterOnChange = valueOf(kConversationListSettingKeys[kClearFilterKey]) == "1";
  return settings;
}

std::vector<std::pair<std::string, std::string>> EncodeConversationListSettings(
    const tConversationDialogSettings& settings) {
  std::vector<std::pair<std::string, std::string>> values;
  values.reserve(kConversationListSettingKeys.size());
  for (std::size_t state = 0; state < kColorCount; ++state)
    values.emplace_back(kConversationListSettingKeys[state], StoredColorText(settings.TCPColors[state]));
  values.emplace_back(kConversationListSettingKeys[kInitialPageKey], std::to_string(settings.InitialPage));
  values.emplace_back(kConversationListSettingKeys[kKeepPageKey], settings.RememberPage ? "1" : "0");
  values.emplace_back(kConversationListSettingKeys[kClearFilterKey], settings.ClearFilterOnChange ? "1" : "0");
  return values;
}

}  // namespace vvd::desktop

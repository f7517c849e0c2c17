#pragma once
// The settings of the summary window's conversation lists as the preferences file keeps them:
// fifteen general values of "preferences.db" (twelve TCP colours, the initial page and two
// flags). Texts in, texts out; no file access here.
//
//   colours: eight upper-case hexadecimal digits of the stored 32-bit value ("000000FF" red,
//            "FF000008" the system window-text colour);
//   page:    decimal ("x" reads as 0);
//   flags:   "1" or "0"; only "1" reads as true.
// A missing value, and a colour that is not hexadecimal, reads as the key's default.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/base_enums.h"

namespace vvd::desktop {

// Stored colours of the defaults.
inline constexpr tStoredColor kStoredColorWindowText = 0xFF000008;
inline constexpr tStoredColor kStoredColorRed = 0x000000FF;
inline constexpr tStoredColor kStoredColorOrangeRed = 0x000045FF;

// The colour keys by TCP session state 0 to 11, then the page and the two flags.
inline constexpr std::array<std::string_view, 15> kConversationListSettingKeys = {
    "ColorTCPHandshakeNone",       "ColorTCPHandshakeSYNSent",     "ColorTCPHandshakeSYNACKSent",
    "ColorTCPHandshakeSYNTwoWay",  "ColorTCPHandshakeHalfOpen",    "ColorTCPHandshakeSYNReset",
    "ColorTCPHandshakeComplete",   "ColorTCPHandshakeAndTeardown", "ColorTCPTeardown",
    "ColorTCPHalfOpenReset",       "ColorTCPSocketRefused",        "ColorTCPSocketCloseByInactivity",
    "ConversationsInitialPage",    "ConversationsKeepPage",        "ClearFilterOnPageChange"};

// Window text for states 0 to 8, red for 9 and 10, orange-red for 11; page 0; both flags off.
tConversationDialogSettings DefaultConversationListSettings();

// A colour as stored: "000045FF".
std::string StoredColorText(tStoredColor color);

// The settings from the file's values (valueOf answers "" for a value the file lacks).
tConversationDialogSettings DecodeConversationListSettings(
    const std::function<std::string(std::string_view key)>& valueOf);

// The fifteen key/value pairs to store, in the order of kConversationListSettingKeys.
std::vector<std::pair<std::string, std::string>> EncodeConversationListSettings(
    const tConversationDialogSettings& settings);

}  // namespace vvd::desktop

#pragma once
// The display settings of the conversation summary (TCP state colours, initial page, going to
// it at every showing, clearing the filter on page change): their defaults, which the display
// settings dialog starts from, and where the window reads and stores them.
//
// The preferences keep these settings. The window reaches them only through
// ConversationListPreferences, so that the preferences window plugs its three operations in:
//
//   summary.SetPreferences({.HasTCPColorTable = [&] { return preferences.HasTCPColorTable(); },
//                           .RetrieveConversationListSettings = [&] { return preferences.Retrieve...(); },
//                           .StoreConversationListSettings = [&](const auto& s) { preferences.Store...(s); }});
#include <functional>

#include "base/base_enums.h"

namespace vvd::desktop {

// Stored colours (tStoredColor) the defaults use.
inline constexpr tStoredColor kColorWindowText = 0xFF000008;
inline constexpr tStoredColor kColorGrayText = 0xFF000011;

// The settings as the display settings dialog is created: grey text for the states without a
// complete handshake, window text for "Handshake and Teardown", orange-red for "TCP half-open",
// red for "SYN rejected" and "TCP half-open then reset", black for the last two; page 0; both
// boxes unchecked.
tConversationDialogSettings DefaultConversationDialogSettings();

// The three operations of the preferences the summary uses. An empty function counts as a
// preferences file without a colour table (HasTCPColorTable), the defaults (Retrieve...) and
// nothing stored (Store...).
struct ConversationListPreferences {
  std::function<bool()> HasTCPColorTable;
  std::function<tConversationDialogSettings()> RetrieveConversationListSettings;
  std::function<void(const tConversationDialogSettings&)> StoreConversationListSettings;
};

// The settings of a first showing: the preferences' when they hold a colour table, else the
// defaults; the defaults too when reading raises (a colour that is not hexadecimal), the error
// being logged. An initial page outside 0 to 7 (a hand-edited file) becomes 0.
tConversationDialogSettings LoadConversationListSettings(const ConversationListPreferences& preferences);

// The page a showing starts on: InitialPage when it is one of the eight list pages, else 0.
int InitialPageOf(const tConversationDialogSettings& settings) noexcept;

}  // namespace vvd::desktop

#include "desktop/summary/summary_settings.h"

#include <exception>
#include <string>

#include "base/log.h"

namespace vvd::desktop {
namespace {

constexpr tStoredColor kColorOrangeRed = 0x000045FF;  // red 255, green 69, blue 0
constexpr tStoredColor kColorRed = 0x000000FF;
constexpr tStoredColor kColorBlack = 0x00000000;
constexpr int kListPageCount = 8;

}  // namespace

tConversationDialogSettings DefaultConversationDialogSettings() {
  tConversationDialogSettings settings;
  settings.TCPColors = {
      kColorGrayText,    // 0 No Handshake or teardown
      kColorGrayText,    // 1 SYN sent
      kColorGrayText,    // 2 SYN/ACK sent
      kColorGrayText,    // 3 SYN Two Way
      kColorOrangeRed,   // 4 TCP half-open
      kColorRed,         // 5 SYN rejected
      kColorGrayText,    // 6 Handshake complete
      kColorWindowText,  // 7 Handshake and Teardown
      kColorGrayText,    // 8 Teardown
      kColorRed,         // 9 TCP half-open then reset
      kColorBlack,       // 10 Client IP refused by server application
      kColorBlack,       // 11 New socket closed due to client inactivity
  };
  settings.InitialPage = 0;
  settings.RememberPage = false;
  settings.ClearFilterOnChange = false;
  return settings;
}

int InitialPageOf(const tConversationDialogSettings& settings) noexcept {
  return settings.InitialPage >= 0 && settings.InitialPage < kListPageCount ? settings.InitialPage : 0;
}

tConversationDialogSettings LoadConversationListSettings(const ConversationListPreferences& preferences) {
  tConversationDialogSettings settings = DefaultConversationDialogSettings();
  try {
    if (preferences.HasTCPColorTable && preferences.HasTCPColorTable() && preferences.RetrieveConversationListSettings)
      settings = preferences.RetrieveConversationListSettings();
  } catch (const std::exception& error) {
    log::Error(std::string("Reading the conversation list settings failed, the defaults are used: ") + error.what());
    settings = DefaultConversationDialogSettings();
  }
  settings.InitialPage = InitialPageOf(settings);
  return settings;
}

}  // namespace vvd::desktop

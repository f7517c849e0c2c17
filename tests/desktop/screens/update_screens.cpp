// Pictures of the update notification.
#include "desktop/support/screen_registry.h"
#include "desktop/update/update_check.h"
#include "desktop/update/update_notification_form.h"

VVD_SCREEN(UpdateNotification) {
  vvd::desktop::TFormUpdateNotification window;
  vvd::desktop::UpdateOutcome outcome;
  outcome.kind = vvd::desktop::UpdateOutcomeKind::OfferNewVersion;
  outcome.newVersion = "1.10.0 build 1 (2026-12-24)";
  outcome.currentVersion = "1.9.0 build 9";
  outcome.changeLog =
      "Version 1.10.0\n- The summary window sorts a million conversations in under a second\n"
      "- Task lists run unattended with /filelist, /autorun and /exit\n- The update check honours the proxy "
      "variables of the session (https_proxy, all_proxy, no_proxy)\n\nVersion 1.9.0\n- First public release";
  window.ShowOutcome(outcome);
  screen.Save(window);
}

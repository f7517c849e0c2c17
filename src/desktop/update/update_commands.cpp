/*
 * Runs one update check from start to end: it reads the preferences, fetches and evaluates the
 * record, then shows a box, the notification window or nothing. The services it uses live in one
 * program-wide object, which ScopedUpdateServices swaps out and puts back.
 */
#include "desktop/update/update_commands.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include "base/general_helpers.h"
#include "base/log.h"
#include "desktop/preferences/preferences_source.h"
#include "desktop/preferences/proxy_discovery.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/shell/window_registry.h"
#include "desktop/update/update_check.h"
#include "desktop/update/update_notification_form.h"

namespace vvd::desktop {
namespace {

// Built on the first call and handed out by reference, so that an assignment through it replaces
// the services for later checks.
UpdateServices& InstalledServices() {
  static UpdateServices services = DefaultUpdateServices();
  return services;
}

}  // namespace

UpdateServices DefaultUpdateServices() {
  UpdateServices services;
  services.get = net::HttpGet;
  services.openUrl = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
  return services;
}

// The initializer copies the installed services before the body overwrites them. Nested scopes
// must end in reverse order, or an older set is put back too late.
ScopedUpdateServices::ScopedUpdateServices(UpdateServices services) : previous_(InstalledServices()) {
  InstalledServices() = std::move(services);
}

ScopedUpdateServices::~ScopedUpdateServices() { InstalledServices() = std::move(previous_); }

void MenuCheckForUpdateClick(bool fromMenu) {
  const UpdateServices& services = InstalledServices();
  const PreferenceValues values = ProgramPreferences().Values();
  UpdateCheck check(services.get, DiscoverProxyForURL);
  check.setTimeouts(services.connectTimeout, services.totalTimeout);
  const tVersionStruct record = check.RetrieveVersionRecord(ConnectionSettingsOf(values), fromMenu ? "startup=0" : "startup=1");
  const std::string current = FileVersionText(QCoreApplication::applicationFilePath().toStdString());
  // A box that is checked but disabled does not silence the warnings.
  const bool doNotWarn = values.DoNotWarnIfNoConnection.enabled && values.DoNotWarnIfNoConnection.checked;
  const UpdateOutcome outcome = EvaluateVersionRecord(record, current, fromMenu, doNotWarn);
  switch (outcome.kind) {
    case UpdateOutcomeKind::Nothing:
      return;
    case UpdateOutcomeKind::Information:
      ShowBox(BoxKind::Information, outcome.text);
      return;
    case UpdateOutcomeKind::Error:
      log::Warning(outcome.text);
      ShowBox(BoxKind::Error, outcome.text);
      return;
    case UpdateOutcomeKind::OfferNewVersion:
      break;
  }
  auto* window = FindProgramWindow<TFormUpdateNotification>(WindowId::FormUpdateNotification);
  if (window == nullptr) return;
  window->ShowOutcome(outcome);
  // exec() waits until the window is closed; only "&Download" accepts it, and an empty openUrl
  // then opens nothing.
  if (window->exec() == QDialog::Accepted && services.openUrl) services.openUrl(UpdateDownloadURL());
}

}  // namespace vvd::desktop

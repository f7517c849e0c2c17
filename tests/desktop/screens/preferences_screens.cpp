// Pictures of the preferences window, one per page, with settings that show every kind of
// control in use.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include "desktop/preferences/preferences_form.h"
#include "desktop/support/screen_registry.h"

namespace {

using vvd::desktop::TFormPreferences;

// The window shown, then turned to the page (showing opens the first page).
void SavePage(vvd::test::Screen& screen, TFormPreferences& window, int page, const std::string& state) {
  window.show();
  QApplication::processEvents();
  window.findChild<QTabWidget*>("PageControlPreferences")->setCurrentIndex(page);
  screen.Save(window, state);
}

}  // namespace

VVD_SCREEN(PreferencesPages) {
  TFormPreferences window;
  // An existing task folder is shown in the usual colour.
  window.setPathTaskFiles(QDir::tempPath().toStdString() + "/");
  window.setGlobalIntelDBPath("/home/analyst/.local/share/Corvane/IntelDB/");
  window.findChild<QCheckBox*>("CheckBoxWarnUnknownFileFormat")->setChecked(false);
  SavePage(screen, window, 0, "file-handling");
  SavePage(screen, window, 1, "directories");
  window.findChild<QCheckBox*>("CheckBoxAutomaticCheckForUpdate")->setChecked(true);
  window.findChild<QRadioButton*>("RadioButtonUseProxyServer")->setChecked(true);
  window.findChild<QLineEdit*>("EditProxyAddress")->setText("proxy.example.net");
  window.findChild<QLineEdit*>("EditProxyPort")->setText("3128");
  window.findChild<QLineEdit*>("EditProxyUser")->setText("analyst");
  window.findChild<QLineEdit*>("EditProxyPassword")->setText("secret");
  SavePage(screen, window, 2, "startup");
  SavePage(screen, window, 3, "autoscan");
  window.findChild<QRadioButton*>("RadioButtonUseGlobalPathDatabases")->setChecked(true);
  window.findChild<QLineEdit*>("EditFileScanThreshold")->setText("0");
  SavePage(screen, window, 3, "autoscan-common-path");
  SavePage(screen, window, 4, "advanced");
}

// A task folder that does not exist is shown in red.
VVD_SCREEN(PreferencesMissingTaskFolder) {
  TFormPreferences window;
  window.setPathTaskFiles("/no/such/folder/");
  SavePage(screen, window, 1, "missing-task-folder");
}

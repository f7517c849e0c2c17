#pragma once
// TFormPreferences: the preferences window ("Preferences"). Its controls are the preferences;
// other windows read them through Values() and the advanced settings. The window keeps them in
// "preferences.db" through the form settings store, together with the conversation-list
// settings of the summary window, which a save of the window never drops.
//
//   auto* preferences = FindProgramWindow<TFormPreferences>(WindowId::FormPreferences);
//   if (!preferences->LoadPreferences(file)) ...          // the read error box is the caller's
//   const PreferenceValues values = preferences->Values();
//   if (preferences->getAdvancedBoolSetting("ToggleAdvDoNotAskWhenRemovingTasks")) ...
//
// One instance for the program's life; shown modally by the main window (Ctrl+P).
#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/base_enums.h"
#include "desktop/preferences/preference_values.h"

class QLineEdit;

namespace Ui {
class TFormPreferences;
}

namespace vvd::desktop {

class tPreferencesStorageManager;

class TFormPreferences : public QDialog {
  Q_OBJECT
public:
  explicit TFormPreferences(QWidget* parent = nullptr);
  ~TFormPreferences() override;

  // Restores the window from an existing settings file, then runs the file-settings and the
  // startup-settings rules (the enabled states of the scan settings stay as stored). True when
  // the file was read; false when it is missing (nothing is created), cannot be opened or
  // cannot be read, the controls restored before the failure keeping their values. The file
  // counts as loaded only after a true answer.
  bool LoadPreferences(const std::string& filename);
  // Stores the window into the file, which gets "FormName" "FormPreferences" and no "Comment";
  // a new file is made with mode 0600. The conversation-list values the file holds are written
  // back in the same transaction. True when written. A first successful save while no file is
  // loaded makes the file the loaded one.
  bool SavePreferences(const std::string& filename);
  // The file given to the last successful load (or first save); empty before.
  const std::string& PreferencesFileName() const noexcept { return priv_preffilename; }

  // True when the advanced row of the key holds "true" in any letter case; false otherwise,
  // also for a key the list does not hold.
  bool getAdvancedBoolSetting(std::string_view key) const;
  // The advanced row of the key read as a whole number (leading digits); 0 for a missing key.
  std::int32_t getAdvancedIntSetting(std::string_view key) const;

  // The summary window's settings in the loaded file. HasTCPColorTable answers whether the
  // file holds a colour table (false before any load and when the file cannot be read);
  // Retrieve gives the defaults without a loaded file or when it cannot be read; Store writes
  // the fifteen values in one transaction and does nothing without a loaded file.
  bool HasTCPColorTable();
  tConversationDialogSettings RetrieveConversationListSettings();
  void StoreConversationListSettings(const tConversationDialogSettings& settings);

  // What the controls hold now.
  PreferenceValues Values() const;
  // The main window fills the two folders before showing the window.
  void setPathTaskFiles(const std::string& path);
  void setGlobalIntelDBPath(const std::string& path);

protected:
  // Empties the proxy status, sorts the advanced list by key and shows the first page.
  void showEvent(QShowEvent* event) override;

private:
  void ConnectRules();
  void FileSettingsRule();
  void ScanSettingsRule();
  void StartupSettingsRule();
  void TaskFolderRule();
  void DatabaseFieldLeft();
  void SelectFolderInto(QLineEdit& edit);
  void PrepareAdvancedList();
  ProxyConnection SelectedConnection() const;

  std::unique_ptr<Ui::TFormPreferences> ui_;
  std::unique_ptr<tPreferencesStorageManager> StorMan;
  std::string priv_preffilename;
};

}  // namespace vvd::desktop

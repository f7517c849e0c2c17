/*
 * Ties the controls of a settings dialog to a database file and keeps their enabled states in
 * step. The controls are the only copy of the preferences: a load fills them, a save writes them
 * out, and a snapshot is read from them on demand. Their change signals lead to small rule
 * methods, which pass the present state to free functions and apply the answer to the widgets. The
 * name of the loaded file, set by a successful load or a first save, decides whether the
 * conversation-list methods touch a database at all, so one of the two has to come before them.
 */
#include "desktop/preferences/preferences_form.h"

#include <QShowEvent>
#include <QStyledItemDelegate>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "base/lenient_number.h"
#include "base/log.h"
#include "database/sqlite.h"
#include "desktop/forms/shared/key_filter.h"
#include "desktop/preferences/conversation_list_settings.h"
#include "desktop/preferences/private_settings_file.h"
#include "desktop/preferences/proxy_discovery.h"
#include "desktop/preferences/text_colour.h"
#include "desktop/settings/form_settings_file.h"
#include "desktop/settings/form_storage_manager.h"
#include "desktop/shell/command_guard.h"
#include "desktop/shell/dialog_service.h"
#include "ui_preferences_form.h"

namespace vvd::desktop {

// The window's store: besides the controls it writes back, inside the store's one transaction,
// the general values that were in the file before (the conversation-list settings), which the
// store empties with every other "form" table.
class tPreferencesStorageManager final : public tFormStorageManager {
public:
  using tFormStorageManager::tFormStorageManager;

  // Must be called before storeFormToDB, which takes no such values itself. The list stays until
  // it is replaced, so SavePreferences hands over an empty one after each store.
  void KeepGeneralValues(std::vector<std::pair<std::string, std::string>> values) { kept_ = std::move(values); }

protected:
  // With an empty list, as for a file just created, this adds nothing to what the store writes.
  void storeTaskTables(db::Connection& database) override {
    tFormSettingsFile file(database);
    for (const auto& [name, value] : kept_) file.StoreNameValue(name, value);
  }

private:
  std::vector<std::pair<std::string, std::string>> kept_;
};

namespace {

// getAdvancedBoolSetting compares with the text "true", so the pick list has to offer exactly that
// word.
const QStringList kToggleValues = {QStringLiteral("true"), QStringLiteral("false")};

std::vector<std::string_view> ConversationListKeys() {
  return {kConversationListSettingKeys.begin(), kConversationListSettingKeys.end()};
}

// In Qt a widget inside a disabled parent is disabled too, so "enabled" is the effective state and
// not just the box's own flag.
CheckBoxValue ValueOf(const QCheckBox& box) { return {box.isChecked(), box.isEnabled()}; }

std::string TextOf(const QLineEdit& edit) { return edit.text().toStdString(); }

// The value editors of the advanced list: a row whose key holds "Threshold" takes typed digits
// only. The list's own delegate still makes the editors (pick lists for "Toggle" keys).
class AdvancedSettingsDelegate final : public QStyledItemDelegate {
public:
  // The list is the QObject parent and deletes this delegate. The inner delegate is only
  // referenced and has to outlive it.
  AdvancedSettingsDelegate(ValueListEditor& list, QAbstractItemDelegate& inner)
      : QStyledItemDelegate(&list), list_(list), inner_(inner) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = inner_.createEditor(parent, option, index);
    // The key is looked up by row when the editor is made, so the filter follows a row that
    // sorting has moved. The match is case-sensitive: "AdvThresholdX" is filtered, "threshold" is
    // not.
    if (editor != nullptr && list_.key(index.row()).contains(QStringLiteral("Threshold")))
      InstallKeyFilter(*editor, kDecimalDigitCharacters);
    return editor;
  }
  // The editor was made by the inner delegate, so filling it, reading it back and placing it go
  // there as well. The base class would handle it as one of its own editors.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    inner_.setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    inner_.setModelData(editor, model, index);
  }
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override {
    inner_.updateEditorGeometry(editor, option, index);
  }

private:
  ValueListEditor& list_;
  QAbstractItemDelegate& inner_;
};

}  // namespace

// The controls must exist before anything else here, and the rules are connected last, so that the
// setup itself sets off none of them. Only the task folder is checked at once, as its initial text
// sends no signal any more. The other rules first run with a load or a change by the user.
TFormPreferences::TFormPreferences(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormPreferences>()) {
  ui_->setupUi(this);
  StorMan = std::make_unique<tPreferencesStorageManager>(*this);
  // The hidden box still takes part in Values().
  ui_->CheckBoxSaveEssentialsToFile->setHidden(true);
  InstallKeyFilter(*ui_->EditFileScanThreshold, kDecimalDigitCharacters);
  InstallKeyFilter(*ui_->EditVivuvIdareDBFilename, kDatabaseNameCharacters);
  InstallKeyFilter(*ui_->EditGlobalIntelDBPath, kDatabaseNameCharacters);
  ValueListEditor& advanced = *ui_->ValueListEditorAdvancedSettings;
  // The argument is evaluated first: the list's present delegate is fetched before it is replaced
  // and becomes the inner one.
  advanced.setItemDelegate(new AdvancedSettingsDelegate(advanced, *advanced.itemDelegate()));  // owned by the list
  PrepareAdvancedList();
  ConnectRules();
  TaskFolderRule();
}

TFormPreferences::~TFormPreferences() {
  // The controls go after the members: an edit losing the focus while it is destroyed must not
  // reach them through the window's own handlers.
  for (QObject* control : findChildren<QObject*>()) disconnect(control, nullptr, this, nullptr);
}

void TFormPreferences::ConnectRules() {
  // Rules follow the state (toggled, textChanged), so that a restore runs them as a click does.
  connect(ui_->CheckBoxWarnUnknownFileFormat, &QCheckBox::toggled, this, [this] { FileSettingsRule(); });
  connect(ui_->CheckBoxWarnWhenAddingDirectories, &QCheckBox::toggled, this, [this] { FileSettingsRule(); });
  connect(ui_->EditFileScanThreshold, &QLineEdit::textChanged, this, [this] { FileSettingsRule(); });

  connect(ui_->CheckBoxUseIntelDB, &QCheckBox::toggled, this, [this] { ScanSettingsRule(); });
  // A radio button that goes on is enough: the one going off does so in the same step.
  for (QRadioButton* radio : {ui_->RadioButtonUsePerDirectoryDatabase, ui_->RadioButtonUseGlobalPathDatabases}) {
    // Switching from one button to the other sends two toggled signals; the test for "on" makes
    // the rule run once, with the new choice already in place.
    connect(radio, &QRadioButton::toggled, this, [this](bool on) {
      if (on) ScanSettingsRule();
    });
  }

  connect(ui_->CheckBoxAutomaticCheckForUpdate, &QCheckBox::toggled, this, [this] { StartupSettingsRule(); });
  for (QRadioButton* radio :
       {ui_->RadioButtonDirectConnetion, ui_->RadioButtonUseProxyServer, ui_->RadioButtonUseSystemProxy}) {
    connect(radio, &QRadioButton::toggled, this, [this](bool on) {
      if (on) StartupSettingsRule();
    });
  }

  connect(ui_->EditPathTaskFiles, &QLineEdit::textChanged, this, [this] { TaskFolderRule(); });
  connect(ui_->EditVivuvIdareDBFilename, &QLineEdit::editingFinished, this, [this] { DatabaseFieldLeft(); });
  // Leaving the path field cleans the database file name, not the path: both fields share the one
  // handler.
  connect(ui_->EditGlobalIntelDBPath, &QLineEdit::editingFinished, this, [this] { DatabaseFieldLeft(); });

  // A chosen folder arrives through setText, so textChanged runs TaskFolderRule and the colour is
  // brought up to date without a call here.
  ConnectCommand(ui_->ButtonSelectTaskSettingsPath, &QPushButton::clicked, this,
                 [this] { SelectFolderInto(*ui_->EditPathTaskFiles); });
  ConnectCommand(ui_->ButtonSelectGlobalIntelDBPath, &QPushButton::clicked, this,
                 [this] { SelectFolderInto(*ui_->EditGlobalIntelDBPath); });
  connect(ui_->ButtonOkay, &QPushButton::clicked, this, [this] {
    // "&Okay" by its shortcut leaves no field: the name is cleaned here in any case.
    DatabaseFieldLeft();
    accept();
  });
  // Nothing is put back by reject() itself: the controls keep the edits, and Values() returns them
  // until the controls are set again.
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormPreferences::FileSettingsRule() {
  // The desktop:: prefix is needed here and in the two other rules. Inside the class the plain
  // name finds the member function, which takes no arguments.
  const FileSettingsEnabling enabling =
      desktop::FileSettingsRule(ui_->CheckBoxWarnUnknownFileFormat->isChecked(),
                                ui_->CheckBoxWarnWhenAddingDirectories->isChecked(),
                                TextOf(*ui_->EditFileScanThreshold));
  ui_->CheckBoxWarnAlsoIfAddingFromDirectory->setEnabled(enabling.WarnAlsoIfAddingFromDirectory);
  ui_->CheckBoxSkipWarningForCommandLine->setEnabled(enabling.SkipWarningForCommandLine);
  ui_->CheckBoxDoNotWarnAboutScanThreshold->setEnabled(enabling.DoNotWarnAboutScanThreshold);
}

// Only enabled states change. A radio button that goes grey keeps its choice, so switching the
// database off and on again brings back the same selection.
void TFormPreferences::ScanSettingsRule() {
  const ScanSettingsEnabling enabling = desktop::ScanSettingsRule(
      ui_->CheckBoxUseIntelDB->isChecked(), ui_->RadioButtonUsePerDirectoryDatabase->isChecked(),
      ui_->RadioButtonUseGlobalPathDatabases->isChecked());
  ui_->RadioButtonUsePerDirectoryDatabase->setEnabled(enabling.DatabaseRadioButtons);
  ui_->RadioButtonUseGlobalPathDatabases->setEnabled(enabling.DatabaseRadioButtons);
  ui_->LabelVivuvIdareDBFilename->setEnabled(enabling.DatabaseFileName);
  ui_->EditVivuvIdareDBFilename->setEnabled(enabling.DatabaseFileName);
  ui_->CheckBoxMarkIntelDBFileInvisible->setEnabled(enabling.DatabaseFileName);
  ui_->LabelGlobalIntelDBPath->setEnabled(enabling.GlobalPath);
  ui_->EditGlobalIntelDBPath->setEnabled(enabling.GlobalPath);
}

// Direct is also the answer when none of the three buttons is on.
ProxyConnection TFormPreferences::SelectedConnection() const {
  if (ui_->RadioButtonUseProxyServer->isChecked()) return ProxyConnection::ProxyServer;
  if (ui_->RadioButtonUseSystemProxy->isChecked()) return ProxyConnection::SystemProxy;
  return ProxyConnection::Direct;
}

// Runs on a change of the update check box or the connection and after each load. Disabled fields
// keep their text, so a typed proxy address survives a visit to "Direct".
void TFormPreferences::StartupSettingsRule() {
  const StartupSettingsEnabling enabling =
      desktop::StartupSettingsRule(ui_->CheckBoxAutomaticCheckForUpdate->isChecked(), SelectedConnection());
  // The casts give labels and edits one common type, without which the braced list has no type to
  // deduce.
  for (QWidget* control : {static_cast<QWidget*>(ui_->LabelProxyAddress), static_cast<QWidget*>(ui_->EditProxyAddress),
                           static_cast<QWidget*>(ui_->LabelProxyPort), static_cast<QWidget*>(ui_->EditProxyPort)}) {
    control->setEnabled(enabling.ProxyAddressAndPort);
  }
  for (QWidget* control :
       {static_cast<QWidget*>(ui_->LabelProxyCredentials), static_cast<QWidget*>(ui_->LabelProxyUser),
        static_cast<QWidget*>(ui_->EditProxyUser), static_cast<QWidget*>(ui_->LabelProxyPassword),
        static_cast<QWidget*>(ui_->EditProxyPassword)}) {
    control->setEnabled(enabling.ProxyCredentials);
  }
  ui_->CheckBoxDoNotWarnIfNoConnection->setEnabled(enabling.DoNotWarnIfNoConnection);
  if (!enabling.DiscoverProxy) {
    // A status from an earlier discovery would no longer fit the selected connection. Address and
    // port stay as they are.
    ui_->LabelProxyStatus->clear();
    return;
  }
  // A discovery that fails is reported in the status only; a broken one is shown by the guard.
  RunGuarded([this] {
    // The discovery is made inside this call, so with "Use System Proxy" selected, toggling the
    // update check box asks again.
    const ProxyStatusDisplay shown = DisplayOfDiscoveredProxy(DiscoverProxyForURL(UpdateCheckURL()));
    ui_->LabelProxyStatus->setText(QString::fromStdString(shown.status));
    // Address and port are optional, and a missing one leaves its edit alone. A discovered
    // "a:1;b:2" sets address "a" and port "1"; a plain "a" sets the address only; result 12180
    // sets neither and shows just the status.
    if (shown.address) ui_->EditProxyAddress->setText(QString::fromStdString(*shown.address));
    if (shown.port) ui_->EditProxyPort->setText(QString::fromStdString(*shown.port));
  });
}

// The colour is the only effect: a missing folder can still be typed and saved. The check runs at
// each change of the text, so a path turns from red to normal once its last letter completes an
// existing folder.
void TFormPreferences::TaskFolderRule() {
  std::error_code error;
  const std::string folder = TextOf(*ui_->EditPathTaskFiles);
  // An empty path counts as missing. With the error_code overload an unreadable path answers false
  // where the other overload would throw.
  const bool exists = !folder.empty() && std::filesystem::is_directory(folder, error);
  ShowTextInRed(*ui_->EditPathTaskFiles, !exists);
}

void TFormPreferences::DatabaseFieldLeft() {
  const std::string name = TextOf(*ui_->EditVivuvIdareDBFilename);
  const std::string cleaned = CleanedDatabaseFileName(name);
  // The edit is written only on a real change, which leaves the cursor and the undo history alone
  // otherwise. setText does not send editingFinished, so the handler does not call itself.
  if (cleaned != name) ui_->EditVivuvIdareDBFilename->setText(QString::fromStdString(cleaned));
}

// The present text is handed to the dialog. An empty answer, or one that is not a directory,
// leaves the edit unchanged.
void TFormPreferences::SelectFolderInto(QLineEdit& edit) {
  const std::string folder = BrowseForFolder(TextOf(edit));
  std::error_code error;
  if (!folder.empty() && std::filesystem::is_directory(folder, error)) edit.setText(QString::fromStdString(folder));
}

// Called again at each show, because a load in between may have changed the rows. Pick lists are
// attached by key and not by row number.
void TFormPreferences::PrepareAdvancedList() {
  ValueListEditor& list = *ui_->ValueListEditorAdvancedSettings;
  list.sortByKey();
  for (int row = 0; row < list.rowCount(); ++row) {
    const QString key = list.key(row);
    if (key.contains(QStringLiteral("Toggle"))) list.setPickList(key, kToggleValues);
  }
}

void TFormPreferences::showEvent(QShowEvent* event) {
  // A status found while a file was loaded is gone once the window opens; it returns when the
  // startup rule next runs.
  ui_->LabelProxyStatus->clear();
  PrepareAdvancedList();
  ui_->PageControlPreferences->setCurrentIndex(0);
  QDialog::showEvent(event);
}

// A database failure is logged and turned into the answer false. The steps after the try block run
// in every case, since a failed restore may already have changed some controls.
bool TFormPreferences::LoadPreferences(const std::string& filename) {
  bool read = false;
  std::error_code error;
  // A missing file is not created here: a new preferences file is made by a save only.
  if (std::filesystem::is_regular_file(filename, error)) {
    try {
      read = StorMan->retrieveFormFromDB(filename);
    } catch (const db::DatabaseError& failure) {
      log::Warning("Preferences could not be read from \"" + filename + "\": " + failure.what());
    }
  }
  StorMan->closeDatabase();
  // After a failed load the name of the file loaded earlier stays, and the conversation-list
  // methods go on using that one.
  if (read) priv_preffilename = filename;
  // A control restored to the value it already had sends no signal, so the rules are run here
  // explicitly.
  FileSettingsRule();
  StartupSettingsRule();
  return read;
}

// The order matters: a new file is created with its schema, or the values to keep are read from
// the old one, before the store empties and refills the tables. If that reading fails, the store
// is not reached and the file stays as it was.
bool TFormPreferences::SavePreferences(const std::string& filename) {
  bool written = false;
  bool created = false;
  try {
    std::error_code error;
    // When the look-up itself fails, the file is treated as existing, and no attempt is made to
    // create it.
    if (!std::filesystem::exists(filename, error) && !error) {
      CreatePrivateSettingsFile(filename, StorMan->getDBStructure());
      // Set only after the creation has succeeded. A file that appeared meanwhile makes the
      // creation throw, and the clean-up below must not delete it.
      created = true;
    } else {
      // The store empties "formGeneral": the summary's settings go back in with the controls.
      StorMan->KeepGeneralValues(ReadGeneralValues(filename, ConversationListKeys()));
    }
    written = StorMan->storeFormToDB(filename);
  } catch (const db::DatabaseError& failure) {
    log::Warning("Preferences could not be saved to \"" + filename + "\": " + failure.what());
  } catch (const std::system_error& failure) {
    log::Warning("Preferences could not be saved to \"" + filename + "\": " + failure.what());
  }
  // Left in place, the values of this file would be written into the next new file, for which
  // nothing is read.
  StorMan->KeepGeneralValues({});
  StorMan->closeDatabase();
  // Only a file made by this call is removed, and only after the database is closed. An existing
  // file is kept when the save fails.
  if (!written && created) {
    std::error_code ignored;
    std::filesystem::remove(filename, ignored);
  }
  // Saving elsewhere does not switch files: with "a.db" loaded, a save to "b.db" leaves "a.db" as
  // the one the conversation-list methods use.
  if (written && priv_preffilename.empty()) priv_preffilename = filename;
  return written;
}

bool TFormPreferences::getAdvancedBoolSetting(std::string_view key) const {
  // The length is passed along because a string_view need not end in a zero. After lowering,
  // "TRUE" counts as set, while "1" and "yes" do not.
  const QString value =
      ui_->ValueListEditorAdvancedSettings->valueOf(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
  return value.toLower() == QStringLiteral("true");
}

std::int32_t TFormPreferences::getAdvancedIntSetting(std::string_view key) const {
  const QString value =
      ui_->ValueListEditorAdvancedSettings->valueOf(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
  return LenientToInt(value.toStdString());
}

bool TFormPreferences::HasTCPColorTable() {
  // Before a file is loaded there is no table to look at; nothing is opened.
  if (priv_preffilename.empty()) return false;
  StorMan->setDatabaseFile(priv_preffilename);
  try {
    // The first entry of the key list has to remain the colour table's key. An empty stored value
    // counts as no table.
    return !StorMan->retrieveValueFroMDB(kConversationListSettingKeys[0]).empty();
  } catch (const db::DatabaseError& failure) {
    log::Warning(std::string("The colour table could not be read: ") + failure.what());
    return false;
  }
}

// Uses a read-only connection of its own, apart from the window's store. A failure to read is
// logged and gives the defaults.
tConversationDialogSettings TFormPreferences::RetrieveConversationListSettings() {
  if (priv_preffilename.empty()) return DefaultConversationListSettings();
  try {
    db::Connection database(priv_preffilename, db::OpenMode::ReadOnly);
    tFormSettingsFile file(database);
    // The lambda refers to the local file object, so decoding has to fetch its values before this
    // call returns.
    return DecodeConversationListSettings([&file](std::string_view key) { return file.RetrieveValue(key); });
  } catch (const db::DatabaseError& failure) {
    log::Warning(std::string("The conversation list settings could not be read: ") + failure.what());
    return DefaultConversationListSettings();
  }
}

// Unlike the reading methods, this one catches nothing: a database error reaches the caller.
void TFormPreferences::StoreConversationListSettings(const tConversationDialogSettings& settings) {
  if (priv_preffilename.empty()) return;
  db::Connection database(priv_preffilename, db::OpenMode::ReadWrite);
  db::Transaction transaction(database);
  {
    // The inner block ends the settings object before the commit, so that nothing it holds on the
    // connection outlasts the transaction.
    tFormSettingsFile file(database);
    for (const auto& [name, value] : EncodeConversationListSettings(settings)) file.StoreNameValue(name, value);
  }
  transaction.commit();
}

// Each field of the struct is assigned here; a new one needs its own line, or callers see its
// default. Texts are passed on as typed: the threshold still has to go through ScanThresholdMiB
// and the file name through EffectiveDatabaseFileName.
PreferenceValues TFormPreferences::Values() const {
  PreferenceValues values;
  values.WarnUnknownFileFormat = ValueOf(*ui_->CheckBoxWarnUnknownFileFormat);
  values.WarnAlsoIfAddingFromDirectory = ValueOf(*ui_->CheckBoxWarnAlsoIfAddingFromDirectory);
  values.WarnWhenAddingDirectories = ValueOf(*ui_->CheckBoxWarnWhenAddingDirectories);
  values.SkipWarningForCommandLine = ValueOf(*ui_->CheckBoxSkipWarningForCommandLine);
  values.IncludeSubdirectories = ValueOf(*ui_->CheckBoxIncludeSubdirectories);
  values.PathTaskFiles = TextOf(*ui_->EditPathTaskFiles);
  values.AutomaticCheckForUpdate = ValueOf(*ui_->CheckBoxAutomaticCheckForUpdate);
  values.DoNotWarnIfNoConnection = ValueOf(*ui_->CheckBoxDoNotWarnIfNoConnection);
  values.Connection = SelectedConnection();
  values.ProxyAddress = TextOf(*ui_->EditProxyAddress);
  values.ProxyPort = TextOf(*ui_->EditProxyPort);
  values.ProxyUser = TextOf(*ui_->EditProxyUser);
  values.ProxyPassword = TextOf(*ui_->EditProxyPassword);
  values.FileScanThreshold = TextOf(*ui_->EditFileScanThreshold);
  values.DoNotWarnAboutScanThreshold = ValueOf(*ui_->CheckBoxDoNotWarnAboutScanThreshold);
  values.UseIntelDB = ValueOf(*ui_->CheckBoxUseIntelDB);
  // One flag stands for two buttons: false means the common path.
  values.UsePerDirectoryDatabase = ui_->RadioButtonUsePerDirectoryDatabase->isChecked();
  values.VivuvIdareDBFilename = TextOf(*ui_->EditVivuvIdareDBFilename);
  values.MarkIntelDBFileInvisible = ValueOf(*ui_->CheckBoxMarkIntelDBFileInvisible);
  values.GlobalIntelDBPath = TextOf(*ui_->EditGlobalIntelDBPath);
  values.SaveEssentialsToFile = ValueOf(*ui_->CheckBoxSaveEssentialsToFile);
  return values;
}

// Setting the text also runs TaskFolderRule through textChanged, so a folder that does not exist
// shows in red at once.
void TFormPreferences::setPathTaskFiles(const std::string& path) {
  ui_->EditPathTaskFiles->setText(QString::fromStdString(path));
  // A long path shows from its beginning.
  ui_->EditPathTaskFiles->setCursorPosition(0);
}

// No existence check is tied to this field, and setText does not set off the cleaning of the file
// name.
void TFormPreferences::setGlobalIntelDBPath(const std::string& path) {
  ui_->EditGlobalIntelDBPath->setText(QString::fromStdString(path));
  ui_->EditGlobalIntelDBPath->setCursorPosition(0);
}

}  // namespace vvd::desktop

// The preferences window on real settings files: its defaults, what a save writes, a round
// trip over every page, the conversation-list values kept beside the controls, the advanced
// list, the typed-key filters and the system-proxy display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "database/sqlite.h"
#include "desktop/preferences/conversation_list_settings.h"
#include "desktop/preferences/preferences_form.h"
#include "desktop/preferences/proxy_discovery.h"
#include "desktop/preferences/text_colour.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "desktop/widgets/value_list_editor.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

using test::Find;
using testing::ElementsAre;
using testing::IsEmpty;

// Only column 0 of each row is kept, in the order the query returns it, so a query has to select
// the wanted value first. No matching row gives an empty vector, which the IsEmpty check on the
// comment relies on. The connection is read-only, so a check cannot alter the file it looks at.
std::vector<std::string> Texts(const std::string& path, const std::string& sql) {
  db::Connection connection(path, db::OpenMode::ReadOnly);
  db::Statement query = connection.prepare(sql);
  std::vector<std::string> texts;
  while (query.step()) texts.push_back(query.getText(0));
  return texts;
}

// Opens with the default mode because the statements write, and one call may carry several of
// them. The "empty.db" case passes a path that does not exist yet, so this mode also has to create
// the file. The connection ends with the function, before a window loads the file.
void Execute(const std::string& path, const std::string& sql) {
  db::Connection connection(path);
  connection.execute(sql);
}

// The proxy discovery answers as set for the scope.
class ScopedDiscovery {
public:
  // The lambda keeps its own copy of the answer and ignores its argument, so each lookup in the
  // scope gets the same result.
  explicit ScopedDiscovery(ProxyDiscovery answer) {
    SetProxyDiscovery([answer](const std::string&) { return answer; });
  }
  // Sets an empty discovery, not the one that was there before. Scopes must therefore follow each
  // other and not nest: the end of an inner one would also take away the outer one's answer.
  ~ScopedDiscovery() { SetProxyDiscovery({}); }
};

// GoogleTest builds a new fixture for each test, so neither files nor scripted dialog answers pass
// from one test to the next.
class PreferencesWindow : public testing::Test {
protected:
  // Only joins the path and creates nothing. The tests that expect a file to be absent depend on
  // that.
  std::string File(const char* name = "preferences.db") const { return (folder_ / name).string(); }

  template <typename T>
  T* Control(TFormPreferences& window, const char* name) {
    // Looks the control up by its object name. The same names are the keys in the formElements
    // table, so renaming a control breaks these lookups and also the reading of stored settings. T
    // may be a base class such as QWidget when the kind of control does not matter.
    return Find<T>(&window, QString::fromLatin1(name));
  }

  test::TempDir folder_;
  test::ScriptedDialogs dialogs_;
};

// ---- Defaults --------------------------------------------------------------------------------

struct ControlDefault {
  // Serves as the object name in the window and as the row name in the saved file.
  const char* name;
  const char* value;  // "1"/"0" for boxes and radio buttons, the text for edits
  bool enabled;
  bool hidden;
};

// Drives two tests: the state of a new window, and the rows that a save writes. The expected
// number of rows is computed from the size of this table, so a control that is newly saved needs
// an entry here, or the save test fails. The spellings have to match the object names exactly,
// "RadioButtonDirectConnetion" included.
const ControlDefault kDefaults[] = {
    {"CheckBoxWarnUnknownFileFormat", "1", true, false},
    {"CheckBoxWarnAlsoIfAddingFromDirectory", "0", true, false},
    {"CheckBoxWarnWhenAddingDirectories", "1", true, false},
    {"CheckBoxSkipWarningForCommandLine", "1", true, false},
    {"CheckBoxIncludeSubdirectories", "1", true, false},
    {"EditPathTaskFiles", "", true, false},
    {"CheckBoxAutomaticCheckForUpdate", "0", true, false},
    {"CheckBoxDoNotWarnIfNoConnection", "0", false, false},
    {"RadioButtonDirectConnetion", "1", true, false},
    {"RadioButtonUseProxyServer", "0", true, false},
    {"RadioButtonUseSystemProxy", "0", true, false},
    {"EditProxyAddress", "", false, false},
    {"EditProxyPort", "8080", false, false},
    {"EditProxyUser", "", false, false},
    {"EditProxyPassword", "", false, false},
    {"EditFileScanThreshold", "50", true, false},
    {"CheckBoxDoNotWarnAboutScanThreshold", "0", true, false},
    {"CheckBoxUseIntelDB", "1", true, false},
    {"RadioButtonUsePerDirectoryDatabase", "1", true, false},
    {"EditVivuvIdareDBFilename", "vivuvidare.db", true, false},
    {"CheckBoxMarkIntelDBFileInvisible", "0", true, false},
    {"RadioButtonUseGlobalPathDatabases", "0", true, false},
    {"EditGlobalIntelDBPath", "", false, false},
    {"CheckBoxSaveEssentialsToFile", "0", false, true},
};

// QAbstractButton is the common base of check boxes and radio buttons, so one cast covers both.
// Any other control passed in has to be a QLineEdit, because the result of the second cast is used
// directly.
std::string ValueText(QWidget* control) {
  if (auto* box = qobject_cast<QAbstractButton*>(control)) return box->isChecked() ? "1" : "0";
  return qobject_cast<QLineEdit*>(control)->text().toStdString();
}

TEST_F(PreferencesWindow, StartsWithTheDesignedDefaults) {
  // The window is neither shown nor loaded here. Showing it changes some of these values; the
  // status label, for one, goes from "n/a" to empty.
  TFormPreferences window;
  for (const ControlDefault& expected : kDefaults) {
    QWidget* control = Control<QWidget>(window, expected.name);
    EXPECT_EQ(ValueText(control), expected.value) << expected.name;
    EXPECT_EQ(control->isEnabled(), expected.enabled) << expected.name;
    // isHidden() reads the control's own flag. isVisible() would be false for every child here,
    // because the window itself is not shown.
    EXPECT_EQ(control->isHidden(), expected.hidden) << expected.name;
  }
  EXPECT_EQ(Control<QLineEdit>(window, "EditProxyPassword")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Control<QLabel>(window, "LabelProxyStatus")->text(), "n/a");
  // ElementsAre fixes the number and the order of the entries as well as their text, so a new
  // advanced default has to be added here at its place in the list.
  EXPECT_THAT(Control<ValueListEditor>(window, "ValueListEditorAdvancedSettings")->strings(),
              ElementsAre("ToggleAdvAlwaysClearProfileSelector=true", "ToggleAdvDoNotAskWhenRemovingTasks=false",
                          "ToggleAdvMainResizeLowerPanel=true", "ToggleAdvOverwriteExistingFile=true"));
  EXPECT_EQ(window.windowTitle(), "Preferences");
  // An empty name stands for a window that has neither loaded nor saved a file.
  EXPECT_TRUE(window.PreferencesFileName().empty());
}

TEST_F(PreferencesWindow, SaveWritesTheControlsWithoutCommentIntoAPrivateFile) {
  TFormPreferences window;
  ASSERT_TRUE(window.SavePreferences(File()));

  // The mask drops the set-id and sticky bits, leaving the nine access bits. They must be exactly
  // read and write for the owner (0600), since the file also holds the proxy password.
  EXPECT_EQ(std::filesystem::status(File()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_THAT(Texts(File(), "SELECT value FROM formGeneral WHERE name='FormName'"), ElementsAre("FormPreferences"));
  EXPECT_THAT(Texts(File(), "SELECT value FROM formGeneral WHERE name='Comment'"), IsEmpty());

  // Maps each name to "type/enabled/visible", so one string comparison checks three columns.
  // EditProxyAddress gives "1/0/1", an edit that is disabled but visible, and
  // CheckBoxSaveEssentialsToFile gives "3/0/0".
  std::map<std::string, std::string> rows;
  db::Connection connection(File(), db::OpenMode::ReadOnly);
  db::Statement query = connection.prepare("SELECT name, type, enabled, visible FROM formElements");
  while (query.step()) {
    rows[query.getText(0)] = std::to_string(query.getInt64(1)) + "/" + std::to_string(query.getInt64(2)) + "/" +
                             std::to_string(query.getInt64(3));
  }
  for (const ControlDefault& expected : kDefaults) {
    const std::string name = expected.name;
    // The type code follows from the name's prefix: 1 for edits, 2 for radio buttons, 3 for the
    // remaining entries, which are check boxes. An entry of another kind in kDefaults would need
    // its own branch.
    const char* type = name.starts_with("Edit") ? "1" : name.starts_with("Radio") ? "2" : "3";
    // The table above records "hidden" while the file stores "visible", so that flag is inverted.
    // A row missing from the file reads as an empty string through operator[] and fails the
    // comparison under its name.
    EXPECT_EQ(rows[name], std::string(type) + "/" + (expected.enabled ? "1" : "0") + "/" + (expected.hidden ? "0" : "1"))
        << name;
  }
  EXPECT_EQ(rows["ValueListEditorAdvancedSettings"], "14/1/1");
  // Uses count() because operator[] would insert the name and so falsify the size check below.
  EXPECT_EQ(rows.count("LabelProxyStatus"), 0U);
  EXPECT_EQ(rows.count("ButtonOkay"), 0U);
  // The 24 entries of kDefaults plus the advanced list make 25 rows. Any further control that gets
  // saved shows up here, even if no check names it.
  EXPECT_EQ(rows.size(), std::size(kDefaults) + 1);
  // The text of an edit is kept in formEditfields and refers to its control through elementid, so
  // reading it takes a join with formElements.
  EXPECT_THAT(Texts(File(), "SELECT value FROM formEditfields JOIN formElements ON formElements.id = elementid "
                            "WHERE name = 'EditProxyPort'"),
              ElementsAre("8080"));
  // The first save makes the file the loaded one, so the summary's settings can be kept.
  EXPECT_EQ(window.PreferencesFileName(), File());
}

// ---- Round trip ------------------------------------------------------------------------------

TEST_F(PreferencesWindow, EveryPageComesBackFromTheFile) {
  {
    // This window lives in its own block and is gone before the file is altered and loaded again.
    // What the second window shows can then come only from the file.
    TFormPreferences window;
    Control<QCheckBox>(window, "CheckBoxWarnUnknownFileFormat")->setChecked(false);
    Control<QCheckBox>(window, "CheckBoxIncludeSubdirectories")->setChecked(false);
    Control<QLineEdit>(window, "EditPathTaskFiles")->setText(QString::fromStdString(folder_.path().string()));
    Control<QCheckBox>(window, "CheckBoxAutomaticCheckForUpdate")->setChecked(true);
    Control<QRadioButton>(window, "RadioButtonUseProxyServer")->setChecked(true);
    Control<QLineEdit>(window, "EditProxyAddress")->setText("proxy.example");
    Control<QLineEdit>(window, "EditProxyPort")->setText("3128");
    // Holds both kinds of quote, so a value pasted unescaped into an SQL statement would break the
    // save or come back changed.
    Control<QLineEdit>(window, "EditProxyPassword")->setText("s3cret'\"");
    // Zero is also the value that disables the threshold warning box, which is checked after the
    // load.
    Control<QLineEdit>(window, "EditFileScanThreshold")->setText("0");
    // Choosing the global path enables its edit and disables the edit of the database file name.
    // Both states are saved, and the last two checks of this test build on them.
    Control<QRadioButton>(window, "RadioButtonUseGlobalPathDatabases")->setChecked(true);
    Control<QLineEdit>(window, "EditGlobalIntelDBPath")->setText("/data/intel/");
    // The key is already among the defaults, so this changes its value and adds no second entry.
    Control<ValueListEditor>(window, "ValueListEditorAdvancedSettings")->setOrAppend("ToggleAdvMainResizeLowerPanel", "false");
    ASSERT_TRUE(window.SavePreferences(File()));
  }
  // Stored enabled states that the rules would change: a load re-runs the file and startup
  // rules, not the scan rule.
  Execute(File(), "UPDATE formElements SET enabled = 0 WHERE name = 'EditGlobalIntelDBPath';"
                  "UPDATE formElements SET enabled = 1 WHERE name = 'CheckBoxWarnAlsoIfAddingFromDirectory';"
                  "UPDATE formElements SET enabled = 0 WHERE name = 'EditProxyAddress';");

  // A new window starts from the defaults, and the values set above differ from them, so a value
  // that was not loaded shows up as its default.
  TFormPreferences window;
  ASSERT_TRUE(window.LoadPreferences(File()));
  EXPECT_EQ(window.PreferencesFileName(), File());
  const PreferenceValues values = window.Values();
  EXPECT_FALSE(values.WarnUnknownFileFormat.checked);
  EXPECT_FALSE(values.IncludeSubdirectories.checked);
  EXPECT_EQ(values.PathTaskFiles, folder_.path().string());
  EXPECT_TRUE(values.AutomaticCheckForUpdate.checked);
  // The three proxy radio buttons are reported as a single enum value.
  EXPECT_EQ(values.Connection, ProxyConnection::ProxyServer);
  EXPECT_EQ(values.ProxyAddress, "proxy.example");
  EXPECT_EQ(values.ProxyPort, "3128");
  EXPECT_EQ(values.ProxyPassword, "s3cret'\"");
  EXPECT_EQ(values.FileScanThreshold, "0");
  EXPECT_FALSE(values.UsePerDirectoryDatabase);
  EXPECT_EQ(values.GlobalIntelDBPath, "/data/intel/");
  EXPECT_FALSE(window.getAdvancedBoolSetting("ToggleAdvMainResizeLowerPanel"));
  // File rule re-run: the box follows "Warn if adding unknown ..." (unchecked), the threshold
  // warning the threshold 0.
  EXPECT_FALSE(values.WarnAlsoIfAddingFromDirectory.enabled);
  // The stored state was not altered by the statements above: the threshold 0 had already disabled
  // the box before the save, and the re-run rule keeps it so.
  EXPECT_FALSE(values.DoNotWarnAboutScanThreshold.enabled);
  // Startup rule re-run: "Proxy Server:" enables the address, the update check its box.
  EXPECT_TRUE(Control<QLineEdit>(window, "EditProxyAddress")->isEnabled());
  // Disabled by default; checking the automatic update check enables it.
  EXPECT_TRUE(values.DoNotWarnIfNoConnection.enabled);
  // Scan rule not re-run: the common path's edit stays as stored.
  EXPECT_FALSE(Control<QLineEdit>(window, "EditGlobalIntelDBPath")->isEnabled());
  // Saved as disabled because the global path was chosen, and restored as such.
  EXPECT_FALSE(Control<QLineEdit>(window, "EditVivuvIdareDBFilename")->isEnabled());
}

TEST_F(PreferencesWindow, AFileThatIsNoSettingsFileIsNeitherReadNorOverwritten) {
  // A separate folder holds the foreign file, apart from the fixture's own files.
  test::TempDir other;
  const std::string text = other.writeFile("preferences.db", "not a database\n").string();
  TFormPreferences window;
  // Differs from the default 50, so a failed load that reset or partly filled the controls would
  // be noticed.
  Control<QLineEdit>(window, "EditFileScanThreshold")->setText("77");
  EXPECT_FALSE(window.LoadPreferences(text));
  EXPECT_EQ(window.Values().FileScanThreshold, "77");
  // A failed load must not adopt the name; otherwise the window would treat the foreign file as
  // its own.
  EXPECT_TRUE(window.PreferencesFileName().empty());
  // The refusal to overwrite holds for a save as well, even though this window never loaded the
  // file. The bytes are compared afterwards because a false result alone would not prove the file
  // untouched.
  EXPECT_FALSE(window.SavePreferences(text));
  EXPECT_EQ(test::ReadFileBytes(text), "not a database\n");

  // A database without the settings tables.
  Execute(File("empty.db"), "CREATE TABLE other (x);");
  // Being a valid SQLite database is not enough; a load also needs the settings tables.
  EXPECT_FALSE(window.LoadPreferences(File("empty.db")));
  // A missing file is not created by a load.
  EXPECT_FALSE(window.LoadPreferences(File("missing.db")));
  EXPECT_FALSE(std::filesystem::exists(File("missing.db")));
  // All these failures are reported through the return value alone, without a message box.
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
}

// ---- Conversation-list settings --------------------------------------------------------------

TEST_F(PreferencesWindow, ConversationListSettingsSurviveEverySaveOfTheWindow) {
  TFormPreferences window;
  // Tells stored colours apart from defaults. Retrieving succeeds in both cases, so a caller
  // cannot see from the colours themselves whether the file held any.
  EXPECT_FALSE(window.HasTCPColorTable());
  EXPECT_EQ(window.RetrieveConversationListSettings().TCPColors, DefaultConversationListSettings().TCPColors);
  // Nothing to store into before a file is loaded or saved.
  window.StoreConversationListSettings(DefaultConversationListSettings());
  // Storing writes into the file the window has loaded or saved. Without one the call has no
  // effect and must not create a file.
  EXPECT_FALSE(std::filesystem::exists(File()));

  ASSERT_TRUE(window.SavePreferences(File()));
  // Saving the window does not write the conversation-list defaults; only storing them does.
  EXPECT_FALSE(window.HasTCPColorTable());
  tConversationDialogSettings settings = DefaultConversationListSettings();
  // Read back below as the text "000000FF", that is, eight hexadecimal digits with leading zeros.
  // The second colour, at index 11, checks that the position in the table is kept too.
  settings.TCPColors[0] = 0x000000FF;
  settings.TCPColors[11] = 0x00123456;
  settings.InitialPage = 3;
  settings.ClearFilterOnChange = true;
  // Goes straight to the file, with no save of the window in between.
  window.StoreConversationListSettings(settings);
  EXPECT_TRUE(window.HasTCPColorTable());

  Control<QLineEdit>(window, "EditFileScanThreshold")->setText("12");
  // The second save is the point of the test: it rewrites the controls in a file that now holds
  // values with no control behind them, and these have to survive.
  ASSERT_TRUE(window.SavePreferences(File()));
  EXPECT_THAT(Texts(File(), "SELECT value FROM formGeneral WHERE name = 'ColorTCPHandshakeNone'"),
              ElementsAre("000000FF"));
  // Counting the rows catches values that the save dropped as well as values it wrote a second
  // time.
  EXPECT_THAT(Texts(File(), "SELECT count(*) FROM formGeneral WHERE name LIKE 'Color%' OR name LIKE 'Conv%' "
                            "OR name = 'ClearFilterOnPageChange'"),
              ElementsAre("15"));

  TFormPreferences reloaded;
  ASSERT_TRUE(reloaded.LoadPreferences(File()));
  EXPECT_EQ(reloaded.Values().FileScanThreshold, "12");
  EXPECT_TRUE(reloaded.HasTCPColorTable());
  const tConversationDialogSettings read = reloaded.RetrieveConversationListSettings();
  EXPECT_EQ(read.TCPColors, settings.TCPColors);
  EXPECT_EQ(read.InitialPage, 3);
  // Left at its default above, so it must come back as false beside the two values that were
  // changed.
  EXPECT_FALSE(read.RememberPage);
  EXPECT_TRUE(read.ClearFilterOnChange);
}

// ---- Advanced list ---------------------------------------------------------------------------

TEST_F(PreferencesWindow, AdvancedTogglesAreTrueOnlyForTheWordTrue) {
  TFormPreferences window;
  auto* list = Control<ValueListEditor>(window, "ValueListEditorAdvancedSettings");
  // Case does not matter, but nothing except the word itself counts: "1", "yes" and an empty value
  // all read as false.
  const std::map<std::string, bool> values = {{"true", true}, {"TRUE", true}, {"True", true},
                                              {"1", false},   {"yes", false}, {"", false}};
  for (const auto& [value, expected] : values) {
    // Each pass overwrites the same entry. The getter is read right after it, without a save, so
    // it has to work on the current list.
    list->setOrAppend("ToggleAdvOverwriteExistingFile", QString::fromStdString(value));
    EXPECT_EQ(window.getAdvancedBoolSetting("ToggleAdvOverwriteExistingFile"), expected) << value;
  }
  // This key is not in the list. A missing key reads as false here, and as 0 from the integer
  // getter below.
  EXPECT_FALSE(window.getAdvancedBoolSetting("ToggleAdvWarnOnDiscardingUnknownFileTypes"));
  EXPECT_EQ(window.getAdvancedIntSetting("NoSuchKey"), 0);
  EXPECT_THAT(list->pickList("ToggleAdvMainResizeLowerPanel"), ElementsAre("true", "false"));
}

TEST_F(PreferencesWindow, ShowingEmptiesTheProxyStatusSortsTheListAndOpensTheFirstPage) {
  TFormPreferences window;
  auto* list = Control<ValueListEditor>(window, "ValueListEditorAdvancedSettings");
  // An unknown key goes to the end of the list. It sorts before the "ToggleAdv..." keys, so
  // finding it at position 0 later proves that showing the window sorted the list.
  list->setOrAppend("AToggleFromAnOlderFile", "true");
  // Moves away from the first page, so that index 0 after showing is an effect of the show and not
  // just the initial state.
  Control<QTabWidget>(window, "PageControlPreferences")->setCurrentIndex(3);
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(Control<QLabel>(window, "LabelProxyStatus")->text(), "");
  EXPECT_EQ(list->key(0), "AToggleFromAnOlderFile");
  // The choice of true and false is offered for keys outside the defaults too.
  EXPECT_THAT(list->pickList("AToggleFromAnOlderFile"), ElementsAre("true", "false"));
  EXPECT_EQ(Control<QTabWidget>(window, "PageControlPreferences")->currentIndex(), 0);
  window.hide();
}

// ---- Rules, keys and the proxy display -------------------------------------------------------

TEST_F(PreferencesWindow, EnablingRulesFollowTheBoxesAndTheButtons) {
  TFormPreferences window;
  Control<QCheckBox>(window, "CheckBoxWarnWhenAddingDirectories")->setChecked(false);
  EXPECT_FALSE(Control<QCheckBox>(window, "CheckBoxSkipWarningForCommandLine")->isEnabled());
  // Set from code, not typed: the rule follows the text itself and does not wait for the field to
  // be left.
  Control<QLineEdit>(window, "EditFileScanThreshold")->setText("0");
  EXPECT_FALSE(Control<QCheckBox>(window, "CheckBoxDoNotWarnAboutScanThreshold")->isEnabled());

  Control<QRadioButton>(window, "RadioButtonUseGlobalPathDatabases")->setChecked(true);
  EXPECT_TRUE(Control<QLineEdit>(window, "EditGlobalIntelDBPath")->isEnabled());
  EXPECT_FALSE(Control<QLineEdit>(window, "EditVivuvIdareDBFilename")->isEnabled());
  EXPECT_FALSE(Control<QCheckBox>(window, "CheckBoxMarkIntelDBFileInvisible")->isEnabled());
  // Switching the database off overrules the choice below it. The global path is still selected,
  // yet its edit is disabled along with the radio buttons.
  Control<QCheckBox>(window, "CheckBoxUseIntelDB")->setChecked(false);
  EXPECT_FALSE(Control<QRadioButton>(window, "RadioButtonUsePerDirectoryDatabase")->isEnabled());
  EXPECT_FALSE(Control<QLineEdit>(window, "EditGlobalIntelDBPath")->isEnabled());
  // The folder button is not part of that rule and stays usable while its edit is disabled.
  EXPECT_TRUE(Control<QPushButton>(window, "ButtonSelectGlobalIntelDBPath")->isEnabled());

  Control<QRadioButton>(window, "RadioButtonUseSystemProxy")->setChecked(true);
  // With the system proxy the address comes from the discovery and cannot be edited, while user
  // and password are still the user's to enter.
  EXPECT_FALSE(Control<QLineEdit>(window, "EditProxyAddress")->isEnabled());
  EXPECT_TRUE(Control<QLineEdit>(window, "EditProxyUser")->isEnabled());
  EXPECT_TRUE(Control<QLineEdit>(window, "EditProxyPassword")->isEnabled());

  auto* taskFolder = Control<QLineEdit>(window, "EditPathTaskFiles");
  // The path is only joined and never created, so the edit names a folder that does not exist and
  // turns red. An existing folder takes the colour away again.
  taskFolder->setText(QString::fromStdString((folder_ / "missing").string()));
  EXPECT_TRUE(TextShownInRed(*taskFolder));
  taskFolder->setText(QString::fromStdString(folder_.path().string()));
  EXPECT_FALSE(TextShownInRed(*taskFolder));
}

TEST_F(PreferencesWindow, SystemProxyShowsWhatTheDiscoveryAnswers) {
  TFormPreferences window;
  auto* status = Control<QLabel>(window, "LabelProxyStatus");
  auto* address = Control<QLineEdit>(window, "EditProxyAddress");
  auto* port = Control<QLineEdit>(window, "EditProxyPort");
  auto* direct = Control<QRadioButton>(window, "RadioButtonDirectConnetion");
  auto* system = Control<QRadioButton>(window, "RadioButtonUseSystemProxy");
  {
    // Has to be in place before the button is checked, because checking it starts the lookup. The
    // answer is split at the colon after the closing bracket: "[::1]:3128" becomes address "[::1]"
    // and port "3128", and the colons inside the brackets stay in the address.
    ScopedDiscovery discovery({0, "[::1]:3128", false});
    system->setChecked(true);
    EXPECT_EQ(status->text(), "Proxy autodetected: False");
    EXPECT_EQ(address->text(), "[::1]");
    EXPECT_EQ(port->text(), "3128");
  }
  // Clears the status and also unchecks the system button. Without this step the next
  // setChecked(true) would change nothing, and no new lookup would start.
  direct->setChecked(true);
  EXPECT_EQ(status->text(), "");
  {
    ScopedDiscovery discovery({12180, "", false});
    system->setChecked(true);
    EXPECT_EQ(status->text(), "WPAD detection failed");
    // A failed lookup leaves the address of the previous answer in place.
    EXPECT_EQ(address->text(), "[::1]");
  }
  direct->setChecked(true);
  {
    ScopedDiscovery discovery({0, "p.example", false});
    system->setChecked(true);
    EXPECT_EQ(status->text(), "Unable to determine proxy port");
    EXPECT_EQ(address->text(), "p.example");
    // The answer "p.example" names no port, so the address is replaced but the port keeps the 3128
    // from the first lookup. The status text tells the user about it.
    EXPECT_EQ(port->text(), "3128");
  }
}

TEST_F(PreferencesWindow, TypedKeysAreFilteredAndAPastedPathIsCleanedOnLeaving) {
  TFormPreferences window;
  window.show();
  QApplication::processEvents();
  auto* name = Control<QLineEdit>(window, "EditVivuvIdareDBFilename");
  name->clear();
  // The colon is dropped while typing, so "my:db.db" arrives as "mydb.db".
  QTest::keyClicks(name, "my:db.db");
  EXPECT_EQ(name->text(), "mydb.db");
  // Editing keys have to pass the filter, or a typed name could not be corrected.
  QTest::keyClick(name, Qt::Key_Backspace);
  EXPECT_EQ(name->text(), "mydb.d");

  auto* threshold = Control<QLineEdit>(window, "EditFileScanThreshold");
  threshold->clear();
  // Only digits get through: "1a2-3" becomes "123".
  QTest::keyClicks(threshold, "1a2-3");
  EXPECT_EQ(threshold->text(), "123");

  name->clear();
  QApplication::clipboard()->setText("/home/u/my:db.db");
  // Pasting bypasses the key filter, so the text first arrives unchanged.
  name->paste();
  EXPECT_EQ(name->text(), "/home/u/my:db.db");
  // Emitted by hand in place of moving the focus. The folder part is cut off, leaving "my:db.db",
  // and the colon is then replaced, giving "my-db.db". Typing drops the colon instead, so the two
  // ways end in different names.
  emit name->editingFinished();
  EXPECT_EQ(name->text(), "my-db.db");

  // Leaving the common path cleans the file name too (both fields are the database's).
  name->setText("C:\\x\\y.db");
  emit Control<QLineEdit>(window, "EditGlobalIntelDBPath")->editingFinished();
  EXPECT_EQ(name->text(), "y.db");
  window.hide();
}

TEST_F(PreferencesWindow, FolderButtonsTakeAnExistingChosenFolderOnly) {
  TFormPreferences window;
  auto* taskFolder = Control<QLineEdit>(window, "EditPathTaskFiles");
  taskFolder->setText("/before");
  // The answer is queued before the click because the picker is answered during it. The folder
  // does not exist, so the edit keeps its old text.
  dialogs_.AnswerFolder((folder_ / "missing").string());
  Control<QPushButton>(window, "ButtonSelectTaskSettingsPath")->click();
  EXPECT_EQ(taskFolder->text(), "/before");
  dialogs_.AnswerFolder(folder_.path().string());
  Control<QPushButton>(window, "ButtonSelectTaskSettingsPath")->click();
  EXPECT_EQ(taskFolder->text().toStdString(), folder_.path().string());
  dialogs_.AnswerFolder(folder_.path().string());
  Control<QPushButton>(window, "ButtonSelectGlobalIntelDBPath")->click();
  EXPECT_EQ(Control<QLineEdit>(window, "EditGlobalIntelDBPath")->text().toStdString(), folder_.path().string());
  // The refused choice counts as well, since its picker was opened too. The ASSERT stops the test
  // before the index below could run past the end.
  ASSERT_EQ(dialogs_.Pickers().size(), 3U);
  EXPECT_EQ(dialogs_.Pickers()[0].title, "Select Path");
}

}  // namespace
}  // namespace vvd::desktop

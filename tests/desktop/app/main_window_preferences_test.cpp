// What the main window does with the preferences: the first run, loading and applying them
// at start-up, Ctrl+P with OK and Cancel, and the window label (Ctrl+L).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/base_enums.h"
#include "desktop/app/form_main.h"
#include "desktop/app/main_window_preferences.h"
#include "desktop/app/program_entry.h"
#include "desktop/app/startup_sequence.h"
#include "desktop/dialogs/window_label_form.h"
#include "desktop/preferences/preferences_form.h"
#include "desktop/shell/window_label.h"
#include "desktop/shell/window_registry.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "desktop/widgets/value_list_editor.h"
#include "fileset/tracefile_set_loader.h"
#include "storage/intel_db_manager.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

using test::Find;
using testing::ElementsAre;
using testing::IsEmpty;

// The form takes the scan threshold in MiB while the file set loader holds bytes: a typed "7"
// becomes 7 * 1,048,576 = 7,340,032. The 64-bit type keeps products such as 2048 * kMiB from
// overflowing.
constexpr std::int64_t kMiB = 1'048'576;

// Runs action on the modal dialog once it is shown (the test's call then returns).
void WhenModalShown(std::function<void(QWidget&)> action) {
  // The zero timer only queues the action. It runs once an event loop turns, which is the loop of
  // the modal dialog opened next, so this must be called before the menu is triggered. The action
  // has to close the dialog, or the triggering call does not return.
  QTimer::singleShot(0, [action = std::move(action)] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    action(*modal);
  });
}

// Each test builds the real program windows in a home of its own, sets fields by object name, and
// then checks what reached the file set loader, the paths, the process-wide settings or the
// preferences file.
class MainWindowPreferences : public testing::Test {
protected:
  // Calling this again after windows_.reset() plays a second program start in the same home, so
  // files saved by the first are found. It also renews main_ and preferences_, which dangle
  // between the reset and this call. A failed ASSERT here leaves only Start, not the test.
  void Start(std::vector<std::string> parameters = {}) {
    windows_ = CreateProgramWindows(CommandLine(std::move(parameters)));
    ASSERT_NE(windows_, nullptr);
    main_ = MainWindowOf(*windows_);
    preferences_ = windows_->Find<TFormPreferences>(WindowId::FormPreferences);
    ASSERT_NE(preferences_, nullptr);
  }
  // The path comes from the main window, so Start must have run. A test that needs it after
  // windows_.reset() has to copy it first.
  std::string PreferencesFile() const { return main_->Paths().PreferencesFile; }
  bool PreferencesFileExists() const { return std::filesystem::exists(PreferencesFile()); }
  template <typename T>
  T* Preference(const char* name) {
    return Find<T>(preferences_, QString::fromLatin1(name));
  }

  void TearDown() override {
    // The database file name and the window label are process-wide and outlive the windows.
    // Without putting them back, a name such as "mine.db" would reach the tests that run later in
    // the same process.
    windows_.reset();
    SetLocalIntelDBFileName(std::string(kDefaultIntelDBFileName));
    SetWindowLabel({});
  }

  // Declared before windows_, so the home is set up before any window exists and goes away only
  // after the windows are destroyed.
  test::ScopedHome home_;
  test::ScriptedDialogs dialogs_;
  std::unique_ptr<ProgramWindows> windows_;
  // Both raw pointers refer to objects reached through windows_ and own nothing.
  TFormMain* main_ = nullptr;
  TFormPreferences* preferences_ = nullptr;
};

// ---- First run and loading -------------------------------------------------------------------

TEST_F(MainWindowPreferences, FirstRunAsksAndOKSavesTheDefaultsPrivately) {
  Start();
  ASSERT_FALSE(PreferencesFileExists());
  dialogs_.AnswerBox(BoxButton::Ok);
  // An empty result means the program goes on running; a number is the exit code it ends with.
  EXPECT_EQ(RunStartupSequence(*main_), std::nullopt);
  ASSERT_EQ(dialogs_.Boxes().size(), 1U);
  EXPECT_EQ(dialogs_.Boxes()[0].text, "This build of Corvane is an beta build. Use at your own risk.");
  EXPECT_EQ(dialogs_.Boxes()[0].kind, BoxKind::Information);
  EXPECT_THAT(dialogs_.Boxes()[0].buttons, ElementsAre(BoxButton::Ok, BoxButton::Cancel));
  ASSERT_TRUE(PreferencesFileExists());
  // Masking with perms::all leaves the permission bits alone, which must be exactly 0600: the
  // owner reads and writes, nobody else does either.
  EXPECT_EQ(std::filesystem::status(PreferencesFile()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(main_->TraceSetLoader().AutoScanThreshold(), 50 * kMiB);

  // The next start loads the file without asking.
  dialogs_.Clear();
  // No answer is queued this time, and a notice shown again would turn up among the recorded
  // boxes.
  EXPECT_EQ(RunStartupSequence(*main_), std::nullopt);
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
}

TEST_F(MainWindowPreferences, CancelOnTheFirstRunEndsStartUpAtOnceWritingNothing) {
  Start();
  const std::int64_t before = main_->TraceSetLoader().AutoScanThreshold();
  dialogs_.AnswerBox(BoxButton::Cancel);
  EXPECT_EQ(RunStartupSequence(*main_), std::optional<int>(1));
  EXPECT_FALSE(PreferencesFileExists());
  // Nothing after the notice ran: the preferences were not applied.
  EXPECT_EQ(main_->TraceSetLoader().AutoScanThreshold(), before);
  // Guards the check above: if the loader already began with 50 MiB, an unchanged threshold would
  // not show that applying was skipped.
  EXPECT_NE(before, 50 * kMiB);
}

TEST_F(MainWindowPreferences, AnUnattendedRunAsksNothingAndWritesNothing) {
  // The mix of slash and dash, lower and upper case is deliberate, as both forms count as switches
  // in any case.
  Start({"/autorun", "-EXIT"});
  // Nothing to run (no file, no task): the program ends with 2.
  EXPECT_EQ(RunStartupSequence(*main_), std::optional<int>(2));
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
  EXPECT_FALSE(PreferencesFileExists());
  // The preferences are applied even though no file was read or written, so the unattended run
  // works with the form's default of 50.
  EXPECT_EQ(main_->TraceSetLoader().AutoScanThreshold(), 50 * kMiB);

  // "autorun" alone is not unattended.
  windows_.reset();
  // The first start wrote no preferences file, so this one is again a first run and shows the
  // notice. No answer is queued for it, and start-up ends with 1 as it does after Cancel.
  Start({"/autorun"});
  EXPECT_EQ(RunStartupSequence(*main_), std::optional<int>(1));
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre(std::string(kBetaNoticeText)));
}

TEST_F(MainWindowPreferences, StoredPreferencesAreLoadedAndApplied) {
  Start();
  Preference<QLineEdit>("EditFileScanThreshold")->setText("7");
  Preference<QLineEdit>("EditVivuvIdareDBFilename")->setText("mine.db");
  // Saving through the form directly creates the file without a start-up, so the next start finds
  // it and shows no first-run notice.
  ASSERT_TRUE(preferences_->SavePreferences(PreferencesFile()));
  windows_.reset();

  Start();
  // A new form holds the default until start-up loads the file, so the 7 seen afterwards can only
  // come from what was stored.
  EXPECT_EQ(Preference<QLineEdit>("EditFileScanThreshold")->text(), "50");
  EXPECT_EQ(RunStartupSequence(*main_), std::nullopt);
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
  EXPECT_EQ(main_->TraceSetLoader().AutoScanThreshold(), 7 * kMiB);
  EXPECT_EQ(LocalIntelDBFileName(), "mine.db");
}

TEST_F(MainWindowPreferences, AnUnreadableFileIsReportedAndStartUpGoesOnWithTheWindowsValues) {
  Start();
  { std::ofstream(PreferencesFile()) << "text, not a database\n"; }
  // 9 differs from the default 50, which shows that after a failed load the values standing in the
  // form are applied, not a fresh set of defaults.
  Preference<QLineEdit>("EditFileScanThreshold")->setText("9");
  EXPECT_EQ(RunStartupSequence(*main_), std::nullopt);
  EXPECT_THAT(dialogs_.BoxTexts(),
              ElementsAre("Error: could not read preferences from \"" + PreferencesFile() + "\"."));
  EXPECT_EQ(main_->TraceSetLoader().AutoScanThreshold(), 9 * kMiB);
  // The unreadable file must keep its bytes: start-up neither replaces it with defaults nor
  // repairs it.
  EXPECT_EQ(test::ReadFileBytes(PreferencesFile()), "text, not a database\n");
}

TEST_F(MainWindowPreferences, ADamagedFileIsReportedAndStartUpGoesOnWithTheDefaults) {
  Start();
  Preference<QLineEdit>("EditFileScanThreshold")->setText("7");
  // Copied now because main_, which PreferencesFile() reads, is gone after the reset below.
  const std::string file = PreferencesFile();
  ASSERT_TRUE(preferences_->SavePreferences(file));
  windows_.reset();
  // Cut by one byte, as a copy that broke off leaves it: SQLite still opens it.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 1);
  const std::string damaged = test::ReadFileBytes(file);

  Start();
  EXPECT_EQ(RunStartupSequence(*main_), std::nullopt);
  EXPECT_THAT(dialogs_.BoxTexts(),
              ElementsAre("Error: could not read preferences from \"" + PreferencesFile() + "\"."));
  // The cut file was saved with 7. Getting 50 shows that no value from a damaged file slips
  // through before the load is refused.
  EXPECT_EQ(main_->TraceSetLoader().AutoScanThreshold(), 50 * kMiB);
  EXPECT_EQ(test::ReadFileBytes(PreferencesFile()), damaged);
}

// ---- ApplyPreferences ------------------------------------------------------------------------

TEST_F(MainWindowPreferences, ApplyTakesTheThresholdIn64Bits) {
  Start();
  // "2047" gives 2,146,435,072 bytes, which still fits a signed 32-bit number, while "2048" gives
  // 2,147,483,648, one more than its maximum. "0" stays 0 and is not taken for a missing value;
  // "50MB" and the empty text both come out as 50 MiB.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"0", 0}, {"50", 50 * kMiB}, {"2047", 2047 * kMiB}, {"2048", 2048 * kMiB}, {"50MB", 50 * kMiB}, {"", 50 * kMiB}};
  for (const auto& [typed, bytes] : cases) {
    Preference<QLineEdit>("EditFileScanThreshold")->setText(typed);
    ApplyPreferences(*main_);
    EXPECT_EQ(main_->TraceSetLoader().AutoScanThreshold(), bytes) << '"' << typed << '"';
  }
}

TEST_F(MainWindowPreferences, ApplyGivesTheFileSetItsDatabaseParameters) {
  Start();
  ApplyPreferences(*main_);
  // This is a copy, so it has to be fetched again after each ApplyPreferences to see the new
  // values.
  tIntelDBParameters params = main_->TraceSetLoader().IntelDBParams();
  EXPECT_FALSE(params.DoNotUseIntelDB);
  EXPECT_TRUE(params.UseLocalDBFiles);
  EXPECT_EQ(params.GlobalDBPath, "");

  // Neither "intel" nor "deeper" exists yet, so applying has to create the whole chain of folders.
  const std::string common = (home_.path() / "intel" / "deeper").string();
  Preference<QRadioButton>("RadioButtonUseGlobalPathDatabases")->setChecked(true);
  Preference<QLineEdit>("EditGlobalIntelDBPath")->setText(QString::fromStdString(common));
  Preference<QCheckBox>("CheckBoxMarkIntelDBFileInvisible")->setChecked(true);
  ApplyPreferences(*main_);
  params = main_->TraceSetLoader().IntelDBParams();
  EXPECT_FALSE(params.UseLocalDBFiles);
  EXPECT_TRUE(params.HideIntelDBFile);
  // The path was typed without a final slash and gets one.
  EXPECT_EQ(params.GlobalDBPath, common + "/");
  EXPECT_TRUE(std::filesystem::is_directory(common));

  // An emptied common path means the program's own database folder, never the root.
  Preference<QLineEdit>("EditGlobalIntelDBPath")->setText("  ");
  ApplyPreferences(*main_);
  // Text of spaces alone counts as empty. Merely adding the final slash to it, as for the path
  // above, would have given "/".
  EXPECT_EQ(main_->TraceSetLoader().IntelDBParams().GlobalDBPath, main_->Paths().ProgramDataPath + "IntelDB/");

  Preference<QCheckBox>("CheckBoxUseIntelDB")->setChecked(false);
  ApplyPreferences(*main_);
  // The check box says "use" and the parameter says "do not use", so the value is inverted on the
  // way.
  EXPECT_TRUE(main_->TraceSetLoader().IntelDBParams().DoNotUseIntelDB);
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
}

TEST_F(MainWindowPreferences, ApplyTakesAnExistingTaskFolderAndTheDatabaseName) {
  Start();
  const std::string before = main_->Paths().TaskDataPath;
  Preference<QLineEdit>("EditPathTaskFiles")->setText(QString::fromStdString((home_.path() / "missing").string()));
  ApplyPreferences(*main_);
  // A task folder that does not exist is ignored and the former path stays, unlike the common
  // database folder, which is created.
  EXPECT_EQ(main_->Paths().TaskDataPath, before);
  Preference<QLineEdit>("EditPathTaskFiles")->setText(QString::fromStdString(home_.path().string()));
  ApplyPreferences(*main_);
  EXPECT_EQ(main_->Paths().TaskDataPath, home_.path().string() + "/");

  Preference<QLineEdit>("EditVivuvIdareDBFilename")->setText("other.db");
  ApplyPreferences(*main_);
  EXPECT_EQ(LocalIntelDBFileName(), "other.db");
  // A blank name falls back to the standard name instead of keeping "other.db" from the step
  // before.
  Preference<QLineEdit>("EditVivuvIdareDBFilename")->setText("   ");
  ApplyPreferences(*main_);
  EXPECT_EQ(LocalIntelDBFileName(), "vivuvidare.db");
}

TEST_F(MainWindowPreferences, ApplyLetsTheChosenPanelGrowWithTheWindow) {
  Start();
  auto* top = Find<QWidget>(main_, "PanelMainLevel1Top");
  auto* bottom = Find<QWidget>(main_, "PanelMainLevel1Bottom");
  ApplyPreferences(*main_);
  // Qt gives spare height to the widget with the larger stretch factor, so 0 above and 1 below
  // lets the lower panel grow. This is the result with the setting untouched; "false" swaps the
  // two.
  EXPECT_EQ(top->sizePolicy().verticalStretch(), 0);
  EXPECT_EQ(bottom->sizePolicy().verticalStretch(), 1);
  Preference<ValueListEditor>("ValueListEditorAdvancedSettings")->setOrAppend("ToggleAdvMainResizeLowerPanel", "false");
  ApplyPreferences(*main_);
  EXPECT_EQ(top->sizePolicy().verticalStretch(), 1);
  EXPECT_EQ(bottom->sizePolicy().verticalStretch(), 0);
}

// ---- Ctrl+P ----------------------------------------------------------------------------------

TEST_F(MainWindowPreferences, OkaySavesThenAppliesAndCancelBringsBackWhatIsStored) {
  Start();
  dialogs_.AnswerBox(BoxButton::Ok);
  // Start-up writes the preferences file first, so that Cancel further down has stored values to
  // return to.
  ASSERT_EQ(RunStartupSequence(*main_), std::nullopt);
  dialogs_.Clear();
  auto* menu = Find<QAction>(main_, "MenuPreferences");
  EXPECT_EQ(menu->shortcut(), QKeySequence("Ctrl+P"));

  const std::string commonFolder = main_->Paths().ProgramDataPath + "IntelDB/";
  WhenModalShown([commonFolder](QWidget& window) {
    // The action runs while the dialog is open, so this sees the path as the user would: the
    // program's own database folder is filled in though nobody typed it.
    EXPECT_EQ(Find<QLineEdit>(&window, "EditGlobalIntelDBPath")->text().toStdString(), commonFolder);
    Find<QLineEdit>(&window, "EditFileScanThreshold")->setText("3");
    Find<QPushButton>(&window, "ButtonOkay")->click();
  });
  // Returns only after the queued action has clicked the button, so the checks below see the saved
  // and applied state.
  menu->trigger();
  EXPECT_EQ(Preference<QLineEdit>("EditPathTaskFiles")->text().toStdString(), main_->Paths().TaskDataPath);
  EXPECT_EQ(main_->TraceSetLoader().AutoScanThreshold(), 3 * kMiB);

  WhenModalShown([](QWidget& window) {
    Find<QLineEdit>(&window, "EditFileScanThreshold")->setText("4");
    Find<QPushButton>(&window, "ButtonCancel")->click();
  });
  menu->trigger();
  // The typed 4 is dropped and the field shows the stored 3 again; otherwise a later Okay would
  // save a value the user had cancelled.
  EXPECT_EQ(Preference<QLineEdit>("EditFileScanThreshold")->text(), "3");
  EXPECT_EQ(main_->TraceSetLoader().AutoScanThreshold(), 3 * kMiB);

  // Stored: a new start has the value.
  windows_.reset();
  Start();
  ASSERT_EQ(RunStartupSequence(*main_), std::nullopt);
  EXPECT_EQ(main_->TraceSetLoader().AutoScanThreshold(), 3 * kMiB);
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
}

TEST_F(MainWindowPreferences, ASaveThatFailsIsReportedAndAppliesNothing) {
  Start();
  { std::ofstream(PreferencesFile()) << "text\n"; }
  // Start-up has not run here, so this is the loader's own initial value, and a 5 applied despite
  // the failed save would show as a change.
  const std::int64_t before = main_->TraceSetLoader().AutoScanThreshold();
  WhenModalShown([](QWidget& window) {
    Find<QLineEdit>(&window, "EditFileScanThreshold")->setText("5");
    Find<QPushButton>(&window, "ButtonOkay")->click();
  });
  Find<QAction>(main_, "MenuPreferences")->trigger();
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre("Error: could not save preferences to \"" + PreferencesFile() + "\"."));
  EXPECT_EQ(main_->TraceSetLoader().AutoScanThreshold(), before);
  EXPECT_EQ(test::ReadFileBytes(PreferencesFile()), "text\n");
}

TEST_F(MainWindowPreferences, CtrlPAndCtrlLOpenTheirDialogsInTheRunningWindow) {
  Start();
  main_->show();
  main_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main_));
  // Showing the window started the one-second start-up timer. Left running, it could bring up the
  // first-run notice while the test waits on its dialogs.
  main_->TimerStartup().stop();
  QString shown;
  // Capturing by reference works because keyClick returns only after the dialog has closed, while
  // shown is still in scope.
  WhenModalShown([&shown](QWidget& window) {
    shown = window.windowTitle();
    qobject_cast<QDialog*>(&window)->reject();
  });
  QTest::keyClick(main_, Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(shown, "Preferences");
  // The offscreen platform leaves the hidden dialog the active window.
  QApplication::setActiveWindow(main_);
  // Each call serves one dialog only, so the second shortcut needs its own.
  WhenModalShown([&shown](QWidget& window) {
    shown = window.windowTitle();
    qobject_cast<QDialog*>(&window)->reject();
  });
  QTest::keyClick(main_, Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(shown, "Set Window Label");
  main_->hide();
}

// ---- Ctrl+L ----------------------------------------------------------------------------------

TEST_F(MainWindowPreferences, TheWindowLabelIsTakenOnOkayOnlyAndShownInTheCaption) {
  Start();
  auto* menu = Find<QAction>(main_, "MenuSetWindowLabel");
  EXPECT_EQ(menu->shortcut(), QKeySequence("Ctrl+L"));
  WhenModalShown([](QWidget& window) {
    EXPECT_EQ(Find<QPushButton>(&window, "ButtonOkay")->text(), "&Okay");
    // With no Cancel button, closing the window is the way to leave the dialog without taking the
    // label.
    EXPECT_EQ(window.findChild<QPushButton*>("ButtonCancel"), nullptr);
    Find<QLineEdit>(&window, "EditWindowLabel")->setText("capture lab");
    Find<QPushButton>(&window, "ButtonOkay")->click();
  });
  menu->trigger();
  EXPECT_EQ(WindowLabel(), "capture lab");
  EXPECT_TRUE(main_->windowTitle().endsWith(" [capture lab]")) << main_->windowTitle().toStdString();

  // The close box cancels; the text typed stays in the dialog for the next time.
  WhenModalShown([](QWidget& window) {
    Find<QLineEdit>(&window, "EditWindowLabel")->setText("other");
    window.close();
  });
  menu->trigger();
  EXPECT_EQ(WindowLabel(), "capture lab");
  // The dialog lives as long as the program windows and keeps its field between openings, so its
  // text and the label in force may differ.
  EXPECT_EQ(windows_->Find<TFormWindowLabel>(WindowId::FormWindowLabel)->Label(), "other");
}

TEST_F(MainWindowPreferences, StartUpRunsOnceASecondAfterTheFirstShow) {
  Start();
  QTimer& timer = main_->TimerStartup();
  EXPECT_FALSE(timer.isActive());
  main_->show();
  EXPECT_TRUE(timer.isActive());
  EXPECT_TRUE(timer.isSingleShot());
  EXPECT_EQ(timer.interval(), 1000);
  EXPECT_EQ(timer.objectName(), "TimerStartup");
  // Stopped by hand, the timer would become active again if every show started it. It stays idle
  // after hiding and showing, so start-up cannot run twice for one window.
  timer.stop();
  main_->hide();
  main_->show();
  EXPECT_FALSE(timer.isActive());
  main_->hide();
}

}  // namespace
}  // namespace vvd::desktop

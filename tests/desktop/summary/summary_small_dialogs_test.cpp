// The summary's three small dialogs offscreen: the display settings through the summary (a
// colour picked and confirmed, or cancelled), the go-to edit's keys and digits, and the
// multi-file settings' folder button, layer list and pattern check.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/preferences/text_colour.h"
#include "desktop/summary/form_configure_conversation_display.h"
#include "desktop/summary/form_conversation_summary.h"
#include "desktop/summary/form_go_to_dialog.h"
#include "desktop/summary/form_multi_file_extract_settings.h"
#include "desktop/summary/summary_settings.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "desktop/support/summary_fixture.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using test::Find;

// Drives the summary's small dialogs without a user: child widgets are found by object name and
// get clicks, keys and texts, while colour and folder pickers are replaced by callables. A modal
// dialog blocks its caller, so the answer is queued with a zero-delay timer first and runs once
// the dialog's own event loop turns. The fixture members are built before a test's local dialogs
// and destroyed after them, so both are in place for a dialog's whole life.
class SummaryDialogs : public testing::Test {
protected:
  test::ScopedHome home_;
  test::ScriptedDialogs dialogs_;
};

// Looks at a fresh dialog first, then at the round trip from Fill() to Settings(), which must also
// return values the dialog has no widget for.
TEST_F(SummaryDialogs, DisplaySettingsShowTheDefaultsAndTheStates) {
  TFormConfigureConversationDisplay dialog;
  EXPECT_EQ(dialog.windowTitle(), "FormConfigureConversationDisplay");
  EXPECT_EQ(dialog.ColorTable(), DefaultConversationDialogSettings().TCPColors);
  auto* pages = Find<QComboBox>(&dialog, "ComboBoxInitialPage");
  ASSERT_EQ(pages->count(), 8);
  EXPECT_EQ(pages->itemText(0), "Ethernet Endpoints");
  EXPECT_EQ(pages->itemText(7), "UDP Conversations");
  EXPECT_EQ(Find<QCheckBox>(&dialog, "CheckBoxGoToPageEveryTime")->toolTip(),
            "If selected, the initial page will be active each time the dialog is shown");
  auto* colours = Find<QListWidget>(&dialog, "VSTTCPListColors");
  // Nine rows for a table of twelve colours; the last three entries cannot be edited here.
  ASSERT_EQ(colours->count(), 9);
  EXPECT_EQ(colours->item(4)->text(), "TCP half-open");
  // Colours in the table keep red in the lowest byte: the default 0x000045FF is red 0xFF = 255,
  // green 0x45 = 69, blue 0.
  EXPECT_EQ(colours->item(4)->foreground().color(), QColor(255, 69, 0));
  EXPECT_EQ(colours->item(8)->text(), "Teardown");
  auto* tabs = Find<QTabWidget>(&dialog, "PageControlSettings");
  EXPECT_EQ(tabs->tabText(0), "General Settings");
  EXPECT_EQ(tabs->tabText(1), "TCP Colors");
  // Filled: table, page, boxes, and the first page active.
  tConversationDialogSettings settings = DefaultConversationDialogSettings();
  settings.InitialPage = 6;
  settings.ClearFilterOnChange = true;
  // Entry 10 has no row in the list, so it comes back only if the dialog keeps the whole table it
  // was filled with.
  settings.TCPColors[10] = 0x00123456;
  // Leaves the first tab on purpose, otherwise the return to it by Fill() could not be seen.
  tabs->setCurrentIndex(1);
  dialog.Fill(settings);
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(pages->currentIndex(), 6);
  const tConversationDialogSettings back = dialog.Settings();
  EXPECT_EQ(back.TCPColors, settings.TCPColors);  // rows 9 to 11 carried unchanged
  EXPECT_EQ(back.InitialPage, 6);
  EXPECT_FALSE(back.RememberPage);
  EXPECT_TRUE(back.ClearFilterOnChange);
  // A double click without a selected row opens no picker.
  int picked = 0;
  // Counts its calls and would return a valid colour, so a picker opened by mistake shows up in
  // the count.
  dialog.SetColorPicker([&](const QColor&, QWidget*) {
    ++picked;
    return QColor(1, 2, 3);
  });
  colours->clearSelection();
  dialog.ChangeSelectedColor();
  EXPECT_EQ(picked, 0);
}

// "Teardown" repainted through the summary's "&Configure": okay takes and stores the table
// once and the TCP rows of that state take the colour; cancel after a pick changes nothing.
TEST_F(SummaryDialogs, DisplaySettingsOkayAppliesAndCancelKeeps) {
  // Storage, counter and stored settings are declared before the window that refers to them, so
  // they are destroyed after it.
  tConversationStorage storage;
  // State 8 matches row 8 of the colour list, "Teardown", so this one session shows whether a new
  // colour reaches the TCP list.
  storage.AddTCPConversation(test::TCPSessionRecord({.addressA = "10.0.0.1", .portA = 1, .addressB = "10.0.0.2", .portB = 80, .state = 8}));
  int stored = 0;
  tConversationDialogSettings storedSettings;
  TFormConversationSummary summary;
  summary.SetPreferences({.HasTCPColorTable = [] { return false; },
                          .RetrieveConversationListSettings = {},
                          .StoreConversationListSettings =
                              [&](const tConversationDialogSettings& settings) {
                                ++stored;
                                storedSettings = settings;
                              }});
  summary.SetConversationStore(&storage);
  summary.show();
  QApplication::processEvents();
  // Stopped before the list is filled by hand, so that the timer does not display the store a
  // second time during the test.
  summary.TimerDisplayAll().stop();
  summary.DisplayConversationStore();
  TFormConfigureConversationDisplay& dialog = summary.DisplaySettingsDialog();
  EXPECT_EQ(dialog.parentWidget(), &summary);
  dialog.SetColorPicker([](const QColor&, QWidget*) {
    return QColor(0x10, 0x20, 0x30);
  });
  // Asks the model anew on each call; a colour fetched once would not show a later change.
  const auto teardownColour = [&] {
    return summary.TCPModel().IndexOfRow(0, 2).data(Qt::ForegroundRole).value<QColor>();
  };
  const QColor before = teardownColour();
  const auto pickTeardownAndPress = [&](const char* button) {
    // The button name is captured by value, because the parameter is gone by the time the timer
    // fires.
    QTimer::singleShot(0, [&dialog, button] {
      Find<QTabWidget>(&dialog, "PageControlSettings")->setCurrentIndex(1);
      auto* colours = Find<QListWidget>(&dialog, "VSTTCPListColors");
      colours->setCurrentRow(8);
      // The list's double click (what a double click on the row emits).
      emit colours->itemDoubleClicked(colours->item(8));
      // The pick is visible in the dialog's list before either button is pressed; only Okay
      // carries it over to the summary.
      EXPECT_EQ(colours->item(8)->foreground().color(), QColor(0x10, 0x20, 0x30));
      Find<QPushButton>(&dialog, button)->click();
    });
  };
  // Must come before the trigger, which returns only after the dialog has closed.
  pickTeardownAndPress("ButtonCancel");
  summary.MenuAction(SummaryMenuItem::ConversationConfigureDisplay).trigger();
  EXPECT_EQ(stored, 0);
  // Still the default of entry 8, although the dialog's list was already repainted.
  EXPECT_EQ(summary.Settings().TCPColors[8], kColorGrayText);
  EXPECT_EQ(teardownColour(), before);

  pickTeardownAndPress("ButtonOkay");
  summary.MenuAction(SummaryMenuItem::ConversationConfigureDisplay).trigger();
  EXPECT_EQ(stored, 1);
  // Red 0x10, green 0x20 and blue 0x30 are stored with red lowest, hence 0x00302010.
  EXPECT_EQ(summary.Settings().TCPColors[8], 0x00302010u);
  EXPECT_EQ(storedSettings.TCPColors[8], 0x00302010u);
  EXPECT_EQ(teardownColour(), QColor(0x10, 0x20, 0x30));
  summary.hide();
}

// One dialog is shown several times, so each round clears the edit before typing.
TEST_F(SummaryDialogs, GoToTakesDigitsAndClosesOnEnterOrEscape) {
  TFormGoToDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Go To");
  EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::Tool));
  auto* edit = Find<QLineEdit>(&dialog, "LabeledEditGoTo");
  const auto closeWith = [&](int key, const char* typed) {
    QTimer::singleShot(0, [&, key, typed] {
      edit->clear();
      QTest::keyClicks(edit, typed);
      // Sends a press and a release. The dialog closes on the release, as the lone press at the
      // end of this test shows.
      QTest::keyClick(edit, static_cast<Qt::Key>(key));
    });
    return dialog.exec();
  };
  // An empty text is still accepted; it is up to the caller to do nothing with it.
  EXPECT_EQ(closeWith(Qt::Key_Return, ""), QDialog::Accepted);
  EXPECT_EQ(dialog.Text(), "");
  EXPECT_EQ(closeWith(Qt::Key_Enter, "12a3"), QDialog::Accepted);
  // Typed keys are checked one by one: the "a" is dropped and the 3 after it still arrives.
  EXPECT_EQ(dialog.Text(), "123");
  EXPECT_EQ(closeWith(Qt::Key_Escape, "7"), QDialog::Rejected);
  // A pasted text with a letter is refused whole.
  edit->clear();
  QApplication::clipboard()->setText("12a");
  edit->paste();
  EXPECT_EQ(edit->text(), "");
  QApplication::clipboard()->setText("007");
  edit->paste();
  // The text is kept as entered, leading zeros included, and not turned into a number here.
  EXPECT_EQ(edit->text(), "007");
  // A press of Enter alone does not close it.
  dialog.show();
  // Sent by hand because QTest::keyClick would add the release that closes the dialog.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(edit, &press);
  EXPECT_TRUE(dialog.isVisible());
  dialog.hide();
}

TEST_F(SummaryDialogs, MultiFileSettingsCheckThePatternAndFollowTheBox) {
  TFormMultiFileExtractSettings dialog;
  EXPECT_EQ(dialog.windowTitle(), "Settings for Multi-File Extraction");
  EXPECT_EQ(dialog.FileFormat(), "<sourceip>.<sourceport>-<destinationip>.<destinationport>.pcapng");
  auto* layers = Find<QComboBox>(&dialog, "ComboBoxTruncateAfterLayer");
  auto* truncate = Find<QCheckBox>(&dialog, "CheckBoxTruncateAfter");
  auto* okay = Find<QPushButton>(&dialog, "ButtonOkay");
  auto* format = Find<QLineEdit>(&dialog, "EditFileFormat");
  ASSERT_EQ(layers->count(), 3);
  EXPECT_EQ(layers->itemText(0), "Layer2 (Ethernet)");
  EXPECT_EQ(layers->itemText(1), "Layer3 (IPv4/IPv6)");
  // A layer is reported even while the box is unchecked, so TruncateAfter() has to be asked before
  // this value is used.
  EXPECT_EQ(dialog.TruncateAfterLayer(), 2);
  EXPECT_FALSE(layers->isEnabled());
  truncate->click();
  EXPECT_TRUE(layers->isEnabled());
  EXPECT_TRUE(dialog.TruncateAfter());
  // The second click unchecks the box again, and the layer list has to follow in this direction
  // too.
  truncate->click();
  EXPECT_FALSE(layers->isEnabled());
  auto* hint = Find<QPlainTextEdit>(&dialog, "MemoOutputHint");
  EXPECT_TRUE(hint->isReadOnly());
  EXPECT_TRUE(hint->toPlainText().startsWith("Directory and File Format fields will accept the following placeholders:"));
  EXPECT_TRUE(hint->toPlainText().contains("counter starting at 1, going up for each new file"));
  // The pattern: a colon is refused, red and Okay disabled; a subfolder is fine.
  EXPECT_TRUE(okay->isEnabled());
  // Setting the text from code is enough to run the check; no key press or loss of focus is
  // needed.
  format->setText("<sourceip>:<sourceport>.pcapng");
  EXPECT_FALSE(okay->isEnabled());
  EXPECT_TRUE(TextShownInRed(*format));
  // A valid text has to undo both signs of the refusal, the disabled button and the red.
  format->setText("sub/<count>.pcapng");
  EXPECT_TRUE(okay->isEnabled());
  EXPECT_FALSE(TextShownInRed(*format));
  // "...": a chosen folder with a trailing "/"; a cancel leaves the edit.
  const fs::path folder = fs::temp_directory_path();
  std::string answer = folder.string();
  // Captures the answer by reference, so changing the string later changes what the next click
  // gets.
  dialog.SetFolderPicker([&](const std::string&) { return answer; });
  Find<QPushButton>(&dialog, "ButtonSelectDirectory")->click();
  EXPECT_EQ(dialog.TargetDirectory(), folder.string() + "/");
  // An empty answer stands for a cancelled picker; the folder chosen before must remain, with its
  // single added "/".
  answer.clear();
  Find<QPushButton>(&dialog, "ButtonSelectDirectory")->click();
  EXPECT_EQ(dialog.TargetDirectory(), folder.string() + "/");
}

}  // namespace
}  // namespace vvd::desktop

// The small dialogs as windows: Select Task, Rename Files with a list of captures, Debug,
// Window Label and the FQDN editor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>

#include "desktop/dialogs/debug_details_form.h"
#include "desktop/dialogs/fqdn_editor_form.h"
#include "desktop/dialogs/record_sizes.h"
#include "desktop/dialogs/rename_files_form.h"
#include "desktop/dialogs/rename_settings.h"
#include "desktop/dialogs/select_task_form.h"
#include "desktop/preferences/preferences_form.h"
#include "desktop/preferences/text_colour.h"
#include "desktop/support/desktop_test_support.h"
#include "fileset/fileset_test_files.h"
#include "fileset/tracefile_entry.h"
#include "fileset/tracefile_list.h"
#include "storage/intel_db_manager.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

using test::Find;
using testing::ElementsAre;

// ---- Select Task -----------------------------------------------------------------------------

TEST(SelectTaskWindow, ProposesANameAndKeepsTheUsersChoiceBetweenShowings) {
  TFormSelectTask window;
  auto* list = Find<QComboBox>(&window, "ComboBoxSelectTask");
  auto* name = Find<QLineEdit>(&window, "EditTaskname");
  auto* okay = Find<QPushButton>(&window, "ButtonOkay");
  auto* info = Find<QPlainTextEdit>(&window, "MemoTaskInfo");
  EXPECT_EQ(window.windowTitle(), "Select Task");
  EXPECT_EQ(list->count(), 6);
  // Item 0 is a prompt and no task, which is why Okay is disabled while it is selected.
  EXPECT_EQ(list->itemText(0), "<select a task>");
  EXPECT_FALSE(okay->isEnabled());
  EXPECT_TRUE(info->isReadOnly());

  // Registers the name as already in use, so the proposal for the same task has to differ from it.
  window.AddTaskName("Anonymize Files");
  window.show();
  QApplication::processEvents();
  list->setCurrentIndex(1);
  // The plain task name is taken, so a number in brackets is added to it.
  EXPECT_EQ(name->text(), "Anonymize Files (1)");
  EXPECT_TRUE(okay->isEnabled());
  // The list and TaskChoices() share their indexes, the prompt at 0 included; reordering one
  // without the other would show the wrong description.
  EXPECT_EQ(info->toPlainText().toStdString(), std::string(TaskChoices()[1].info));

  // Typed: "." and "/" are swallowed, letters and blanks are taken.
  name->selectAll();
  QTest::keyClicks(name, "anonymize files./");
  EXPECT_EQ(name->text(), "anonymize files");
  // Names are compared without regard to case: "anonymize files" collides with the registered
  // "Anonymize Files".
  EXPECT_TRUE(TextShownInRed(*name));
  EXPECT_FALSE(okay->isEnabled());
  QTest::keyClicks(name, " 2");
  EXPECT_FALSE(TextShownInRed(*name));
  EXPECT_TRUE(okay->isEnabled());
  // Enter with a duplicate adds nothing: Okay is off.
  QTest::keyClick(name, Qt::Key_Backspace);
  // The two backspaces take away " 2" and bring the duplicate back.
  QTest::keyClick(name, Qt::Key_Backspace);
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_TRUE(window.isVisible());
  // 0 is QDialog::Rejected and also the result before any closing, so this check says something
  // only together with the visibility above.
  EXPECT_EQ(window.result(), 0);

  QTest::keyClicks(name, " x");
  // The same key closes the window now, because the name is unique again.
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), QDialog::Accepted);
  EXPECT_EQ(window.SelectedIndex(), 1);
  EXPECT_EQ(window.TaskName(), "anonymize files x");

  // Shown again: the last choice and name are still there.
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(list->currentIndex(), 1);
  EXPECT_EQ(name->text(), "anonymize files x");
  // Showing the window does not reset it, so a caller who wants an empty form has to ask for it.
  window.ClearSelection();
  EXPECT_EQ(list->currentIndex(), 0);
  EXPECT_EQ(name->text(), "");
  EXPECT_FALSE(okay->isEnabled());
  window.hide();
}

// ---- Rename Files ----------------------------------------------------------------------------

// 2017-03-04 05:06:07 UTC.
constexpr std::int64_t kMarch4th2017 = 1'488'603'967;

// Gives each test a list with one real capture on disk, holding a single frame, so its first and
// last frame have the same time.
class RenameFilesWindow : public testing::Test {
protected:
  RenameFilesWindow() {
    tIntelDBParameters noDatabase;
    // The entry is built without an intelligence database, so the tests depend on none.
    noDatabase.DoNotUseIntelDB = true;
    const auto path = folder_.writeFile(
        "Trace.pcapng", test::PcapngBytes({test::CaptureFrame{kMarch4th2017, 0, test::TcpFrame(0x02), {}}}));
    // The capture has to be on disk before the entry for it is made; the list then owns the entry.
    files_.addFile(std::make_unique<tTracefileEntry>(path.string(), noDatabase, 0));
  }

  // The order of the members matters. The time zone is set before the constructor body runs, which
  // keeps the expected time 050607 independent of the machine, and the list is destroyed before
  // the folder its file lies in.
  test::ScopedTimeZone utc_{"UTC"};
  test::TempDir folder_;
  tTracefileList files_;
};

TEST(RenameSettings, ParametersComeFromTheControls) {
  // The numbers in each state are the counter's start and step, then three list indexes: digits,
  // timestamp source and timestamp format.
  struct Case {
    RenameFormState state;
    std::uint8_t digits;
    tFileTimestampMode mode;
  };
  // The digits are the list index plus one: index 4 gives 5, 0 gives 1 and 8 gives 9. The source
  // index -1, nothing selected, gives tsmNone.
  const Case cases[] = {
      {{"p", 3, 2, 4, 0, 1}, 5, tsmFirstFrame},
      {{"p", 3, 2, 0, 1, 0}, 1, tsmLastFrame},
      {{"p", 3, 2, 8, 2, 0}, 9, tsmOriginalFile},
      {{"p", 3, 2, 8, -1, 0}, 9, tsmNone},
  };
  for (const Case& c : cases) {
    const tRenameParams params = RenameParamsOf(c.state);
    EXPECT_EQ(params.FilePattern, "p");
    EXPECT_EQ(params.Counter.CountStart, 3);
    EXPECT_EQ(params.Counter.CountStep, 2);
    // The running counter begins at the start value, not at 0 or one step further.
    EXPECT_EQ(params.Counter.Current, 3);
    EXPECT_EQ(params.Counter.Digits, c.digits);
    EXPECT_EQ(params.TimestampMode, c.mode);
    EXPECT_EQ(params.TimestampPatternIndex, c.state.timestampFormatIndex);
  }
  EXPECT_TRUE(PreviewIsUsable("a_00001.pcapng"));
  // Angle brackets left in the result mean that a placeholder was not replaced; a slash would turn
  // the name into a path. Either makes the preview unusable.
  EXPECT_FALSE(PreviewIsUsable("a_<foo>.pcapng"));
  EXPECT_FALSE(PreviewIsUsable("x/y.pcapng"));
  // A width of 60 allows 60 / 6 = 10 characters: the first three, three dots and the last four of
  // the sixteen.
  EXPECT_EQ(ShortenedPreview("0123456789abcdef", 60), "012...cdef");
}

TEST_F(RenameFilesWindow, PreviewsTheFirstFilesNewNameAndRefusesUnreplacedPlaceholders) {
  TFormRenameFiles window;
  auto* pattern = Find<QLineEdit>(&window, "EditNewNamePattern");
  auto* preview = Find<QLabel>(&window, "LabelValueExamplePreview");
  auto* okay = Find<QPushButton>(&window, "ButtonOkay");
  EXPECT_EQ(pattern->text(), "<filename>_<counter>_<timestamp>.<extension>");
  // There is no list yet, so there is no file whose new name could be shown.
  EXPECT_EQ(preview->text(), "n/a");
  EXPECT_FALSE(Find<QPlainTextEdit>(&window, "MemoPlaceholderHint")->isEnabled());

  window.setTraceFileList(&files_);
  // Wide enough for the label to show the whole name, which the comparison with its text needs.
  window.resize(900, 400);
  window.show();
  QApplication::processEvents();
  // The defaults give a five-digit counter starting at 1 and a timestamp with the day before the
  // month: 4 March 2017 becomes 20170403.
  EXPECT_EQ(window.Preview(), "Trace_00001_20170403050607.pcapng");
  EXPECT_EQ(preview->text(), "Trace_00001_20170403050607.pcapng");
  EXPECT_TRUE(okay->isEnabled());

  Find<QSpinBox>(&window, "UpDownCounterStart")->setValue(12);
  // Index 2 means three digits, so the start value 12 is written as 012.
  Find<QComboBox>(&window, "ComboBoxCounterDigits")->setCurrentIndex(2);
  Find<QComboBox>(&window, "ComboBoxTimestampFormat")->setCurrentIndex(1);
  // Format 1 puts the month before the day, 20170304. The two formats can be told apart only
  // because day and month differ in the test date.
  EXPECT_EQ(window.Preview(), "Trace_012_20170304050607.pcapng");
  // The increment changes no preview.
  Find<QSpinBox>(&window, "UpDownCounterIncrement")->setValue(5);
  // The preview is that of the first file, which gets the start value; the increment counts from
  // the second file on.
  EXPECT_EQ(window.Preview(), "Trace_012_20170304050607.pcapng");
  const tRenameParams params = window.getParams();
  EXPECT_EQ(params.Counter.CountStep, 5);
  EXPECT_EQ(params.Counter.Current, 12);
  EXPECT_EQ(params.Counter.Digits, 3);

  pattern->setText("<filename>_<foo>");
  EXPECT_FALSE(okay->isEnabled());
  // The unknown placeholder stays in the name as it is, which makes the preview unusable, turns
  // the pattern red and disables Okay.
  EXPECT_TRUE(TextShownInRed(*pattern));
  pattern->setText("<filename>");
  EXPECT_TRUE(okay->isEnabled());
  // "." can only be pasted; typed it is swallowed.
  QTest::keyClicks(pattern, ".x");
  EXPECT_EQ(pattern->text(), "<filename>x");

  // A narrow label shows the name shortened.
  QString longPattern;
  // Forty times "Trace_" makes 240 characters, which would need a label 1440 pixels wide at 6
  // pixels each, more than either window size in this test offers.
  for (int i = 0; i < 40; ++i) longPattern += "<filename>_";
  pattern->setText(longPattern);
  EXPECT_TRUE(preview->text().contains("...")) << preview->text().toStdString();
  // The limit is counted at 6 pixels a character, the same measure ShortenedPreview() uses.
  EXPECT_LE(preview->text().size(), preview->width() / 6);
  // Wider, the label shows more of it.
  const qsizetype narrow = preview->text().size();
  // The new size reaches the label through layout and resize events, so these must be processed
  // before its text is read again.
  window.resize(1400, 400);
  QApplication::processEvents();
  EXPECT_GT(preview->text().size(), narrow);
  window.hide();
}

TEST_F(RenameFilesWindow, AnEmptyListShowsNotAvailableAndKeepsTheLastVerdict) {
  TFormRenameFiles window;
  tTracefileList empty;
  window.setTraceFileList(&empty);
  window.show();
  QApplication::processEvents();
  auto* pattern = Find<QLineEdit>(&window, "EditNewNamePattern");
  auto* okay = Find<QPushButton>(&window, "ButtonOkay");
  EXPECT_EQ(Find<QLabel>(&window, "LabelValueExamplePreview")->text(), "n/a");
  // Nothing has been judged yet, and without a verdict Okay keeps its initial enabled state.
  EXPECT_TRUE(okay->isEnabled());

  // A list with a file and a pattern containing a slash produce a negative verdict, for the empty
  // list to keep.
  window.setTraceFileList(&files_);
  pattern->setText("x/<filename>");
  EXPECT_FALSE(okay->isEnabled());
  window.setTraceFileList(&empty);
  pattern->setText("<filename>");
  EXPECT_EQ(Find<QLabel>(&window, "LabelValueExamplePreview")->text(), "n/a");
  // Without a first file no new name is computed, so the last one remains and its verdict with it:
  // Okay stays disabled although the pattern is now "<filename>". The label alone goes back to
  // "n/a".
  EXPECT_EQ(window.Preview(), "x/Trace");
  EXPECT_FALSE(okay->isEnabled());
  window.hide();
}

// ---- Debug, Window Label, FQDN editor --------------------------------------------------------

TEST(DebugWindow, ListsTheRecordSizesWhenShown) {
  const std::vector<std::string> lines = RecordSizeLines();
  ASSERT_EQ(lines.size(), 13U);
  EXPECT_TRUE(lines[0].starts_with("Filter Struct: ")) << lines[0];
  EXPECT_EQ(lines[1], "");
  // "MAC Endpoint:" has 13 characters, so index 13 is the first one after the colon; unlike in the
  // first line, no blank follows. The index is read only once the prefix matched, so it lies at
  // most on the terminating null.
  EXPECT_TRUE(lines[2].starts_with("MAC Endpoint:") && lines[2][13] != ' ') << lines[2];
  EXPECT_EQ(lines[11], "");
  EXPECT_TRUE(lines[12].starts_with("TCPBasicConversationState:")) << lines[12];
  for (const std::string& line : lines) {
    // The empty lines only separate groups and carry no size.
    if (!line.empty()) {
      EXPECT_TRUE(line.ends_with(" bytes")) << line;
    }
  }

  TFormDebugDetails window;
  auto* memo = Find<QPlainTextEdit>(&window, "MemoRecordSizes");
  // Old text is put in first to show that showing the window replaces the content and does not add
  // to it.
  memo->setPlainText("old");
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(memo->toPlainText().split('\n').size(), 13);
  EXPECT_EQ(memo->toPlainText().split('\n')[0].toStdString(), lines[0]);
  EXPECT_EQ(window.windowTitle(), "Debug");
  window.hide();
}

TEST(FQDNEditorWindow, HasItsTwoColumnsStatusBarAndButtons) {
  // The window is not shown here: columns, captions and title must be ready once it is
  // constructed.
  TFormFQDNEditor window;
  auto* list = Find<QTreeWidget>(&window, "ListViewFQDNEntries");
  EXPECT_EQ(list->headerItem()->text(0), "Domain Name");
  EXPECT_EQ(list->headerItem()->text(1), "IP Address");
  EXPECT_EQ(Find<QPushButton>(&window, "ButtonOkay")->text(), "&Okay");
  EXPECT_EQ(Find<QPushButton>(&window, "ButtonCancel")->text(), "&Cancel");
  EXPECT_EQ(window.windowTitle(), "FQDN Editor");
}

// At the program's end the windows are destroyed with the focus wherever the user left it; an
// edit losing it then must not reach the window's handlers.
TEST(SmallDialogs, AWindowDestroyedWithTheFocusInAnEditEndsCleanly) {
  // Takes ownership of the window, so that it can be destroyed at a chosen moment, while its edit
  // has the focus.
  auto check = [](std::unique_ptr<QDialog> window, const char* editName) {
    window->show();
    // An edit has the focus only in the active window, so the window is activated before
    // setFocus().
    QApplication::setActiveWindow(window.get());
    auto* edit = Find<QLineEdit>(window.get(), editName);
    edit->setFocus();
    QApplication::processEvents();
    // Makes sure the case is the intended one: without the focus, destroying the window would
    // exercise nothing.
    EXPECT_TRUE(edit->hasFocus()) << editName;
    // Edited: losing the focus then finishes the editing.
    QTest::keyClicks(edit, "x");
    // Children are deleted in the QWidget destructor, after the form's own part is gone. A handler
    // called by the edit at that point would work on destroyed members; the test passes if the
    // program gets through this.
    window.reset();
  };
  // One call for each window, each with an edit that takes typed text.
  check(std::make_unique<TFormSelectTask>(), "EditTaskname");
  check(std::make_unique<TFormRenameFiles>(), "EditNewNamePattern");
  check(std::make_unique<TFormPreferences>(), "EditVivuvIdareDBFilename");
}

}  // namespace
}  // namespace vvd::desktop

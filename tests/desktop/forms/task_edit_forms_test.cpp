// The edit and separation forms as windows: what they keep in task files, how a restore leaves
// their enabling, navigation, the folder picker, the input checks and the key filters.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "database/sqlite.h"
#include "desktop/app/form_main.h"
#include "desktop/app/program_entry.h"
#include "desktop/forms/edit/task_edit_form.h"
#include "desktop/forms/separate/task_separation_form.h"
#include "desktop/forms/shared/key_filter.h"
#include "desktop/settings/form_controls.h"
#include "desktop/shell/window_registry.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using test::Find;
using testing::ElementsAre;

// Reads the first column of each row through a connection of its own that is closed on return, so
// the file is free again before a form loads it or Execute changes it. The rows come in no
// promised order unless the query asks for one.
std::vector<std::string> Texts(const std::string& path, const std::string& sql) {
  db::Connection connection(path, db::OpenMode::ReadOnly);
  db::Statement query = connection.prepare(sql);
  std::vector<std::string> texts;
  while (query.step()) texts.push_back(query.getText(0));
  return texts;
}

// The script may hold several statements, which the tests use to change a saved task file between
// saving and loading. A failing statement should surface here rather than as a puzzling result of
// the load.
void Execute(const std::string& path, const std::string& script) {
  db::Connection connection(path, db::OpenMode::ReadWrite);
  connection.execute(script);
}

std::string General(const std::string& path, const std::string& name) {
  const auto values = Texts(path, "SELECT \"value\" FROM \"formGeneral\" WHERE \"name\" = '" + name + "'");
  // A missing row is reported as "(none)", so it cannot be confused with a value that was stored
  // as an empty string.
  return values.empty() ? std::string("(none)") : values.front();
}

// The stored text of an edit.
std::string StoredEdit(const std::string& path, const std::string& name) {
  // The value row carries an element id and no name, so the control's name has to be looked up
  // through formElements. The default absolute folder is stored as "", which this function keeps
  // apart from a control that was not stored.
  const auto values = Texts(path,
                            "SELECT f.\"value\" FROM \"formEditfields\" f JOIN \"formElements\" e ON e.\"id\" = "
                            "f.\"elementid\" WHERE e.\"name\" = '" + name + "'");
  return values.empty() ? std::string("(none)") : values.front();
}

// Asks for the widget's own flag. Qt's isEnabled() is also false when a parent is disabled, which
// would hide whether the rule for this very control has run.
bool Enabled(QWidget& form, const char* name) { return OwnEnabledFlag(*Find<QWidget>(&form, name)); }

class TaskFormTest : public ::testing::Test {
protected:
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  // GoogleTest creates the fixture anew for each test, so tests may reuse file names without
  // seeing one another's task files.
  test::TempDir folder_;
};

// ---- Task files --------------------------------------------------------------------------------

TEST_F(TaskFormTest, TaskFilesNameTheirFormAndKeepEveryPlainControl) {
  // Both forms are saved untouched, so the values below are the designed defaults as well as proof
  // that the controls are stored. Changing a default in a form means changing the expected text
  // here.
  TFormTaskEdit edit;
  TFormTaskSeparation separation;
  ASSERT_TRUE(edit.SaveSettings(Path("edit.task")));
  ASSERT_TRUE(separation.SaveSettings(Path("separate.task")));
  EXPECT_EQ(General(Path("edit.task"), "FormName"), "FormTaskEdit");
  EXPECT_EQ(General(Path("edit.task"), "Comment"), "TaskEdit");
  EXPECT_EQ(General(Path("separate.task"), "FormName"), "FormTaskSeparation");
  EXPECT_EQ(General(Path("separate.task"), "Comment"), "TaskSeparate");
  // The folder edits are kept as edit rows; the hidden de-duplication values too.
  EXPECT_EQ(StoredEdit(Path("edit.task"), "LabeledEditOutputToSubdirectory"), "<filename> Edited");
  EXPECT_EQ(StoredEdit(Path("edit.task"), "LabeledEditOutputToAbsoluteDirectory"), "");
  EXPECT_EQ(StoredEdit(Path("edit.task"), "EditPacketListDeduplicateFrames"), "50");
  EXPECT_EQ(StoredEdit(Path("edit.task"), "EditFrameHistoryMsec"), "1000");
  EXPECT_EQ(StoredEdit(Path("separate.task"), "LabeledEditOutputToSubdirectory"), "<filename> Sections");
  EXPECT_EQ(StoredEdit(Path("separate.task"), "EditOutputFilename"), "<filename>_section<sectionid>");
  // Neither the notes nor the navigation tree.
  const auto names = Texts(Path("edit.task"), "SELECT \"name\" FROM \"formElements\"");
  EXPECT_THAT(names, testing::Not(testing::Contains("MemoOutputHint")));
  EXPECT_THAT(names, testing::Not(testing::Contains("MemoPacketActionHint")));
  EXPECT_THAT(names, testing::Not(testing::Contains("TreeViewNavigation")));
  EXPECT_THAT(names, testing::Contains("ComboBoxSetFileTimestampScope"));
  EXPECT_THAT(names, testing::Contains("CheckBoxFixBrokenEthertypes"));
}

TEST_F(TaskFormTest, EditTaskRoundTripKeepsHiddenValuesAndFolders) {
  TFormTaskEdit written;
  Find<QRadioButton>(&written, "RadioButtonFileOutputToAbsoluteDirectory")->setChecked(true);
  Find<QLineEdit>(&written, "LabeledEditOutputToSubdirectory")->setText("Sub <date>");
  Find<QLineEdit>(&written, "LabeledEditOutputToAbsoluteDirectory")->setText("/data/edited");
  Find<QCheckBox>(&written, "CheckBoxRemoveVLANs")->setChecked(true);
  Find<QCheckBox>(&written, "CheckBoxSetFileDateTo")->setChecked(true);
  Find<QComboBox>(&written, "ComboBoxSetFileTimestampScope")->setCurrentIndex(2);
  ASSERT_TRUE(written.SaveSettings(Path("with-folders.task")));

  TFormTaskEdit read;
  // Other numbers are put into the hidden edits before loading. Reading 50 and 1000 afterwards
  // then proves that the load wrote them; with a fresh form the defaults alone would give the same
  // result.
  Find<QLineEdit>(&read, "EditPacketListDeduplicateFrames")->setText("7");
  Find<QLineEdit>(&read, "EditFrameHistoryMsec")->setText("8");
  ASSERT_TRUE(read.LoadSettings(Path("with-folders.task")));
  EXPECT_EQ(Find<QLineEdit>(&read, "EditPacketListDeduplicateFrames")->text(), "50");
  EXPECT_EQ(Find<QLineEdit>(&read, "EditFrameHistoryMsec")->text(), "1000");
  const tOutputPageRecord page = read.OutputPage();
  EXPECT_TRUE(page.ToAbsoluteDirectory);
  EXPECT_FALSE(page.SameDirectory);
  // The absolute folder is the active choice, yet the subfolder text comes back too, so a user who
  // switches the radio button later finds the earlier entry.
  EXPECT_EQ(page.Subdirectory, "Sub <date>");
  EXPECT_EQ(page.AbsoluteDirectory, "/data/edited");
  EXPECT_EQ(page.FilenamePattern, "<filename>_edited");
  EXPECT_TRUE(page.SetFileDate);
  EXPECT_EQ(page.FileTimestampScope, 2);
  EXPECT_TRUE(read.getParameters().RemoveVLANs);
  // Nobody clicked anything in this form. These flags show that the enabling rules ran after the
  // radio button and the check box were restored.
  EXPECT_TRUE(Enabled(read, "LabeledEditOutputToAbsoluteDirectory"));
  EXPECT_TRUE(Enabled(read, "ButtonSelectOutputDirectory"));
  EXPECT_TRUE(Enabled(read, "ComboBoxSetFileTimestampScope"));

  // A task file without the folder rows, loaded after one with them: the defaults, never the
  // folders of the task loaded before.
  ASSERT_TRUE(written.SaveSettings(Path("without-folders.task")));
  // The value rows go first because they are found through the names in formElements; deleting the
  // names first would leave nothing to select them by. The LIKE pattern covers both folder edits
  // and leaves the radio buttons alone.
  Execute(Path("without-folders.task"),
          "DELETE FROM \"formEditfields\" WHERE \"elementid\" IN (SELECT \"id\" FROM \"formElements\" WHERE \"name\" "
          "LIKE 'LabeledEditOutputTo%');"
          "DELETE FROM \"formElements\" WHERE \"name\" LIKE 'LabeledEditOutputTo%';");
  // The file with folders is loaded again to put "Sub <date>" and "/data/edited" into the form.
  // Without this step the defaults expected below would not show that leftovers are cleared.
  ASSERT_TRUE(read.LoadSettings(Path("with-folders.task")));
  ASSERT_TRUE(read.LoadSettings(Path("without-folders.task")));
  EXPECT_EQ(read.OutputPage().Subdirectory, "<filename> Edited");
  EXPECT_EQ(read.OutputPage().AbsoluteDirectory, "");
  // The radio button has its own row, which is still in the file, so it is restored as chosen
  // while its folder falls back to empty. The two must be handled independently.
  EXPECT_TRUE(read.OutputPage().ToAbsoluteDirectory);
}

TEST_F(TaskFormTest, SeparationTaskRoundTripKeepsFolders) {
  TFormTaskSeparation written;
  Find<QRadioButton>(&written, "RadioButtonFileOutputToSubdirectory")->setChecked(true);
  Find<QLineEdit>(&written, "LabeledEditOutputToSubdirectory")->setText("parts");
  Find<QLineEdit>(&written, "LabeledEditOutputToAbsoluteDirectory")->setText("/data/parts");
  Find<QLineEdit>(&written, "EditOutputFilename")->setText("<filename>-<sectionid>");
  ASSERT_TRUE(written.SaveSettings(Path("sections.task")));

  TFormTaskSeparation read;
  ASSERT_TRUE(read.LoadSettings(Path("sections.task")));
  tOutputPageRecord page = read.OutputPage();
  EXPECT_TRUE(page.ToSubdirectory);
  EXPECT_EQ(page.Subdirectory, "parts");
  EXPECT_EQ(page.AbsoluteDirectory, "/data/parts");
  EXPECT_EQ(page.FilenamePattern, "<filename>-<sectionid>");
  // The separation form offers no file time, so its record keeps the box off; BuildOutputLocation
  // then produces no timestamp mode.
  EXPECT_FALSE(page.SetFileDate);
  EXPECT_TRUE(Enabled(read, "LabeledEditOutputToSubdirectory"));
  EXPECT_FALSE(Enabled(read, "LabeledEditOutputToAbsoluteDirectory"));
  // In this form the folder button stays enabled although the absolute folder edit is disabled. In
  // the edit form the button follows that edit, so the two must not be given the same rule.
  EXPECT_TRUE(Enabled(read, "ButtonSelectOutputDirectory"));

  ASSERT_TRUE(written.SaveSettings(Path("bare.task")));
  // The script deletes just the formElements rows, which hold the names. Even so the load must
  // fall back to the defaults and not keep "parts" and "/data/parts" from the load before.
  Execute(Path("bare.task"), "DELETE FROM \"formElements\" WHERE \"name\" LIKE 'LabeledEditOutputTo%';");
  ASSERT_TRUE(read.LoadSettings(Path("bare.task")));
  page = read.OutputPage();
  EXPECT_EQ(page.Subdirectory, "<filename> Sections");
  EXPECT_EQ(page.AbsoluteDirectory, "");
}

// A task run loads the file into a form that is never shown: every rule has run over the
// restored state, whatever enabled flags the file held; controls no rule governs keep theirs.
TEST_F(TaskFormTest, ARestoreLeavesTheRulesInChargeAlsoUnshown) {
  TFormTaskEdit written;
  // The boxes are ticked from parent to dependant: the cooked-header replacement comes before its
  // EtherType option, and removing the Juniper header before adding the L2 header. The saved file
  // thus describes a consistent set of choices before its flags are altered.
  Find<QRadioButton>(&written, "RadioButtonEditPacketListActive")->setChecked(true);
  Find<QCheckBox>(&written, "CheckBoxFixFrameSizeMeta")->setChecked(true);
  Find<QCheckBox>(&written, "CheckBoxReplaceLinuxCookedHeaderWithEthernet")->setChecked(true);
  Find<QCheckBox>(&written, "CheckBoxSLLReplaceEtherType")->setChecked(true);
  Find<QCheckBox>(&written, "CheckBoxRemoveJuniperHeader")->setChecked(true);
  Find<QCheckBox>(&written, "CheckBoxAddJuniperL2Header")->setChecked(true);
  Find<QRadioButton>(&written, "RadioButtonFileOutputToSubdirectory")->setChecked(true);
  ASSERT_TRUE(written.SaveSettings(Path("rules.task")));
  // Flags a damaged or older file might hold: governed controls get the rules' flags back;
  // the hidden EtherType repair keeps its stored flag and value.
  Execute(Path("rules.task"),
          "UPDATE \"formElements\" SET \"enabled\" = 0 WHERE \"name\" IN ('EditSLLMACAddress', "
          "'CheckBoxAddJuniperL2Comment', 'EditOriginalEtherType', 'CheckBoxFixFrameSizeMetaNonHardSliced', "
          "'LabeledEditOutputToSubdirectory');"
          "UPDATE \"formElements\" SET \"enabled\" = 1 WHERE \"name\" IN ('LabeledEditOutputToAbsoluteDirectory', "
          "'CheckBoxFixBrokenEthertypes', 'CheckBoxReorderPacketsByAbsoluteTime');"
          "UPDATE \"formCheckboxes\" SET \"checked\" = 1 WHERE \"elementid\" = (SELECT \"id\" FROM \"formElements\" "
          "WHERE \"name\" = 'CheckBoxFixBrokenEthertypes');");

  TFormTaskEdit read;
  // Guards the point of the test: nothing here may depend on code that runs when a window is
  // shown, as a task run does not show it.
  ASSERT_FALSE(read.isVisible());
  ASSERT_TRUE(read.LoadSettings(Path("rules.task")));
  EXPECT_TRUE(Enabled(read, "GroupBoxActionPackets"));
  EXPECT_TRUE(Enabled(read, "CheckBoxFixFrameSizeMetaNonHardSliced"));
  EXPECT_TRUE(Enabled(read, "CheckBoxSLLReplaceEtherType"));
  // The file says disabled, but the cooked-header replacement and its EtherType box are both
  // ticked, so the rule enables the edit again. The stored flag of such a control has no lasting
  // effect.
  EXPECT_TRUE(Enabled(read, "EditOriginalEtherType"));
  EXPECT_TRUE(Enabled(read, "EditReplacementEtherType"));
  EXPECT_TRUE(Enabled(read, "EditSLLMACAddress"));
  EXPECT_TRUE(Enabled(read, "CheckBoxAddJuniperL2Header"));
  EXPECT_TRUE(Enabled(read, "CheckBoxAddJuniperL2Comment"));
  EXPECT_TRUE(Enabled(read, "LabeledEditOutputToSubdirectory"));
  // The opposite direction: the file says enabled, but the subfolder is the chosen location, so
  // the rule switches this edit off and the folder button with it.
  EXPECT_FALSE(Enabled(read, "LabeledEditOutputToAbsoluteDirectory"));
  EXPECT_FALSE(Enabled(read, "ButtonSelectOutputDirectory"));
  EXPECT_FALSE(Enabled(read, "ComboBoxSetFileTimestampScope"));
  // No rule governs this box, so the flag written into the file survives. It is hidden, yet its
  // tick still reaches the parameters as FixEtherTypes below: being hidden does not mean being
  // ignored.
  EXPECT_TRUE(Enabled(read, "CheckBoxFixBrokenEthertypes"));
  EXPECT_TRUE(Find<QWidget>(&read, "CheckBoxFixBrokenEthertypes")->isHidden());
  EXPECT_FALSE(Enabled(read, "CheckBoxDeduplicatePackets"));
  EXPECT_FALSE(Enabled(read, "EditPacketListDeduplicateFrames"));
  const tEditParameters parameters = read.getParameters();
  EXPECT_TRUE(parameters.FixEtherTypes);
  EXPECT_TRUE(parameters.ReplaceCookedHdrWithEthernet && parameters.ReplaceEtherType);
  EXPECT_EQ(parameters.AddPseudoL2HeaderForJuniper, plmWithFrameComment);
  EXPECT_TRUE(parameters.FixFrameSizeMetaData);
  // The script changed the reorder box's enabled flag and not its tick. Being enabled alone must
  // not turn the option on.
  EXPECT_FALSE(parameters.ReorderFrames);

  // Loading a task with everything off again: the dependants follow their parents back.
  TFormTaskEdit plain;
  ASSERT_TRUE(plain.SaveSettings(Path("plain.task")));
  // The same form is loaded again on purpose. Its dependants are enabled at this point, so the
  // restore has to switch them off; in a new form they might be off from the start and prove
  // nothing.
  ASSERT_TRUE(read.LoadSettings(Path("plain.task")));
  for (const char* name : {"GroupBoxActionPackets", "CheckBoxSLLReplaceEtherType", "EditOriginalEtherType",
                           "EditSLLMACAddress", "CheckBoxAddJuniperL2Header", "CheckBoxAddJuniperL2Comment",
                           "LabeledEditOutputToSubdirectory"})
    EXPECT_FALSE(Enabled(read, name)) << name;
  EXPECT_EQ(read.getParameters().AddPseudoL2HeaderForJuniper, plmNone);
}

// A task file whose enabled pseudo MAC is junk is not run: getParameters names the control.
TEST_F(TaskFormTest, ALoadedTaskWithAnInvalidEnabledSettingIsRefused) {
  TFormTaskEdit written;
  Find<QCheckBox>(&written, "CheckBoxReplaceLinuxCookedHeaderWithEthernet")->setChecked(true);
  // Made of characters the MAC edit accepts when typed, but in three groups instead of six. It
  // passes the key filter and fails the format check.
  Find<QLineEdit>(&written, "EditSLLMACAddress")->setText("0102:0304:0506");
  ASSERT_TRUE(written.SaveSettings(Path("junk.task")));
  TFormTaskEdit read;
  // Loading succeeds in spite of the bad value, so the form can be opened and corrected. The
  // refusal comes when the parameters are requested, which is the step a run depends on.
  ASSERT_TRUE(read.LoadSettings(Path("junk.task")));
  try {
    (void)read.getParameters();
    ADD_FAILURE() << "a task with an invalid pseudo MAC would run";
  } catch (const InvalidArgumentError& error) {
    EXPECT_THAT(error.what(), testing::StartsWith("Error: the task's setting EditSLLMACAddress is invalid: "));
  }
  // The same text while the cooked-header replacement is off does not stop the task.
  Find<QCheckBox>(&read, "CheckBoxReplaceLinuxCookedHeaderWithEthernet")->setChecked(false);
  EXPECT_NO_THROW((void)read.getParameters());
}

TEST_F(TaskFormTest, LoadingAMissingFileCreatesItAndChangesNothingButTheFolders) {
  TFormTaskEdit form;
  Find<QCheckBox>(&form, "CheckBoxRemoveVLANs")->setChecked(true);
  Find<QLineEdit>(&form, "LabeledEditOutputToSubdirectory")->setText("last task's folder");
  // False means there was nothing to load, although the file exists afterwards. A caller must not
  // read it as a failed creation.
  EXPECT_FALSE(form.LoadSettings(Path("new.task")));
  EXPECT_TRUE(fs::exists(Path("new.task")));
  EXPECT_TRUE(form.getParameters().RemoveVLANs);
  // The tick above is kept, but the folder returns to its default. Otherwise a new task would
  // silently write into the folder of the task edited before it.
  EXPECT_EQ(form.OutputPage().Subdirectory, "<filename> Edited");
}

// ---- The windows -------------------------------------------------------------------------------

TEST(TaskEditForm, OpensWithTheTreeExpandedOnItsFirstPageAndNavigates) {
  TFormTaskEdit form;
  EXPECT_EQ(form.windowTitle(), "Task Details - Edit");
  EXPECT_EQ(form.objectName(), "FormTaskEdit");
  auto* pages = Find<QStackedWidget>(&form, "PageControlEditSettings");
  auto* tree = Find<QTreeWidget>(&form, "TreeViewNavigation");
  // Another page is selected before the window opens, so finding the first page afterwards shows
  // that opening the form resets it.
  pages->setCurrentIndex(3);
  form.show();
  EXPECT_EQ(pages->currentWidget()->objectName(), "TabSheetPacketList");
  EXPECT_TRUE(tree->topLevelItem(1)->isExpanded());
  // "Layers" and "Edit" lead to the same page, since the parent entry has no page of its own. That
  // makes six entries for five pages.
  const std::map<std::string, std::string> expected = {
      {"Packet List", "TabSheetPacketList"}, {"Layers", "TabSheetEditLayers"}, {"Edit", "TabSheetEditLayers"},
      {"Remove", "TabSheetRemoveLayers"},   {"PCAPng Meta", "TabSheetPCAPngMeta"}, {"Output", "TabSheetOutput"}};
  std::size_t seen = 0;
  // The iterator also visits child entries. Each text must be in the map, which is asserted before
  // at() could throw, and the count at the end catches an entry that has disappeared from the
  // tree.
  for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
    const std::string text = (*it)->text(0).toStdString();
    ASSERT_EQ(expected.count(text), 1U) << text;
    tree->setCurrentItem(*it);
    EXPECT_EQ(pages->currentWidget()->objectName().toStdString(), expected.at(text)) << text;
    ++seen;
  }
  EXPECT_EQ(seen, expected.size());
  EXPECT_EQ(EditNavigationPage("Output"), 4);
  // An unknown entry gives -1, so a caller has to test for it before using the result as a page
  // index.
  EXPECT_EQ(EditNavigationPage("Nothing"), -1);
  // The notes: two lines beside the radio buttons, the placeholders in a fixed-width font.
  EXPECT_EQ(Find<QPlainTextEdit>(&form, "MemoPacketActionHint")->toPlainText(),
            "Packets will not be \ndeduplicated or reordered");
  auto* hint = Find<QPlainTextEdit>(&form, "MemoOutputHint");
  EXPECT_THAT(hint->toPlainText().toStdString(), testing::StartsWith("All input fields will accept"));
  // QFontInfo describes the font actually used, while the widget's QFont merely describes the one
  // requested. The check therefore also covers a requested family that is not installed, where the
  // aligned placeholder columns would break.
  EXPECT_TRUE(QFontInfo(hint->font()).fixedPitch());
  form.close();
}

TEST(TaskEditForm, OkayFollowsThePseudoMACWhileItIsEnabled) {
  TFormTaskEdit form;
  auto* okay = Find<QPushButton>(&form, "ButtonOkay");
  auto* cooked = Find<QCheckBox>(&form, "CheckBoxReplaceLinuxCookedHeaderWithEthernet");
  auto* mac = Find<QLineEdit>(&form, "EditSLLMACAddress");
  EXPECT_TRUE(okay->isEnabled());
  // Dashes are not an accepted separator, so this text is invalid as soon as the edit counts.
  mac->setText("00-11-22-33-44-55");
  EXPECT_TRUE(okay->isEnabled());  // disabled: junk in it counts for nothing
  cooked->setChecked(true);
  EXPECT_TRUE(mac->isEnabled());
  EXPECT_FALSE(okay->isEnabled());
  // Ticking the box was enough to trigger the check: the MAC text did not change, yet the hint now
  // gives the reason. The original hint returns once the address is valid.
  EXPECT_NE(mac->toolTip(), "MAC address used for the Pseudo header when it can't be taken from the cooked header");
  mac->setText("00:11:22:33:44:55");
  EXPECT_TRUE(okay->isEnabled());
  EXPECT_EQ(mac->toolTip(), "MAC address used for the Pseudo header when it can't be taken from the cooked header");
  // Five groups instead of six. Unticking the box afterwards releases the button without the text
  // being repaired.
  mac->setText("00:11:22:33:44");
  EXPECT_FALSE(okay->isEnabled());
  cooked->setChecked(false);
  EXPECT_TRUE(okay->isEnabled());
  // EtherTypes count only while their box is checked.
  cooked->setChecked(true);
  // Groups of one digit are accepted, so the MAC edit is valid here and cannot be the cause of the
  // result that follows.
  mac->setText("0:1:2:3:4:5");
  // An EtherType has 16 bits, at most 0xFFFF, and this value has five hex digits. It starts to
  // count once its own box is ticked, two lines further down.
  Find<QLineEdit>(&form, "EditOriginalEtherType")->setText("0x12345");
  EXPECT_TRUE(okay->isEnabled());
  Find<QCheckBox>(&form, "CheckBoxSLLReplaceEtherType")->setChecked(true);
  EXPECT_FALSE(okay->isEnabled());
}

TEST(TaskEditForm, EtherTypeEditsDropTypedLettersButTakePastedText) {
  TFormTaskEdit form;
  Find<QCheckBox>(&form, "CheckBoxReplaceLinuxCookedHeaderWithEthernet")->setChecked(true);
  Find<QCheckBox>(&form, "CheckBoxSLLReplaceEtherType")->setChecked(true);
  form.show();
  // The edits lie on the layers page. It has to be the current page before they can take the
  // focus, and both boxes above have to be ticked before they are enabled for typing.
  Find<QTreeWidget>(&form, "TreeViewNavigation")->setCurrentItem(
      Find<QTreeWidget>(&form, "TreeViewNavigation")->topLevelItem(1));
  auto* original = Find<QLineEdit>(&form, "EditOriginalEtherType");
  auto* replacement = Find<QLineEdit>(&form, "EditReplacementEtherType");
  auto* mac = Find<QLineEdit>(&form, "EditSLLMACAddress");
  original->setFocus();
  // Key by key: 0 stays, g and X are dropped, 8, x and 6 stay, and the two capital D do not
  // arrive, which leaves "08x6".
  QTest::keyClicks(original, "0gX8x6DD");
  EXPECT_EQ(original->text(), "08x6");
  QApplication::clipboard()->setText("0X0800");
  replacement->setFocus();
  QTest::keyClick(replacement, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(replacement->text(), "0X0800");
  mac->setFocus();
  mac->clear();
  // The MAC edit accepts capitals and the colon; the dash, the blank and g are dropped, leaving
  // "0A:b".
  QTest::keyClicks(mac, "0A-:b g");
  EXPECT_EQ(mac->text(), "0A:b");
  // The hidden de-duplication edits take digits only (they are never enabled to type in).
  for (const char* name : {"EditPacketListDeduplicateFrames", "EditFrameHistoryMsec"}) {
    // The filter is a child object of its edit, so it can be found there and lives as long as the
    // edit. A null pointer would mean that none was installed.
    auto* filter = Find<QLineEdit>(&form, name)->findChild<tKeyFilter*>();
    ASSERT_NE(filter, nullptr) << name;
    EXPECT_EQ(filter->Allowed(), kDecimalDigitCharacters) << name;
  }
  // The texts typed so far are not valid values, and getParameters refuses a form with an invalid
  // enabled field. Both edits are therefore corrected first. The replacement keeps the pasted
  // "0X0800": a capital X is accepted when reading, and 0x0800 is 2048 for either spelling.
  original->setText("0x0800");
  mac->setText("0:1:2:3:4:5");
  const tEditParameters parameters = form.getParameters();
  EXPECT_EQ(parameters.OriginalEtherType, 2048);
  EXPECT_EQ(parameters.ReplacementEtherType, 2048);
  form.close();
}

// "..." asks the picker at the folder edit's text and takes only a folder that exists.
TEST(TaskEditForm, TheFolderButtonTakesOnlyAnExistingChosenFolder) {
  test::TempDir dir;
  fs::create_directories(dir / "chosen");
  fs::create_directories(dir / "deleted");
  // One answer for each click, in order: cancelled, a folder that is deleted during the choice,
  // and a folder that exists. Access through at() would throw if the form asked more often than it
  // was clicked.
  std::vector<std::string> answers = {"", (dir / "deleted").string(), (dir / "chosen").string()};
  // Declared before the forms, as is the answer counter, because the picker given to them refers
  // to both. They must not be destroyed before the forms that hold the picker.
  std::vector<std::string> starts;
  std::size_t next = 0;
  TFormTaskEdit edit;
  TFormTaskSeparation separation;
  for (QDialog* form : {static_cast<QDialog*>(&edit), static_cast<QDialog*>(&separation)}) {
    SCOPED_TRACE(form->objectName().toStdString());
    next = 0;
    const tFolderPicker picker = [&](const std::string& start) {
      starts.push_back(start);
      const std::string answer = answers.at(next++);
      // Removing the folder while the picker runs makes the form see a chosen path that no longer
      // exists. The edit must then keep its text, just as after a cancel.
      if (answer == (dir / "deleted").string()) fs::remove(answer);
      return answer;
    };
    if (form == &edit) {
      edit.setFolderPicker(picker);
    } else {
      separation.setFolderPicker(picker);
      // The edit form's round has removed this folder, so it is created again for the second form.
      // Without it, this case would test a folder that was never there.
      fs::create_directories(dir / "deleted");
    }
    auto* button = Find<QPushButton>(form, "ButtonSelectOutputDirectory");
    auto* folder = Find<QLineEdit>(form, "LabeledEditOutputToAbsoluteDirectory");
    EXPECT_EQ(button->isEnabled(), form == &separation);  // the edit form's follows its edit
    Find<QRadioButton>(form, "RadioButtonFileOutputToAbsoluteDirectory")->setChecked(true);
    ASSERT_TRUE(button->isEnabled());
    folder->setText("/was/here");
    // Clears the starts recorded for the form before, so the three expected entries belong to the
    // clicks below. Each click must start from the edit's current text, which the first two leave
    // unchanged.
    starts.clear();
    QTest::mouseClick(button, Qt::LeftButton);  // cancel
    EXPECT_EQ(folder->text(), "/was/here");
    QTest::mouseClick(button, Qt::LeftButton);  // a folder deleted meanwhile
    EXPECT_EQ(folder->text(), "/was/here");
    QTest::mouseClick(button, Qt::LeftButton);  // a folder
    EXPECT_EQ(folder->text().toStdString(), (dir / "chosen").string());
    EXPECT_THAT(starts, ElementsAre("/was/here", "/was/here", "/was/here"));
  }
}

// Without a picker of its own the form asks the dialog service, opened at home when the edit's
// folder does not exist.
TEST(TaskEditForm, TheFolderButtonUsesTheDialogServiceByDefault) {
  test::ScopedHome home;
  test::ScriptedDialogs dialogs;
  const std::string chosen = (home.path() / "out").string();
  fs::create_directories(chosen);
  dialogs.AnswerFolder(chosen);
  TFormTaskSeparation form;
  // The path does not exist, so the dialog cannot open there. The separation form is used because
  // its folder button is enabled without choosing the absolute folder first.
  Find<QLineEdit>(&form, "LabeledEditOutputToAbsoluteDirectory")->setText("/no/such/folder");
  QTest::mouseClick(Find<QPushButton>(&form, "ButtonSelectOutputDirectory"), Qt::LeftButton);
  EXPECT_EQ(form.OutputPage().AbsoluteDirectory, chosen);
  ASSERT_EQ(dialogs.Pickers().size(), 1U);
  EXPECT_EQ(dialogs.Pickers()[0].title, "Select Path");
  // QDir::homePath() is asked while the scoped home is active, so the expected start is the
  // temporary home and not that of the account running the tests.
  EXPECT_EQ(dialogs.Pickers()[0].start, QDir::homePath().toStdString());
}

// "&Okay" waits for a full folder path while "put in the following directory" is chosen, and for
// a file name, on both forms.
TEST(TaskForms, OkayFollowsTheOutputFolderAndFileName) {
  TFormTaskEdit edit;
  TFormTaskSeparation separation;
  for (QDialog* form : {static_cast<QDialog*>(&edit), static_cast<QDialog*>(&separation)}) {
    SCOPED_TRACE(form->objectName().toStdString());
    auto* okay = Find<QPushButton>(form, "ButtonOkay");
    auto* folder = Find<QLineEdit>(form, "LabeledEditOutputToAbsoluteDirectory");
    auto* pattern = Find<QLineEdit>(form, "EditOutputFilename");
    EXPECT_TRUE(okay->isEnabled());
    // Choosing the absolute folder is enough to block the button, because its edit is still empty.
    // The user sees the reason as the edit's hint before typing anything.
    Find<QRadioButton>(form, "RadioButtonFileOutputToAbsoluteDirectory")->setChecked(true);
    EXPECT_FALSE(okay->isEnabled());
    EXPECT_THAT(folder->toolTip().toStdString(), testing::HasSubstr("full path"));
    folder->setText("edited");
    EXPECT_FALSE(okay->isEnabled());
    folder->setText("/data/edited");
    EXPECT_TRUE(okay->isEnabled());
    // The folder is emptied first, so it would be invalid again if it still counted. The button
    // becoming enabled then shows that the new radio choice takes it out of the check.
    folder->clear();
    Find<QRadioButton>(form, "RadioButtonFileOutputToSubdirectory")->setChecked(true);
    EXPECT_TRUE(okay->isEnabled());  // the folder no longer counts
    // Two blanks count as no name. The pattern is needed whichever folder is chosen, so it blocks
    // the button on its own.
    pattern->setText("  ");
    EXPECT_FALSE(okay->isEnabled());
    pattern->setText("<filename>");
    EXPECT_TRUE(okay->isEnabled());
  }
}

TEST(TaskSeparationForm, ShowsItsDesignedDefaults) {
  TFormTaskSeparation form;
  EXPECT_EQ(form.windowTitle(), "Task Details - PCAPng File Section Separation");
  EXPECT_EQ(form.objectName(), "FormTaskSeparation");
  const tOutputPageRecord page = form.OutputPage();
  EXPECT_TRUE(page.SameDirectory);
  EXPECT_EQ(page.Subdirectory, "<filename> Sections");
  EXPECT_EQ(page.FilenamePattern, "<filename>_section<sectionid>");
  // The section placeholder belongs to this form because its pattern needs it: without <sectionid>
  // in the name, the sections of one file would all ask for the same output name.
  EXPECT_THAT(Find<QPlainTextEdit>(&form, "MemoOutputHint")->toPlainText().toStdString(),
              testing::HasSubstr("<sectionid>   Insert current section number"));
  EXPECT_EQ(Find<QPushButton>(&form, "ButtonOkay")->text(), "&Okay");
  EXPECT_EQ(Find<QPushButton>(&form, "ButtonCancel")->text(), "&Cancel");
}

TEST(TaskForms, AreProgramWindowsParentedToTheMainWindow) {
  // The home folder and the dialog service are replaced before the windows are created, so the
  // program's start-up works in a temporary home and a message box would be recorded instead of
  // waiting for an answer.
  test::ScopedHome home;
  test::ScriptedDialogs dialogs;
  std::unique_ptr<ProgramWindows> windows = CreateProgramWindows(CommandLine());
  ASSERT_NE(windows, nullptr);
  // The pointers belong to the program's windows and are valid while that object lives. The parent
  // check matters because a dialog with the main window as parent stays above it and is destroyed
  // with it.
  auto* edit = windows->Find<TFormTaskEdit>(WindowId::FormTaskEdit);
  auto* separation = windows->Find<TFormTaskSeparation>(WindowId::FormTaskSeparation);
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(separation, nullptr);
  EXPECT_EQ(edit->parent(), MainWindowOf(*windows));
  EXPECT_EQ(separation->parent(), MainWindowOf(*windows));
  EXPECT_THAT(dialogs.BoxTexts(), testing::IsEmpty());
}

}  // namespace
}  // namespace vvd::desktop

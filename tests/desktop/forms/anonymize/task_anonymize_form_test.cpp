// The anonymisation form as a window: its controls by name and kind, the record of a form never
// shown and after the first show, task files saved and loaded (with and without a window of
// one's own), what stays between tasks, a failed save, and the window's own behaviour: clicks
// through the enabling rules, the navigation, the Okay check, the VLAN removal ids and the
// menus of the lists.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "anonymization/anonymize_parameters_compare.h"
#include "base/errors.h"
#include "database/sqlite.h"
#include "anonymization/anon_list_texts.h"
#include "desktop/forms/anonymize/anon_form_hints.h"
#include "desktop/forms/anonymize/anon_form_sync.h"
#include "desktop/forms/anonymize/anon_list_set.h"
#include "desktop/forms/anonymize/anon_navigation_model.h"
#include "desktop/forms/anonymize/replacement_details_form.h"
#include "desktop/forms/anonymize/replacement_list_view.h"
#include "desktop/forms/anonymize/task_anonymize_form.h"
#include "desktop/forms/anonymize/vlan_id_form.h"
#include "desktop/support/anon_form_fixtures.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "storage/conversation_storage.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using anon::AnonFormState;
using Fields = std::vector<std::string_view>;
using testing::ElementsAre;

class AnonymizeFormTest : public testing::Test {
protected:
  std::string TaskFile(const std::string& name) const { return (home.path() / name).string(); }

  // A form as the main window prepares it: a conversation store, and a file system where every
  // folder exists and is writable.
  std::unique_ptr<TFormTaskAnonymize> MakeForm() {
    auto form = std::make_unique<TFormTaskAnonymize>();
    form->setConversationStore(&store);
    form->setFileProbes({[](const std::string&) { return true; }, [](const std::string&) { return true; }});
    return form;
  }

  // The rows the task file keeps for a control: type, enabled, visible.
  struct ElementRow {
    int type = 0;
    bool enabled = false;
    bool visible = false;
  };
  static std::map<std::string, ElementRow> ElementRows(const std::string& file) {
    db::Connection connection(file, db::OpenMode::ReadOnly);
    db::Statement query = connection.prepare("SELECT name, type, enabled, visible FROM formElements;");
    std::map<std::string, ElementRow> rows;
    while (query.step()) {
      rows[query.getText("name")] = {static_cast<int>(query.getInt64("type")), query.getInt64("enabled") != 0,
                                     query.getInt64("visible") != 0};
    }
    return rows;
  }

  test::ScopedHome home;
  test::ScriptedDialogs dialogs;
  tConversationStorage store;
};

TEST_F(AnonymizeFormTest, EveryControlOfTheStateIsInTheFormWithItsKindOnSixteenPages) {
  auto form = MakeForm();
  EXPECT_EQ(anon::ControlsNotInForm(anon::DesignedAnonFormState(), *form), std::vector<std::string>{});
  EXPECT_EQ(test::Find<QStackedWidget>(form.get(), "PageControlAnonymizeSettings")->count(), 16);
  EXPECT_EQ(form->windowTitle(), "Task Details - Anonymization");
  // The split Add buttons of the three address lists open the Add menu.
  for (const char* name : {"ButtonEthernetMACListAdd", "ButtonIPv4AddressListAdd", "ButtonIPv6AddressListAdd"}) {
    auto* add = test::Find<QToolButton>(form.get(), name);
    EXPECT_EQ(add->popupMode(), QToolButton::MenuButtonPopup) << name;
    EXPECT_EQ(add->menu(), &form->AddButtonsMenu()) << name;
  }
  EXPECT_EQ(test::Find<QComboBox>(form.get(), "ComboBoxRandominzeIPv6AddressMode")->itemText(1),
            "Randomize both and  synchronize  prefixes");
  EXPECT_EQ(test::Find<QCheckBox>(form.get(), "CheckboxAYIYAActionReplace")->text(),
            "Replace Idenity and Signature with Zeroes");
}

TEST_F(AnonymizeFormTest, ARecordOfAFormNeverShownIsTheRecordAfterTheFirstShow) {
  auto form = MakeForm();
  EXPECT_EQ(DifferingParameterFields(form->getAnonymizationParameters(), anon::test::CreatedFormRecord()), Fields{});
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_EQ(DifferingParameterFields(form->getAnonymizationParameters(), anon::test::CreatedFormRecord()), Fields{});
  EXPECT_TRUE(dialogs.BoxTexts().empty());
}

TEST_F(AnonymizeFormTest, TasksSavedAndLoadedGiveTheirRecordsBackAndNothingStaysFromTheTaskBefore) {
  AnonFormState passthrough = anon::test::CreatedForm();
  anon::test::AllPagesToPassthrough(passthrough);
  const std::vector<std::pair<AnonFormState, tAnonymizeParameters>> tasks = {
      {anon::test::CreatedForm(), anon::test::CreatedFormRecord()},
      {passthrough, anon::test::PassthroughRecord()},
      {anon::test::EveryListTask(), anon::test::EveryListRecord()}};
  {
    auto author = MakeForm();
    for (std::size_t n = 0; n < tasks.size(); ++n) {
      author->setState(tasks[n].first);
      ASSERT_TRUE(author->SaveSettings(TaskFile("task" + std::to_string(n) + ".task"))) << author->LastError();
    }
  }
  // One form loads task after task, as the runner does: each comes back whole, the output
  // folders of the task before included.
  auto reader = MakeForm();
  for (std::size_t round = 0; round < 2; ++round) {
    for (std::size_t n : {2U, 0U, 1U, 2U}) {
      ASSERT_TRUE(reader->LoadSettings(TaskFile("task" + std::to_string(n) + ".task"))) << reader->LastError();
      EXPECT_EQ(DifferingParameterFields(reader->getAnonymizationParameters(), tasks[n].second), Fields{})
          << "task " << n;
      const tOutputPageRecord output = reader->OutputPage();
      EXPECT_EQ(output.Subdirectory, n == 2 ? "Out/<date>" : "Anonymized") << "task " << n;
      EXPECT_EQ(output.ToSubdirectory, n == 2) << "task " << n;
    }
    reader->show();  // the same after a show
  }
  // Without a window of one's own, as the runner loads.
  EXPECT_EQ(DifferingParameterFields(LoadAnonTaskRunSettings(TaskFile("task2.task")).Record, tasks[2].second),
            Fields{});
  EXPECT_TRUE(dialogs.BoxTexts().empty());
}

TEST_F(AnonymizeFormTest, ATaskSavedAndLoadedWithoutAWindowEqualsTheSameThroughTheForm) {
  const AnonFormState task = anon::test::EveryListTask();
  SaveAnonTaskState(task, TaskFile("plain.task"));
  const AnonFormState loaded = LoadAnonTaskState(TaskFile("plain.task"));
  EXPECT_EQ(DifferingParameterFields(anon::readRecord(loaded), anon::test::EveryListRecord()), Fields{});
  EXPECT_EQ(loaded.VLANRemoveIDs, task.VLANRemoveIDs);
  auto form = MakeForm();
  ASSERT_TRUE(form->LoadSettings(TaskFile("plain.task")));
  EXPECT_EQ(DifferingParameterFields(form->getAnonymizationParameters(), anon::readRecord(loaded)), Fields{});
  // The blank row to type into is not kept, and comes back with the rules.
  ASSERT_EQ(task.Lists.Payload.size(), 4U);
  EXPECT_TRUE(task.Lists.Payload.back().Strings.original.empty());
  EXPECT_EQ(form->Lists().Payload.Rows().size(), 4U);
}

TEST_F(AnonymizeFormTest, AFactoryTaskOfAFormNeverShownKeepsTheRulesFlagsAndTypeCodes) {
  auto form = MakeForm();
  ASSERT_TRUE(form->SaveSettings(TaskFile("factory.task")));
  const auto rows = ElementRows(TaskFile("factory.task"));
  ASSERT_TRUE(rows.contains("CheckBoxProcessRemainingEthernetAddresses"));
  EXPECT_TRUE(rows.at("CheckBoxProcessRemainingEthernetAddresses").enabled);
  EXPECT_TRUE(rows.at("CheckBoxProcessRemainingIPv6Addresses").enabled);
  EXPECT_FALSE(rows.at("CheckboxGeneralActionPacketTruncateReAddPadding").visible);
  EXPECT_FALSE(rows.at("EditFormGenerationIndex").visible);
  // Type codes by kind: edits 1, radio buttons 2, check boxes 3, combo boxes 4, list boxes 6,
  // memos 8, up-downs 14.
  const std::vector<std::pair<std::string, int>> typed = {
      {"LabeledEditOutputToSubdirectory", 1}, {"LabeledEditOutputToDirectory", 1}, {"EditFormGenerationIndex", 1},
      {"EditGeneralPacketSlicingOffset", 1},   {"RadioButtonIPv4ActionPassThrough", 2},
      {"CheckBoxTCPRandomizePorts", 3},         {"ComboBoxRTPSActionReplaceMode", 4},
      {"ListBoxVLANActionRemoveVLANIDs", 6},    {"MemoEthernetHint", 8},
      {"UpDownAdvReassemblyChainTimeout", 14}};
  for (const auto& [name, type] : typed) {
    ASSERT_TRUE(rows.contains(name)) << name;
    EXPECT_EQ(rows.at(name).type, type) << name;
  }
  // Every setting of the state is in the file (buttons, labels and groups untagged keep nothing;
  // the lists have their own tables).
  for (const auto& [name, control] : anon::DesignedAnonFormState().Controls) {
    const bool keptKind = name.rfind("VST", 0) != 0 && name.rfind("Button", 0) != 0 &&
                          name.rfind("Label", 0) != 0 && name.rfind("GroupBox", 0) != 0;
    if (keptKind) {
      EXPECT_TRUE(rows.contains(name)) << name;
    }
  }
}

TEST_F(AnonymizeFormTest, AMissingTaskFileIsNotCreatedAndAFailedSaveKeepsTheOldFile) {
  auto form = MakeForm();
  EXPECT_FALSE(form->LoadSettings(TaskFile("gone.task")));
  EXPECT_THAT(form->LastError(), testing::HasSubstr("gone.task"));
  EXPECT_FALSE(fs::exists(TaskFile("gone.task")));
  EXPECT_THROW(LoadAnonTaskState(TaskFile("gone.task")), IOError);

  // A task file saved once stays as it was when the next save cannot be put in place.
  ASSERT_TRUE(form->SaveSettings(TaskFile("kept.task")));
  const auto before = fs::file_size(TaskFile("kept.task"));
  const std::string unwritable = TaskFile("no-such-folder/x.task");
  EXPECT_FALSE(form->SaveSettings(unwritable));
  // The system's reason, not a guess.
  EXPECT_THAT(dialogs.BoxTexts(), ElementsAre("Error: cannot store task settings to file \"" + unwritable +
                                              "\": No such file or directory"));
  EXPECT_EQ(form->LastError(), dialogs.BoxTexts().back());
  EXPECT_FALSE(fs::exists(unwritable));
  fs::create_directory(TaskFile("folder.task"));  // a target that cannot be replaced
  EXPECT_FALSE(form->SaveSettings(TaskFile("folder.task")));
  EXPECT_EQ(dialogs.BoxTexts().back(),
            "Error: cannot store task settings to file \"" + TaskFile("folder.task") + "\": Is a directory");
  EXPECT_TRUE(fs::is_directory(TaskFile("folder.task")));
  EXPECT_EQ(fs::file_size(TaskFile("kept.task")), before);
  // Nothing is left beside the targets.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(home.path())) files += entry.is_regular_file() ? 1U : 0U;
  EXPECT_EQ(files, 1U);
}

TEST_F(AnonymizeFormTest, ClickingEthernetPassthroughThenReplaceRandomizesMACAddressesAgain) {
  auto form = MakeForm();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  test::Find<QRadioButton>(form.get(), "RadioButtonEthernetActionPassthrough")->click();
  EXPECT_FALSE(form->getAnonymizationParameters().EthernetRandomizeMACAddress);
  EXPECT_FALSE(test::Find<QCheckBox>(form.get(), "CheckBoxProcessRemainingEthernetAddresses")->isEnabled());
  test::Find<QRadioButton>(form.get(), "RadioButtonEthernetActionReplace")->click();
  EXPECT_TRUE(form->getAnonymizationParameters().EthernetRandomizeMACAddress);
  // The hint follows.
  test::Find<QComboBox>(form.get(), "ComboBoxRemainingEthernetAddressesProcessMode")->setCurrentIndex(1);
  EXPECT_EQ(test::Find<QPlainTextEdit>(form.get(), "MemoEthernetHint")->toPlainText().toStdString(),
            "Ethernet MAC addresses will be replaced based on the replacement settings below. All MAC addresses will "
            "be zeroed.");
}

TEST_F(AnonymizeFormTest, NavigationGroupsOpenTheirPagesAndMarksAreBoldOnlyWhileShown) {
  auto form = MakeForm();
  auto* tree = test::Find<QTreeView>(form.get(), "VSTNavigation");
  auto* model = tree->model();
  auto* navigation = dynamic_cast<anon::tAnonNavigationModel*>(model);
  ASSERT_NE(navigation, nullptr);
  EXPECT_EQ(navigation->marks(anon::tAnonPage::Ethernet) & anon::tAnonNavigationModel::kMarkBold, 0);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_NE(navigation->marks(anon::tAnonPage::Ethernet) & anon::tAnonNavigationModel::kMarkBold, 0);
  auto* pages = test::Find<QStackedWidget>(form.get(), "PageControlAnonymizeSettings");
  EXPECT_EQ(pages->currentIndex(), 0);
  const QModelIndex layer2 = model->index(2, 0);
  ASSERT_EQ(model->data(layer2).toString(), "Layer 2");
  tree->setCurrentIndex(layer2);
  EXPECT_EQ(pages->currentIndex(), 3);
  // Settings: bold while the time-out is not 100.
  auto* timeout = test::Find<QSpinBox>(form.get(), "UpDownAdvReassemblyChainTimeout");
  EXPECT_EQ(navigation->marks(anon::tAnonPage::Settings) & anon::tAnonNavigationModel::kMarkBold, 0);
  timeout->setValue(200);
  EXPECT_NE(navigation->marks(anon::tAnonPage::Settings) & anon::tAnonNavigationModel::kMarkBold, 0);
  timeout->setValue(100);
  EXPECT_EQ(navigation->marks(anon::tAnonPage::Settings) & anon::tAnonNavigationModel::kMarkBold, 0);
  form->hide();
  EXPECT_EQ(navigation->marks(anon::tAnonPage::Ethernet) & anon::tAnonNavigationModel::kMarkBold, 0);
}

TEST_F(AnonymizeFormTest, OkayFollowsTheOutputFolderAndTheForcedDatabasePath) {
  auto form = MakeForm();
  std::set<std::string> existing = {"/out"};
  form->setFileProbes({[&existing](const std::string& path) { return existing.contains(path); },
                       [&existing](const std::string& path) { return existing.contains(path); }});
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  auto* okay = test::Find<QPushButton>(form.get(), "ButtonOkay");
  auto* warning = test::Find<QLabel>(form.get(), "LabelDirectoryWarning");
  auto* navigation = dynamic_cast<anon::tAnonNavigationModel*>(test::Find<QTreeView>(form.get(), "VSTNavigation")->model());
  EXPECT_TRUE(okay->isEnabled());
  test::Find<QRadioButton>(form.get(), "RadioButtonFileOutputToAbsoluteDirectory")->click();
  EXPECT_FALSE(okay->isEnabled());
  EXPECT_EQ(warning->text(), "** Warning: target directory does not exist **");
  EXPECT_NE(navigation->marks(anon::tAnonPage::Output) & anon::tAnonNavigationModel::kMarkRed, 0);
  // Typing waits for a pause; Okay asks at once, and a failing verdict keeps the window open.
  test::Find<QLineEdit>(form.get(), "LabeledEditOutputToDirectory")->setText("/out");
  okay->setEnabled(true);
  okay->click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(warning->isHidden());
  EXPECT_EQ(navigation->marks(anon::tAnonPage::Output) & anon::tAnonNavigationModel::kMarkRed, 0);
  form->show();
  test::Find<QCheckBox>(form.get(), "CheckBoxUseDiskBasedDatabaseFile")->click();
  test::Find<QCheckBox>(form.get(), "CheckBoxForceDatabasePath")->click();
  test::Find<QLineEdit>(form.get(), "EditReplacementDBPath")->setText("/missing");
  EXPECT_FALSE(form->RunOkayCheck());
  okay->setEnabled(true);
  okay->click();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(okay->isEnabled());
}

TEST_F(AnonymizeFormTest, VLANRemovalIdsAreAddedRemovedAndClearedWithTheirButtonsFollowingTheList) {
  auto form = MakeForm();
  form->setVLANIDDialogRunner([](anon::TFormEditVLANID& dialog) {
    dialog.findChild<QSpinBox*>("UpDownVLANID")->setValue(4096);
    return true;
  });
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  auto* add = test::Find<QPushButton>(form.get(), "ButtonListBoxVLANActionRemoveVLANIDsAdd");
  auto* remove = test::Find<QPushButton>(form.get(), "ButtonListBoxVLANActionRemoveVLANIDsRemove");
  auto* clear = test::Find<QPushButton>(form.get(), "ButtonListBoxVLANActionRemoveVLANIDsClear");
  auto* ids = test::Find<QListWidget>(form.get(), "ListBoxVLANActionRemoveVLANIDs");
  EXPECT_FALSE(add->isEnabled());
  test::Find<QCheckBox>(form.get(), "CheckboxVLANActionRemoveTag")->click();
  test::Find<QComboBox>(form.get(), "ComboBoxVLANActionRemoveTag")->setCurrentIndex(1);
  ASSERT_TRUE(add->isEnabled());
  EXPECT_FALSE(clear->isEnabled());
  add->click();
  ASSERT_EQ(ids->count(), 1);
  EXPECT_TRUE(clear->isEnabled());
  EXPECT_FALSE(remove->isEnabled());
  ids->setCurrentRow(0);
  EXPECT_TRUE(remove->isEnabled());
  EXPECT_TRUE(form->getAnonymizationParameters().VLANRemoveList[4096]);
  remove->click();
  EXPECT_EQ(ids->count(), 0);
  EXPECT_FALSE(remove->isEnabled());
  EXPECT_FALSE(clear->isEnabled());
}

TEST_F(AnonymizeFormTest, ListButtonsAndMenusFollowTheListsAndTheStore) {
  auto form = MakeForm();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  auto* macAdd = test::Find<QToolButton>(form.get(), "ButtonEthernetMACListAdd");
  EXPECT_FALSE(macAdd->isEnabled());
  test::Find<QCheckBox>(form.get(), "CheckboxEthernetActionReplaceByList")->click();
  EXPECT_TRUE(macAdd->isEnabled());
  // An empty store: nothing to look up or fill in automatically; files can always be imported.
  test::Find<QStackedWidget>(form.get(), "PageControlAnonymizeSettings")->setCurrentIndex(3);
  emit form->AddButtonsMenu().aboutToShow();
  const auto enabled = [&form](const char* name) { return form->AddButtonsMenu().findChild<QAction*>(name)->isEnabled(); };
  EXPECT_FALSE(enabled("PopUpMenuAddButtonLookup"));
  EXPECT_TRUE(enabled("PopUpMenuAddButtonImport"));
  EXPECT_FALSE(enabled("PopUpMenuAddButtonAuto"));

  // The list menu: a disabled list opens none; Clear and Export need a row.
  EXPECT_FALSE(form->onPopUpPopupMenuVirtualStringTrees(anon::tAnonList::TCPPort, {}));
  test::Find<QCheckBox>(form.get(), "CheckBoxReplaceTCPPortsByList")->click();
  form->Lists().TCPPort.Load({tWordPair{80, 8080}});
  ASSERT_TRUE(form->onPopUpPopupMenuVirtualStringTrees(anon::tAnonList::TCPPort, {}));
  const auto listItem = [&form](const char* name) { return form->ListMenu().findChild<QAction*>(name); };
  EXPECT_TRUE(listItem("PopUpMenuClear")->isEnabled());
  EXPECT_FALSE(listItem("PopUpMenuImportFromConversationStore")->isEnabled());
  form->ListMenu().hide();
  dialogs.AnswerBox(BoxButton::Yes);
  listItem("PopUpMenuClear")->trigger();
  EXPECT_EQ(form->Lists().TCPPort.rowCount(), 0);
  EXPECT_THAT(dialogs.BoxTexts(), ElementsAre("Do you really want to remove all items in the list?"));

  // Edit and Remove follow the selection of the list.
  form->Lists().TCPPort.Load({tWordPair{80, 8080}, tWordPair{443, 8443}});
  auto* edit = test::Find<QPushButton>(form.get(), "ButtonTCPPortListEdit");
  auto* remove = test::Find<QPushButton>(form.get(), "ButtonTCPPortListRemove");
  EXPECT_FALSE(remove->isEnabled());
  auto* view = test::Find<QTreeView>(form.get(), "VSTTCPPortList");
  view->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_TRUE(remove->isEnabled());
  remove->click();
  EXPECT_EQ(form->Lists().TCPPort.rowCount(), 1);
}

TEST_F(AnonymizeFormTest, AMissingConversationStoreIsAnErrorBoxNotAnAbort) {
  TFormTaskAnonymize form;
  form.show();
  EXPECT_THAT(dialogs.BoxTexts(),
              ElementsAre("Error: cannot access Conversationstore"));
  EXPECT_TRUE(form.isVisible());
}

TEST_F(AnonymizeFormTest, ToolsRestoreAndSetAsDefaultNeedTheDefaultsFolderAndTheFactoryFile) {
  auto form = MakeForm();
  // Before the main window set the folder: the boxes, nothing changes.
  test::Find<QRadioButton>(form.get(), "RadioButtonTCPActionPassthrough")->click();
  form->findChild<QAction*>("PopupMenuToolsResetSettingsToFactory")->trigger();
  form->findChild<QAction*>("PopupMenuToolsSetAsDefault")->trigger();
  EXPECT_THAT(dialogs.BoxTexts(), ElementsAre("Cannot determine path of factory default settings file, aborting.",
                                              "Cannot determine path of default settings file, aborting."));
  EXPECT_FALSE(form->getAnonymizationParameters().TCPDoReplace);

  // The start-up writes the factory file; Set as Default writes the default file from the form.
  const fs::path defaults = home.path() / "Default";
  fs::create_directories(defaults / "Factory");
  form->setPathToDefaultSettings(defaults.string() + "/");
  {
    TFormTaskAnonymize factory;
    ASSERT_TRUE(factory.SaveSettings((defaults / "Factory" / "anonymize.task").string()));
  }
  form->findChild<QAction*>("PopupMenuToolsSetAsDefault")->trigger();
  const AnonFormState saved = LoadAnonTaskState((defaults / "anonymize.task").string());
  EXPECT_FALSE(anon::readRecord(saved).TCPDoReplace);
  form->findChild<QAction*>("PopupMenuToolsResetSettingsToFactory")->trigger();
  EXPECT_EQ(DifferingParameterFields(form->getAnonymizationParameters(), anon::test::CreatedFormRecord()), Fields{});
  EXPECT_EQ(dialogs.BoxTexts().size(), 2U);

  // Clear All through the menu: every layer on Passthrough.
  form->findChild<QAction*>("PopupMenuToolsClearAllSettings")->trigger();
  EXPECT_FALSE(form->getAnonymizationParameters().EthernetDoReplace);
  EXPECT_TRUE(test::Find<QRadioButton>(form.get(), "RadioButtonEthernetActionPassthrough")->isChecked());
  EXPECT_EQ(form->GetTaskDescription(), "");
}

// A form shown and active, on a page.
std::unique_ptr<TFormTaskAnonymize> ShownOnPage(std::unique_ptr<TFormTaskAnonymize> form, anon::tAnonPage page) {
  form->show();
  form->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
  test::Find<QStackedWidget>(form.get(), "PageControlAnonymizeSettings")->setCurrentIndex(static_cast<int>(page));
  return form;
}

// Types text into a cell of a list as a user does: Enter on the focused cell opens its editor,
// the text replaces what is there, Enter ends the edit. Returns the editor's text.
QString TypeIntoCell(QTreeView& view, int row, int column, const QString& text) {
  view.setFocus();
  view.setCurrentIndex(view.model()->index(row, column));
  QTest::keyClick(&view, Qt::Key_Return);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  if (editor == nullptr || !view.isAncestorOf(editor)) return "no editor";
  editor->selectAll();
  QTest::keyClicks(editor, text);
  QTest::keyClick(editor, Qt::Key_Return);
  // The editor commits and closes through the event queue, and the refusal is told after that.
  for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
  return text;
}

TEST_F(AnonymizeFormTest, ARefusedInPlaceEditOfAnAddressListSaysWhyAndKeepsTheCell) {
  auto made = MakeForm();
  AnonFormState state = made->State();
  state.Lists.IPv4Address = {anon::ReadIPv4Row("10.0.0.1", "192.0.2.1"), anon::ReadIPv4Row("10.0.0.2", "192.0.2.2")};
  state.Lists.TCPPort = {anon::ReadNumberRow("80", "8080")};
  state.at("CheckBoxReplaceTCPPortsByList").Checked = true;
  made->setState(state);
  auto form = ShownOnPage(std::move(made), anon::tAnonPage::IPv4);
  auto* view = test::Find<QTreeView>(form.get(), "VSTIPv4AddressList");
  const auto cell = [view](int row, int column) { return view->model()->index(row, column).data().toString(); };

  ASSERT_EQ(TypeIntoCell(*view, 0, 0, "10.0.0"), "10.0.0");
  ASSERT_THAT(dialogs.BoxTexts(), ElementsAre("Error: invalid address format!"));
  EXPECT_EQ(dialogs.Boxes().back().kind, BoxKind::Error);
  EXPECT_EQ(cell(0, 0), "10.0.0.1");

  // An original that another row holds is refused with the repeat message.
  dialogs.Clear();
  ASSERT_EQ(TypeIntoCell(*view, 1, 0, "10.0.0.1"), "10.0.0.1");
  EXPECT_THAT(dialogs.BoxTexts(), ElementsAre("IP Address 10.0.0.1 already exists, cannot add"));
  EXPECT_EQ(cell(1, 0), "10.0.0.2");

  // A text taken says nothing; a port out of range is refused like an address.
  dialogs.Clear();
  ASSERT_EQ(TypeIntoCell(*view, 1, 1, "192.0.2.9"), "192.0.2.9");
  EXPECT_TRUE(dialogs.BoxTexts().empty());
  EXPECT_EQ(cell(1, 1), "192.0.2.9");
  test::Find<QStackedWidget>(form.get(), "PageControlAnonymizeSettings")->setCurrentIndex(static_cast<int>(anon::tAnonPage::TCP));
  auto* ports = test::Find<QTreeView>(form.get(), "VSTTCPPortList");
  ASSERT_EQ(TypeIntoCell(*ports, 0, 1, "65536"), "65536");
  EXPECT_THAT(dialogs.BoxTexts(), ElementsAre("Error: invalid address format!"));
  EXPECT_EQ(ports->model()->index(0, 1).data().toString(), "8080");
}

TEST_F(AnonymizeFormTest, EditingThePayloadListsLastRowGoesOnIntoANewRowAndAgain) {
  auto made = MakeForm();
  auto form = ShownOnPage(std::move(made), anon::tAnonPage::Payload);
  test::Find<QCheckBox>(form.get(), "CheckboxGeneralActionPacketTruncateUnknownPayload")->click();
  test::Find<QCheckBox>(form.get(), "CheckboxReplacePayloadStrings")->click();
  auto* view = test::Find<QTreeView>(form.get(), "VSTPayloadReplacementStrings");
  ASSERT_EQ(view->model()->rowCount(), 1);  // the blank row to type into
  view->setFocus();
  view->setCurrentIndex(view->model()->index(0, 0));
  view->edit(view->model()->index(0, 0));
  for (int row = 0; row < 2; ++row) {
    // Original, Tab, replacement, Enter: the editor opens on the original of the row below.
    for (const char* text : {row == 0 ? "secret" : "hidden", row == 0 ? "public" : "shown"}) {
      QWidget* editor = QApplication::focusWidget();
      ASSERT_NE(editor, nullptr);
      ASSERT_TRUE(view->isAncestorOf(editor)) << "row " << row << " " << text;
      QTest::keyClicks(editor, text);
      QTest::keyClick(editor, Qt::Key_Return);
      QCoreApplication::processEvents();
    }
    ASSERT_EQ(view->model()->rowCount(), row + 2);
    EXPECT_EQ(view->currentIndex(), view->model()->index(row + 1, 0));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget())) << "the new row is open for editing";
  }
  EXPECT_EQ(view->model()->index(0, 1).data().toString(), "public");
  EXPECT_EQ(view->model()->index(1, 0).data().toString(), "hidden");
  EXPECT_EQ(view->model()->index(1, 1).data().toString(), "shown");
  EXPECT_EQ(form->getAnonymizationParameters().PayloadReplacementStrings.size(), 2U);
}

TEST_F(AnonymizeFormTest, RowsAddedWithAddAndNewGetTheFocus) {
  auto made = MakeForm();
  auto form = ShownOnPage(std::move(made), anon::tAnonPage::IPv4);
  form->setReplacementDialogRunner([](anon::TFormReplacementDetails& dialog) {
    dialog.show();
    for (const auto& [original, replacement] : {std::pair{"10.0.0.1", "192.0.2.1"}, std::pair{"10.0.0.2", "192.0.2.2"}}) {
      test::Find<QLineEdit>(&dialog, "EditOriginal")->setText(original);
      test::Find<QLineEdit>(&dialog, "EditReplacement")->setText(replacement);
      test::Find<QPushButton>(&dialog, "ButtonAddAndNew")->click();
    }
    return false;  // then closed with Cancel
  });
  test::Find<QToolButton>(form.get(), "ButtonIPv4AddressListAdd")->click();
  auto* view = test::Find<QTreeView>(form.get(), "VSTIPv4AddressList");
  ASSERT_EQ(view->model()->rowCount(), 2);
  EXPECT_EQ(view->currentIndex(), view->model()->index(1, 0));
  EXPECT_TRUE(test::Find<QPushButton>(form.get(), "ButtonIPv4AddressListEdit")->isEnabled());
}

TEST_F(AnonymizeFormTest, TabWhileAPayloadCellIsEditedStaysInTheListAndMovesToTheNextCell) {
  auto form = MakeForm();
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  test::Find<QCheckBox>(form.get(), "CheckboxGeneralActionPacketTruncateUnknownPayload")->click();
  test::Find<QCheckBox>(form.get(), "CheckboxReplacePayloadStrings")->click();
  auto* view = test::Find<QTreeView>(form.get(), "VSTPayloadReplacementStrings");
  ASSERT_EQ(view->model()->rowCount(), 1);  // the blank row to type into
  test::Find<QStackedWidget>(form.get(), "PageControlAnonymizeSettings")->setCurrentIndex(0);
  view->setFocus();
  view->setCurrentIndex(view->model()->index(0, 0));
  view->edit(view->model()->index(0, 0));
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(view->isAncestorOf(editor));
  QTest::keyClicks(editor, "secret");
  QTest::keyClick(editor, Qt::Key_Tab);
  QCoreApplication::processEvents();  // the next cell opens once the editor has gone
  // The original is kept and the replacement of the same row is edited next.
  EXPECT_EQ(view->model()->index(0, 0).data().toString(), "secret");
  QWidget* next = QApplication::focusWidget();
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(view->isAncestorOf(next) || next == view);
  EXPECT_EQ(view->currentIndex().column(), 1);
}

}  // namespace
}  // namespace vvd::desktop

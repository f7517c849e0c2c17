// The extraction task form with its task file, its lists, its imports and its widgets, and the run
// its record drives: a save read into a second form gives the same task, a file without the
// task tables is refused and left as it is until a save gives it the tables, edits never lose an
// entry, imports merge or report, and the record extracts the chosen conversations.
#include "desktop/forms/extract/task_extract_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/comma_text.h"
#include "database/sqlite.h"
#include "desktop/dialogs/filter_editor_form.h"
#include "desktop/dialogs/import_filter_form.h"
#include "desktop/dialogs/metadata_editor_form.h"
#include "desktop/settings/form_storage_manager.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "desktop/widgets/panel.h"
#include "fileset/tracefile_list.h"
#include "filters/csv_filter_file.h"
#include "filters/import_file_type.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/loader_test_helpers.h"
#include "platform/file_info.h"
#include "parser/frame_builder.h"
#include "storage/conversation_storage.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"
#include "tasks/set_storage.h"
#include "tasks/task_processor_extract.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using test::Find;
using ::testing::ElementsAre;

const char* const kTwoAlerts =
    "[**] [1:1000:1] first rule [**]\n[Priority: 2]\n01/02-03:04:05.000006 10.0.0.2:80 -> 10.0.0.1:40000\n"
    "TCP TTL:64 TOS:0x0 ID:7 IpLen:20 DgmLen:40\n***A**** Seq: 0x10  Ack: 0x0  Win: 0x0  TcpLen: 20\n\n"
    "[**] [1:1000:1] first rule [**]\n[Priority: 2]\n01/02-03:04:06.000006 10.0.0.2:80 -> 10.0.0.1:40000\n"
    "TCP TTL:64 TOS:0x0 ID:7 IpLen:20 DgmLen:40\n***A**** Seq: 0x10  Ack: 0x0  Win: 0x0  TcpLen: 20\n\n";

tFrameFilter SocketPair(const char* line, const char* label) {
  tFrameFilter filter;
  EXPECT_TRUE(ParseCSVFilterLine(line, cpmSocketPair, ",", filter)) << line;
  filter.FilterLabel = label;
  return filter;
}

tMetaDataEntry Entry(const char* source, std::uint16_t sourcePort, const char* destination, std::uint16_t destinationPort,
                     std::uint16_t ipid, const char* comment) {
  tMetaDataEntry entry;
  entry.IPVersion = 4;
  entry.IPv4SocketPair.Source.IPAddress.setValueFromString(source, 32);
  entry.IPv4SocketPair.Source.Port = sourcePort;
  entry.IPv4SocketPair.Destination.IPAddress.setValueFromString(destination, 32);
  entry.IPv4SocketPair.Destination.Port = destinationPort;
  entry.Layer4Protocol = l4UDP;
  entry.IPID = ipid;
  entry.RuleDetails.Comment = comment;
  return entry;
}

// The form with its own dialogs and a runner that "shows" a dialog by running a step on it.
struct Fixture {
  test::TempDir dir;
  test::ScriptedDialogs dialogs;
  TFormEditFilter filterEditor;
  TFormEditMetaData metadataEditor;
  TFormImportFilterFromFile importDialog;
  TFormTaskExtract form;
  std::vector<std::string> warnings;
  std::function<bool(QDialog&)> step = [](QDialog&) { return false; };

  Fixture() {
    form.setDialogs(&filterEditor, &metadataEditor, &importDialog, nullptr);
    form.setModalRunner([this](QDialog& dialog) { return step(dialog); });
    form.setWarningSink([this](const std::string& text) { warnings.push_back(text); });
  }
  std::string path(const char* name) const { return (dir / name).string(); }
  // Adds an entry through "&Add Data".
  void AddEntry(const tMetaDataEntry& entry) {
    step = [&entry](QDialog& dialog) {
      static_cast<TFormEditMetaData&>(dialog).setDataEntry(entry);
      return true;
    };
    form.ButtonAddMetaDataClick();
  }
  void SelectRow(const char* view, int row) {
    QTreeView* list = Find<QTreeView>(&form, view);
    list->selectionModel()->select(list->model()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
};

// Opens a list's popup menu as a right click does; the menu shown, or null.
QMenu* OpenPopupMenu(QTreeView& view) {
  const QPoint at(10, 10);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
  QApplication::sendEvent(view.viewport(), &event);
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// The captions of a menu's visible entries, "(disabled)" after those that are.
std::vector<std::string> Entries(const QMenu& menu) {
  std::vector<std::string> entries;
  for (const QAction* action : menu.actions()) {
    if (!action->isVisible()) continue;
    entries.push_back(action->text().toStdString() + (action->isEnabled() ? "" : " (disabled)"));
  }
  return entries;
}

// Clicks an entry of the menu shown.
void ClickEntry(QMenu& menu, const char* name) {
  QAction* action = menu.findChild<QAction*>(name);
  ASSERT_NE(action, nullptr) << name;
  QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
}

std::vector<std::pair<std::string, std::string>> FilterKeysAndLabels(const tFilterSet& set) {
  std::vector<std::pair<std::string, std::string>> result;
  set.forEach([&result](const std::string& key, const tFrameFilter& filter) { result.emplace_back(key, filter.FilterLabel); });
  return result;
}

std::vector<std::string> Comments(const tMetaDataList& list) {
  std::vector<std::string> comments;
  for (const tMetaDataEntry& entry : list.GetMetaDataSet()) comments.push_back(entry.RuleDetails.Comment);
  return comments;
}

TEST(TaskExtractForm, ASavedTaskComesBackInASecondForm) {
  test::ScopedTimeZone zone("Europe/Berlin");
  Fixture f;
  f.form.AddFilterFromSummary(SocketPair("10.0.0.3,1025,10.0.0.4,80", "he said \"hi\""));
  f.form.AddFilterFromSummary(SocketPair("10.0.0.1,1025,10.0.0.2,80", "C:\\back\\slash"));
  f.form.AddFilterFromSummary(SocketPair("2001:db8::1,1025,2001:db8::2,443", ""));
  // Insertion order differs from key order.
  f.AddEntry(Entry("10.0.0.9", 53, "10.0.0.1", 5353, 2, "second key, first added"));
  f.AddEntry(Entry("10.0.0.1", 53, "10.0.0.2", 5353, 1, "first key, second added"));
  ASSERT_THAT(Comments(f.form.MetaDataList()), ElementsAre("second key, first added", "first key, second added"));

  Find<QRadioButton>(&f.form, "RadioButtonFileOutputToAbsoluteDirectory")->setChecked(true);
  Find<QLineEdit>(&f.form, "LabeledEditOutputToSubdirectory")->setText("Sub/Dir/");
  Find<QLineEdit>(&f.form, "LabeledEditOutputToAbsoluteDirectory")->setText("/srv/out/");
  Find<QComboBox>(&f.form, "ComboBoxFileNamePattern")->setEditText("<count> - <filterlabel>.pcapng");
  Find<QComboBox>(&f.form, "ComboBoxSetFileTimestampScope")->setCurrentIndex(kSpecificDateScope);
  Find<QDateTimeEdit>(&f.form, "DateTimePickerOutputFileTimestamp")
      ->setDateTime(QDateTime(QDate(2024, 3, 31), QTime(2, 59, 7), Qt::UTC));  // skipped by the clocks in Berlin
  const tExtractOutputValues saved = f.form.OutputValues();
  const std::string task = f.path("x.task");
  ASSERT_TRUE(f.form.SaveSettings(task));

  {
    db::Connection file(task, db::OpenMode::ReadOnly);
    db::Statement general = file.prepare("SELECT value FROM formGeneral WHERE name=:name;");
    const auto value = [&general](const char* name) {
      general.bind("name", name);
      EXPECT_TRUE(general.step()) << name;
      return general.getText("value");
    };
    EXPECT_EQ(value("FormName"), "FormTaskExtract");
    EXPECT_EQ(value("Comment"), "TaskExtract");
    EXPECT_EQ(value("DateTimePickerOutputFileTimestamp"), "2024-03-31 02:59:07.000");
    db::Statement filters = file.prepare("SELECT id, expression FROM formFilters ORDER BY id;");
    std::vector<std::string> expressions;
    std::int64_t id = 0;
    while (filters.step()) {
      EXPECT_EQ(filters.getInt64("id"), ++id);
      expressions.push_back(filters.getText("expression"));
    }
    std::vector<std::string> expected;
    f.form.FilterSet().forEach([&expected](const std::string&, const tFrameFilter& filter) { expected.push_back(filter.toJSONText(true)); });
    EXPECT_EQ(expressions, expected);
    db::Statement metadata = file.prepare("SELECT id, expression FROM formMetaData ORDER BY id;");
    std::vector<std::string> entries;
    while (metadata.step()) entries.push_back(metadata.getText("expression"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], f.form.MetaDataList().GetMetaDataSet()[0].toJSONText());
  }

  Fixture g;
  g.form.AddFilterFromSummary(SocketPair("10.9.9.9,1,10.9.9.8,2", "left from the last task"));
  ASSERT_TRUE(g.form.LoadSettings(task));
  EXPECT_EQ(FilterKeysAndLabels(g.form.FilterSet()), FilterKeysAndLabels(f.form.FilterSet()));
  EXPECT_THAT(Comments(g.form.MetaDataList()), ElementsAre("second key, first added", "first key, second added"));
  const tExtractOutputValues loaded = g.form.OutputValues();
  EXPECT_TRUE(loaded.ToAbsoluteDirectory);
  EXPECT_EQ(loaded.Subdirectory, saved.Subdirectory);
  EXPECT_EQ(loaded.AbsoluteDirectory, "/srv/out/");
  EXPECT_EQ(loaded.FileNamePattern, "<count> - <filterlabel>.pcapng");
  EXPECT_EQ(loaded.TimestampScope, kSpecificDateScope);
  EXPECT_EQ(loaded.SpecificDate, MakeDateTime(2024, 3, 31, 2, 59, 7));
  EXPECT_EQ(g.form.getParameters().Parameters.ManualTimestamp, MakeDateTime(2024, 3, 31, 2, 59, 7));

  // A new task (no file yet) starts from the defaults, not from the task loaded last.
  ASSERT_FALSE(g.form.LoadSettings(f.path("new.task")));
  EXPECT_TRUE(g.form.FilterSet().empty());
  EXPECT_TRUE(g.form.MetaDataList().empty());
  EXPECT_EQ(g.form.OutputValues().Subdirectory, "Extracted/");
  EXPECT_EQ(g.form.OutputValues().AbsoluteDirectory, "");
}

TEST(TaskExtractForm, DuplicateMetaDataRowsAndOldTaskFiles) {
  Fixture f;
  f.AddEntry(Entry("10.0.0.1", 53, "10.0.0.2", 5353, 1, "once"));
  const std::string task = f.path("dup.task");
  ASSERT_TRUE(f.form.SaveSettings(task));
  {
    db::Connection file(task);
    file.execute("INSERT INTO formMetaData (id, expression) SELECT 2, expression FROM formMetaData WHERE id=1;");
  }
  Fixture g;
  ASSERT_TRUE(g.form.LoadSettings(task));
  EXPECT_EQ(g.form.MetaDataList().count(), 1);
  EXPECT_THAT(g.warnings, ElementsAre("Warning: duplicate metadata entry found, ignoring! (tFormTaskExtract.LoadSettings)"));

  // While the user edits the task the warning is a box.
  test::ScriptedDialogs boxes;
  TFormTaskExtract boxed;
  ASSERT_TRUE(boxed.LoadSettings(task));
  EXPECT_THAT(boxes.BoxTexts(), ElementsAre("Warning: duplicate metadata entry found, ignoring!"));

  // A task file of the plain store, without the task tables, is refused as a whole (it would run
  // with no filter and extract every conversation) and stays as it is; a save gives it the
  // tables.
  const std::string plain = f.path("plain.task");
  {
    QWidget other;
    other.setObjectName("FormTaskExtract");
    tFormStorageManager store(other);
    ASSERT_TRUE(store.storeFormToDB(plain, "TaskExtract"));
  }
  const std::string before = test::ReadFileBytes(plain);
  EXPECT_FALSE(g.form.LoadSettings(plain));
  EXPECT_EQ(test::ReadFileBytes(plain), before);
  EXPECT_TRUE(g.form.MetaDataList().empty());
  g.AddEntry(Entry("10.0.0.1", 53, "10.0.0.2", 5353, 1, "later"));
  EXPECT_TRUE(g.form.SaveSettings(plain));
  Fixture h;
  EXPECT_TRUE(h.form.LoadSettings(plain));
  EXPECT_THAT(Comments(h.form.MetaDataList()), ElementsAre("later"));
}

TEST(TaskExtractForm, FilterEditsCaptionsAndTheDeleteKey) {
  Fixture f;
  f.form.show();
  QApplication::processEvents();
  QTreeWidget* navigation = Find<QTreeWidget>(&f.form, "TreeViewNavigation");
  QLabel* hint = Find<QLabel>(&f.form, "LabelFilterHint");
  EXPECT_EQ(navigation->topLevelItem(0)->text(0), "Flow Filters");
  EXPECT_FALSE(navigation->topLevelItem(0)->font(0).bold());
  EXPECT_EQ(hint->text(), "** With no filter defined ALL frames will be extracted **");
  EXPECT_TRUE(hint->isVisible());

  // "&Add Filter": the editor opens cleared with pair matching and TCP.
  f.step = [](QDialog& dialog) {
    auto& editor = static_cast<TFormEditFilter&>(dialog);
    Find<QLineEdit>(&editor, "EditSourceIPAddress")->setText("10.0.0.1");
    Find<QLineEdit>(&editor, "EditDestinationIPAddress")->setText("10.0.0.2");
    Find<QLineEdit>(&editor, "EditFilterLabel")->setText("typed");
    return true;
  };
  f.form.ButtonAddFilterClick();
  ASSERT_EQ(f.form.FilterSet().count(), 1);
  // Without a store every filter is grey.
  EXPECT_EQ(navigation->topLevelItem(0)->text(0), "Flow Filters (1)");
  EXPECT_TRUE(navigation->topLevelItem(0)->font(0).bold());
  EXPECT_EQ(hint->text(), "** Grayed out filters will not match any frames **");
  const std::string typedKey = FilterKeysAndLabels(f.form.FilterSet())[0].first;
  f.form.AddFilterFromSummary(SocketPair("10.0.0.3,1025,10.0.0.4,80", "other"));
  ASSERT_EQ(f.form.FilterSet().count(), 2);
  QTreeView* list = Find<QTreeView>(&f.form, "VSTFilterList");
  ASSERT_EQ(list->model()->rowCount(), 2);

  // Label only: replaced under the same key, row updated.
  const int typedRow = list->model()->index(0, 2).data().toString() == "typed" ? 0 : 1;
  f.SelectRow("VSTFilterList", typedRow);
  EXPECT_TRUE(Find<QPushButton>(&f.form, "ButtonEditFilter")->isEnabled());
  f.step = [](QDialog& dialog) {
    Find<QLineEdit>(&dialog, "EditFilterLabel")->setText("relabelled");
    return true;
  };
  f.form.ButtonEditFilterClick();
  EXPECT_EQ(f.form.FilterSet().getFilterByKey(typedKey).FilterLabel, "relabelled");
  EXPECT_EQ(list->model()->index(typedRow, 2).data().toString(), "relabelled");
  // The key of the other filter: nothing changes, one row per key.
  f.step = [](QDialog& dialog) {
    static_cast<TFormEditFilter&>(dialog).PrepareForm(SocketPair("10.0.0.3,1025,10.0.0.4,80", "taken"));
    return true;
  };
  f.form.ButtonEditFilterClick();
  EXPECT_EQ(f.form.FilterSet().count(), 2);
  EXPECT_EQ(f.form.FilterSet().getFilterByKey(typedKey).FilterLabel, "relabelled");
  EXPECT_EQ(list->model()->rowCount(), 2);
  // Cancel changes nothing.
  f.step = [](QDialog&) { return false; };
  f.form.ButtonEditFilterClick();
  EXPECT_EQ(f.form.FilterSet().count(), 2);

  // The Delete key removes the selected rows.
  list->setFocus();
  list->selectAll();
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_TRUE(f.form.FilterSet().empty());
  EXPECT_EQ(list->model()->rowCount(), 0);
  EXPECT_EQ(navigation->topLevelItem(0)->text(0), "Flow Filters");

  // Metadata: a comment-only edit replaces the entry; its Delete key too.
  f.AddEntry(Entry("10.0.0.1", 53, "10.0.0.2", 5353, 1, "old comment"));
  EXPECT_EQ(navigation->topLevelItem(1)->text(0), "Metadata (1)");
  f.SelectRow("VSTMetaData", 0);
  f.step = [](QDialog& dialog) {
    Find<QLineEdit>(&dialog, "EditFrameComment")->setText("new comment");
    return true;
  };
  f.form.ButtonEditMetaDataClick();
  EXPECT_THAT(Comments(f.form.MetaDataList()), ElementsAre("new comment"));
  QTreeView* metadata = Find<QTreeView>(&f.form, "VSTMetaData");
  EXPECT_EQ(metadata->model()->index(0, 9).data().toString(), "new comment");
  f.form.ShowPage(1);
  metadata->setFocus();
  f.SelectRow("VSTMetaData", 0);
  QTest::keyClick(metadata, Qt::Key_Delete);
  EXPECT_TRUE(f.form.MetaDataList().empty());
  EXPECT_EQ(navigation->topLevelItem(1)->text(0), "Metadata");
}

TEST(TaskExtractForm, OutputPageWidgets) {
  Fixture f;
  f.form.show();
  QApplication::processEvents();
  QDateTimeEdit* picker = Find<QDateTimeEdit>(&f.form, "DateTimePickerOutputFileTimestamp");
  QComboBox* scope = Find<QComboBox>(&f.form, "ComboBoxSetFileTimestampScope");
  EXPECT_EQ(scope->currentText(), "first frame time");
  f.form.ShowPage(2);
  EXPECT_TRUE(picker->isHidden());
  scope->setCurrentIndex(kSpecificDateScope);
  EXPECT_FALSE(picker->isHidden());
  EXPECT_TRUE(picker->isEnabled());
  Find<QCheckBox>(&f.form, "CheckBoxSetFileDateTo")->setChecked(false);
  EXPECT_FALSE(picker->isEnabled());
  EXPECT_FALSE(scope->isEnabled());

  // "&Okay" follows the pattern.
  QPushButton* okay = Find<QPushButton>(&f.form, "ButtonOkay");
  QComboBox* pattern = Find<QComboBox>(&f.form, "ComboBoxFileNamePattern");
  EXPECT_TRUE(okay->isEnabled());
  pattern->setEditText("<sourceip>:<sourceport>.pcapng");
  EXPECT_FALSE(okay->isEnabled());
  pattern->setEditText("<SOURCEIP>.pcapng");
  EXPECT_TRUE(okay->isEnabled());

  // The folder edits take Linux folder names typed; "..." adds the trailing "/".
  QLineEdit* folder = Find<QLineEdit>(&f.form, "LabeledEditOutputToAbsoluteDirectory");
  Find<QRadioButton>(&f.form, "RadioButtonFileOutputToAbsoluteDirectory")->setChecked(true);
  EXPECT_TRUE(folder->isEnabled());
  EXPECT_FALSE(okay->isEnabled());  // no full path yet
  folder->setFocus();
  QTest::keyClicks(folder, "/data/.cache:x");
  EXPECT_EQ(folder->text(), "/data/.cachex");
  EXPECT_TRUE(okay->isEnabled());
  f.form.setFolderPicker([&f](const std::string&) { return f.dir.path().string(); });
  QTest::mouseClick(Find<QPushButton>(&f.form, "ButtonSelectOutputDirectory"), Qt::LeftButton);
  EXPECT_EQ(folder->text().toStdString(), f.dir.path().string() + "/");

  // Files are taken on the list pages only.
  const auto dragAccepted = [&f] {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(f.path("a.csv")))});
    QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.form, &event);
    return event.isAccepted();
  };
  f.form.ShowPage(0);
  EXPECT_TRUE(dragAccepted());
  f.form.ShowPage(1);
  EXPECT_TRUE(dragAccepted());
  f.form.ShowPage(2);
  EXPECT_FALSE(dragAccepted());
}

TEST(TaskExtractForm, DroppedAndImportedFiles) {
  Fixture f;
  const std::string csv = f.dir.writeFile("pairs.csv", "10.0.0.1,1025,10.0.0.2,80\n10.0.0.3,1025,10.0.0.4,80\n").string();
  const std::string header = f.dir.writeFile("header.csv", "IPAddress1,Port,IPAddress2,Port\n10.0.0.5,1,10.0.0.6,2\n").string();
  const std::string alerts = f.dir.writeFile("alert.ids", kTwoAlerts).string();
  const std::string intel = f.dir.writeFile("vivuvidare.db", "10.0.0.1\n").string();

  f.form.ShowPage(0);
  f.form.WMDropFiles({csv, header, intel, f.path("missing.csv")});
  EXPECT_EQ(f.form.FilterSet().count(), 2);
  EXPECT_EQ(f.form.ImportOptions().CSVParseMode, cpmAuto);
  // A Snort log on the filter page: its filters and, by default, its metadata (one entry for
  // two alerts of one key).
  f.form.WMDropFiles({alerts});
  EXPECT_EQ(f.form.FilterSet().count(), 3);
  EXPECT_EQ(f.form.MetaDataList().count(), 1);
  EXPECT_TRUE(Find<Panel>(&f.form, "PanelFilterMessage")->isHidden());

  // On the metadata page a CSV file is refused by name, a Snort log adds nothing new.
  f.form.ShowPage(1);
  f.form.WMDropFiles({csv, alerts});
  EXPECT_EQ(f.form.FilterSet().count(), 3);
  EXPECT_EQ(f.form.MetaDataList().count(), 1);
  ASSERT_EQ(f.dialogs.BoxTexts().size(), 1u);
  EXPECT_EQ(f.dialogs.BoxTexts()[0], "Error: \"" + csv + "\" is not a Snort alert log: alerts are read in the full "
                                     "alert format or as Unified2");

  // "Import from file" with an unreadable file: an error, both lists as they were, no panel.
  const std::string locked = f.dir.writeFile("locked.ids", kTwoAlerts).string();
  fs::remove(locked);
  fs::create_directory(locked);  // a folder where the log was
  f.step = [&locked](QDialog& dialog) {
    auto& import = static_cast<TFormImportFilterFromFile&>(dialog);
    import.show();
    Find<QLineEdit>(&import, "EditFilename")->setText(QString::fromStdString(locked));
    return false;
  };
  f.form.MenuFilterFromFileClick();
  EXPECT_EQ(f.form.FilterSet().count(), 3);
  f.form.ImportFiltersFromCSVFile(f.path("gone.csv"));
  f.form.ImportFiltersFromSnortAlertFile(f.path("gone.ids"));
  EXPECT_EQ(f.form.FilterSet().count(), 3);
  EXPECT_EQ(f.form.MetaDataList().count(), 1);
  EXPECT_TRUE(Find<Panel>(&f.form, "PanelFilterMessage")->isHidden());
  const std::vector<std::string> boxes = f.dialogs.BoxTexts();
  ASSERT_EQ(boxes.size(), 3u);
  for (const std::string& box : boxes) EXPECT_EQ(box.rfind("Error: ", 0), 0u) << box;

  // The import dialog's choice drives the import: CSV with ";" and the 5-tuple format.
  const std::string tuples = f.dir.writeFile("tuples.csv", "10.0.0.7;1;10.0.0.8;2;udp\n").string();
  f.step = [&tuples](QDialog& dialog) {
    auto& import = static_cast<TFormImportFilterFromFile&>(dialog);
    import.show();
    Find<QLineEdit>(&import, "EditFilename")->setText(QString::fromStdString(tuples));
    Find<QPushButton>(&import, "ButtonOkay")->click();  // classifies: the CSV page is shown first
    Find<QComboBox>(&import, "ComboBoxCSVFormat")->setCurrentIndex(4);
    Find<QLineEdit>(&import, "EditCSVSeparator")->setText(";");
    Find<QPushButton>(&import, "ButtonOkay")->click();
    return import.result() == QDialog::Accepted;
  };
  // Through the filter list's popup menu, as the user reaches it.
  QMenu* filterMenu = OpenPopupMenu(*Find<QTreeView>(&f.form, "VSTFilterList"));
  ASSERT_NE(filterMenu, nullptr);
  EXPECT_EQ(filterMenu->objectName(), "PopupMenuFilterList");
  ClickEntry(*filterMenu, "MenuFilterFromFile");
  EXPECT_EQ(f.form.FilterSet().count(), 4);
  EXPECT_EQ(f.form.ImportOptions().CSVSeparator, ";");

  // Metadata "from Snort Alert File": the open dialog proposes "alert.ids"; the chosen log's
  // entries already held add nothing.
  f.dialogs.AnswerOpen({alerts});
  QMenu* metadataMenu = OpenPopupMenu(*Find<QTreeView>(&f.form, "VSTMetaData"));
  ASSERT_NE(metadataMenu, nullptr);
  EXPECT_EQ(metadataMenu->objectName(), "PopupMenuMetaData");
  EXPECT_THAT(Entries(*metadataMenu), ElementsAre("from &Snort Alert File"));
  ClickEntry(*metadataMenu, "MenuImportFromSnortAlertFile");
  ASSERT_FALSE(f.dialogs.Pickers().empty());
  EXPECT_EQ(f.dialogs.Pickers().back().title, "Select Snort alert file");
  EXPECT_EQ(f.dialogs.Pickers().back().start, "alert.ids");
  EXPECT_EQ(f.form.MetaDataList().count(), 1);
}

// A Snort log in the one-line fast format, or any file no reader takes, is named with the reason
// on every way in (the filter import, the metadata menu, drops on either page); nothing is added.
TEST(TaskExtractForm, FilesOfNoKnownKindAreRefusedByName) {
  Fixture f;
  const std::string fast = f.dir.writeFile("alert.fast",
                                           "01/02-03:04:05.000006  [**] [1:1000:1] data rule [**] [Priority: 2] "
                                           "{TCP} 10.0.0.2:80 -> 10.0.0.1:40000\n")
                               .string();
  const std::string notes = f.dir.writeFile("notes.txt", "a plain text\n").string();
  const std::string fastText = "Error: \"" + fast +
                               "\" holds Snort alerts in the one-line fast format, which is not recognised: alerts "
                               "are read in the full alert format or as Unified2";
  const std::string notesText = UnknownImportFileText(notes);

  f.step = [&fast](QDialog& dialog) {
    auto& import = static_cast<TFormImportFilterFromFile&>(dialog);
    import.show();
    Find<QLineEdit>(&import, "EditFilename")->setText(QString::fromStdString(fast));
    Find<QPushButton>(&import, "ButtonOkay")->click();  // classifies: nothing it knows
    Find<QPushButton>(&import, "ButtonOkay")->click();
    return import.result() == QDialog::Accepted;
  };
  f.form.MenuFilterFromFileClick();
  f.dialogs.AnswerOpen({fast});
  f.form.MenuImportFromSnortAlertFileClick();
  f.form.ShowPage(0);
  f.form.WMDropFiles({fast, notes});
  f.form.ShowPage(1);
  f.form.WMDropFiles({notes});
  EXPECT_EQ(f.dialogs.BoxTexts(),
            (std::vector<std::string>{fastText, fastText, fastText + "\n" + notesText,
                                      "Error: \"" + notes + "\" is not a Snort alert log: alerts are read in the "
                                      "full alert format or as Unified2"}));
  EXPECT_EQ(f.form.FilterSet().count(), 0);
  EXPECT_EQ(f.form.MetaDataList().count(), 0);
}

// Two small captures scanned into a file list with its storage: filters from the editor model and
// a CSV import, one metadata entry; saved, read into a fresh form, run by the extraction.
TEST(TaskExtractForm, TheRecordDrivesTheExtraction) {
  Fixture f;
  const auto frame = [](std::uint8_t a, std::uint8_t b, std::uint16_t sourcePort, std::uint16_t id) {
    const test::Bytes bytes = test::FrameBuilder()
                                  .ethernet()
                                  .ipv4({.source = {10, 0, 0, a}, .destination = {10, 0, 0, b}, .identification = id})
                                  .udp({.sourcePort = sourcePort, .destinationPort = 53})
                                  .payload({1, 2, 3})
                                  .build();
    return std::string(bytes.begin(), bytes.end());
  };
  const fs::path in1 = f.dir.writeFile(
      "in1.pcapng", test::NamedInterfacePcapng({{"eth0"}}, {{0, 1'700'000'000'000'000, frame(1, 2, 1000, 1)},
                                                             {0, 1'700'000'001'000'000, frame(3, 4, 2000, 2)}}));
  const fs::path in2 = f.dir.writeFile(
      "in2.pcapng", test::NamedInterfacePcapng({{"eth0"}}, {{0, 1'700'000'002'000'000, frame(1, 2, 1000, 3)},
                                                             {0, 1'700'000'003'000'000, frame(5, 6, 3000, 4)}}));
  tTracefileList files;
  files.addFile(test::ListEntry(in1));
  files.addFile(test::ListEntry(in2));
  tConversationStorage storage;
  test::FillStorageFromSet(files, storage);

  // The popup menu of the filter list: "&Lookup" needs scanned conversations to pick from; the
  // form has no buttons of its own for these entries.
  EXPECT_EQ(f.form.findChild<QPushButton*>("ButtonAddFilterFrom"), nullptr);
  EXPECT_EQ(f.form.findChild<QPushButton*>("ButtonImportMetaData"), nullptr);
  QMenu* menu = OpenPopupMenu(*Find<QTreeView>(&f.form, "VSTFilterList"));
  ASSERT_NE(menu, nullptr);
  EXPECT_THAT(Entries(*menu), ElementsAre("&Lookup (disabled)", "Import from file"));
  for (const char* hidden : {"MenuFilterFromBeaconFile", "MenuFilterFromSnortAlertLog"})
    EXPECT_FALSE(menu->findChild<QAction*>(hidden)->isEnabled()) << hidden;
  menu->close();
  f.form.setFileList(&files);
  f.form.setConversationStore(&storage);
  menu = OpenPopupMenu(*Find<QTreeView>(&f.form, "VSTFilterList"));
  ASSERT_NE(menu, nullptr);
  EXPECT_THAT(Entries(*menu), ElementsAre("&Lookup", "Import from file"));
  menu->close();
  f.step = [](QDialog& dialog) {
    auto& editor = static_cast<TFormEditFilter&>(dialog);
    Find<QComboBox>(&editor, "ComboBoxPortProtocol")->setCurrentText("UDP");
    Find<QLineEdit>(&editor, "EditSourceIPAddress")->setText("10.0.0.1");
    Find<QLineEdit>(&editor, "EditDestinationIPAddress")->setText("10.0.0.2");
    Find<QLineEdit>(&editor, "EditFilterLabel")->setText("dns");
    return true;
  };
  f.form.ButtonAddFilterClick();
  f.form.ShowPage(0);
  f.form.WMDropFiles({f.dir.writeFile("more.csv", "10.0.0.3,2000,10.0.0.4,53\n10.0.0.9,1,10.0.0.8,2\n").string()});
  ASSERT_EQ(f.form.FilterSet().count(), 3);
  EXPECT_EQ(f.form.InvalidFilterCount(), 1);  // 10.0.0.9 is in neither capture
  f.AddEntry(Entry("10.0.0.3", 2000, "10.0.0.4", 53, 2, "marked frame"));
  Find<QComboBox>(&f.form, "ComboBoxFileNamePattern")->setCurrentIndex(1);
  const std::string task = f.path("run.task");
  ASSERT_TRUE(f.form.SaveSettings(task));

  // A run: the form loads the task before the store is set.
  Fixture g;
  g.form.setFileList(&files);
  ASSERT_TRUE(g.form.LoadSettings(task));
  g.form.setConversationStore(&storage);
  EXPECT_EQ(g.form.InvalidFilterCount(), 1);
  tExtractionRun run = g.form.getParameters();
  run.Parameters.TraceFileList = &files;
  EXPECT_EQ(run.Parameters.OutputSchema,
            (f.dir.path() / "Extracted" /
             "<filterlabel> - <sourceip>.<sourceport>-<destinationip>.<destinationport>.pcapng")
                .string());
  fs::create_directories(f.dir.path() / "Extracted");
  tTaskProcessorExtract extraction(&storage, run.Parameters);
  ASSERT_EQ(extraction.execute(), ecSuccess);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(f.dir.path() / "Extracted"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("10.0.0.3.2000-10.0.0.4.53.pcapng", "dns - 10.0.0.1.1000-10.0.0.2.53.pcapng"));
  const fs::path dns = f.dir.path() / "Extracted" / "dns - 10.0.0.1.1000-10.0.0.2.53.pcapng";
  // A conversation no filter labels: the empty label leaves no separator in front.
  const fs::path marked = f.dir.path() / "Extracted" / "10.0.0.3.2000-10.0.0.4.53.pcapng";
  for (const fs::path& output : {dns, marked}) {
    EXPECT_EQ(test::WalkPcapng(test::ReadFileBytes(output)).error, "") << output;
    test::ExpectPeerReadsCleanly(output);
  }
  // File times: the first frame's.
  const std::optional<platform::FileTime> time = platform::FileModificationTime(dns.string());
  ASSERT_TRUE(time.has_value());
  EXPECT_EQ(time->seconds, 1'700'000'000);
  if (test::HaveTshark()) {
    const test::ProgramRun comments =
        test::RunProgram("/usr/bin/tshark", {"-n", "-r", marked.string(), "-T", "fields", "-e", "frame.comment"});
    EXPECT_THAT(comments.out, testing::HasSubstr("marked frame"));
  }
}

}  // namespace
}  // namespace vvd::desktop

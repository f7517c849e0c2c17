// The merge task form and its interface mapping page as windows: a two-file task saved and run,
// a task loaded over a changed file list, the link-type rule, the target rules, the interface
// dialog, the output name and "&Okay", and repeated runs.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFont>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/log.h"
#include "database/sqlite.h"
#include "desktop/dialogs/filter_editor_form.h"
#include "desktop/forms/merge/edit_interface_form.h"
#include "desktop/forms/merge/task_merge_form.h"
#include "desktop/settings/form_controls.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "filters/filter_test_support.h"
#include "frameprocessors/capture_file_support.h"
#include "parser/frame_builder.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"
#include "tasks/task_processor_merge.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using test::Find;

// Capture time in microseconds. The frames add a few microseconds each, which fixes their order
// across the files and so the order expected after a merge.
constexpr std::uint64_t kBase = 1'700'000'000'000'000ULL;

std::string Bytes(const test::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// An Ethernet frame of a UDP datagram from 10.0.0.<host>.
std::string EthernetFrame(std::uint8_t host) {
  return Bytes(test::FrameBuilder()
                   .ethernet({})
                   .ipv4({.source = {10, 0, 0, host}, .destination = {10, 0, 0, 2}})
                   .udp({})
                   .build());
}

// A cooked-capture frame of the same datagram.
std::string CookedFrame(std::uint8_t host) {
  // The cooked header ends with 0x0800, the EtherType of IPv4, so the datagram follows without an
  // Ethernet header. The length 16 is given because the literal contains zero bytes and even
  // starts with one.
  const std::string header("\x00\x00\x00\x01\x00\x06\x02\x00\x00\x00\x00\x07\x00\x00\x08\x00", 16);
  return header + Bytes(test::FrameBuilder().ipv4({.source = {10, 0, 0, host}, .destination = {10, 0, 0, 2}}).udp({}).build());
}

tFrameFilter HostFilter(const char* address) {
  tFrameFilter filter;
  filter.IPv4Filter = test::V4Part(fsAny, test::V4(address));
  filter.FilterLabel = "wanted";
  return filter;
}

// Opens a read-only connection of its own for each call and returns the first column as text, so a
// test sees what the form left in the file and not what the form holds. The order is that of the
// query.
std::vector<std::string> Column(const std::string& path, const std::string& sql) {
  db::Connection connection(path, db::OpenMode::ReadOnly);
  db::Statement query = connection.prepare(sql);
  std::vector<std::string> values;
  while (query.step()) values.push_back(query.getText(0));
  return values;
}

std::int64_t Count(const std::string& path, const std::string& sql) {
  db::Connection connection(path, db::OpenMode::ReadOnly);
  return connection.queryInt64(sql);
}

// The names come in list order, so comparing them checks the targets' positions as well.
std::vector<std::string> TargetNames(const tInterfaceMapper& mapper) {
  std::vector<std::string> names;
  for (std::int32_t t = 0; t < mapper.TargetInterfaceList().Count(); ++t)
    names.push_back(mapper.TargetInterfaceList().Items(t)->Name);
  return names;
}

// Files are counted from 1 and interfaces from 0: Input(list, 2, 1) is the second interface of the
// second file. The view helpers of the fixture count both from 0. The reference points into the
// list and is good only while the list lives.
tCaptureInterface& Input(tTracefileList& list, std::int32_t file, std::int32_t index) {
  return *list.getFile(file).CaptureInterfaces().Items(index);
}

// Gives each test its own folder with the capture files, the task file and the output, and drives
// the form through its real views and menu. The tests set up a mapping through the mapper or
// through clicks and check it on the other side, in the file list's interfaces or in the cells
// shown.
class MergeFormTest : public ::testing::Test {
protected:
  // A: eth0 (Ethernet) and "any" (cooked); B: eth0 and em1 (Ethernet, em1 with another snap
  // length). Host 9 sends one frame on every interface, host 1 on some.
  void WriteTwoFiles() {
    // The number before each time is the interface's index in its file. All of A's times lie
    // before B's, so a merge without a filter keeps A's three frames ahead of B's three.
    pathA_ = dir_.writeFile("a.pcapng", test::NamedInterfacePcapng({{"eth0"}, {"any", 113}},
                                                                     {{0, kBase + 1, EthernetFrame(9)},
                                                                      {1, kBase + 2, CookedFrame(9)},
                                                                      {0, kBase + 3, EthernetFrame(1)}}));
    pathB_ = dir_.writeFile("b.pcapng", test::NamedInterfacePcapng({{"eth0"}, {"em1", 1, 262'144}},
                                                                     {{0, kBase + 4, EthernetFrame(9)},
                                                                      {1, kBase + 5, EthernetFrame(9)},
                                                                      {1, kBase + 6, EthernetFrame(1)}}));
  }
  // A new list over the files (as the main window holds it).
  std::unique_ptr<tTracefileList> List(const std::vector<fs::path>& paths) const {
    // Each call makes new entries, so a test can load a task over interfaces that carry no mapping
    // from an earlier form. The order of the paths gives the files their numbers.
    auto list = std::make_unique<tTracefileList>();
    for (const fs::path& path : paths) list->addFile(test::ListEntry(path));
    return list;
  }
  std::string Task(const char* name = "merge.task") const { return (dir_ / name).string(); }
  std::string Output() const { return (dir_ / "out" / "merged.pcapng").string(); }

  // Interface rows are children of their file's row. A negative interfaceRow selects the file row
  // itself, which the tests use for the case where no interface is chosen. The old selection is
  // replaced, so one row is selected afterwards.
  void SelectMappingRow(TFormTaskMerge& form, int file, int interfaceRow) {
    auto* view = Find<QTreeView>(&form, "VSTInterfaceMappingList");
    const QModelIndex fileIndex = view->model()->index(file, 0);
    const QModelIndex index = interfaceRow < 0 ? fileIndex : view->model()->index(interfaceRow, 0, fileIndex);
    view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // A click on a target row, as the list gets it (it selects the row first).
  void ClickTarget(TFormTaskMerge& form, int row) {
    // The signal is emitted by hand, so this also works on a form that is not shown. The row is
    // selected first because the menu items act on the selected row, while the click maps the
    // interface selected in the other list.
    auto* view = Find<QTableView>(&form, "VSTTargetInterfaceList");
    view->selectRow(row);
    emit view->clicked(view->model()->index(row, 1));
  }
  // Column 0 is the number counted from 1, column 1 the name and column 4 the origin.
  QString TargetCell(TFormTaskMerge& form, int row, int column) {
    auto* view = Find<QTableView>(&form, "VSTTargetInterfaceList");
    return view->model()->data(view->model()->index(row, column)).toString();
  }
  QString MappingCell(TFormTaskMerge& form, int file, int interfaceRow) {
    auto* view = Find<QTreeView>(&form, "VSTInterfaceMappingList");
    return view->model()->data(view->model()->index(interfaceRow, 1, view->model()->index(file, 0))).toString();
  }
  // The menu is updated before an item is handed out, so its enabled state fits the selection and
  // the number of targets at that moment. Fetch the item again after each change. Item 0 adds a
  // target, 1 edits the selected one and 2 deletes it.
  QAction& TargetMenuItem(TFormTaskMerge& form, int item) {
    form.UpdateTargetMenu();
    return *form.PopupMenuTargetInterfaces().actions()[item];
  }

  test::ScopedHome home_;
  test::TempDir dir_;
  fs::path pathA_;
  fs::path pathB_;
};

// ---- The two-file task: configured, saved, loaded into a fresh form and run --------------------

TEST_F(MergeFormTest, TwoFileTaskRoundTripAndRun) {
  WriteTwoFiles();
  fs::create_directory(dir_ / "out");
  auto list = List({pathA_, pathB_});
  {
    TFormTaskMerge form;
    form.LoadSettings(Task());  // a new task: its file is created
    form.PrepareMapper(*list);
    Find<QRadioButton>(&form, "RadioButtonUniqueInterfaces")->click();
    // With one target for each interface, B's names take their position counted from 0: its eth0
    // is at position 2 and becomes eth2, its em1 at position 3 becomes em3. A's two names already
    // fit.
    ASSERT_EQ(TargetNames(*form.Mapper()), (std::vector<std::string>{"eth0", "any", "eth2", "em3"}));
    // The form is not shown in this test, so its two lists are filled by hand before rows are
    // selected in them.
    form.RefreshMappingList();
    form.RefreshTargetInterfaceList();

    // A user target, B's em1 mapped to it, renamed in the dialog.
    form.setDialogRunner([](QDialog& dialog) {
      auto& edit = dynamic_cast<TFormEditInterface&>(dialog);
      Find<QLineEdit>(&edit, "EditInterfaceName")->setText("mon0");
      return static_cast<int>(QDialog::Accepted);
    });
    TargetMenuItem(form, 0).trigger();
    ASSERT_EQ(form.Mapper()->TargetInterfaceList().Count(), 5);
    EXPECT_EQ(TargetCell(form, 4, 4), "UserCreated");
    // File row 1 is B and its interface row 1 is em1. The click then maps it to row 4, the new
    // target, and leaves that row selected for the edit below.
    SelectMappingRow(form, 1, 1);
    ClickTarget(form, 4);
    EXPECT_EQ(MappingCell(form, 1, 1), "mon0");
    form.setDialogRunner([](QDialog& dialog) {
      Find<QLineEdit>(&dialog, "EditInterfaceName")->setText("monitor");
      return static_cast<int>(QDialog::Accepted);
    });
    TargetMenuItem(form, 1).trigger();
    // The mapping list follows the rename without a new click, since an interface refers to its
    // target and does not keep a copy of the name.
    EXPECT_EQ(MappingCell(form, 1, 1), "monitor");
    EXPECT_EQ(TargetCell(form, 4, 1), "monitor");

    // One filter through "&Add Filter", output in a folder of the test.
    Find<QRadioButton>(&form, "RadioButtonFilterActionEnable")->click();
    form.setDialogRunner([](QDialog& dialog) {
      dynamic_cast<TFormEditFilter&>(dialog).PrepareForm(HostFilter("10.0.0.9"));
      return static_cast<int>(QDialog::Accepted);
    });
    Find<QPushButton>(&form, "ButtonAddFilter")->click();
    EXPECT_EQ(form.FilterSet().count(), 1);
    Find<QLineEdit>(&form, "EditOutputFilename")->setText(QString::fromStdString(Output()));
    Find<QComboBox>(&form, "ComboBoxSetFileTimestampScope")->setCurrentIndex(kSpecificDateScope);
    Find<QDateTimeEdit>(&form, "DateTimePickerOutputFileTimestamp")
        ->setDateTime(QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15)));
    // Saved before the mapper is discarded, because discarding it also clears the interfaces'
    // mappings and nothing would be left to store.
    ASSERT_TRUE(form.SaveSettings(Task()));
    form.DiscardMapper();
  }

  const std::string task = Task();
  EXPECT_EQ(Column(task, "SELECT value FROM formGeneral WHERE name='DateTimePickerOutputFileTimestamp'"),
            std::vector<std::string>{db::EncodeDateTimeText(MakeDateTime(2024, 2, 29, 13, 14, 15))});
  EXPECT_EQ(Column(task, "SELECT interfaceid FROM formTargetInterfaceList ORDER BY id"),
            (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(Count(task, "SELECT count(DISTINCT packetlinkid) FROM formTargetInterfaceList"), 5);
  EXPECT_EQ(Column(task, "SELECT filename FROM formFileList ORDER BY id"),
            (std::vector<std::string>{pathA_.string(), pathB_.string()}));
  // The stored ids count from 1. "2:2>5" is B's em1 on the user's target, and no row ends in 4, so
  // em3 is stored as a target but has nothing mapped to it.
  EXPECT_EQ(Column(task, "SELECT fileid || ':' || interfaceid || '>' || mappedtoid FROM formFileInterfaces ORDER BY id"),
            (std::vector<std::string>{"1:1>1", "1:2>2", "2:1>3", "2:2>5"}));
  EXPECT_EQ(Count(task, "SELECT count(*) FROM formFilters"), 1);
  EXPECT_EQ(Column(task, "SELECT value FROM formGeneral WHERE name='Comment'"), std::vector<std::string>{"TaskMerge"});

  // A fresh form over a fresh list, as a task run makes it.
  auto runList = List({pathA_, pathB_});
  TFormTaskMerge form;
  // The mapper comes before the load here, so the stored targets and mappings can be put on this
  // list's interfaces.
  form.PrepareMapper(*runList);
  ASSERT_TRUE(form.LoadSettings(task));
  EXPECT_TRUE(Find<QRadioButton>(&form, "RadioButtonUniqueInterfaces")->isChecked());
  EXPECT_EQ(form.Mapper()->MappingMode(), immDistinctIFace);
  EXPECT_EQ(TargetNames(*form.Mapper()), (std::vector<std::string>{"eth0", "any", "eth2", "em3", "monitor"}));
  // The target stored with id 5 is at index 4. The pointers are compared, so a copy with the same
  // name would not do.
  EXPECT_EQ(Input(*runList, 2, 1).MappedToInterface, form.Mapper()->TargetInterfaceList().Items(4));
  ASSERT_EQ(form.FilterSet().count(), 1);
  // The key is built anew from the same address, which finds the loaded filter only if its
  // condition came back unchanged. The label is then compared separately.
  EXPECT_EQ(form.FilterSet().getFilterByKey(HostFilter("10.0.0.9").DictionaryKey()).FilterLabel, "wanted");
  {
    // The parameters hold pointers to the form's mapper and filter set. The block ends their use
    // and the processor's before the mapper is discarded.
    const tMergeParameters parameters = form.getParameters();
    EXPECT_EQ(parameters.InterfaceMapper, form.Mapper());
    EXPECT_EQ(parameters.FilterSet, &form.FilterSet());
    EXPECT_TRUE(parameters.FilterFrames);
    EXPECT_EQ(parameters.MergeTargetFilename, Output());
    EXPECT_EQ(parameters.AdjustTimestampMode, tsmSpecificDate);
    EXPECT_EQ(parameters.ManualTimestamp, MakeDateTime(2024, 2, 29, 13, 14, 15));
    tTaskProcessorMerge merge(parameters);
    EXPECT_EQ(merge.Execute(), ecSuccess);
  }
  form.DiscardMapper();

  const test::WalkResult walked = test::WalkPcapng(test::ReadFileBytes(Output()));
  ASSERT_EQ(walked.error, "");
  ASSERT_EQ(walked.sections.size(), 1U);
  const test::WalkedSection& section = walked.sections[0];
  std::vector<std::string> interfaces;
  for (const test::WalkedInterface& i : section.interfaces)
    interfaces.push_back(i.name + "/" + std::to_string(i.linkType));
  // The unused em3 is not written, so the user's target, at position 4 in the form, becomes
  // interface 3 in the output.
  EXPECT_EQ(interfaces, (std::vector<std::string>{"eth0/1", "any/113", "eth2/1", "monitor/1"}));
  std::vector<std::uint32_t> frameInterfaces;
  for (const test::WalkedPacket& packet : section.packets) frameInterfaces.push_back(packet.interfaceId);
  // Only host 9's frames, each on the interface it was mapped to.
  EXPECT_EQ(frameInterfaces, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  test::ExpectPeerReadsCleanly(Output());
  if (test::HaveTshark()) {
    const test::ProgramRun run = test::RunProgram(
        "/usr/bin/tshark", {"-n", "-r", Output(), "-T", "fields", "-e", "frame.interface_id", "-e", "frame.interface_name"});
    EXPECT_EQ(run.out, "0\teth0\n1\tany\n2\teth2\n3\tmonitor\n");
  }
}

// ---- Loading over a changed file list ---------------------------------------------------------

TEST_F(MergeFormTest, ATaskLoadsOverAChangedFileList) {
  WriteTwoFiles();
  // Link type 105 occurs in neither A nor B, so this interface needs a target of its own. Its
  // one-byte frame is never merged in this test.
  const fs::path pathC = dir_.writeFile("c.pcapng", test::NamedInterfacePcapng({{"wlan0", 105}}, {{0, kBase + 7, "x"}}));
  fs::create_directory(dir_ / "out");
  {
    auto list = List({pathA_, pathB_});
    TFormTaskMerge form;
    form.LoadSettings(Task());
    form.PrepareMapper(*list);
    // A user's choice that must survive: B's em1 on a target of its own.
    auto own = std::make_unique<tCaptureInterface>(form.Mapper()->TargetInterfaceList().Count(), 1, ioUserCreated);
    own->Name = "mine";
    Input(*list, 2, 1).MappedToInterface = &form.Mapper()->TargetInterfaceList().Add(std::move(own));
    Find<QLineEdit>(&form, "EditOutputFilename")->setText(QString::fromStdString(Output()));
    ASSERT_TRUE(form.SaveSettings(Task()));
    form.DiscardMapper();
  }

  // A third file: its interface is mapped by the mode, the stored mapping stays.
  {
    auto list = List({pathA_, pathB_, pathC});
    TFormTaskMerge form;
    form.PrepareMapper(*list);
    ASSERT_TRUE(form.LoadSettings(Task()));
    // The mode alone would put em1 on a target named after it, so "mine" shows that the stored
    // choice was used.
    EXPECT_EQ(Input(*list, 2, 1).MappedToInterface->Name, "mine");
    ASSERT_NE(Input(*list, 3, 0).MappedToInterface, nullptr);
    EXPECT_EQ(Input(*list, 3, 0).MappedToInterface->Name, "wlan0");
    form.DiscardMapper();
  }

  // B's stored interfaces no longer match: the file is named in the log and all is mapped anew.
  const fs::path logFile = dir_ / "log.txt";
  log::Enable(logFile.string());
  {
    // The connection is closed at the end of the block, before a form opens the file. The ids
    // count from 1, so the row removed is B's em1: the task then knows one interface of a file
    // that has two.
    db::Connection task(Task(), db::OpenMode::ReadWrite);
    task.execute("DELETE FROM formFileInterfaces WHERE fileid=2 AND interfaceid=2;");
  }
  {
    auto list = List({pathA_, pathB_});
    TFormTaskMerge form;
    form.PrepareMapper(*list);
    EXPECT_NO_THROW(form.LoadSettings(Task()));
    // The user's "mine" is gone, as the stored mapping is dropped as a whole. Mapping by name
    // gives three targets, since both files share eth0.
    EXPECT_EQ(TargetNames(*form.Mapper()), (std::vector<std::string>{"eth0", "any", "em1"}));
    form.DiscardMapper();
  }
  // Logging ends before the log is read back, and the later loads of this test add nothing to it.
  log::Disable();
  std::ifstream in(logFile);
  std::stringstream logText;
  logText << in.rdbuf();
  EXPECT_NE(logText.str().find(pathB_.string()), std::string::npos) << logText.str();

  // B rewritten with three interfaces: loaded, mapped by the mode, and the task runs.
  pathB_ = dir_.writeFile("b.pcapng", test::NamedInterfacePcapng({{"eth0"}, {"em1", 1, 262'144}, {"em2"}},
                                                                   {{2, kBase + 4, EthernetFrame(9)}}));
  auto list = List({pathA_, pathB_});
  TFormTaskMerge form;
  form.PrepareMapper(*list);
  ASSERT_NO_THROW(form.LoadSettings(Task()));
  // Checked before the run because an interface without a target cannot be stored or merged as the
  // task asks.
  for (std::int32_t i = 0; i < 3; ++i) EXPECT_NE(Input(*list, 2, i).MappedToInterface, nullptr) << i;
  {
    tTaskProcessorMerge merge(form.getParameters());
    EXPECT_EQ(merge.Execute(), ecSuccess);
  }
  form.DiscardMapper();
  EXPECT_EQ(test::WalkPcapng(test::ReadFileBytes(Output())).error, "");
}

// ---- The link-type rule -----------------------------------------------------------------------

TEST_F(MergeFormTest, SingleInterfaceOnlyOverOneLinkTypeAndNeverCheckedWhileDisabled) {
  struct Case {
    std::uint16_t first;
    std::uint16_t second;
    bool singleEnabled;
  };
  // Link type 0 is a real type (loopback) and must not be taken for "not set": 0 with 1 is a mix
  // and forbids the single interface, while 0 with 0 allows it.
  const Case cases[] = {{1, 1, true}, {1, 113, false}, {0, 1, false}, {0, 0, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.second));
    // The counter goes on through the cases, giving l1 to l8, so no case reads a file written for
    // another.
    const fs::path a = dir_.writeFile("l" + std::to_string(++n) + ".pcapng",
                                      test::NamedInterfacePcapng({{"lo", c.first}}, {{0, kBase, "0123456789abcdef"}}));
    const fs::path b = dir_.writeFile("l" + std::to_string(++n) + ".pcapng",
                                      test::NamedInterfacePcapng({{"lo", c.second}}, {{0, kBase, "0123456789abcdef"}}));
    auto list = List({a, b});
    TFormTaskMerge form;
    form.PrepareMapper(*list);
    EXPECT_EQ(OwnEnabledFlag(*Find<QRadioButton>(&form, "RadioButtonMapToSingleInterface")), c.singleEnabled);
    if (c.singleEnabled) {
      // The single interface gets a mapping too, and stores.
      Find<QRadioButton>(&form, "RadioButtonMapToSingleInterface")->click();
      EXPECT_EQ(form.Mapper()->TargetInterfaceList().Count(), 1);
      EXPECT_EQ(Input(*list, 1, 0).MappedToInterface, Input(*list, 2, 0).MappedToInterface);
      // Saved by both cases that allow the single interface. The file left by the last one, 0 with
      // 0, is loaded below.
      EXPECT_TRUE(form.SaveSettings(Task("single.task")));
    }
    form.DiscardMapper();
  }

  // A task stored with a single interface, loaded over files of two link types.
  WriteTwoFiles();
  auto list = List({pathA_, pathB_});
  TFormTaskMerge form;
  form.PrepareMapper(*list);
  // A has both Ethernet and cooked interfaces, so the stored mode is not possible here. The load
  // still succeeds and falls back to merging by name, with the button, the mapper's mode and the
  // mappings in agreement.
  ASSERT_TRUE(form.LoadSettings(Task("single.task")));
  auto* single = Find<QRadioButton>(&form, "RadioButtonMapToSingleInterface");
  EXPECT_FALSE(OwnEnabledFlag(*single));
  EXPECT_FALSE(single->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(&form, "RadioButtonInterfaceMergeAll")->isChecked());
  EXPECT_EQ(form.Mapper()->MappingMode(), immMerge);
  for (std::int32_t f = 1; f <= 2; ++f)
    for (std::int32_t i = 0; i < 2; ++i) EXPECT_NE(Input(*list, f, i).MappedToInterface, nullptr);
  form.DiscardMapper();
}

// ---- Target rules -----------------------------------------------------------------------------

TEST_F(MergeFormTest, TargetsAreDeletedOnlyWhenUnusedAndNotFromAFileAndStayNumberedByPosition) {
  WriteTwoFiles();
  auto list = List({pathA_, pathB_});
  TFormTaskMerge form;
  form.PrepareMapper(*list);
  form.show();
  // By name: eth0 (both files), any, em1; all from the files.
  ASSERT_EQ(TargetNames(*form.Mapper()), (std::vector<std::string>{"eth0", "any", "em1"}));
  Find<QTableView>(&form, "VSTTargetInterfaceList")->selectRow(0);
  // A target from a file can be edited but not deleted.
  EXPECT_TRUE(TargetMenuItem(form, 1).isEnabled());
  EXPECT_FALSE(TargetMenuItem(form, 2).isEnabled());

  // Distinct: auto-generated targets, all in use.
  Find<QRadioButton>(&form, "RadioButtonUniqueInterfaces")->click();
  // Row 3 is em3. Its origin would allow deleting it, but B's em1 is mapped to it.
  Find<QTableView>(&form, "VSTTargetInterfaceList")->selectRow(3);
  EXPECT_EQ(TargetCell(form, 3, 4), "AutoGenerated");
  EXPECT_FALSE(TargetMenuItem(form, 2).isEnabled());

  // Two user targets; the first, unused, is deleted.
  int added = 0;
  // The counter is captured by reference, so the names run on over the calls: user1 and user2 now,
  // user3 after the deletion.
  form.setDialogRunner([&added](QDialog& dialog) {
    Find<QLineEdit>(&dialog, "EditInterfaceName")->setText(QString("user%1").arg(++added));
    return static_cast<int>(QDialog::Accepted);
  });
  TargetMenuItem(form, 0).trigger();
  TargetMenuItem(form, 0).trigger();
  // Row 4 is user1. Deleting it moves user2 up to row 4, and user3 is then added as row 5.
  Find<QTableView>(&form, "VSTTargetInterfaceList")->selectRow(4);
  ASSERT_TRUE(TargetMenuItem(form, 2).isEnabled());
  TargetMenuItem(form, 2).trigger();
  TargetMenuItem(form, 0).trigger();
  EXPECT_EQ(TargetNames(*form.Mapper()), (std::vector<std::string>{"eth0", "any", "eth2", "em3", "user2", "user3"}));
  const tCaptureInterfaceList& targets = form.Mapper()->TargetInterfaceList();
  // The id, the lookup by index and the number shown must all follow the position again. An id
  // left from before the deletion, such as 5 for user2, would fail here at t = 4.
  for (std::int32_t t = 0; t < targets.Count(); ++t) {
    EXPECT_EQ(targets.Items(t)->InterfaceID, t);
    EXPECT_EQ(targets.getInterfaceByIndex(t), targets.Items(t));
    EXPECT_EQ(TargetCell(form, t, 0), QString::number(t + 1));
  }
  // Deleting an unused target must not take the mapping from any interface.
  for (int f = 0; f < 2; ++f)
    for (int i = 0; i < 2; ++i) EXPECT_NE(MappingCell(form, f, i), "<not mapped>");

  // Selecting an interface marks its target; a file row clears the mark.
  SelectMappingRow(form, 1, 1);
  EXPECT_EQ(form.CurrentTargetRow(), 3);
  SelectMappingRow(form, 0, -1);
  EXPECT_EQ(form.CurrentTargetRow(), -1);
  EXPECT_TRUE(Find<QTableView>(&form, "VSTTargetInterfaceList")->selectionModel()->selectedRows().isEmpty());
  ClickTarget(form, 4);  // with a file row selected: nothing is mapped
  // A's eth0 would show "user2" if the click had been applied to the file's first interface.
  EXPECT_EQ(MappingCell(form, 0, 0), "eth0");

  // The cooked interface onto an Ethernet target: refused, the status line says why.
  SelectMappingRow(form, 0, 1);
  ClickTarget(form, 0);
  // Link type 113 does not fit a target of type 1, so the interface keeps its own target. The mark
  // goes back from the clicked row 0 to row 1, where the mapping still points.
  EXPECT_EQ(Input(*list, 1, 1).MappedToInterface->Name, "any");
  EXPECT_FALSE(Find<QLabel>(&form, "LabelMappingStatus")->text().isEmpty());
  EXPECT_EQ(form.CurrentTargetRow(), 1);
  // An Ethernet interface onto a user target: mapped; the old target is then unused.
  SelectMappingRow(form, 1, 0);
  ClickTarget(form, 5);
  EXPECT_EQ(MappingCell(form, 1, 0), "user3");
  // A mapping that succeeds also clears the message of the refused one.
  EXPECT_TRUE(Find<QLabel>(&form, "LabelMappingStatus")->text().isEmpty());
  Find<QTableView>(&form, "VSTTargetInterfaceList")->selectRow(2);
  // B's eth0 was the only user of eth2 in row 2, so this generated target can now be deleted.
  EXPECT_TRUE(TargetMenuItem(form, 2).isEnabled());
  form.hide();
  form.DiscardMapper();
}

// More targets than the list's 256 ids: the mode is refused before anything changes, and
// "&Add Interface" is disabled at 256 targets.
TEST_F(MergeFormTest, AModeNeedingMoreThan256TargetsKeepsThePreviousMapping) {
  std::vector<test::InterfaceSpec> interfaces;
  // Both files have the same 129 names. Mapping by name needs 129 targets, but one for each
  // interface would need 258.
  for (int i = 0; i < 129; ++i) interfaces.push_back({"eth" + std::to_string(i)});
  const fs::path a = dir_.writeFile("many-a.pcapng", test::NamedInterfacePcapng(interfaces, {{0, kBase, "x"}}));
  const fs::path b = dir_.writeFile("many-b.pcapng", test::NamedInterfacePcapng(interfaces, {{0, kBase + 1, "x"}}));
  auto list = List({a, b});
  TFormTaskMerge form;
  form.PrepareMapper(*list);
  ASSERT_EQ(form.Mapper()->TargetInterfaceList().Count(), 129);
  // A user's edit that must survive the refused change.
  tCaptureInterface* edited = form.Mapper()->TargetInterfaceList().Items(5);
  // B's eth0 is put on eth5, which mapping by name would not do. If the form restored the old mode
  // by mapping anew, this edit would be lost and the last check below would fail.
  Input(*list, 2, 0).MappedToInterface = edited;

  test::ScriptedDialogs dialogs;
  // The answer is prepared before the click, since the message box opens and waits while the click
  // is handled.
  dialogs.AnswerBox(BoxButton::Ok);
  Find<QRadioButton>(&form, "RadioButtonUniqueInterfaces")->click();
  ASSERT_EQ(dialogs.BoxTexts().size(), 1U);
  EXPECT_NE(dialogs.BoxTexts()[0].find("258"), std::string::npos) << dialogs.BoxTexts()[0];
  // The button has to jump back as well, or the page would show a mode that the mapper does not
  // use.
  EXPECT_TRUE(Find<QRadioButton>(&form, "RadioButtonInterfaceMergeAll")->isChecked());
  EXPECT_EQ(form.Mapper()->MappingMode(), immMerge);
  EXPECT_EQ(form.Mapper()->TargetInterfaceList().Count(), 129);
  EXPECT_EQ(Input(*list, 2, 0).MappedToInterface, edited);

  form.setDialogRunner([](QDialog&) { return static_cast<int>(QDialog::Accepted); });
  form.RefreshTargetInterfaceList();
  // Adds 127 targets with the dialog's default values, and checks before each one that the item is
  // still enabled, the last time at 255.
  while (form.Mapper()->TargetInterfaceList().Count() < 256) {
    ASSERT_TRUE(TargetMenuItem(form, 0).isEnabled());
    TargetMenuItem(form, 0).trigger();
  }
  EXPECT_FALSE(TargetMenuItem(form, 0).isEnabled());
  // Triggering the disabled item must not get past the limit either.
  TargetMenuItem(form, 0).trigger();
  EXPECT_EQ(form.Mapper()->TargetInterfaceList().Count(), 256);
  form.DiscardMapper();
}

// ---- The interface dialog ---------------------------------------------------------------------

TEST_F(MergeFormTest, InterfaceDialogValuesChecksAndWhatItKeeps) {
  TFormEditInterface dialog;
  auto* okay = Find<QPushButton>(&dialog, "ButtonOkay");
  auto* resolution = Find<QComboBox>(&dialog, "ComboBoxTimestampResolution");
  auto* custom = Find<QLineEdit>(&dialog, "EditCustomTSResolution");
  dialog.initialize();
  Find<QComboBox>(&dialog, "ComboBoxLinkLayerType")->setCurrentIndex(1);
  // Index 1 is the cooked link type and index 2 nanoseconds. The resolution is given as the power
  // of ten, so 9 stands for 10^-9 seconds.
  resolution->setCurrentIndex(2);
  EXPECT_EQ(dialog.Values().LinkType, 113U);
  EXPECT_EQ(dialog.Values().TimeStampResolution, 9);

  // A target the list cannot name: its link type and snap length come back unchanged.
  tCaptureInterface wlan(0, 105, ioFromFile);
  wlan.SnapLength = 262'144;
  wlan.TimeStampResolution = 9;
  // The second argument says whether the target is in use. It is not here, and "&Okay" must be
  // enabled although the list has no entry for link type 105.
  dialog.PrepareForm(wlan, false);
  EXPECT_TRUE(okay->isEnabled());
  ApplyDialogValues(dialog.Values(), wlan);
  EXPECT_EQ(wlan.LinkType, 105U);
  EXPECT_EQ(wlan.SnapLength, 262'144U);
  EXPECT_EQ(wlan.TimeStampResolution, 9);
  // In use: only its own link type.
  dialog.PrepareForm(wlan, true);
  // An interface already mapped to the target has its link type, so another choice would break the
  // rule that both are the same.
  EXPECT_EQ(Find<QComboBox>(&dialog, "ComboBoxLinkLayerType")->count(), 1);

  resolution->setCurrentIndex(kCustomResolutionIndex);
  EXPECT_FALSE(custom->isHidden());
  // No number, a number out of range and an empty field each disable "&Okay".
  for (const char* bad : {"abc", "300", ""}) {
    custom->setText(bad);
    EXPECT_FALSE(okay->isEnabled()) << bad;
  }
  custom->setText("12");
  EXPECT_TRUE(okay->isEnabled());
  // This is 2^32, one more than a 32-bit snap length can hold. The resolution is valid again by
  // now, so the snap length alone disables the button.
  Find<QLineEdit>(&dialog, "EditSnapLength")->setText("4294967296");
  EXPECT_FALSE(okay->isEnabled());

  // A second call must undo what was entered: the bad snap length, the custom resolution and its
  // visible field. Otherwise values of one target would turn up in the dialog for the next.
  dialog.initialize();
  EXPECT_EQ(resolution->currentText(), "Microseconds");
  EXPECT_EQ(custom->text(), "6");
  EXPECT_TRUE(custom->isHidden());
  EXPECT_TRUE(okay->isEnabled());

  // Added through the form: "LINUX_COOKED", "Nanoseconds" gives a new last row.
  WriteTwoFiles();
  auto list = List({pathA_});
  TFormTaskMerge form;
  form.PrepareMapper(*list);
  form.RefreshTargetInterfaceList();
  form.setDialogRunner([](QDialog& shown) {
    Find<QComboBox>(&shown, "ComboBoxLinkLayerType")->setCurrentIndex(1);
    Find<QComboBox>(&shown, "ComboBoxTimestampResolution")->setCurrentIndex(2);
    return static_cast<int>(QDialog::Accepted);
  });
  TargetMenuItem(form, 0).trigger();
  // A alone gives two targets, eth0 and "any", so the added one is at index 2.
  const tCaptureInterface& last = *form.Mapper()->TargetInterfaceList().Items(2);
  EXPECT_EQ(last.LinkType, 113U);
  EXPECT_EQ(last.TimeStampResolution, 9);
  EXPECT_EQ(last.Origin, ioUserCreated);
  EXPECT_EQ(TargetCell(form, 2, 4), "UserCreated");
  form.DiscardMapper();
}

// ---- Output name, "&Okay", navigation ---------------------------------------------------------

TEST_F(MergeFormTest, OutputNameJudgedOnEveryShowAndChange) {
  WriteTwoFiles();
  auto list = List({pathA_, pathB_});
  TFormTaskMerge form;
  auto* okay = Find<QPushButton>(&form, "ButtonOkay");
  auto* edit = Find<QLineEdit>(&form, "EditOutputFilename");
  auto* exists = Find<QLabel>(&form, "LabelWarningFileExists");
  form.LoadSettings(Task());
  form.PrepareMapper(*list);
  form.show();
  // The new task has no output name, so showing the form proposes one in the folder of the first
  // file.
  EXPECT_EQ(edit->text().toStdString(), (dir_ / "MergedFile.pcapng").string());
  EXPECT_TRUE(okay->isEnabled());
  EXPECT_TRUE(exists->isHidden());
  edit->setText(QString::fromStdString(pathA_.string()));
  // A file that exists is only warned about; the name stays acceptable.
  EXPECT_TRUE(okay->isEnabled());
  EXPECT_FALSE(exists->isHidden());
  // A missing folder and, further down, a folder given as the name are both errors that disable
  // "&Okay".
  edit->setText(QString::fromStdString((dir_ / "missing" / "x.pcapng").string()));
  EXPECT_FALSE(okay->isEnabled());
  // Saving does not judge the name, so the task file can hold an invalid one. It is needed for the
  // reload below.
  ASSERT_TRUE(form.SaveSettings(Task("invalid.task")));
  edit->setText(QString::fromStdString(dir_.path().string()));
  EXPECT_FALSE(okay->isEnabled());
  form.hide();

  // A valid task shown, then the invalid one loaded and shown: "&Okay" follows the name.
  edit->setText(QString::fromStdString((dir_ / "fine.pcapng").string()));
  EXPECT_TRUE(okay->isEnabled());
  form.LoadSettings(Task("invalid.task"));
  // The button was enabled for the valid name before the load, so it would stay enabled if showing
  // the form did not judge the name again.
  form.show();
  EXPECT_FALSE(okay->isEnabled());
  form.hide();

  // "..." appends the suffix to a name without one.
  test::ScriptedDialogs dialogs;
  dialogs.AnswerSave((dir_ / "chosen").string());
  Find<QPushButton>(&form, "ButtonSelectOutputFilename")->click();
  EXPECT_EQ(edit->text().toStdString(), (dir_ / "chosen.pcapng").string());
  EXPECT_TRUE(okay->isEnabled());

  // Node 2 is bold while "Filter Enabled" is chosen.
  QTreeWidgetItem* node = Find<QTreeWidget>(&form, "TreeViewNavigation")->topLevelItem(2);
  EXPECT_FALSE(node->font(0).bold());
  Find<QRadioButton>(&form, "RadioButtonFilterActionEnable")->click();
  EXPECT_TRUE(node->font(0).bold());
  form.DiscardMapper();

  // No files: the name stays empty and "&Okay" disabled.
  tTracefileList none;
  // Without a first file there is no folder in which to propose a name.
  TFormTaskMerge empty;
  empty.PrepareMapper(none);
  empty.show();
  EXPECT_TRUE(Find<QLineEdit>(&empty, "EditOutputFilename")->text().isEmpty());
  EXPECT_FALSE(Find<QPushButton>(&empty, "ButtonOkay")->isEnabled());
  empty.hide();
  empty.DiscardMapper();
}

// The time-stamp list comes disabled, also with "Set output file timestamp to " checked as the
// box comes, and follows the box's later changes (a task file keeps what it was).
TEST_F(MergeFormTest, TheTimestampListWaitsForTheBox) {
  WriteTwoFiles();
  auto list = List({pathA_, pathB_});
  TFormTaskMerge form;
  auto* box = Find<QCheckBox>(&form, "CheckBoxSetFileDateTo");
  auto* scope = Find<QComboBox>(&form, "ComboBoxSetFileTimestampScope");
  auto* picker = Find<QDateTimeEdit>(&form, "DateTimePickerOutputFileTimestamp");
  form.LoadSettings(Task());
  form.PrepareMapper(*list);
  form.show();
  EXPECT_TRUE(box->isChecked());
  // The box comes checked but has not changed yet, and only a change of it enables the list.
  EXPECT_FALSE(scope->isEnabled());
  EXPECT_EQ(scope->currentText(), "timestamp of first frame");
  // The first click clears the box and the list stays disabled. The second one sets it again and
  // enables the list, so the box looks as it did at the start while the list does not.
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_FALSE(scope->isEnabled());
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(scope->isEnabled());
  scope->setCurrentIndex(kSpecificDateScope);
  EXPECT_FALSE(picker->isHidden());
  EXPECT_TRUE(picker->isEnabled());
  // The enabled state is stored too: loaded into another form below, the list is enabled without a
  // click on the box.
  ASSERT_TRUE(form.SaveSettings(Task("enabled.task")));
  form.hide();
  form.DiscardMapper();

  // Shown again after a task whose list was left disabled: disabled, and the date with it.
  TFormTaskMerge fresh;
  // Saved before anything is changed, so this task holds the list as it comes, disabled.
  ASSERT_TRUE(fresh.SaveSettings(Task("fresh.task")));
  fresh.LoadSettings(Task("enabled.task"));
  fresh.PrepareMapper(*list);
  fresh.show();
  EXPECT_TRUE(Find<QComboBox>(&fresh, "ComboBoxSetFileTimestampScope")->isEnabled());
  fresh.hide();
  fresh.LoadSettings(Task("fresh.task"));
  // Setting the index from code works on a disabled list too. It brings up the date field, which
  // must then be disabled along with the list.
  Find<QComboBox>(&fresh, "ComboBoxSetFileTimestampScope")->setCurrentIndex(kSpecificDateScope);
  fresh.show();
  EXPECT_FALSE(Find<QComboBox>(&fresh, "ComboBoxSetFileTimestampScope")->isEnabled());
  EXPECT_FALSE(Find<QDateTimeEdit>(&fresh, "DateTimePickerOutputFileTimestamp")->isEnabled());
  fresh.hide();
  fresh.DiscardMapper();
}

// A task saved by a form never shown (as the factory task is) keeps no output name; a run of it
// writes where the shown form would propose, beside file 1.
TEST_F(MergeFormTest, ATaskWithoutAnOutputNameMergesBesideTheFirstFile) {
  WriteTwoFiles();
  {
    TFormTaskMerge factory;
    ASSERT_TRUE(factory.SaveSettings(Task("factory.task")));
  }
  auto list = List({pathA_, pathB_});
  TFormTaskMerge form;
  // The factory task holds no targets or mappings, so the mapper has to supply them from the list
  // for the run.
  form.PrepareMapper(*list);
  ASSERT_TRUE(form.LoadSettings(Task("factory.task")));
  const tMergeParameters parameters = form.getParameters();
  // The form is never shown here, so the name is worked out when the parameters are asked for. The
  // edit field stays empty, and saving the task again would not tie it to this folder.
  EXPECT_EQ(parameters.MergeTargetFilename, (dir_ / "MergedFile.pcapng").string());
  EXPECT_TRUE(Find<QLineEdit>(&form, "EditOutputFilename")->text().isEmpty()) << "the task keeps no name";
  {
    tTaskProcessorMerge merge(parameters);
    EXPECT_EQ(merge.Execute(), ecSuccess);
  }
  form.DiscardMapper();
  test::ExpectPeerReadsCleanly(dir_ / "MergedFile.pcapng");
}

// ---- One save, one transaction ----------------------------------------------------------------

TEST_F(MergeFormTest, AFailedSaveLeavesTheTaskFileAsItWas) {
  WriteTwoFiles();
  auto list = List({pathA_, pathB_});
  TFormTaskMerge form;
  form.PrepareMapper(*list);
  // This filter makes a partly written save visible: the second save has no filters, so the count
  // would drop to 0 if they were stored without the mappings.
  form.FilterSet().AddFilter(HostFilter("10.0.0.9"));
  ASSERT_TRUE(form.SaveSettings(Task()));
  form.FilterSet().Clear();
  // B's em1 without a target makes the next save throw while the mapping is stored.
  Input(*list, 2, 1).MappedToInterface = nullptr;
  try {
    form.SaveSettings(Task());
    // Reached only if the save does not throw, which would otherwise let the test pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "Error: Interface has no mapped target interface (tInterfaceMapper.StoreToDatabase)");
  }
  EXPECT_EQ(Count(Task(), "SELECT count(*) FROM formFilters"), 1);
  // Two files with two interfaces each, as stored by the first save.
  EXPECT_EQ(Count(Task(), "SELECT count(*) FROM formFileInterfaces"), 4);
  form.DiscardMapper();

  // Without a mapper (factory task files) only controls and filters are kept.
  TFormTaskMerge factory;
  ASSERT_TRUE(factory.SaveSettings(Task("factory.task")));
  EXPECT_EQ(Count(Task("factory.task"), "SELECT count(*) FROM formTargetInterfaceList"), 0);
  EXPECT_TRUE(factory.LoadSettings(Task("factory.task")));
}

// A task file without its filter or mapping tables would merge every frame: it is refused, and
// loading never gives it the tables.
TEST_F(MergeFormTest, ATaskFileWithoutItsTaskTablesIsRefusedAndLeftAsItIs) {
  for (const char* table : {"formFilters", "formFileInterfaces"}) {
    SCOPED_TRACE(table);
    TFormTaskMerge saved;
    saved.FilterSet().AddFilter(HostFilter("10.0.0.9"));
    ASSERT_TRUE(saved.SaveSettings(Task()));
    {
      // The connection is closed before the file's bytes are read for the comparison.
      db::Connection file(Task(), db::OpenMode::ReadWrite);
      file.execute(std::string("DROP TABLE ") + table + ";");
    }
    const std::string before = test::ReadFileBytes(Task());
    TFormTaskMerge form;
    // A filter of another host is already in the form. After the refused load the set must be
    // empty: neither this filter nor the stored one may remain.
    form.FilterSet().AddFilter(HostFilter("10.0.0.7"));
    EXPECT_FALSE(form.LoadSettings(Task()));
    EXPECT_TRUE(form.FilterSet().empty());
    // The bytes are compared, so even an empty table created during the load would be noticed.
    EXPECT_EQ(test::ReadFileBytes(Task()), before);
    // The next round has to start with a new file, not with one that lacks a table.
    fs::remove(Task());
  }
}

// ---- Runs -------------------------------------------------------------------------------------

TEST_F(MergeFormTest, TwoRunsInARowEachWithItsOwnMapper) {
  WriteTwoFiles();
  fs::create_directory(dir_ / "out");
  auto list = List({pathA_, pathB_});
  TFormTaskMerge form;
  {
    form.LoadSettings(Task());
    form.PrepareMapper(*list);
    Find<QLineEdit>(&form, "EditOutputFilename")->setText(QString::fromStdString(Output()));
    ASSERT_TRUE(form.SaveSettings(Task()));
    form.DiscardMapper();
  }
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // Each run needs a new mapper, as the last one was discarded. It is prepared before the load,
    // so that the stored mapping has interfaces to go to.
    form.PrepareMapper(*list);
    ASSERT_TRUE(form.LoadSettings(Task()));
    {
      tTaskProcessorMerge merge(form.getParameters());
      EXPECT_EQ(merge.Execute(), ecSuccess);
      // No filter is set, so all three frames of each file are written. A second run with lost
      // mappings or leftover targets would not be a plain repeat of the first.
      EXPECT_EQ(merge.FramesWritten(), 6);
    }
    // The processor is gone by now, so nothing uses the mapper any more.
    form.DiscardMapper();
    EXPECT_EQ(form.Mapper(), nullptr);
    // The list outlives the mapper that owned the targets. The pointers in its interfaces must be
    // cleared, or they would refer to deleted targets in the next run.
    EXPECT_EQ(Input(*list, 1, 0).MappedToInterface, nullptr);
  }
}

}  // namespace
}  // namespace vvd::desktop

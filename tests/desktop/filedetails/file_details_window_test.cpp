#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>
#include <QTreeView>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/app/form_main.h"
#include "desktop/app/program_entry.h"
#include "desktop/filedetails/file_details_controller.h"
#include "desktop/filelist/file_list_controller.h"
#include "desktop/filelist/file_list_model.h"
#include "desktop/filelist/file_list_texts.h"
#include "desktop/shell/busy_state.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "fileset/fileset_test_files.h"
#include "fileset/tracefile_set_loader.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

using test::Find;
using testing::ElementsAre;

constexpr std::int64_t kStart = 1'488'628'800;  // 2017-03-04 12:00:00 UTC

class FileDetailsWindow : public testing::Test {
protected:
  void SetUp() override {
    main_ = std::make_unique<TFormMain>(CommandLine());
    main_->resize(1200, 800);
  }
  void TearDown() override { main_.reset(); }

  // Files a.pcapng, b.pcap, ... one hour apart (so the list keeps this order), `frames` each.
  void AddFiles(std::size_t count, bool scan = true) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = std::string(1, static_cast<char>('a' + i)) + (i % 2 == 0 ? ".pcapng" : ".pcap");
      const auto frames = test::AckFrames(3 + i, kStart + static_cast<std::int64_t>(i) * 3600);
      const std::string bytes = i % 2 == 0 ? test::PcapngBytes(frames) : test::PcapBytes(frames);
      List().AddTraceFile(dir_.writeFile(name, bytes).string());
    }
    if (scan) List().FinishFileLoading();
    else List().SortAndShowFileList();
  }
  FileListController& List() { return main_->FileList(); }
  FileDetailsController& Details() { return main_->FileDetails(); }
  QTreeView& View() { return *Find<QTreeView>(main_.get(), "VSTTraceFilelist"); }
  std::string Label(const char* name) { return Find<QLabel>(main_.get(), name)->text().toStdString(); }
  void Select(std::initializer_list<int> rows) {
    View().selectionModel()->clearSelection();
    for (int row : rows)
      View().selectionModel()->select(List().Model().index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  void Focus(int row) {
    View().selectionModel()->setCurrentIndex(List().Model().index(row, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // Waits for the selection timer, which is started by every selection change.
  void FireSelectionTimer() {
    auto* timer = main_->findChild<QTimer*>("TimerScanNowButtonStatus");
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->isActive());
    QSignalSpy fired(timer, &QTimer::timeout);
    ASSERT_TRUE(fired.wait(5000));
  }
  bool StructureTabVisible() {
    auto* pages = Find<QTabWidget>(main_.get(), "PageControlMainDetails");
    return pages->isTabVisible(pages->indexOf(Find<QWidget>(main_.get(), "TabSheetPCAPngDetails")));
  }
  std::vector<std::string> StructureRoots() {
    std::vector<std::string> names;
    QAbstractItemModel* model = Find<QTreeView>(main_.get(), "VSTFileDetails")->model();
    for (int row = 0; row < model->rowCount(); ++row) names.push_back(model->index(row, 0).data().toString().toStdString());
    return names;
  }

  test::ScopedHome home_;
  test::ScopedTimeZone zone_{"UTC"};
  test::ScriptedDialogs dialogs_;
  test::TempDir dir_;
  std::unique_ptr<TFormMain> main_;
};

TEST_F(FileDetailsWindow, FocusShowsTheFileAndEmptySelectionClearsAfterTheTimer) {
  AddFiles(2);
  Focus(0);
  EXPECT_EQ(Label("LabelValueFilename"), (dir_ / "a.pcapng").string());
  EXPECT_EQ(Label("LabelValuePacketCount"), "3");
  EXPECT_EQ(Label("LabelValueFirstFrame"), "2017-03-04 12:00:00");
  EXPECT_EQ(Label("LabelValueStrictTimeOrder"), "correct");
  EXPECT_TRUE(StructureTabVisible());
  EXPECT_THAT(StructureRoots(), ElementsAre("General", "Block Chain Structure"));

  Focus(1);
  EXPECT_EQ(Label("LabelValueFilename"), (dir_ / "b.pcap").string());
  EXPECT_EQ(Label("LabelValuePacketCount"), "4");
  EXPECT_FALSE(StructureTabVisible());
  FireSelectionTimer();
  EXPECT_FALSE(Find<QPushButton>(main_.get(), "ButtonQuickInfoScanNow")->isVisibleTo(main_.get()));

  View().selectionModel()->clearSelection();
  FireSelectionTimer();
  for (const char* label : {"LabelValueFilename", "LabelValuePacketCount", "LabelValueFirstFrame",
                            "LabelValueSlicedDataSize", "LabelValueFileComment"})
    EXPECT_EQ(Label(label), "n/a") << label;
  EXPECT_EQ(Details().CurrentEntry(), nullptr);
}

TEST_F(FileDetailsWindow, UnscannedFilesOfferScanNowOnBothPages) {
  AddFiles(1, false);
  Focus(0);
  EXPECT_EQ(Label("LabelValuePacketCount"), "unknown");
  EXPECT_EQ(Label("LabelValueScanStatus"), "not scanned (file size exceeds scan threshold)");
  List().UpdateStatusBar();  // computes the set's mark of missing statistics
  Select({0});
  FireSelectionTimer();
  EXPECT_TRUE(Find<QPushButton>(main_.get(), "ButtonQuickInfoScanNow")->isVisibleTo(main_.get()));
  EXPECT_TRUE(StructureTabVisible());
  EXPECT_TRUE(StructureRoots().empty());
  EXPECT_FALSE(Find<QWidget>(main_.get(), "PanelPCAPngNotScanned")->isHidden());
  EXPECT_TRUE(Find<QWidget>(main_.get(), "VSTFileDetails")->isHidden());

  Find<QPushButton>(main_.get(), "ButtonPCAPngScanNow")->click();
  EXPECT_THAT(StructureRoots(), ElementsAre("General", "Block Chain Structure"));
  // The status page says the scan ended, with the rate of the frames it met.
  EXPECT_EQ(Label("LabelValueCurrentStatus"), "Scan complete");
  EXPECT_THAT(Label("LabelValueCurrentScanFpS"), testing::MatchesRegex("[1-9][0-9,]*"));
  EXPECT_TRUE(Find<QWidget>(main_.get(), "PanelPCAPngNotScanned")->isHidden());
  EXPECT_FALSE(Find<QWidget>(main_.get(), "VSTFileDetails")->isHidden());
  EXPECT_FALSE(BusyScope::IsBusy());
}

// "Scan Now" offers the full scan of the file shown, so it shows on a file without statistics
// only: a file of the list the readers refuse (a PCAP header of version 1, which no reader takes) lacks
// them, and the scanned file beside it still has its own.
TEST_F(FileDetailsWindow, ScanNowShowsOnlyOnTheFileThatLacksStatistics) {
  AddFiles(1, false);
  std::string refused = test::PcapBytes(test::AckFrames(2, kStart));
  refused[4] = 1;  // version 1.4
  List().AddTraceFile(dir_.writeFile("refused.pcap", refused).string());
  List().FinishFileLoading();
  ASSERT_EQ(List().Model().rowCount(), 2);
  const auto rowOf = [&](const std::string& name) {
    for (int row = 0; row < List().Model().rowCount(); ++row)
      if (List().Model().Row(row).Entry->FileName() == name) return row;
    return -1;
  };
  const int good = rowOf("a.pcapng");
  const int bad = rowOf("refused.pcap");
  ASSERT_GE(good, 0);
  ASSERT_GE(bad, 0);
  ASSERT_TRUE(List().Model().Row(good).Entry->PacketStatisticsRead());
  ASSERT_FALSE(List().Model().Row(bad).Entry->PacketStatisticsRead());
  auto* scanNow = Find<QPushButton>(main_.get(), "ButtonQuickInfoScanNow");

  Focus(good);
  FireSelectionTimer();
  EXPECT_EQ(Label("LabelValuePacketCount"), "3");
  EXPECT_FALSE(scanNow->isVisibleTo(main_.get()));
  EXPECT_FALSE(scanNow->isEnabled());

  Focus(bad);
  FireSelectionTimer();
  EXPECT_EQ(Label("LabelValuePacketCount"), "unknown");
  EXPECT_TRUE(scanNow->isVisibleTo(main_.get()));
  EXPECT_TRUE(scanNow->isEnabled());

  // Back on the scanned file, with both rows selected: the page shows the scanned one.
  Focus(good);
  View().selectionModel()->select(List().Model().index(bad, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  FireSelectionTimer();
  EXPECT_EQ(Label("LabelValuePacketCount"), "3");
  EXPECT_FALSE(scanNow->isVisibleTo(main_.get()));
}

TEST_F(FileDetailsWindow, AbortStopsTheStructureScanOfALargeFile) {
  const std::string big =
      dir_.writeFile("big.pcapng", test::PcapngBytes(test::AckFrames(30'000, kStart))).string();
  main_->TraceSetLoader().setAutoScanThreshold(1'000);
  List().AddTraceFile(big);
  List().FinishFileLoading();
  Focus(0);
  ASSERT_FALSE(main_->TraceSetLoader().getFile(1).PCAPngStructRead());
  auto* abort = Find<QPushButton>(main_.get(), "ButtonAbortScan");
  bool abortWasLive = false;
  // Runs when the scan lets the window process its events.
  QTimer::singleShot(0, abort, [&] {
    abortWasLive = abort->isEnabled();
    abort->click();
  });
  Find<QPushButton>(main_.get(), "ButtonPCAPngScanNow")->click();
  EXPECT_TRUE(abortWasLive);
  EXPECT_FALSE(main_->TraceSetLoader().getFile(1).PCAPngStructRead());
  EXPECT_FALSE(Find<QWidget>(main_.get(), "PanelPCAPngNotScanned")->isHidden());
  EXPECT_FALSE(abort->isEnabled());
  EXPECT_FALSE(BusyScope::IsBusy());
  EXPECT_EQ(Label("LabelValueCurrentStatus"), "Scan aborted");
  // Without Abort the same button reads the structure.
  Find<QPushButton>(main_.get(), "ButtonPCAPngScanNow")->click();
  EXPECT_TRUE(main_->TraceSetLoader().getFile(1).PCAPngStructRead());
  EXPECT_EQ(Label("LabelValueCurrentStatus"), "Scan complete");
}

TEST_F(FileDetailsWindow, PopupCaptionsFollowTheSelection) {
  AddFiles(2);
  QMenu& popup = *Find<QMenu>(main_.get(), "PopupMenuFilelist");
  struct Case {
    std::initializer_list<int> rows;
    const char* remove;
    const char* scan;
    bool enabled;
  };
  const Case cases[] = {
      {{}, "&Remove Files", "&Scan Files", false},
      {{0}, "&Remove File", "&Scan File", true},
      {{0, 1}, "&Remove Files", "&Scan Files", true},
  };
  for (const Case& c : cases) {
    Select(c.rows);
    emit popup.aboutToShow();
    auto* remove = Find<QAction>(main_.get(), "MenuPopupMainRemoveFiles");
    EXPECT_EQ(remove->text().toStdString(), c.remove);
    EXPECT_EQ(remove->isEnabled(), c.enabled);
    EXPECT_EQ(Find<QAction>(main_.get(), "MenuPopupMainScanFiles")->text().toStdString(), c.scan);
    EXPECT_EQ(Find<QAction>(main_.get(), "MenuRenameFiles")->isEnabled(), c.enabled);
    EXPECT_EQ(Find<QAction>(main_.get(), "MenuPopupMainSetFileTimeToLastFrame")->isEnabled(), c.enabled);
  }
}

TEST_F(FileDetailsWindow, RemovingRowsClearsTheShownFileAndRenumbersTheRest) {
  AddFiles(5);
  Focus(1);
  ASSERT_EQ(Label("LabelValueFilename"), (dir_ / "b.pcap").string());
  Select({0, 1, 3});
  Find<QAction>(main_.get(), "MenuPopupMainRemoveFiles")->trigger();
  EXPECT_EQ(Label("LabelValueFilename"), "n/a");
  ASSERT_EQ(List().Model().rowCount(), 2);
  std::vector<std::string> names, numbers;
  for (int row = 0; row < 2; ++row) {
    numbers.push_back(List().Model().index(row, static_cast<int>(FileListColumn::No)).data().toString().toStdString());
    names.push_back(List().Model().index(row, static_cast<int>(FileListColumn::Filename)).data().toString().toStdString());
  }
  EXPECT_THAT(numbers, ElementsAre("1", "2"));
  EXPECT_THAT(names, ElementsAre("c.pcapng", "e.pcapng"));
  EXPECT_EQ(main_->TraceSetLoader().FileCount(), 2);
  EXPECT_FALSE(main_->TraceSetLoader().FileNameKnown((dir_ / "a.pcapng").string()));
  // Nothing is selected in the rebuilt list: the commands on selected rows are off.
  EXPECT_FALSE(Find<QAction>(main_.get(), "MenuRenameFiles")->isEnabled());
  EXPECT_FALSE(Find<QAction>(main_.get(), "MenuPopupMainRemoveFiles")->isEnabled());
  EXPECT_FALSE(BusyScope::IsBusy());
}

// Lines longer than the page is wide do not take the view to their end: the page shows where
// its lines begin, when it is opened after lines came and while lines come, and still follows
// new lines down (unless the reader has scrolled up to read).
TEST_F(FileDetailsWindow, TheLogPageKeepsTheStartOfLongLinesInView) {
  main_->show();
  main_->TimerStartup().stop();
  auto* pages = Find<QTabWidget>(main_.get(), "PageControlMainDetails");
  auto* log = Find<QPlainTextEdit>(main_.get(), "RichEditLog");
  QScrollBar& across = *log->horizontalScrollBar();
  QScrollBar& down = *log->verticalScrollBar();
  // The start of the last line lies wholly within the page.
  const auto lastLineShown = [&] {
    QTextCursor last(log->document());
    last.movePosition(QTextCursor::End);
    last.movePosition(QTextCursor::StartOfBlock);
    return log->viewport()->rect().contains(log->cursorRect(last));
  };
  int appended = 0;
  const auto append = [&](int lines) {
    for (int i = 0; i < lines; ++i, ++appended)
      Details().AppendLog("\"/data/captures/uplink-" + std::to_string(appended) + ".pcap\": " + std::string(400, 'x'));
    QCoreApplication::processEvents();
  };

  pages->setCurrentWidget(Find<QWidget>(main_.get(), "TabSheetQuickInfo"));
  append(60);
  pages->setCurrentWidget(Find<QWidget>(main_.get(), "TabSheetLog"));
  QCoreApplication::processEvents();
  ASSERT_GT(across.maximum(), 0);  // the lines are wider than the page
  ASSERT_GT(down.maximum(), 0);
  EXPECT_EQ(across.value(), 0);
  EXPECT_TRUE(lastLineShown());

  // Shown: each new line is followed down, the view stays at the lines' start.
  append(1);
  EXPECT_EQ(across.value(), 0);
  EXPECT_TRUE(lastLineShown());
  // Several lines at once, as a scan appends them.
  Details().AppendLog("a\n" + std::string(500, 'y') + "\n" + std::string(600, 'z'));
  QCoreApplication::processEvents();
  EXPECT_EQ(across.value(), 0);
  EXPECT_TRUE(lastLineShown());

  // A reader who scrolled up (or across) keeps the place.
  down.setValue(0);
  across.setValue(40);
  append(3);
  EXPECT_EQ(down.value(), 0);
  EXPECT_EQ(across.value(), 40);
  // Opened again after more lines came, the page shows the start of the lines.
  across.setValue(0);
  down.setValue(down.maximum());
  pages->setCurrentWidget(Find<QWidget>(main_.get(), "TabSheetQuickInfo"));
  append(5);
  pages->setCurrentWidget(Find<QWidget>(main_.get(), "TabSheetLog"));
  QCoreApplication::processEvents();
  EXPECT_EQ(across.value(), 0);
  EXPECT_TRUE(lastLineShown());
}

TEST_F(FileDetailsWindow, DeleteKeyReleaseRemovesAndIsRefusedWhileBusy) {
  AddFiles(3);
  Select({2});
  {
    BusyScope busy;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(&View(), &release);
    EXPECT_EQ(List().Model().rowCount(), 3);
  }
  Select({2});
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
  QCoreApplication::sendEvent(&View(), &release);
  EXPECT_EQ(List().Model().rowCount(), 2);
}

}  // namespace
}  // namespace vvd::desktop

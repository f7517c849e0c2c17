#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/base_enums.h"
#include "desktop/filelist/file_list_controller.h"
#include "desktop/filelist/file_list_model.h"
#include "desktop/filelist/file_list_texts.h"
#include "desktop/app/main_window_preferences.h"
#include "desktop/preferences/preferences_form.h"
#include "desktop/shell/busy_state.h"
#include "desktop/app/form_main.h"
#include "desktop/app/program_entry.h"
#include "desktop/shell/window_registry.h"
#include "desktop/settings/form_storage_manager.h"
#include "desktop/tasklist/task_list_controller.h"
#include "desktop/tasklist/task_list_model.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "desktop/widgets/value_list_editor.h"
#include "fileset/fileset_test_files.h"
#include "fileset/tracefile_set_loader.h"
#include "loader/loader_factory.h"
#include "support/test_support.h"
#include "support/unreadable_files.h"
#include "tasks/input_damage.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using test::Find;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr std::int64_t kMarch4th2017 = 1'488'628'800;  // 2017-03-04 12:00:00 UTC

// Tiny captures with distinct first-frame times; PCAP unless the name ends in "ng".
std::string CaptureBytes(const std::string& name, std::int64_t start, std::size_t frames = 3) {
  return name.ends_with("ng") ? test::PcapngBytes(test::AckFrames(frames, start))
                              : test::PcapBytes(test::AckFrames(frames, start));
}

class FileListWindow : public testing::Test {
protected:
  // A main window alone (default preferences), or with the program's other windows.
  void Start(bool withProgramWindows = false) {
    if (withProgramWindows) {
      windows_ = CreateProgramWindows(CommandLine());
      ASSERT_NE(windows_, nullptr);
      main_ = MainWindowOf(*windows_);
    } else {
      ownMain_ = std::make_unique<TFormMain>(CommandLine());
      main_ = ownMain_.get();
    }
  }
  void TearDown() override {
    ownMain_.reset();
    windows_.reset();
    SetLocalIntelDBFileName(std::string(kDefaultIntelDBFileName));
  }
  TFormPreferences& Preferences() { return *windows_->Find<TFormPreferences>(WindowId::FormPreferences); }
  void SetPreference(const char* checkBox, bool checked) {
    Find<QCheckBox>(&Preferences(), checkBox)->setChecked(checked);
    ApplyPreferences(*main_);
  }

  std::string Write(const std::string& relative, std::int64_t start, std::size_t frames = 3) {
    fs::create_directories((dir_ / relative).parent_path());
    return dir_.writeFile(relative, CaptureBytes(relative, start, frames)).string();
  }
  std::string WriteBytes(const std::string& relative, const std::string& bytes) {
    fs::create_directories((dir_ / relative).parent_path());
    return dir_.writeFile(relative, bytes).string();
  }
  FileListController& List() { return main_->FileList(); }
  FileListModel& Model() { return List().Model(); }
  std::vector<std::string> Column(FileListColumn column) {
    std::vector<std::string> texts;
    for (int row = 0; row < Model().rowCount(); ++row)
      texts.push_back(Model().index(row, static_cast<int>(column)).data().toString().toStdString());
    return texts;
  }
  std::vector<std::string> LogLines() {
    const QString text = Find<QPlainTextEdit>(main_, "RichEditLog")->toPlainText();
    std::vector<std::string> lines;
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
    return lines;
  }
  std::string Panel(int panel) { return main_->StatusPanel(panel).text().toStdString(); }
  void Drop(const std::vector<std::string>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data.setUrls(urls);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window's handler: the application delivers drop events only during a
    // real drag.
    static_cast<QObject*>(main_)->event(&event);
  }
  void ExpectIdle() {
    EXPECT_FALSE(BusyScope::IsBusy());
    EXPECT_FALSE(Find<QPushButton>(main_, "ButtonAbortScan")->isEnabled());
    EXPECT_EQ(Panel(1), "Status: Idle");
  }

  test::ScopedHome home_;
  test::ScriptedDialogs dialogs_;
  test::TempDir dir_;
  std::unique_ptr<ProgramWindows> windows_;
  std::unique_ptr<TFormMain> ownMain_;
  TFormMain* main_ = nullptr;
};

// ---- Adding one file ---------------------------------------------------------------------------

TEST_F(FileListWindow, AddTraceFileRefusesByTheRulesAndSaysEachKindOnce) {
  Start();
  const std::string pcapHeader = test::PcapBytes({});
  ASSERT_EQ(pcapHeader.size(), 24U);
  const std::string big = (dir_ / "big.pcap").string();
  WriteBytes("big.pcap", pcapHeader);
  fs::resize_file(big, 2'147'483'648ULL);  // sparse
  const std::string missing = (dir_ / "missing.pcap").string();
  const std::string small = WriteBytes("small.pcap", pcapHeader.substr(0, 23));
  const std::string smaller = WriteBytes("smaller.pcap", pcapHeader.substr(0, 10));
  const std::string header = WriteBytes("header.pcap", pcapHeader);
  const std::string database = WriteBytes("VIVUVIDARE.DB", CaptureBytes("x.pcap", kMarch4th2017));
  const std::string unknown = WriteBytes("notes.txt", std::string(100, 'x'));
  const std::string capture = Write("a.pcap", kMarch4th2017);

  struct Step {
    std::string file;
    int rows;
    std::vector<std::string> boxes;
  } steps[] = {
      {missing, 0, {}},
      {small, 0, {TooSmallFileText(small)}},
      {header, 1, {}},
      {smaller, 1, {}},
      {big, 1,
       {"Error: file \"" + big + "\" is too big (max 2,147,483,647 bytes), ignoring (and all others with the same "
                                 "problem)."}},
      {database, 1, {}},
      {header, 1, {}},
      {unknown, 1, {}},
      {capture, 2, {}},
      {small, 2, {}},
  };
  for (const Step& step : steps) {
    dialogs_.Clear();
    List().AddTraceFile(step.file);
    EXPECT_EQ(Model().rowCount(), step.rows) << step.file;
    EXPECT_EQ(dialogs_.BoxTexts(), step.boxes) << step.file;
  }
  EXPECT_THAT(LogLines(), ElementsAre("Cannot find file \"" + missing + "\", ignoring"));
  EXPECT_EQ(dialogs_.Boxes().empty() ? BoxKind::Error : dialogs_.Boxes()[0].kind, BoxKind::Error);
  EXPECT_THAT(Column(FileListColumn::No), ElementsAre("1", "2"));
  EXPECT_THAT(Column(FileListColumn::Status), ElementsAre("New File", "New File"));
}

TEST_F(FileListWindow, UnknownFilesAreReportedOnlyWithTheAdvancedKeyAndNotDuringWalks) {
  Start(true);
  const std::string unknown = WriteBytes("walk/notes.txt", std::string(100, 'x'));
  List().AddTraceFile(unknown);
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());

  Find<ValueListEditor>(&Preferences(), "ValueListEditorAdvancedSettings")
      ->setOrAppend("ToggleAdvWarnOnDiscardingUnknownFileTypes", "true");
  const std::string other = WriteBytes("walk/more.txt", std::string(100, 'y'));
  List().AddTraceFile(other);
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre("Cannot add file \"" + other + "\": unknown file type"));

  // A walk while "also if adding files from a directory" is enabled and unchecked says nothing.
  dialogs_.Clear();
  main_->TraceSetLoader().clearFilelist();
  List().RebuildFileListView();
  List().AddDirectoryFiles((dir_ / "walk").string());
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
  // Checked, the walk reports each; and the detachment ended with the walk.
  main_->TraceSetLoader().clearFilelist();
  List().RebuildFileListView();
  SetPreference("CheckBoxWarnAlsoIfAddingFromDirectory", true);
  List().AddDirectoryFiles((dir_ / "walk").string());
  EXPECT_EQ(dialogs_.BoxTexts().size(), 2U);
  // Disabled (no unknown-format warnings at all), the box's state no longer detaches.
  dialogs_.Clear();
  main_->TraceSetLoader().clearFilelist();
  List().RebuildFileListView();
  SetPreference("CheckBoxWarnAlsoIfAddingFromDirectory", false);
  SetPreference("CheckBoxWarnUnknownFileFormat", false);
  List().AddDirectoryFiles((dir_ / "walk").string());
  EXPECT_EQ(dialogs_.BoxTexts().size(), 2U);
}

// A capture without read permission, however it is added (files picked, a folder picked or
// dropped, a wildcard), is named with the system's reason on the log page and on standard error;
// the others are listed. So is a subfolder that cannot be read, whose files a walk cannot see.
TEST_F(FileListWindow, ACaptureThatCannotBeReadIsNamedWithTheSystemsReasonHoweverItIsAdded) {
  Start();
  const std::string good = Write("u/good.pcap", kMarch4th2017);
  const std::string locked = Write("u/locked.pcap", kMarch4th2017 + 1);
  Write("u/closed/inner.pcap", kMarch4th2017 + 2);
  const std::string folder = (dir_ / "u").string();
  const std::string closed = folder + "/closed/";
  const std::string lockedLine = UnreadableFileText(locked, "Permission denied");
  const std::string closedLine = UnreadableFolderText(closed, "Permission denied");
  struct Case {
    const char* how;
    std::function<void()> add;
    bool walksTheFolder;
  };
  const Case cases[] = {
      {"Add Files",
       [&] {
         dialogs_.AnswerOpen({good, locked});
         Find<QPushButton>(main_, "ButtonAddTracefiles")->click();
       },
       false},
      {"Add Directory",
       [&] {
         dialogs_.AnswerFolder(folder);
         Find<QPushButton>(main_, "ButtonAddDirectory")->click();
       },
       true},
      {"a dropped folder",
       [&] {
         dialogs_.AnswerBox(BoxButton::Yes);
         Drop({folder});
       },
       true},
      {"a wildcard",
       [&] {
         List().AddWildcardFiles(folder + "/*.pcap");
         List().FinishFileLoading();
       },
       true},
  };
  test::ScopedUnreadable unreadable({locked, dir_ / "u" / "closed"});
  if (!unreadable.Active()) GTEST_SKIP() << unreadable.Why();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    main_->TraceSetLoader().clearFilelist();
    List().RebuildFileListView();
    Find<QPlainTextEdit>(main_, "RichEditLog")->clear();
    dialogs_.Clear();
    testing::internal::CaptureStderr();
    c.add();
    const std::string standardError = testing::internal::GetCapturedStderr();
    EXPECT_THAT(Column(FileListColumn::Filename), ElementsAre("good.pcap"));
    EXPECT_THAT(LogLines(), Contains(lockedLine));
    EXPECT_THAT(standardError, HasSubstr(lockedLine + "\n"));
    if (c.walksTheFolder) {
      EXPECT_THAT(LogLines(), Contains(closedLine));
      EXPECT_THAT(standardError, HasSubstr(closedLine + "\n"));
    }
  }
}

// A symbolic link that leads to no file (a loop, a missing target) is named with the system's
// reason on the log page and on standard error, however it is met: picked, dropped, or found by
// the walk of a folder or a wildcard; the captures beside it are listed. A walk judges a link by
// its name as it judges a file: one named as the folder's database, which it would not have
// listed either, is passed over in silence.
TEST_F(FileListWindow, ALinkThatLeadsToNoFileIsNamedWithTheSystemsReasonHoweverItIsMet) {
  Start();
  const std::string good = Write("l/good.pcap", kMarch4th2017);
  const std::string folder = (dir_ / "l").string();
  const std::string loop = folder + "/loop.pcap";
  const std::string gone = folder + "/sub/gone.pcap";
  fs::create_symlink("loop.pcap", loop);
  fs::create_directories(dir_ / "l/sub");
  fs::create_symlink("missing.pcap", gone);
  const std::string database = folder + "/sub/vivuvidare.db";
  fs::create_symlink("missing.db", database);
  const std::vector<std::string> lines = {
      "Cannot follow link \"" + loop + "\": Too many levels of symbolic links, ignoring",
      "Cannot follow link \"" + gone + "\": No such file or directory, ignoring"};
  struct Case {
    const char* how;
    std::function<void()> add;
    bool listsGood;
  };
  const Case cases[] = {
      {"Add Files",
       [&] {
         dialogs_.AnswerOpen({good, loop, gone});
         Find<QPushButton>(main_, "ButtonAddTracefiles")->click();
       },
       true},
      {"Add Directory",
       [&] {
         dialogs_.AnswerFolder(folder);
         Find<QPushButton>(main_, "ButtonAddDirectory")->click();
       },
       true},
      {"a dropped folder",
       [&] {
         dialogs_.AnswerBox(BoxButton::Yes);
         Drop({folder});
       },
       true},
      {"dropped links", [&] { Drop({loop, gone}); }, false},
      {"a wildcard",
       [&] {
         List().AddWildcardFiles(folder + "/*.pcap");  // with its subfolders, as the preferences say
         List().FinishFileLoading();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    main_->TraceSetLoader().clearFilelist();
    List().RebuildFileListView();
    Find<QPlainTextEdit>(main_, "RichEditLog")->clear();
    dialogs_.Clear();
    testing::internal::CaptureStderr();
    c.add();
    const std::string standardError = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Column(FileListColumn::Filename), c.listsGood ? std::vector<std::string>{"good.pcap"}
                                                            : std::vector<std::string>{});
    for (const std::string& line : lines) {
      EXPECT_THAT(LogLines(), Contains(line));
      EXPECT_THAT(standardError, HasSubstr(line + "\n"));
    }
    EXPECT_THAT(LogLines(), testing::Not(Contains(HasSubstr(database))));
    EXPECT_THAT(standardError, testing::Not(HasSubstr(database)));
  }
}

// ---- Walks -------------------------------------------------------------------------------------

TEST_F(FileListWindow, FolderWalksFollowIncludeSubdirectories) {
  Start(true);
  Write("top/a.pcap", kMarch4th2017);
  Write("top/sub/b.pcapng", kMarch4th2017 + 10);
  List().AddDirectoryFiles((dir_ / "top").string());
  List().FinishFileLoading();
  EXPECT_THAT(Column(FileListColumn::Filename), ElementsAre("a.pcap", "b.pcapng"));

  main_->TraceSetLoader().clearFilelist();
  List().RebuildFileListView();
  SetPreference("CheckBoxIncludeSubdirectories", false);
  List().AddDirectoryFiles((dir_ / "top").string());
  List().FinishFileLoading();
  EXPECT_THAT(Column(FileListColumn::Filename), ElementsAre("a.pcap"));
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
}

TEST_F(FileListWindow, WildcardsAndListFilesFindTheirFiles) {
  Start();
  Write("w/one.pcap", kMarch4th2017);
  Write("w/two.pcapng", kMarch4th2017 + 5);
  Write("w/three.pcap", kMarch4th2017 + 9);
  List().AddWildcardFiles((dir_ / "missing-folder/*.pcap").string());
  EXPECT_EQ(Model().rowCount(), 0);
  EXPECT_EQ(Panel(2), "Files: 0");
  List().AddWildcardFiles((dir_ / "w/*.pcap").string());
  EXPECT_EQ(Model().rowCount(), 2);

  // Names relative to the current folder and to the list's own folder.
  main_->TraceSetLoader().clearFilelist();
  List().RebuildFileListView();
  const fs::path previous = fs::current_path();
  fs::current_path(dir_ / "w");
  const std::string list = WriteBytes("lists/files.txt", "one.pcap\r\n\r\n../w/two.pcapng\nnowhere.pcap\n");
  Write("lists/../w/two.pcapng", kMarch4th2017 + 5);
  WriteBytes("lists/local.pcap", CaptureBytes("local.pcap", kMarch4th2017 + 20));
  std::ofstream(list, std::ios::app) << "local.pcap\n";
  List().LoadFileList(list);
  List().LoadFileList((dir_ / "no-list.txt").string());
  fs::current_path(previous);
  List().FinishFileLoading();
  EXPECT_THAT(Column(FileListColumn::Filename), ElementsAre("one.pcap", "two.pcapng", "local.pcap"));
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
}

// ---- Drop --------------------------------------------------------------------------------------

TEST_F(FileListWindow, DroppedPathsAreAddedByWhatTheyAre) {
  Start();
  const std::string a = Write("d/a.pcap", kMarch4th2017);
  const std::string folder = (dir_ / "d/sub").string();
  Write("d/sub/b.pcap", kMarch4th2017 + 1);
  const std::string task = WriteBytes("d/run.task", std::string(100, 't'));
  const std::string upperTask = Write("d/CAPTURE.TASK", kMarch4th2017 + 2);
  const std::string database = WriteBytes("d/vivuvidare.db", CaptureBytes("x.pcap", kMarch4th2017 + 3));
  std::string longFolder = (dir_ / "d").string();
  while (longFolder.size() < 300) longFolder += "/" + std::string(40, 'l');
  fs::create_directories(longFolder);
  const std::string longName = longFolder + "/long.pcap";
  {
    std::ofstream(longName, std::ios::binary) << CaptureBytes("long.pcap", kMarch4th2017 + 4);
  }

  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::vector<BoxButton> answers;
    std::vector<std::string> names;
    std::vector<std::string> boxes;
  } cases[] = {
      {"a capture", {a}, {}, {"a.pcap"}, {}},
      {"the same twice", {a, a}, {}, {"a.pcap"}, {}},
      {"a folder, Yes", {folder}, {BoxButton::Yes}, {"b.pcap"}, {AddDirectoryQuestion(folder)}},
      {"a folder, No", {folder}, {BoxButton::No}, {}, {AddDirectoryQuestion(folder)}},
      {"a task file that is no settings file",
       {task},
       {},
       {},
       {"Error: could not parse task file specified in command line parameter, ignoring."}},
      {"a capture named .TASK", {upperTask}, {}, {"CAPTURE.TASK"}, {}},
      {"the database file", {database}, {}, {}, {}},
      {"a long path", {longName}, {}, {"long.pcap"}, {}},
  };
  for (const Case& c : cases) {
    main_->TraceSetLoader().clearFilelist();
    List().RebuildFileListView();
    Find<QPlainTextEdit>(main_, "RichEditLog")->clear();
    dialogs_.Clear();
    for (BoxButton answer : c.answers) dialogs_.AnswerBox(answer);
    Drop(c.paths);
    EXPECT_EQ(Column(FileListColumn::Filename), c.names) << c.what;
    EXPECT_EQ(dialogs_.BoxTexts(), c.boxes) << c.what;
    ExpectIdle();
  }
  // A task file joins the task list, and an empty list goes back to Getting Started.
  main_->TraceSetLoader().clearFilelist();
  List().RebuildFileListView();
  dialogs_.Clear();
  QWidget editForm;
  editForm.setObjectName("FormTaskEdit");
  const std::string settings = (dir_ / "d" / "edit.task").string();
  ASSERT_TRUE(tFormStorageManager(editForm).storeFormToDB(settings));
  Drop({settings});
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
  EXPECT_EQ(main_->TaskList().Model().rowCount(), 1);
  EXPECT_EQ(Find<QStackedWidget>(main_, "PageControlFileList")->currentWidget(), Find<QWidget>(main_, "TabSheetGettingStarted"));
}

// ---- Order, columns, scanning ------------------------------------------------------------------

TEST_F(FileListWindow, FilesAreNumberedByFirstFrameAndScannedWithTotals) {
  Start();
  EXPECT_EQ(Panel(1), "Status: Idle");
  EXPECT_FALSE(Find<QAction>(main_, "MenuCommunicationDetails")->isEnabled());
  Write("o/c.pcapng", kMarch4th2017 + 200, 4);
  Write("o/b.pcap", kMarch4th2017 + 100, 3);
  const std::string a = Write("o/a.pcap", kMarch4th2017, 2);
  for (const char* name : {"c.pcapng", "b.pcap", "a.pcap"}) List().AddTraceFile((dir_ / "o" / name).string());
  List().FinishFileLoading();

  EXPECT_THAT(Column(FileListColumn::No), ElementsAre("1", "2", "3"));
  EXPECT_THAT(Column(FileListColumn::Filename), ElementsAre("a.pcap", "b.pcap", "c.pcapng"));
  EXPECT_THAT(Column(FileListColumn::Type), ElementsAre("PCAP", "PCAP", "PCAPng"));
  EXPECT_THAT(Column(FileListColumn::FirstFrameTime),
              ElementsAre("2017-03-04 12:00:00", "2017-03-04 12:01:40", "2017-03-04 12:03:20"));
  EXPECT_THAT(Column(FileListColumn::Frames), ElementsAre("2", "3", "4"));
  EXPECT_THAT(Column(FileListColumn::Status), ElementsAre("No task assigned", "No task assigned", "No task assigned"));
  EXPECT_EQ(Column(FileListColumn::Size)[0], SizeToText(static_cast<std::int64_t>(fs::file_size(a))));
  EXPECT_EQ(Model().index(0, 1).data(Qt::ToolTipRole).toString().toStdString(), a);

  ExpectIdle();
  EXPECT_EQ(Panel(2), "Files: 3");
  const std::int64_t bytes = main_->TraceSetLoader().TotalFrameBytes();
  EXPECT_EQ(Panel(4), "Total Frames: 9    Total Bytes: " + ThousandsText(bytes));
  EXPECT_TRUE(Find<QAction>(main_, "MenuCommunicationDetails")->isEnabled());
  EXPECT_EQ(Find<QProgressBar>(main_, "ProgressBarTotal")->maximum(), 300);
  EXPECT_THAT(LogLines(), Contains("Completed scanning file \"a.pcap\" for frame details in 0 seconds"));
  EXPECT_THAT(LogLines(), Contains("Completed scanning file \"c.pcapng\" for PCAPng structure details in 0 seconds"));
  EXPECT_EQ(Find<QStackedWidget>(main_, "PageControlFileList")->currentWidget(), Find<QWidget>(main_, "TabSheetFileList"));
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
}

// The scan's progress reaches the status page only when the window may process its events, and
// files read from the database or above the threshold report no progress at all; when a file's
// scan ends the page shows where it ended, so it never keeps the figures of an earlier moment
// (the counts of the first file's start, a total bar short of its end).
TEST_F(FileListWindow, TheStatusPageShowsTheFinalFiguresWhenAScanEnds) {
  Start();
  Write("fin/a.pcap", kMarch4th2017 + 50, 3);
  Write("fin/b.pcapng", kMarch4th2017 + 100, 5);
  List().AddDirectoryFiles((dir_ / "fin").string());
  List().FinishFileLoading();
  // The page says that the scan ended, and the rate of the frames it read, not the last stage
  // it began (a small file's scan reports no rate while it runs).
  const auto text = [this](const char* name) { return Find<QLabel>(main_, name)->text().toStdString(); };
  EXPECT_EQ(text("LabelValueCurrentStatus"), "Scan complete");
  EXPECT_THAT(text("LabelValueCurrentScanFpS"), testing::MatchesRegex("[1-9][0-9,]*"));
  // A second start finds both files in the folder's database; a file above the threshold gets
  // its quick details only.
  ownMain_.reset();
  Start();
  Write("fin/large.pcap", kMarch4th2017, 40);
  main_->TraceSetLoader().setAutoScanThreshold(1'000);
  List().AddDirectoryFiles((dir_ / "fin").string());
  List().FinishFileLoading();
  ASSERT_THAT(Column(FileListColumn::Filename), ElementsAre("large.pcap", "a.pcap", "b.pcapng"));
  ASSERT_TRUE(main_->TraceSetLoader().getFile(3).ConversationsScanned());
  auto* total = Find<QProgressBar>(main_, "ProgressBarTotal");
  EXPECT_EQ(total->maximum(), 300);
  EXPECT_EQ(total->value(), 300);
  const tConversationCountTable counts = main_->TraceSetLoader().getFile(3).ConversationStore().GetCountTable();
  ASSERT_GT(counts.TCPPairCount, 0);
  const std::pair<const char*, std::int32_t> labels[] = {
      {"LabelValueEthernetEndpoints", counts.EtherAddressCount},
      {"LabelValueIPv4Addresses", counts.IPv4AddressCount},
      {"LabelValueIPv6Addresses", counts.IPv6AddressCount},
      {"LabelValueEthernetConversations", counts.EtherPairCount},
      {"LabelValueIPv4Conversations", counts.IPv4PairCount},
      {"LabelValueIPv6Conversations", counts.IPv6PairCount},
      {"LabelValueTCPConversations", counts.TCPPairCount},
      {"LabelValueUDPConversations", counts.UDPPairCount},
  };
  for (const auto& [label, count] : labels)
    EXPECT_EQ(Find<QLabel>(main_, label)->text().toStdString(), ThousandsText(count)) << label;
  EXPECT_EQ(Find<QLabel>(main_, "LabelValueCurrentFilename")->text(), "b.pcapng");
  // Nothing was read from the files this time: no rate to tell.
  EXPECT_EQ(text("LabelValueCurrentStatus"), "Scan complete");
  EXPECT_EQ(text("LabelValueCurrentScanFpS"), "n/a");
}

TEST_F(FileListWindow, FilesAboveTheThresholdStayUnscannedWithOneInformationBox) {
  Start();
  Write("t/small.pcap", kMarch4th2017, 2);
  Write("t/large.pcap", kMarch4th2017 + 10, 40);
  main_->TraceSetLoader().setAutoScanThreshold(1'000);
  List().AddDirectoryFiles((dir_ / "t").string());
  List().FinishFileLoading();
  EXPECT_THAT(Column(FileListColumn::Frames), ElementsAre("2", "not scanned"));
  EXPECT_THAT(Column(FileListColumn::Status), ElementsAre("No task assigned", "No task assigned"));
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre(std::string(kThresholdInformationText)));
  EXPECT_EQ(Panel(4), "Total Frames: n/a    Total Bytes: n/a");
  ExpectIdle();

  // "Scan Now" reads the selected file fully, whatever the threshold.
  dialogs_.Clear();
  Find<QTreeView>(main_, "VSTTraceFilelist")->selectionModel()->select(
      Model().index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  List().ButtonQuickInfoScanNowClick();
  EXPECT_THAT(Column(FileListColumn::Frames), ElementsAre("2", "40"));
  EXPECT_EQ(Panel(4), "Total Frames: 42    Total Bytes: " + ThousandsText(main_->TraceSetLoader().TotalFrameBytes()));
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
  ExpectIdle();
}

// What the parsers find damaged in a scan's frames is reported once per file and kind of damage,
// with the number of frames and the first of them, just before the line that completes the
// file: a large capture whose every frame is damaged the same way gives one line, not one per
// frame.
TEST_F(FileListWindow, DamagedFramesOfAScanAreReportedOncePerFileAndKind) {
  Start(true);
  SetPreference("CheckBoxDoNotWarnAboutScanThreshold", true);
  std::vector<test::CaptureFrame> frames = test::AckFrames(4'003, kMarch4th2017);
  for (std::size_t i = 1; i <= 4'000; ++i) frames[i].bytes = test::EthernetIPv6OfVersion(3);
  frames[4'002].bytes = test::EthernetIPv6OfVersion(4);
  const std::string d = WriteBytes("dmg/d.pcap", test::PcapBytes(frames));
  frames = test::AckFrames(8, kMarch4th2017 + 86'400);
  for (const std::size_t damaged : {1U, 4U, 7U}) frames[damaged].bytes = test::EthernetIPv6OfVersion(4);
  const std::string e = WriteBytes("dmg/e.pcap", test::PcapBytes(frames));
  main_->TraceSetLoader().setAutoScanThreshold(1);
  List().AddDirectoryFiles((dir_ / "dmg").string());
  List().FinishFileLoading();
  Find<QPlainTextEdit>(main_, "RichEditLog")->clear();
  Find<QTreeView>(main_, "VSTTraceFilelist")->selectAll();
  List().ButtonQuickInfoScanNowClick();
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 5U) << (lines.empty() ? std::string() : lines.front());
  const std::string damage = "IPv6 header at offset 14 carries version ";
  const std::string rest = "; the rest of the frame is kept as payload: ";
  EXPECT_EQ(lines[0], damage + "3" + rest + "4,000 frames (#2, #3, #4, #5, #6, ...) in \"" + d + "\"");
  EXPECT_EQ(lines[1], damage + "4" + rest + "1 frame (#4003) in \"" + d + "\"");
  EXPECT_THAT(lines[2], HasSubstr("Completed scanning file \"d.pcap\""));
  EXPECT_EQ(lines[3], damage + "4" + rest + "3 frames (#2, #5, #8) in \"" + e + "\"");
  EXPECT_THAT(lines[4], HasSubstr("Completed scanning file \"e.pcap\""));
  ExpectIdle();
}

// Captures a scan meets damage in, each with a record or block that is not what it should be.
struct DamagedCaptures {
  std::string past;       // a PCAP record whose length runs past the end of the file
  std::string middle;     // a PCAPng packet block in the middle that cannot hold its frame
  std::string cut;        // a PCAP file cut inside its last record
  std::string wire;       // a PCAP record of an implausible original length (frame kept whole)
  std::string clean;
  std::vector<std::string> Damaged() const { return {past, middle, cut, wire}; }
};

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The little-endian 32-bit word at Offset of Bytes set to Value.
void Patch32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// What the tasks say of the damage the file's reader meets from its start to its end.
std::vector<std::string> ReaderDamage(const std::string& path) {
  const std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path, 0, cfUnknown);
  EXPECT_NE(loader, nullptr) << path;
  if (!loader || !loader->openFile()) return {};
  loader->readTraceFileheader();
  while (!loader->isEOF()) loader->readBatchFromDisk();
  tInputDamage damage;
  damage.Add(*loader);
  loader->closeFile();
  return damage.Messages();
}

// A scan that meets damage says so once per file on the log page, with what the reader found
// and where, in the texts of the tasks, before the line that completes the file (a PCAPng
// file's structure scan, which meets the same damage, does not say it again); standard error
// gets the same lines, for whoever looks at no window. The rows end as those of whole files.
// The pending scan after an addition and "Scan Now" (a forced full read) alike.
TEST_F(FileListWindow, DamageAScanMeetsIsNamedOnTheLogPageOncePerFile) {
  Start(true);
  SetPreference("CheckBoxDoNotWarnAboutScanThreshold", true);
  // Ethernet TCP frames of 54 bytes: PCAP records of 70 bytes after a header of 24; PCAPng
  // packet blocks of 88 bytes after a section header of 28 and an interface of 20.
  std::string past = test::PcapBytes(test::AckFrames(3, kMarch4th2017));
  past += std::string(16 + 60, '\0');  // a record header and 60 bytes of its 5,000
  Patch32(past, 234 + 8, 5'000);
  Patch32(past, 234 + 12, 5'000);
  std::string middle = test::PcapngBytes(test::AckFrames(6, kMarch4th2017 + 100));
  Patch32(middle, 28 + 20 + 2 * 88 + 20, 300);  // the third block's captured length
  std::string cut = test::PcapBytes(test::AckFrames(6, kMarch4th2017 + 200));
  cut.resize(cut.size() - 20);
  std::string wire = test::PcapBytes(test::AckFrames(3, kMarch4th2017 + 300));
  Patch32(wire, 24 + 70 + 12, 0);  // the second record's original length

  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "Scan Now" : "the pending scan");
    const std::string folder = forced ? "forced/" : "pending/";
    DamagedCaptures files;
    files.past = WriteBytes(folder + "past.pcap", past);
    files.middle = WriteBytes(folder + "middle.pcapng", middle);
    files.cut = WriteBytes(folder + "cut.pcap", cut);
    files.wire = WriteBytes(folder + "wire.pcap", wire);
    files.clean = WriteBytes(folder + "clean.pcap", CaptureBytes("clean.pcap", kMarch4th2017 + 400));
    main_->TraceSetLoader().clearFilelist();
    List().RebuildFileListView();
    main_->TraceSetLoader().setAutoScanThreshold(forced ? 1 : 0);
    Find<QPlainTextEdit>(main_, "RichEditLog")->clear();
    testing::internal::CaptureStderr();
    List().AddDirectoryFiles((dir_ / folder).string());
    List().FinishFileLoading();
    if (forced) {
      EXPECT_THAT(Column(FileListColumn::Frames), testing::Each(std::string("not scanned")));
      Find<QTreeView>(main_, "VSTTraceFilelist")->selectAll();
      List().ButtonQuickInfoScanNowClick();
    }
    const std::string standardError = testing::internal::GetCapturedStderr();
    const std::vector<std::string> lines = LogLines();

    ASSERT_THAT(Column(FileListColumn::Filename),
                ElementsAre("past.pcap", "middle.pcapng", "cut.pcap", "wire.pcap", "clean.pcap"));
    // The frames before the damage (and after a block skipped) are counted as read.
    const std::vector<std::string> frames = Column(FileListColumn::Frames);
    EXPECT_EQ(frames[0], "3");
    EXPECT_EQ(frames[1], "5") << "the block the reader skips is no frame";
    EXPECT_EQ(frames[2], "5");
    EXPECT_EQ(frames[3], "3");
    EXPECT_THAT(Column(FileListColumn::Status), testing::Each(std::string("No task assigned")));
    EXPECT_THAT(lines, Contains("Error: \"" + files.past +
                                "\": frame 4 at offset 234: truncated: record of 5,016 bytes, 76 bytes left in the "
                                "file; reading stopped here"));
    for (const std::string& file : files.Damaged()) {
      SCOPED_TRACE(file);
      const std::vector<std::string> damage = ReaderDamage(file);
      ASSERT_EQ(damage.size(), 1U);
      const auto said = std::find(lines.begin(), lines.end(), damage.front());
      ASSERT_NE(said, lines.end()) << testing::PrintToString(lines);
      EXPECT_EQ(std::count(lines.begin(), lines.end(), damage.front()), 1);
      const std::string completed = "Completed scanning file \"" + NamePart(file) + "\" for frame details";
      const auto end = std::find_if(lines.begin(), lines.end(),
                                    [&completed](const std::string& line) { return line.starts_with(completed); });
      EXPECT_LT(said, end);
      EXPECT_EQ(Occurrences(standardError, damage.front() + "\n"), 1U) << standardError;
    }
    EXPECT_THAT(ReaderDamage(files.wire).front(), testing::StartsWith("Warning: "));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("\"" + files.clean + "\": "))));
    ExpectIdle();
  }
}

TEST_F(FileListWindow, TheThresholdBoxCanBeSwitchedOff) {
  Start(true);
  SetPreference("CheckBoxDoNotWarnAboutScanThreshold", true);
  Write("t/large.pcap", kMarch4th2017 + 10, 40);
  main_->TraceSetLoader().setAutoScanThreshold(1'000);
  List().AddDirectoryFiles((dir_ / "t").string());
  List().FinishFileLoading();
  EXPECT_THAT(Column(FileListColumn::Frames), ElementsAre("not scanned"));
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
}

TEST_F(FileListWindow, AbortAfterTheFirstFileLeavesTheRestUnscannedAndCommandsAreRefusedMeanwhile) {
  Start();
  for (int i = 0; i < 4; ++i) Write("ab/f" + std::to_string(i) + ".pcap", kMarch4th2017 + i * 10, 3);
  main_->TraceSetLoader().setAutoScanThreshold(1'000);
  Write("ab/zlarge.pcap", kMarch4th2017 + 100, 40);  // would bring the threshold box
  bool pressed = false;
  // The first file's row shows its scan: Abort is pressed then.
  QObject::connect(&Model(), &QAbstractItemModel::dataChanged, [&] {
    if (pressed || Column(FileListColumn::Frames).front() != "3") return;
    pressed = true;
    EXPECT_TRUE(BusyScope::IsBusy());
    EXPECT_TRUE(Find<QPushButton>(main_, "ButtonAbortScan")->isEnabled());
    Find<QPushButton>(main_, "ButtonAddTracefiles")->click();  // refused: no open dialog
    Find<QPushButton>(main_, "ButtonAbortScan")->click();
  });
  List().AddDirectoryFiles((dir_ / "ab").string());
  List().FinishFileLoading();
  EXPECT_TRUE(pressed);
  EXPECT_THAT(Column(FileListColumn::Frames), ElementsAre("3", "not scanned", "not scanned", "not scanned",
                                                          "not scanned"));
  EXPECT_THAT(Column(FileListColumn::Status)[1], "New File");
  EXPECT_THAT(dialogs_.Pickers(), IsEmpty());
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());
  ExpectIdle();
}

TEST_F(FileListWindow, ClosingDuringAScanAsksAbortsAndClosesOnceIdle) {
  Start();
  for (int i = 0; i < 3; ++i) Write("cl/f" + std::to_string(i) + ".pcap", kMarch4th2017 + i * 10, 3);
  main_->show();
  main_->TimerStartup().stop();
  bool closed = false;
  // The first file's row shows its scan: the window is closed then.
  QObject::connect(&Model(), &QAbstractItemModel::dataChanged, [&] {
    if (closed || Column(FileListColumn::Frames).front() != "3") return;
    closed = true;
    dialogs_.AnswerBox(BoxButton::Yes);
    main_->close();
    EXPECT_TRUE(main_->isVisible());  // still scanning: the window waits for the work to end
  });
  List().AddDirectoryFiles((dir_ / "cl").string());
  List().FinishFileLoading();
  ASSERT_TRUE(closed);
  EXPECT_THAT(dialogs_.BoxTexts(),
              ElementsAre("Corvane is still working. Do you want to abort the work and close Corvane?"));
  EXPECT_THAT(Column(FileListColumn::Frames), ElementsAre("3", "not scanned", "not scanned"));
  EXPECT_FALSE(BusyScope::IsBusy());
  QApplication::processEvents();
  EXPECT_FALSE(main_->isVisible());
}

// A read that Abort or a close answered Yes stops is logged as aborted, with how far it came,
// never as completed; the close also says it on standard error and ends the program as an
// aborted run does.
TEST_F(FileListWindow, AStoppedReadIsLoggedAsAbortedWithHowFarItCame) {
  for (const bool byClose : {false, true}) {
    SCOPED_TRACE(byClose ? "close answered Yes" : "Abort");
    Start();
    const std::string folder = byClose ? "stopclose" : "stopabort";
    Write(folder + "/a.pcap", kMarch4th2017, 3);
    const std::string large = Write(folder + "/b.pcap", kMarch4th2017 + 10, 400);
    main_->show();
    main_->TimerStartup().stop();
    bool stopped = false;
    // The second file's read begins: the stop comes then, before its first frame.
    const QMetaObject::Connection watch = QObject::connect(&Model(), &QAbstractItemModel::dataChanged, [&] {
      if (stopped || Model().rowCount() < 2 || Column(FileListColumn::Status)[1] != "Scanning Basics") return;
      stopped = true;
      if (byClose) {
        dialogs_.AnswerBox(BoxButton::Yes);
        main_->close();
      } else {
        Find<QPushButton>(main_, "ButtonAbortScan")->click();
      }
    });
    testing::internal::CaptureStderr();
    List().AddDirectoryFiles((dir_ / folder).string());
    List().FinishFileLoading();
    QApplication::processEvents();
    const std::string standardError = testing::internal::GetCapturedStderr();
    QObject::disconnect(watch);
    ASSERT_TRUE(stopped);
    const std::string aborted = "Aborted scanning file \"b.pcap\" for frame details after ";
    // The read stopped before its first frame, after the file's header.
    const std::string reached = ": 0 frames, 24 of " + ThousandsText(static_cast<std::int64_t>(fs::file_size(large))) +
                                " bytes read";
    const std::vector<std::string> lines = LogLines();
    EXPECT_THAT(lines, Contains(HasSubstr("Completed scanning file \"a.pcap\" for frame details in ")));
    EXPECT_THAT(lines, Contains(testing::AllOf(testing::StartsWith(aborted), testing::EndsWith(reached))));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("Completed scanning file \"b.pcap\""))));
    EXPECT_THAT(Column(FileListColumn::Frames), ElementsAre("3", "not scanned"));
    if (byClose) {
      EXPECT_FALSE(main_->isVisible());
      EXPECT_THAT(standardError, HasSubstr(aborted));
      EXPECT_THAT(standardError, HasSubstr(reached + "\n"));
      EXPECT_EQ(main_->ExitCodeAfterStop(), 1);
    } else {
      EXPECT_TRUE(main_->isVisible());
      EXPECT_THAT(standardError, Not(HasSubstr(aborted)));
      EXPECT_EQ(main_->ExitCodeAfterStop(), 0);
    }
    ownMain_.reset();
  }
}

TEST_F(FileListWindow, WithTheDatabaseSwitchedOffNoDatabaseIsWritten) {
  Start(true);
  SetPreference("CheckBoxUseIntelDB", false);
  Write("nodb/a.pcap", kMarch4th2017, 3);
  Write("nodb/b.pcap", kMarch4th2017 + 5, 40);
  main_->TraceSetLoader().setAutoScanThreshold(1'000);
  dialogs_.AnswerBox(BoxButton::Yes);
  List().DropFiles({(dir_ / "nodb").string()});
  EXPECT_THAT(Column(FileListColumn::Frames), ElementsAre("3", "not scanned"));
  EXPECT_FALSE(fs::exists(dir_ / "nodb/vivuvidare.db"));
  Find<QTreeView>(main_, "VSTTraceFilelist")->selectAll();
  List().ButtonQuickInfoScanNowClick();
  EXPECT_THAT(Column(FileListColumn::Frames), ElementsAre("3", "40"));
  EXPECT_FALSE(fs::exists(dir_ / "nodb/vivuvidare.db"));
}

TEST_F(FileListWindow, AFolderWhoseDatabaseCannotBeWrittenIsListedAndTheNextFolderScanned) {
  Start();
  Write("bad/a.pcap", kMarch4th2017, 3);
  Write("bad/b.pcapng", kMarch4th2017 + 5, 3);
  fs::create_directories(dir_ / "bad/vivuvidare.db");
  List().AddDirectoryFiles((dir_ / "bad").string());
  List().FinishFileLoading();
  EXPECT_THAT(Column(FileListColumn::Filename), ElementsAre("a.pcap", "b.pcapng"));
  std::vector<std::string> errors;
  for (const std::string& line : LogLines())
    if (line.starts_with("Error: ")) errors.push_back(line);
  ASSERT_EQ(errors.size(), 2U);
  EXPECT_THAT(errors[0], HasSubstr("(" + (dir_ / "bad/a.pcap").string() + ")"));
  EXPECT_THAT(errors[1], HasSubstr("(" + (dir_ / "bad/b.pcapng").string() + ")"));
  ExpectIdle();

  Write("good/c.pcap", kMarch4th2017 + 50, 4);
  List().AddDirectoryFiles((dir_ / "good").string());
  List().FinishFileLoading();
  EXPECT_THAT(Column(FileListColumn::Frames), ElementsAre("3", "3", "4"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "good/vivuvidare.db"));
  ExpectIdle();
}

TEST_F(FileListWindow, TheAddButtonsAskForFilesAndFolders) {
  Start();
  const std::string a = Write("btn/a.pcap", kMarch4th2017, 3);
  Write("btn/dir/b.pcap", kMarch4th2017 + 1, 3);
  dialogs_.AnswerOpen({a});
  Find<QPushButton>(main_, "ButtonAddTracefiles")->click();
  ASSERT_EQ(dialogs_.Pickers().size(), 1U);
  EXPECT_EQ(dialogs_.Pickers()[0].filter,
            "Trace Files (*.pcapng,*.pcap,*.ntar,*.cap,*.dmp,*.enc)|*.pcapng;*.pcap;*.ntar;*.cap;*.dmp;*.enc|All "
            "Files (*.*)|*.*");
  dialogs_.AnswerFolder((dir_ / "btn/dir").string());
  Find<QAction>(main_, "MenuLoadFromDirectory")->trigger();
  EXPECT_EQ(dialogs_.Pickers().size(), 2U);
  EXPECT_THAT(Column(FileListColumn::Filename), ElementsAre("a.pcap", "b.pcap"));
  // Cancelled pickers change nothing.
  Find<QAction>(main_, "MenuPopupMainAddFiles")->trigger();
  Find<QPushButton>(main_, "ButtonAddDirectory")->click();
  EXPECT_EQ(Model().rowCount(), 2);
  ExpectIdle();
}

}  // namespace
}  // namespace vvd::desktop

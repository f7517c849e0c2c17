/*
 * Drives the main window's commands for files selected in the trace file list: setting file times
 * from the first or last frame, exporting capture comments, and renaming by pattern. The tests
 * write small captures into a temporary directory, add them through the list controller, select
 * all rows and trigger a menu action by its object name. Results are then read back from the disk,
 * the list model, the log and the texts collected by the scripted dialogs. A command runs to its
 * end inside the trigger call, so dialog answers have to be queued before it.
 */
#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop/app/form_main.h"
#include "desktop/app/program_entry.h"
#include "desktop/dialogs/rename_files_form.h"
#include "desktop/filedetails/file_details_texts.h"
#include "desktop/filelist/file_list_controller.h"
#include "desktop/filelist/file_list_model.h"
#include "desktop/filelist/file_list_texts.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/window_registry.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "fileset/fileset_test_files.h"
#include "fileset/tracefile_set_loader.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using test::Find;
using testing::ElementsAre;
using testing::HasSubstr;

// Lies well in the past, so a file the test has just written cannot carry this modification time
// by chance; a match shows that the command set it.
constexpr std::int64_t kStart = 1'488'628'800;  // 2017-03-04 12:00:00 UTC

// Reads the time in whole seconds, which compares directly with the Unix times of the frames. If
// stat fails, the test is marked failed with the path, and the zeroed struct makes the result 0.
std::int64_t ModificationTime(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return static_cast<std::int64_t>(info.st_mtime);
}

class SelectedFileCommands : public testing::Test {
protected:
  // Windows are built here and not in a constructor because ASSERT_NE needs a void function. After
  // a fatal failure in SetUp, gtest skips the test body, so no test runs with main_ still null.
  void SetUp() override {
    windows_ = CreateProgramWindows(CommandLine());
    ASSERT_NE(windows_, nullptr);
    main_ = MainWindowOf(*windows_);
  }
  // Destroys the windows while the temporary home, time zone and dialogs still exist. main_ is a
  // plain pointer obtained from windows_ and must not be used after this.
  void TearDown() override { windows_.reset(); }

  // A PCAP file of `frames` frames one second apart from `start` (none: only the header).
  std::string Write(const std::string& name, std::int64_t start, std::size_t frames = 3) {
    return dir_.writeFile(name, test::PcapBytes(test::AckFrames(frames, start))).string();
  }
  // Adds without the pending scan: the files keep no statistics, as after an aborted scan.
  void Add(const std::vector<std::string>& files, bool scan) {
    for (const std::string& file : files) List().AddTraceFile(file);
    // Finishing the load completes the pending scan, so the frame times are known when a command
    // runs; the other branch just sorts and shows the rows.
    if (scan) List().FinishFileLoading();
    else List().SortAndShowFileList();
  }
  void SelectAll() { Find<QTreeView>(main_, "VSTTraceFilelist")->selectAll(); }
  void Trigger(const char* action) { Find<QAction>(main_, action)->trigger(); }
  FileListController& List() { return main_->FileList(); }
  // Reads the names through the model from the top row down, so a comparison checks the list order
  // as well as the names.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int row = 0; row < List().Model().rowCount(); ++row)
      names.push_back(
          List().Model().index(row, static_cast<int>(FileListColumn::Filename)).data().toString().toStdString());
    return names;
  }

  // Declaration order matters: the home directory, time zone and dialogs are in place before SetUp
  // creates the windows.
  test::ScopedHome home_;
  test::ScopedTimeZone zone_{"UTC"};
  test::ScriptedDialogs dialogs_;
  test::TempDir dir_;
  std::unique_ptr<ProgramWindows> windows_;
  TFormMain* main_ = nullptr;
};

TEST_F(SelectedFileCommands, FirstFrameTimeBecomesTheFileTime) {
  const std::string a = Write("a.pcap", kStart);
  const std::string b = Write("b.pcap", kStart + 7200);
  // The two captures start 7200 seconds apart, so giving both files the same time would fail one
  // of the checks below.
  Add({a, b}, true);
  SelectAll();
  Trigger("MenuPopupMainSetFileTimeToFirstFrame");
  EXPECT_EQ(ModificationTime(a), kStart);
  EXPECT_EQ(ModificationTime(b), kStart + 7200);
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre("Task complete."));
  EXPECT_FALSE(BusyScope::IsBusy());
}

TEST_F(SelectedFileCommands, LastFrameTimeAsksOnceOnYesAndForEachOnNo) {
  const std::vector<std::string> files = {Write("a.pcap", kStart), Write("b.pcap", kStart + 3600),
                                          Write("c.pcap", kStart + 7200)};
  // Without a scan the last frame's time is unknown, which is why the command has to ask before it
  // reads the files.
  Add(files, false);
  SelectAll();
  // No declines just the file being asked about, so three files need three answers; the completion
  // box still follows.
  dialogs_.AnswerBox(BoxButton::No);
  dialogs_.AnswerBox(BoxButton::No);
  dialogs_.AnswerBox(BoxButton::No);
  Trigger("MenuPopupMainSetFileTimeToLastFrame");
  const std::string question(kScanForLastFrameQuestion);
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre(question, question, question, "Task complete."));
  for (const std::string& file : files) EXPECT_NE(ModificationTime(file), kStart) << file;

  // An Abort pressed during an earlier scan does not stop these reads.
  List().ButtonAbortScanClick();
  // Forgets the boxes of the first run, so the next check counts this run alone. A single Yes now
  // covers all three files.
  dialogs_.Clear();
  dialogs_.AnswerBox(BoxButton::Yes);
  Trigger("MenuPopupMainSetFileTimeToLastFrame");
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre(question, "Task complete."));
  ASSERT_FALSE(dialogs_.Boxes().empty());
  EXPECT_EQ(dialogs_.Boxes()[0].title, "Confirmation required");
  // Three frames one second apart: the last is two seconds after the first.
  EXPECT_EQ(ModificationTime(files[0]), kStart + 2);
  EXPECT_EQ(ModificationTime(files[1]), kStart + 3600 + 2);
  EXPECT_EQ(ModificationTime(files[2]), kStart + 7200 + 2);
}

TEST_F(SelectedFileCommands, FileTimeWarningsNameTheFileAndIgnoreSilencesThem) {
  // Two files without frames (the header only) and one that vanished from disk.
  const std::string empty1 = dir_.writeFile("e1.pcap", test::PcapBytes({})).string();
  const std::string empty2 = dir_.writeFile("e2.pcap", test::PcapBytes({})).string();
  const std::string gone = Write("g.pcap", kStart);
  Add({empty1, empty2, gone}, true);
  // Removed after the scan, so its first frame time is already known and the failure comes from
  // updating the file, which has a warning text of its own.
  fs::remove(gone);
  SelectAll();
  Trigger("MenuPopupMainSetFileTimeToFirstFrame");
  const auto texts = dialogs_.BoxTexts();
  ASSERT_EQ(texts.size(), 4U);
  EXPECT_EQ(texts[0], "Warning: could not update file timestamp for \"" + empty1 + "\" - no frame found");
  EXPECT_EQ(texts[1], "Warning: could not update file timestamp for \"" + empty2 + "\" - no frame found");
  EXPECT_EQ(texts[2], "Warning: could not update file timestamp for \"" + gone +
                          "\". Maybe the file is in use by another process or write protected.");
  EXPECT_EQ(texts[3], "Task complete.");

  dialogs_.Clear();
  // Ignore on the first warning silences the other two of this run, but not the completion box.
  dialogs_.AnswerBox(BoxButton::Ignore);
  Trigger("MenuPopupMainSetFileTimeToFirstFrame");
  EXPECT_EQ(dialogs_.BoxTexts().size(), 2U);  // the first warning, then "Task complete."
}

TEST_F(SelectedFileCommands, CommentsGoToTheDescriptionFileBesideEachCapture) {
  fs::create_directories(dir_ / "ok");
  fs::create_directories(dir_ / "blocked");
  const std::string commented =
      dir_.writeFile("ok/c.pcapng", test::PcapngBytes(test::AckFrames(2, kStart), {"night run"})).string();
  const std::string plain = dir_.writeFile("ok/p.pcapng", test::PcapngBytes(test::AckFrames(2, kStart + 60))).string();
  // Starts a minute before the others and so sorts first: the failing folder comes up before the
  // good one, and the export has to carry on after it.
  const std::string blockedFile =
      dir_.writeFile("blocked/b.pcapng", test::PcapngBytes(test::AckFrames(2, kStart - 60), {"early"})).string();
  // A folder in the way of "descript.ion" fails for every user, root too.
  fs::create_directories(dir_ / "blocked" / "descript.ion");
  Add({commented, plain, blockedFile}, true);
  SelectAll();
  Trigger("MenuPopupMainExportCommentToDescription");
  const std::string description = test::ReadFileBytes(dir_ / "ok" / "descript.ion");
  EXPECT_THAT(description, HasSubstr("c.pcapng"));
  EXPECT_THAT(description, HasSubstr("night run"));
  EXPECT_THAT(description, testing::Not(HasSubstr("p.pcapng")));
  const std::string log = Find<QPlainTextEdit>(main_, "RichEditLog")->toPlainText().toStdString();
  EXPECT_THAT(log, HasSubstr("\"" + blockedFile + "\""));
  EXPECT_FALSE(BusyScope::IsBusy());
}

class RenameCommand : public SelectedFileCommands {
protected:
  // Runs the rename command; the dialog gets the pattern and is accepted once it shows.
  void Rename(const char* pattern) {
    // The form is already registered before the command runs. The ASSERT leaves this helper only,
    // not the calling test.
    auto* form = FindProgramWindow<TFormRenameFiles>(WindowId::FormRenameFiles);
    ASSERT_NE(form, nullptr);
    // Must be queued before Trigger, which does not return until the dialog closes; the timer
    // fires in the dialog's own event loop. The pattern is captured as a bare pointer, so its text
    // must outlive the call, as string literals do.
    QTimer::singleShot(0, form, [form, pattern] {
      Find<QLineEdit>(form, "EditNewNamePattern")->setText(pattern);
      form->accept();
    });
    Trigger("MenuRenameFiles");
  }
};

TEST_F(RenameCommand, CounterNumbersTheFilesInListOrder) {
  // Names fall while start times rise, so numbering by name instead of list order would show.
  Add({Write("z.pcap", kStart), Write("y.pcap", kStart + 60), Write("x.pcap", kStart + 120)}, true);
  SelectAll();
  Rename("<filename>_<counter>.<extension>");
  const std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 3U);
  // Numbered in list order (by first frame: z, y, x), each counter one more than the last.
  EXPECT_THAT(names[0], testing::StartsWith("z_"));
  EXPECT_THAT(names[1], testing::StartsWith("y_"));
  EXPECT_THAT(names[2], testing::StartsWith("x_"));
  std::vector<int> counters;
  // The counter starts after the two-character prefix and stoi stops at the dot: "z_7.pcap" would
  // give 7. The first value is left open; only the steps between files are checked.
  for (const std::string& name : names) counters.push_back(std::stoi(name.substr(2)));
  EXPECT_EQ(counters[1], counters[0] + 1);
  EXPECT_EQ(counters[2], counters[1] + 1);
  for (const std::string& name : names) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(dialogs_.BoxTexts().empty());
  // The renamed file added again is a duplicate.
  List().AddTraceFile((dir_ / names[0]).string());
  // The count stays at 3 because the set knows the file under its new name.
  EXPECT_EQ(main_->TraceSetLoader().FileCount(), 3);
}

TEST_F(RenameCommand, APatternWithoutCounterWarnsForTheSecondFile) {
  const std::string a = Write("a.pcap", kStart);
  const std::string b = Write("b.pcap", kStart + 60);
  Add({a, b}, true);
  SelectAll();
  // Both files map to "fixed.pcap". The earlier one, a, takes the name; b is refused and keeps its
  // own name in the list and on disk.
  Rename("fixed.<extension>");
  EXPECT_THAT(Names(), ElementsAre("fixed.pcap", "b.pcap"));
  EXPECT_THAT(dialogs_.BoxTexts(),
              ElementsAre("Warning: could not rename file \"" + b + "\" to \"fixed.pcap\"."));
  EXPECT_TRUE(fs::exists(b));
}

}  // namespace
}  // namespace vvd::desktop

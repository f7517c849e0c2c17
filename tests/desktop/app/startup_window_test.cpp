// The start-up sequence of the program's windows on a temporary home: the task list, the
// factory and default task files, the command line's captures, task files and folders, and
// the automatic run through the task list's connections (stubbed here).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "database/sqlite.h"
#include "desktop/app/command_line_processing.h"
#include "desktop/app/form_main.h"
#include "desktop/app/program_entry.h"
#include "desktop/app/startup_seams.h"
#include "desktop/app/startup_sequence.h"
#include "desktop/filelist/file_list_controller.h"
#include "desktop/filelist/file_list_model.h"
#include "desktop/preferences/preferences_form.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/window_registry.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "desktop/tasklist/task_run_outcome.h"
#include "fileset/fileset_test_files.h"
#include "fileset/tracefile_set_loader.h"
#include "support/test_support.h"
#include "support/unreadable_files.h"
#include "tasks/task_list.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using test::Find;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The task files a first start leaves in both the factory and the defaults folder. The first one
// is written through the anonymize form's save, which the fixture replaces.
const char* const kTaskFiles[] = {"anonymize.task", "extract.task", "edit.task", "merge.task"};

// Two small captures (any two readable by the file list), written into dir: PCAP files of a few
// frames each, made here, so that the start-up's tests need no corpus.
std::vector<std::string> TwoCaptures(const fs::path& dir) {
  std::vector<std::string> copies;
  for (const std::int64_t start : {1'700'000'000, 1'700'000'100}) {
    // The number comes from the copies made so far: size 0 gives capture1.pcap, size 1 gives
    // capture2.pcap.
    const fs::path copy = dir / ("capture" + std::to_string(copies.size() + 1) + ".pcap");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before its path is handed out.
    std::ofstream(copy, std::ios::binary) << test::PcapBytes(test::AckFrames(3, start));
    copies.push_back(copy.string());
  }
  return copies;
}

// A run of one task that completed every file.
RunOutcome CompletedRun(const std::vector<std::string>& files) {
  RunOutcome run;
  run.FileCount = static_cast<std::int32_t>(files.size());
  TaskRunOutcome& task = run.Tasks.emplace_back();
  task.TaskName = "a";
  // Complete with zero errors for each file, so the exit code of such a run is 0 unless the
  // command line had problems.
  for (const std::string& file : files) task.Files.push_back({file, TaskRunResult::Complete, 0, ""});
  return run;
}

// Reads the form's name out of a task file, which is an SQLite database, and gives an empty string
// when the row is absent. Opening it read-only keeps the check from changing the file. Not for
// anonymize.task here: the stubbed save writes plain text.
std::string FormNameOf(const fs::path& taskFile) {
  db::Connection connection(taskFile.string(), db::OpenMode::ReadOnly);
  db::Statement query(connection, "SELECT value FROM formGeneral WHERE name = 'FormName'");
  return query.step() ? query.getText("value") : std::string();
}

// Runs the real windows and start-up sequence on a temporary home, with the connections to the
// anonymize form and the task run replaced by stubs that record their calls. A test scripts its
// box answers, sets outcome_, calls Start and then looks at files, boxes and records. The records
// add up over several starts in one test unless it clears them.
class StartupWindow : public testing::Test {
protected:
  StartupWindow() {
    // The seams are global to the process, so the present ones are kept before any is replaced;
    // the destructor puts them back for the tests that follow.
    seams_ = ProgramStartupSeams();
    ProgramStartupSeams().anonymizeForm.save = [this](const std::string& file) {
      anonymizeSaves_.push_back(file);
      // The file has to exist afterwards: the next start looks for the default file to decide
      // whether to save it again.
      std::ofstream(file) << "anonymisation task";
      return true;
    };
    ProgramStartupSeams().anonymizeForm.setPathToDefaultSettings = [this](const std::string& folder) {
      pathsToDefaults_.push_back(folder);
    };
    ProgramStartupSeams().loadTaskFromFile = [this](TFormMain& main, const std::string& file) {
      // A missing file adds no task and reports failure, which ProcessCommandLine turns into a
      // "task not loaded" problem.
      if (!fs::exists(file)) return false;
      // The content is never read, so a file holding just "x" will do as a task; the name is the
      // file's stem, "a" for a.task.
      main.TaskListManager()->addTask(std::make_unique<tTaskEntry>(fs::path(file).stem().string(), ttAnonymize));
      return true;
    };
    ProgramStartupSeams().runTaskList = [this](TFormMain& main) {
      ++runs_;
      // The state is noted during the call, since the tests check what the run finds at its start,
      // not what is left after start-up.
      filesAtRun_ = main.TraceSetLoader().FileCount();
      busyAtRun_ = BusyScope::IsBusy();
      // Nothing is processed: the run returns what the test has put into outcome_.
      return outcome_;
    };
  }
  ~StartupWindow() override {
    // The windows go first, while the stubs they may call, which capture this fixture, are still
    // installed.
    windows_.reset();
    ProgramStartupSeams() = seams_;
  }

  // A start of the program's windows and its start-up sequence; the exit code it asks for.
  std::optional<int> Start(std::vector<std::string> parameters = {}) {
    // The old windows must be gone before new ones are made; assigning alone would build the
    // second set while the first still exists.
    windows_.reset();
    windows_ = CreateProgramWindows(CommandLine(std::move(parameters)));
    // A function that returns a value cannot use ASSERT, so a null result is recorded here as a
    // failure without leaving Start.
    EXPECT_NE(windows_, nullptr);
    main_ = MainWindowOf(*windows_);
    return RunStartupSequence(*main_);
  }
  fs::path Defaults() const { return main_->Paths().DefaultsPath; }
  fs::path Factory() const { return main_->Paths().FactoryPath; }

  test::ScopedHome home_;
  test::ScriptedDialogs dialogs_;
  StartupSeams seams_;
  std::unique_ptr<ProgramWindows> windows_;
  // Owned by windows_, so it is valid until the next Start, which destroys these windows and sets
  // it anew.
  TFormMain* main_ = nullptr;
  std::vector<std::string> anonymizeSaves_;
  std::vector<std::string> pathsToDefaults_;
  RunOutcome outcome_;
  int runs_ = 0;
  int filesAtRun_ = 0;
  // Starts as true so that a check for false passes only when the run was reached and found no
  // busy state.
  bool busyAtRun_ = true;
};

TEST_F(StartupWindow, TheFirstStartWritesFourFactoryAndFourDefaultFilesAndMakesTheTaskList) {
  dialogs_.AnswerBox(BoxButton::Ok);  // the beta notice
  EXPECT_EQ(Start(), std::nullopt);
  ASSERT_NE(main_->TaskListManager(), nullptr);
  EXPECT_EQ(main_->TaskListManager()->TaskDataPath(), main_->Paths().TaskDataPath);
  for (const char* name : kTaskFiles) {
    EXPECT_TRUE(fs::is_regular_file(Factory() / name)) << name;
    EXPECT_TRUE(fs::is_regular_file(Defaults() / name)) << name;
  }
  EXPECT_EQ(FormNameOf(Defaults() / "extract.task"), "FormTaskExtract");
  EXPECT_EQ(FormNameOf(Factory() / "edit.task"), "FormTaskEdit");
  EXPECT_EQ(FormNameOf(Factory() / "merge.task"), "FormTaskMerge");
  // The form is saved twice, the factory file first and then the default, which does not exist
  // yet.
  EXPECT_THAT(anonymizeSaves_, ElementsAre((Factory() / "anonymize.task").string(), (Defaults() / "anonymize.task").string()));
  EXPECT_THAT(pathsToDefaults_, ElementsAre(main_->Paths().DefaultsPath));
  EXPECT_FALSE(fs::exists(Defaults() / "separate.task"));
}

TEST_F(StartupWindow, TheNextStartRewritesTheFactoryFilesAndKeepsEditedDefaults) {
  dialogs_.AnswerBox(BoxButton::Ok);
  Start();
  // An edited default: another form's file in its place.
  fs::copy_file(Factory() / "edit.task", Defaults() / "extract.task", fs::copy_options::overwrite_existing);
  // A time one day back makes the rewrite visible even on a file system with coarse time stamps.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(Factory() / "extract.task", old);
  // Just the saves are cleared; the folders stay, which is why the defaults folder is expected
  // twice below.
  anonymizeSaves_.clear();

  EXPECT_EQ(Start(), std::nullopt);
  // The edited default still names the edit form, so it was kept, while the factory file of the
  // same name is back to its own form.
  EXPECT_EQ(FormNameOf(Defaults() / "extract.task"), "FormTaskEdit");
  EXPECT_GT(fs::last_write_time(Factory() / "extract.task"), old);
  EXPECT_EQ(FormNameOf(Factory() / "extract.task"), "FormTaskExtract");
  // The anonymisation default exists: only its factory file is written, and the form learns
  // where the defaults are at this start too.
  EXPECT_THAT(anonymizeSaves_, ElementsAre((Factory() / "anonymize.task").string()));
  EXPECT_THAT(pathsToDefaults_, ElementsAre(main_->Paths().DefaultsPath, main_->Paths().DefaultsPath));
}

TEST_F(StartupWindow, AFactoryFileThatCannotBeWrittenIsLoggedAndStartUpGoesOn) {
  dialogs_.AnswerBox(BoxButton::Ok);
  Start();
  fs::remove(Factory() / "edit.task");
  // A folder in the file's place makes the write fail whatever the user's rights. The file has to
  // be removed first, since no folder can be created over it.
  fs::create_directory(Factory() / "edit.task");
  // The factory merge.task is left from the first start and proves little; this default can only
  // return if the second start went on past the failure.
  fs::remove(Defaults() / "merge.task");
  EXPECT_EQ(Start({"/autorun"}), std::nullopt);
  EXPECT_TRUE(fs::is_directory(Factory() / "edit.task"));
  EXPECT_TRUE(fs::is_regular_file(Factory() / "merge.task"));
  EXPECT_TRUE(fs::is_regular_file(Defaults() / "merge.task"));
  // The one box is the first start's notice: the failed write showed none of its own.
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre("This build of Corvane is an beta build. Use at your own risk."));
  EXPECT_NE(main_->TaskListManager(), nullptr);
}

TEST_F(StartupWindow, ADeclinedFirstRunWritesNothing) {
  dialogs_.AnswerBox(BoxButton::Cancel);
  // "/autorun" without "/exit" is an attended start, so the first-run box is shown and can be
  // declined. That ends start-up with code 1 before the task list exists.
  EXPECT_EQ(Start({"/autorun", "x.pcap"}), 1);
  EXPECT_EQ(main_->TaskListManager(), nullptr);
  EXPECT_FALSE(fs::exists(Factory() / "edit.task"));
  EXPECT_FALSE(fs::exists(main_->Paths().PreferencesFile));
  EXPECT_EQ(runs_, 0);
}

TEST_F(StartupWindow, AnUnattendedRunOfAListAndATaskEndsWithTheRunsExitCode) {
  const std::vector<std::string> captures = TwoCaptures(home_.path());
  ASSERT_EQ(captures.size(), 2U);
  // The list names one capture per line.
  std::ofstream(home_.path() / "list.txt") << captures[0] << "\n" << captures[1] << "\n";
  std::ofstream(home_.path() / "a.task") << "x";
  outcome_ = CompletedRun({captures[0], captures[1]});
  const std::string list = (home_.path() / "list.txt").string();
  const std::string task = (home_.path() / "a.task").string();

  EXPECT_EQ(Start({"/filelist:" + list, task, "/autorun", "/exit"}), 0);
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(filesAtRun_, 2);
  // The task list refuses to run inside other work: start-up's own busy state has ended.
  EXPECT_FALSE(busyAtRun_);
  // Fresh home: the first-run notice was not shown, and no box waited.
  EXPECT_THAT(dialogs_.BoxTexts(), IsEmpty());

  // The inputs stay good and only the stub's answer changes: one failed file of two turns the code
  // from 0 to 1.
  outcome_.Tasks[0].Files[1].Result = TaskRunResult::Failed;
  EXPECT_EQ(Start({captures[0], captures[1], task, "-autorun", "-exit"}), 1);
  EXPECT_EQ(runs_, 2);
}

TEST_F(StartupWindow, NothingToRunGivesTwoAndAMissingNameOne) {
  const std::vector<std::string> captures = TwoCaptures(home_.path());
  ASSERT_EQ(captures.size(), 2U);
  EXPECT_EQ(Start({"/autorun", "/exit"}), 2);
  EXPECT_EQ(Start({captures[0], "/autorun", "/exit"}), 2);  // no task
  // Neither start reached the task list's run: without a file or without a task, start-up itself
  // decides on code 2.
  EXPECT_EQ(runs_, 0);
  std::ofstream(home_.path() / "a.task") << "x";
  outcome_ = CompletedRun({captures[0]});
  // Never created. The run is set to complete, which would give 0, so the 1 below comes from this
  // name alone.
  const std::string missing = (home_.path() / "missing.pcap").string();
  EXPECT_EQ(Start({captures[0], missing, (home_.path() / "a.task").string(), "/autorun", "/exit"}), 1);
  EXPECT_EQ(runs_, 1);
  // The task cannot be loaded, so there is nothing to run, yet the code is 1 and not 2: a problem
  // on the command line comes before an empty run.
  EXPECT_EQ(Start({captures[0], (home_.path() / "gone.task").string(), "/autorun", "/exit"}), 1);
}

TEST_F(StartupWindow, CommandLineProblemsAreNamed) {
  const std::vector<std::string> captures = TwoCaptures(home_.path());
  ASSERT_EQ(captures.size(), 2U);
  dialogs_.AnswerBox(BoxButton::Ok);
  // An ordinary start accepts the notice and makes the windows, after which ProcessCommandLine can
  // be called directly and its problems examined.
  Start();
  std::ofstream(home_.path() / "tiny.pcap") << "x";
  const std::string tiny = (home_.path() / "tiny.pcap").string();
  // One hundred bytes pass the size check that the single byte of tiny.pcap fails, so this file is
  // refused for its format instead.
  std::ofstream(home_.path() / "notes.pcap") << std::string(100, 'n');
  const std::string notes = (home_.path() / "notes.pcap").string();
  // A capture without read permission: refused with the system's reason.
  const std::string locked = captures[1];
  test::ScopedUnreadable unreadable({locked});
  // Where the permission cannot be taken away the capture would be read and added, and the
  // expectations below would not hold.
  if (!unreadable.Active()) GTEST_SKIP() << unreadable.Why();
  CommandLinePlan plan = classifyCommandLine(
      CommandLine({captures[0], "nothing.pcap", "gone.task", tiny, notes, locked, "/filelist:no.txt"}));
  // Forgets the first start's notice, so that the box counts and indexes below begin with this
  // command line.
  dialogs_.Clear();
  dialogs_.AnswerBox(BoxButton::Ok);  // the file list's "too small" box
  testing::internal::CaptureStderr();
  const CommandLineProblems problems = ProcessCommandLine(*main_, plan, ProgramStartupSeams().loadTaskFromFile);
  const std::string standardError = testing::internal::GetCapturedStderr();
  // The order is not that of the command line: the missing list, named last, is reported first,
  // then the missing name and the task, and the refused captures follow at the end.
  EXPECT_THAT(problems.texts, ElementsAre(MissingFileListText("no.txt"), MissingNameText("nothing.pcap"),
                                          TaskNotLoadedText("gone.task"), RefusedCaptureText(tiny, "too small"),
                                          RefusedCaptureText(notes, "not a capture file of a known format"),
                                          RefusedCaptureText(locked, "Permission denied")));
  EXPECT_EQ(problems.texts.back(),
            "Error: the capture file \"" + locked + "\" named on the command line was not added: Permission denied");
  // Of the four captures that exist, captures[0] alone is accepted.
  EXPECT_EQ(main_->TraceSetLoader().FileCount(), 1);
  // The first box is the file list's own about the small file; the second gathers all six
  // problems, one per line.
  ASSERT_EQ(dialogs_.BoxTexts().size(), 2U);
  EXPECT_EQ(dialogs_.BoxTexts()[1], MissingFileListText("no.txt") + "\n" + MissingNameText("nothing.pcap") + "\n" +
                                        TaskNotLoadedText("gone.task") + "\n" + RefusedCaptureText(tiny, "too small") +
                                        "\n" + RefusedCaptureText(notes, "not a capture file of a known format") +
                                        "\n" + RefusedCaptureText(locked, "Permission denied"));
  // Named when it was added, on the log page and on standard error.
  const std::string line = "Cannot read file \"" + locked + "\": Permission denied, ignoring";
  EXPECT_THAT(test::Find<QPlainTextEdit>(main_, "RichEditLog")->toPlainText().toStdString(), HasSubstr(line));
  EXPECT_THAT(standardError, HasSubstr(line + "\n"));
}

// Captures named on the command line with a task file are pending once start-up has read them.
TEST_F(StartupWindow, TheCommandLinesCapturesArePendingForItsTask) {
  const std::vector<std::string> captures = TwoCaptures(home_.path());
  ASSERT_EQ(captures.size(), 2U);
  std::ofstream(home_.path() / "a.task") << "x";
  dialogs_.AnswerBox(BoxButton::Ok);  // the first start's notice
  EXPECT_EQ(Start({captures[0], captures[1], (home_.path() / "a.task").string()}), std::nullopt);
  ASSERT_EQ(main_->TaskListManager()->count(), 1);
  FileListModel& rows = main_->FileList().Model();
  ASSERT_EQ(rows.RowCount(), 2);
  // Without "/autorun" nothing runs, so both rows still show the state that start-up gave them.
  for (int row = 0; row < 2; ++row) EXPECT_EQ(rows.Row(row).Status, psTaskPending) << row;
}

TEST_F(StartupWindow, AFolderIsAskedForWhenThePreferencesSaySo) {
  const fs::path folder = home_.path() / "caps";
  fs::create_directory(folder);
  const std::vector<std::string> captures = TwoCaptures(folder);
  ASSERT_EQ(captures.size(), 2U);
  dialogs_.AnswerBox(BoxButton::Ok);
  Start();
  auto* preferences = windows_->Find<TFormPreferences>(WindowId::FormPreferences);
  // Both boxes matter: the warning has to be on, and its exception for the command line off, for
  // the question to appear.
  Find<QCheckBox>(preferences, "CheckBoxWarnWhenAddingDirectories")->setChecked(true);
  Find<QCheckBox>(preferences, "CheckBoxSkipWarningForCommandLine")->setChecked(false);
  dialogs_.Clear();
  dialogs_.AnswerBox(BoxButton::No);
  // An empty loader is enough, as this command line names no task file.
  ProcessCommandLine(*main_, classifyCommandLine(CommandLine({folder.string()})), {});
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre("Do you want to add all files in \"" + folder.string() + "\"?"));
  // Answering No leaves out the whole folder, both captures in it included.
  EXPECT_EQ(main_->TraceSetLoader().FileCount(), 0);
  // Unattended: nobody is asked.
  ProcessCommandLine(*main_, classifyCommandLine(CommandLine({folder.string(), "/autorun", "/exit"})), {});
  // The count is still 1 from the first call, so no second question was asked, and the folder's
  // two captures were added without one.
  EXPECT_EQ(dialogs_.BoxTexts().size(), 1U);
  EXPECT_EQ(main_->TraceSetLoader().FileCount(), 2);
}

}  // namespace
}  // namespace vvd::desktop

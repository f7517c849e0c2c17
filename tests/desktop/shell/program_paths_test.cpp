// The working folders at start, on a temporary home: what is made, and what the user is told
// when a folder cannot be made or written. Tests run as root, so permissions cannot make a
// folder fail; a left-over probe file and a plain file in a folder's place do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/log.h"
#include "desktop/app/form_main.h"
#include "desktop/app/program_entry.h"
#include "desktop/shell/program_paths.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Logging into a file for the scope; Text() ends it and gives what was written.
class CapturedLog {
public:
  // Needs an existing parent folder, so tests create it after their ScopedHome and place the file
  // in that home.
  explicit CapturedLog(fs::path file) : file_(std::move(file)) { log::Enable(file_.string()); }
  ~CapturedLog() { log::Disable(); }
  // Logging stops before the file is read, so whatever is logged after this call is lost. Call it
  // once the code under test has finished. The destructor disables logging again, which covers
  // tests that leave early or never ask for the text.
  std::string Text() {
    log::Disable();
    return test::ReadFileBytes(file_);
  }

private:
  fs::path file_;
};

// The temporary stream closes at the end of the statement, so the file is on disk when this
// returns. A stream makes no folders and fails silently here, so callers must create the parent
// first.
void WriteFile(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(ProgramPaths, AreBuiltBelowTheTemporaryAndTheUserDataFolder) {
  // One root comes without a closing slash and one with it, and both must give exactly one slash
  // at the join. Every folder ends in a slash, so callers can append a file name directly; the
  // preferences file does not.
  const ProgramPaths paths = MakeProgramPaths("/tmp", "/home/u/.local/share/");
  EXPECT_EQ(paths.TempPath, "/tmp/Corvane/");
  EXPECT_EQ(paths.ProgramDataPath, "/home/u/.local/share/Corvane/");
  EXPECT_EQ(paths.TaskDataPath, "/home/u/.local/share/Corvane/TaskData/");
  EXPECT_EQ(paths.DefaultsPath, "/home/u/.local/share/Corvane/Default/");
  EXPECT_EQ(paths.FactoryPath, "/home/u/.local/share/Corvane/Default/Factory/");
  EXPECT_EQ(paths.PreferencesFile, "/home/u/.local/share/Corvane/preferences.db");
}

TEST(ProgramPaths, ThisUsersFoldersAreTheTemporaryFolderAndTheGenericDataLocation) {
  test::ScopedHome home;
  const ProgramPaths paths = UserProgramPaths();
  // The test home's paths carry no closing slash, so it is added to match the form that
  // ProgramPaths uses.
  EXPECT_EQ(paths.TempPath, home.TempPath().string() + "/");
  EXPECT_EQ(paths.ProgramDataPath, home.ProgramDataPath().string() + "/");
}

TEST(ProgramPaths, ATemporaryFolderThatDoesNotExistYetIsMadeWhereTmpdirSays) {
  test::ScopedHome home;
  const fs::path missing = home.path() / "not-yet" / "tmp";
  // Set after ScopedHome, so that this value is the one in force when the paths are asked for.
  // Neither "not-yet" nor "tmp" exists at that moment, and the answer must still lie below them
  // instead of falling back to another temporary folder.
  setenv("TMPDIR", missing.c_str(), 1);
  EXPECT_EQ(UserProgramPaths().TempPath, (missing / "Corvane").string() + "/");
}

TEST(PrepareProgramPaths, AFreshHomeGetsEveryFolderWithoutABox) {
  test::ScopedHome home;
  test::ScriptedDialogs dialogs;
  // Logging starts before the paths are worked out and prepared, so lines written by either call
  // are caught.
  CapturedLog log(home.path() / "run.log");
  const ProgramPaths paths = UserProgramPaths();
  EXPECT_TRUE(PrepareProgramPaths(paths));
  EXPECT_THAT(dialogs.BoxTexts(), IsEmpty());
  for (const auto& folder : {paths.TempPath, paths.TaskDataPath, paths.DefaultsPath, paths.FactoryPath}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
    // The write probe must be removed again. One left behind would make the next start report the
    // folder as not writable, as the next test shows.
    EXPECT_FALSE(fs::exists(folder + "writetest.tmp")) << folder;
  }
  const std::string text = log.Text();
  EXPECT_THAT(text, HasSubstr("Setting temporary path: \"" + paths.TempPath + "\""));
  EXPECT_THAT(text, HasSubstr("Setting Preferences file: \"" + paths.PreferencesFile + "\""));
  EXPECT_THAT(text, HasSubstr("Temp directory \"" + paths.TempPath + "\" seems to be writable."));
  EXPECT_THAT(text, HasSubstr("Task factory defaults directory \"" + paths.FactoryPath + "\" seems to be writable."));
  EXPECT_THAT(text, HasSubstr("Enter TFormMain.PrepareProgramPaths"));
  EXPECT_THAT(text, HasSubstr("Leave TFormMain.PrepareProgramPaths"));
}

TEST(PrepareProgramPaths, AProbeFileLeftInTheTemporaryFolderGivesTheNotWritableWarningAndStartUpGoesOn) {
  test::ScopedHome home;
  test::ScriptedDialogs dialogs;
  fs::create_directories(home.TempPath());
  // The folder itself exists and only the probe's name is taken, so creating the folder succeeds
  // and the write test is the step that fails.
  WriteFile(home.TempPath() / "writetest.tmp");
  CapturedLog log(home.path() / "run.log");

  // Constructing the main form prepares the folders. A warning does not count as failure, so
  // ProgramPathsReady() is still true after it.
  TFormMain main{CommandLine()};
  EXPECT_TRUE(main.ProgramPathsReady());
  const std::string temp = home.TempPath().string() + "/";
  const std::string warning =
      "Warning: temporary directory \"" + temp + "\" is not writable. Some tasks may fail until the problem is solved";
  // Exactly one box: the other folders are fresh in this home and must raise none.
  EXPECT_THAT(dialogs.BoxTexts(), ElementsAre(warning));
  EXPECT_EQ(dialogs.Boxes().front().kind, BoxKind::Warning);
  EXPECT_THAT(dialogs.Boxes().front().buttons, ElementsAre(BoxButton::Ok));
  // The folders after it are still prepared.
  EXPECT_TRUE(fs::is_directory(main.Paths().FactoryPath));
  EXPECT_THAT(log.Text(), HasSubstr(warning));
}

TEST(PrepareProgramPaths, APlainFileWhereTheFactoryFolderBelongsGivesTheCouldNotCreateWarning) {
  test::ScopedHome home;
  test::ScriptedDialogs dialogs;
  fs::create_directories(home.ProgramDataPath() / "Default");
  // Only the last path component is blocked. "Default" is a real folder, so the warning must name
  // the factory folder and no other.
  WriteFile(home.ProgramDataPath() / "Default" / "Factory");
  CapturedLog log(home.path() / "run.log");

  // Still true: a folder that cannot be created is reported to the user but does not stop the
  // start.
  EXPECT_TRUE(PrepareProgramPaths(UserProgramPaths()));
  const std::string factory = (home.ProgramDataPath() / "Default" / "Factory").string() + "/";
  const std::string box = "Warning: could not create task factory default directory \"" + factory + "\"";
  EXPECT_THAT(dialogs.BoxTexts(), ElementsAre(box));
  // The log line alone ends in "\".".
  const std::string text = log.Text();
  EXPECT_THAT(text, HasSubstr(box + ".\n"));
  // The user's file must survive; preparing the folders may not delete or replace it to make room.
  EXPECT_TRUE(fs::is_regular_file(home.ProgramDataPath() / "Default" / "Factory"));
}

TEST(PrepareProgramPaths, EachFolderHasItsOwnDesignedTexts) {
  // Texts are compared to the letter, since box and log wording differ between folders: the task
  // and temporary folders add that some tasks may fail, the defaults folder does not.
  EXPECT_EQ(TextsOf(WorkingFolder::TaskData, "/d/").couldNotCreateBox,
            "Warning: could not create task directory \"/d/\". Some tasks may fail until the problem is solved");
  EXPECT_EQ(TextsOf(WorkingFolder::TaskData, "/d/").writableLog, "Task directory \"/d/\" seems to be writable.");
  EXPECT_EQ(TextsOf(WorkingFolder::Defaults, "/d/").couldNotCreateLog,
            "Warning: could not create task defaults directory \"/d/\"");
  EXPECT_EQ(TextsOf(WorkingFolder::Defaults, "/d/").notWritable,
            "Warning: task defaults directory \"/d/\" is not writable");
  EXPECT_EQ(TextsOf(WorkingFolder::Factory, "/d/").notWritable,
            "Warning: task factory defaultdirectory \"/d/\" is not writable");
  EXPECT_EQ(TextsOf(WorkingFolder::Temp, "/d/").couldNotCreateBox,
            "Warning: could not create temporary directory \"/d/\". Some tasks may fail until the problem is solved");
}

// Anything that fails while the folders are prepared ends the program before the message
// loop: the error box, the log entry, and no windows.
TEST(PrepareProgramPaths, AnExceptionWhilePreparingEndsTheStartWithTheErrorBox) {
  test::ScopedHome home;
  test::ScriptedDialogs dialogs;
  fs::create_directories(home.TempPath());
  // The exception is provoked in steps: the left-over probe makes the temporary folder count as
  // not writable, that raises the warning box, and the scripted dialogs throw when a box with this
  // text is shown. The temporary folder is prepared first, so nothing after it has been made yet.
  WriteFile(home.TempPath() / "writetest.tmp");
  dialogs.ThrowWhenShowing("is not writable");
  CapturedLog log(home.path() / "run.log");

  // A null result is how the caller learns that there are no windows and the message loop must not
  // start.
  EXPECT_EQ(CreateProgramWindows(CommandLine()), nullptr);
  // The warning that threw is not recorded as shown, so the error box is the only one.
  EXPECT_THAT(dialogs.BoxTexts(), ElementsAre("Error: could not create working directories, aborting!"));
  EXPECT_EQ(dialogs.Boxes().front().kind, BoxKind::Error);
  // Box and log differ at the end: the box closes with an exclamation mark, the log line has none.
  EXPECT_THAT(log.Text(), HasSubstr("Error: could not create working directories, aborting\n"));
  // The folders after the failure were not touched.
  EXPECT_FALSE(fs::exists(home.ProgramDataPath()));
}

}  // namespace
}  // namespace vvd::desktop

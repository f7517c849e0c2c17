// The start-up sequence over injected actions: its order and conditions, the exit code of an
// unattended run, its summary, and the answers nobody gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "desktop/app/autorun_outcome.h"
#include "desktop/app/startup_sequence.h"
#include "desktop/shell/unattended_dialogs.h"

namespace vvd::desktop {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using R = TaskRunResult;

// The number of frame errors comes before the message in the outcome, but last here, because few
// cases need it.
FileRunOutcome FileOf(std::string file, TaskRunResult result, std::string message = "", std::int64_t errors = 0) {
  return {std::move(file), result, errors, std::move(message)};
}

// A run of one task over the files of the set.
RunOutcome OneTask(std::vector<FileRunOutcome> files) {
  RunOutcome outcome;
  // Taken from the list so that count and outcomes agree; a test that wants files without outcomes
  // overwrites it afterwards.
  outcome.FileCount = static_cast<std::int32_t>(files.size());
  TaskRunOutcome& task = outcome.Tasks.emplace_back();
  task.TaskName = "Anonymize Files";
  task.Files = std::move(files);
  return outcome;
}

// Records what ran; the answers of the preference and of the run are set by the test.
struct Recorder {
  // Names of the actions in the order they were called; comparing the whole vector checks order,
  // omissions and repetitions at once.
  std::vector<std::string> ran;
  bool firstRunDeclined = false;
  bool automaticCheck = false;
  RunOutcome outcome;
  CommandLineProblems problems;
  // Stays empty unless ReportUnattendedRun is called, so it also tells whether a run was reported
  // at all.
  std::optional<int> reportedExitCode;

  // The actions capture this recorder and read its fields when they are called, so the recorder
  // must outlive them and a test may set the answers until Run.
  StartupActions Actions() {
    StartupActions actions;
    actions.LoadOrCreatePreferences = [this] {
      ran.push_back("LoadOrCreatePreferences");
      return firstRunDeclined ? StartupStepResult::EndProgram(1) : StartupStepResult::Continue();
    };
    actions.ApplyPreferences = [this] { ran.push_back("ApplyPreferences"); };
    actions.CreateTaskList = [this] { ran.push_back("CreateTaskList"); };
    actions.WriteFactoryTaskFiles = [this] { ran.push_back("WriteFactoryTaskFiles"); };
    // Asking for the preference is not recorded; the check itself appears in ran as
    // "CheckForUpdate".
    actions.AutomaticCheckForUpdate = [this] { return automaticCheck; };
    actions.CheckForUpdateAtStartup = [this] { ran.push_back("CheckForUpdate"); };
    actions.ProcessCommandLine = [this] {
      ran.push_back("ProcessCommandLine");
      return problems;
    };
    actions.StartAutoRun = [this] {
      ran.push_back("StartAutoRun");
      return outcome;
    };
    actions.ReportUnattendedRun = [this](const RunOutcome& reported, const CommandLineProblems& reportedProblems) {
      ran.push_back("ReportUnattendedRun");
      // Works the code out from what the sequence handed over, so a test can compare it with the
      // code that Run returns.
      reportedExitCode = UnattendedExitCode(reported, reportedProblems);
    };
    return actions;
  }

  // Classifies the parameters, lets StartupStepsOf choose the steps and runs them. The result is
  // the exit code to end with, or nullopt when the program goes on with its window.
  std::optional<int> Run(std::vector<std::string> parameters) {
    return RunStartupSteps(StartupStepsOf(classifyCommandLine(CommandLine(std::move(parameters))), Actions()));
  }
};

// The steps of a start whose first run is not declined; the optional ones follow after them.
const std::vector<std::string> kAlways = {"LoadOrCreatePreferences", "ApplyPreferences", "CreateTaskList",
                                          "WriteFactoryTaskFiles"};

std::vector<std::string> Always(std::vector<std::string> more) {
  std::vector<std::string> all = kAlways;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

TEST(StartupSequence, WithoutParametersRunsTheFixedStepsOnly) {
  Recorder recorder;
  EXPECT_EQ(recorder.Run({}), std::nullopt);
  EXPECT_EQ(recorder.ran, kAlways);
}

TEST(StartupSequence, ADeclinedFirstRunEndsStartUpAtOnce) {
  Recorder recorder;
  recorder.firstRunDeclined = true;
  recorder.automaticCheck = true;
  // The parameters and the preference ask for everything that could follow, so a single recorded
  // step shows that EndProgram(1) cuts off the rest, the unattended run included.
  EXPECT_EQ(recorder.Run({"/filelist:l.txt", "/autorun", "/exit"}), 1);
  EXPECT_THAT(recorder.ran, ElementsAre("LoadOrCreatePreferences"));
}

TEST(StartupSequence, TheUpdateCheckRunsWithItsPreferenceAndNeverUnattended) {
  Recorder withPreference;
  withPreference.automaticCheck = true;
  withPreference.Run({});
  EXPECT_EQ(withPreference.ran, Always({"CheckForUpdate"}));

  Recorder autorunOnly;
  autorunOnly.automaticCheck = true;
  // Without "exit" somebody is at the window, so the check still runs, and it comes before the
  // command line is processed.
  autorunOnly.Run({"-autorun"});
  EXPECT_EQ(autorunOnly.ran, Always({"CheckForUpdate", "ProcessCommandLine", "StartAutoRun"}));

  Recorder unattended;
  unattended.automaticCheck = true;
  unattended.Run({"/autorun", "/exit"});
  EXPECT_EQ(unattended.ran, Always({"ProcessCommandLine", "StartAutoRun", "ReportUnattendedRun"}));
}

TEST(StartupSequence, TheCommandLineIsProcessedOnlyWithAParameterAndTheRunOnlyWithAutorun) {
  Recorder captures;
  captures.Run({"a.pcap"});
  EXPECT_EQ(captures.ran, Always({"ProcessCommandLine"}));

  // "exit" alone ends nothing.
  Recorder exitOnly;
  EXPECT_EQ(exitOnly.Run({"/exit"}), std::nullopt);
  EXPECT_EQ(exitOnly.ran, Always({"ProcessCommandLine"}));

  // "autorun" without "exit": the run, and the window stays.
  Recorder autorun;
  // A failed file would give exit code 1 in an unattended run; the nullopt below shows that
  // without "exit" the outcome does not end the program.
  autorun.outcome = OneTask({FileOf("a.pcap", R::Failed, "x")});
  EXPECT_EQ(autorun.Run({"/autorun"}), std::nullopt);
  EXPECT_EQ(autorun.reportedExitCode, std::nullopt);
}

TEST(StartupSequence, AnUnattendedRunEndsWithTheExitCodeOfItsOutcome) {
  Recorder nothing;
  // The recorder's outcome is left empty, with neither files nor tasks, which counts as nothing to
  // run: code 2.
  EXPECT_EQ(nothing.Run({"/autorun", "/exit"}), 2);
  EXPECT_EQ(nothing.reportedExitCode, 2);

  Recorder success;
  // A file the task was not relevant for counts as success, just like a completed one.
  success.outcome = OneTask({FileOf("a.pcap", R::Complete), FileOf("b.pcap", R::NotRelevant)});
  EXPECT_EQ(success.Run({"-AutoRun", "-EXIT"}), 0);

  Recorder failure;
  failure.outcome = OneTask({FileOf("a.pcap", R::Complete), FileOf("b.pcap", R::Failed, "disk full")});
  EXPECT_EQ(failure.Run({"/autorun", "/exit"}), 1);

  Recorder missing;
  missing.outcome = OneTask({FileOf("a.pcap", R::Complete)});
  // The one file completes, which alone would give 0; the problem on the command line raises the
  // code to 1.
  missing.problems.texts.push_back("Error: \"x.pcap\" named on the command line was not found");
  EXPECT_EQ(missing.Run({"x.pcap", "/autorun", "/exit"}), 1);
}

TEST(UnattendedExitCodes, EveryKindOfFailureGivesOne) {
  const std::vector<FileRunOutcome> failures = {
      FileOf("b", R::Failed),
      FileOf("b", R::Aborted),
      FileOf("b", R::Warning),
      FileOf("b", R::Complete, "", 2),  // frame errors answered with Ignore
      FileOf("b", R::NotRelevant, "", 1),
      FileOf("b", R::Aborted, "Error: output file is the input file, file not anonymised: \"b\""),
  };
  for (const FileRunOutcome& failure : failures) {
    // The first file completes in each case, so the 1 comes from the second file alone.
    EXPECT_EQ(UnattendedExitCode(OneTask({FileOf("a", R::Complete), failure}), {}), 1) << failure.Message;
  }
  for (R result : {R::Complete, R::NotRelevant}) {
    EXPECT_EQ(UnattendedExitCode(OneTask({FileOf("a", result)}), {}), 0);
  }
  // The task itself fails before it has any file outcome: with two files in the set and none
  // listed, the code must come from the task's Result.
  RunOutcome taskFailed = OneTask({});
  taskFailed.FileCount = 2;
  taskFailed.Tasks[0].Result = R::Failed;
  EXPECT_EQ(UnattendedExitCode(taskFailed, {}), 1);
  RunOutcome aborted = OneTask({FileOf("a", R::Complete)});
  // The abort outweighs the file that completed before it.
  aborted.UserAborted = true;
  EXPECT_EQ(UnattendedExitCode(aborted, {}), 1);
  EXPECT_EQ(UnattendedExitCode({}, {}), 2);
  // A problem outranks the empty run: the same outcome gives 2 without one and 1 with it.
  EXPECT_EQ(UnattendedExitCode({}, CommandLineProblems{{"missing"}}), 1);
}

TEST(UnattendedSummary, OneLinePerTaskNamingTheFailures) {
  // One Complete and one NotRelevant file both count as completed, hence "2 of 3" in the line
  // expected below.
  RunOutcome outcome = OneTask({FileOf("/c/a.pcap", R::Complete),
                                FileOf("/c/b.pcap", R::Failed, "could not create folder \"/c/x/out\""),
                                FileOf("/c/c.pcap", R::NotRelevant)});
  TaskRunOutcome& merge = outcome.Tasks.emplace_back();
  merge.TaskName = "Merge Files";
  // This task fails as a whole and lists no files, so its line carries the task's own message
  // instead of a file count.
  merge.Result = R::Failed;
  merge.Message = "no interface target";
  EXPECT_THAT(AutoRunSummaryLines(outcome, true, true),
              ElementsAre("Task \"Anonymize Files\": 2 of 3 files completed; \"/c/b.pcap\" failed: could not create "
                          "folder \"/c/x/out\"",
                          "Task \"Merge Files\" failed: no interface target"));
  // The two flags tell whether there were capture files and whether there were tasks; they choose
  // the wording when the outcome is empty.
  EXPECT_THAT(AutoRunSummaryLines({}, false, true), ElementsAre("Nothing to run: no capture file"));
  EXPECT_THAT(AutoRunSummaryLines({}, true, false), ElementsAre("Nothing to run: no task"));
  EXPECT_THAT(AutoRunSummaryLines({}, false, false), ElementsAre("Nothing to run: no capture file and no task"));
  RunOutcome stopped;
  // An abort before any task has an outcome gives just the abort line, not "Nothing to run".
  stopped.UserAborted = true;
  EXPECT_THAT(AutoRunSummaryLines(stopped, true, true), ElementsAre("The run was aborted"));
  // With task outcomes present, the abort line is added after theirs.
  outcome.UserAborted = true;
  EXPECT_EQ(AutoRunSummaryLines(outcome, true, true).back(), "The run was aborted");
}

TEST(UnattendedDialogBoxes, WriteTheirTextAndAnswerWithoutWaiting) {
  std::ostringstream errors;
  UnattendedDialogs dialogs(errors);
  // Each box is answered at once with one of its own buttons: here Ignore rather than Abort, so a
  // frame error does not stop the run.
  EXPECT_EQ(dialogs.ShowBox({BoxKind::Error, "frame error", {BoxButton::Abort, BoxButton::Ignore}, ""}), BoxButton::Ignore);
  EXPECT_EQ(dialogs.ShowBox({BoxKind::Confirmation, "add the folder?", {BoxButton::Yes, BoxButton::No}, ""}),
            BoxButton::Yes);
  EXPECT_EQ(dialogs.ShowBox({BoxKind::Information, "done", {BoxButton::Ok}, ""}), BoxButton::Ok);
  // Cancel rather than Retry: with nobody there to remove the cause, a caller that asks again
  // after each failure would never finish.
  EXPECT_EQ(dialogs.ShowBox({BoxKind::Information, "retry?", {BoxButton::Retry, BoxButton::Cancel}, ""}),
            BoxButton::Cancel);
  EXPECT_EQ(errors.str(), "frame error\nadd the folder?\ndone\nretry?\n");
  // With nobody to choose, the file dialogs give the empty results checked here.
  EXPECT_THAT(dialogs.OpenFiles({}), IsEmpty());
  EXPECT_EQ(dialogs.SaveFile({}), "");
  EXPECT_EQ(dialogs.PickFolder("Select Path", "/"), "");
}

}  // namespace
}  // namespace vvd::desktop

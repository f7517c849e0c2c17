// The start-up sequence over injected actions: its order and conditions, the exit code of an
// unattended run, its summary, and the answers nobody gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "desktop/shell/autorun_outcome.h"
#include "desktop/shell/startup_sequence.h"
#include "desktop/shell/unattended_dialogs.h"

namespace vvd::desktop {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using File = AutoRunFileResult;

// Wraps the file results in one task that has not failed itself, so the exit code then rests on
// the files alone. An empty list still gives an outcome with one task, which is not the same as an
// outcome without tasks.
AutoRunOutcome OneTask(std::vector<AutoRunFileOutcome> files) {
  AutoRunOutcome outcome;
  outcome.tasks.push_back({"Anonymize Files", false, "", std::move(files)});
  return outcome;
}

// Records what ran; the answers of the preference and of the run are set by the test.
struct Recorder {
  // Holds the names in call order. The preference query does not enter itself here, so the
  // expected lists show only the check it permits.
  std::vector<std::string> ran;
  bool firstRunDeclined = false;
  bool automaticCheck = false;
  AutoRunOutcome outcome;
  CommandLineProblems problems;
  // Stays empty until the report action runs, which tells "never reported" apart from a reported
  // 0.
  std::optional<int> reportedExitCode;

  // Every action captures this recorder by pointer, so the recorder must stay alive and in place
  // while the actions are in use. Run() meets this by using them up within its own call.
  StartupActions Actions() {
    StartupActions actions;
    actions.LoadOrCreatePreferences = [this] {
      ran.push_back("LoadOrCreatePreferences");
      // The 1 given to EndProgram is what the sequence must hand back as its result.
      return firstRunDeclined ? StartupStepResult::EndProgram(1) : StartupStepResult::Continue();
    };
    actions.ApplyPreferences = [this] { ran.push_back("ApplyPreferences"); };
    actions.CreateTaskList = [this] { ran.push_back("CreateTaskList"); };
    actions.WriteFactoryTaskFiles = [this] { ran.push_back("WriteFactoryTaskFiles"); };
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
    actions.ReportUnattendedRun = [this](const AutoRunOutcome& reported, const CommandLineProblems& reportedProblems) {
      ran.push_back("ReportUnattendedRun");
      // Computes the code from what the sequence passed in, not from the recorder's own fields, so
      // a test can compare it with the value Run() returns.
      reportedExitCode = UnattendedExitCode(reported, reportedProblems);
    };
    return actions;
  }

  // Takes the parameters through the real command line classes, so the tests also cover how
  // switches are spelled. An empty result means that start-up finished and the program goes on; a
  // number is the exit code to end with.
  std::optional<int> Run(std::vector<std::string> parameters) {
    return RunStartupSteps(StartupStepsOf(classifyCommandLine(CommandLine(std::move(parameters))), Actions()));
  }
};

// The steps each sequence begins with unless the first run is declined. Their order matters, since
// the tests compare whole vectors.
const std::vector<std::string> kAlways = {"LoadOrCreatePreferences", "ApplyPreferences", "CreateTaskList",
                                          "WriteFactoryTaskFiles"};

// Appends the further steps to a copy of the fixed ones. Comparing the whole list proves the order
// and also that no other recorded step ran.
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
  // The switches and the preference would each add steps, yet only the first one is recorded. The
  // 1 comes from the declined step: an unattended run with this empty outcome would have given 2.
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
  autorunOnly.Run({"-autorun"});
  // The check comes after the fixed steps and before the command line is processed.
  EXPECT_EQ(autorunOnly.ran, Always({"CheckForUpdate", "ProcessCommandLine", "StartAutoRun"}));

  Recorder unattended;
  unattended.automaticCheck = true;
  // The preference is still on here; it is the two switches together that leave the check out.
  unattended.Run({"/autorun", "/exit"});
  EXPECT_EQ(unattended.ran, Always({"ProcessCommandLine", "StartAutoRun", "ReportUnattendedRun"}));
}

TEST(StartupSequence, TheCommandLineIsProcessedOnlyWithAParameterAndTheRunOnlyWithAutorun) {
  Recorder captures;
  // A plain file name counts as a parameter too, but starts no run.
  captures.Run({"a.pcap"});
  EXPECT_EQ(captures.ran, Always({"ProcessCommandLine"}));

  // "exit" alone ends nothing.
  Recorder exitOnly;
  EXPECT_EQ(exitOnly.Run({"/exit"}), std::nullopt);
  EXPECT_EQ(exitOnly.ran, Always({"ProcessCommandLine"}));

  // "autorun" without "exit": the run, and the window stays.
  Recorder autorun;
  // A failed file would give exit code 1 if the run were reported, so the empty results below show
  // that without "exit" the outcome ends nothing.
  autorun.outcome = OneTask({{"a.pcap", File::Failed, "x"}});
  EXPECT_EQ(autorun.Run({"/autorun"}), std::nullopt);
  EXPECT_EQ(autorun.reportedExitCode, std::nullopt);
}

TEST(StartupSequence, AnUnattendedRunEndsWithTheExitCodeOfItsOutcome) {
  Recorder nothing;
  // The recorder's outcome has no tasks, which means nothing ran: that gives 2, not success.
  EXPECT_EQ(nothing.Run({"/autorun", "/exit"}), 2);
  EXPECT_EQ(nothing.reportedExitCode, 2);

  Recorder success;
  success.outcome = OneTask({{"a.pcap", File::Completed, ""}, {"b.pcap", File::NotRelevant, ""}});
  // Switches are accepted with a dash and in any mix of upper and lower case. A file that is not
  // relevant does not spoil the 0.
  EXPECT_EQ(success.Run({"-AutoRun", "-EXIT"}), 0);

  Recorder failure;
  failure.outcome = OneTask({{"a.pcap", File::Completed, ""}, {"b.pcap", File::Failed, "disk full"}});
  EXPECT_EQ(failure.Run({"/autorun", "/exit"}), 1);

  Recorder missing;
  missing.outcome = OneTask({{"a.pcap", File::Completed, ""}});
  // The recorder supplies the problem itself; no file is looked up. As the one task completed, the
  // problem alone turns 0 into 1.
  missing.problems.texts.push_back("Error: \"x.pcap\" named on the command line was not found");
  EXPECT_EQ(missing.Run({"x.pcap", "/autorun", "/exit"}), 1);
}

TEST(UnattendedExitCodes, EveryKindOfFailureGivesOne) {
  // The completed file in front shows that a single bad result among good ones is enough.
  for (File result : {File::Failed, File::Aborted, File::Warning, File::FrameError, File::SkippedOutputIsInput}) {
    EXPECT_EQ(UnattendedExitCode(OneTask({{"a", File::Completed, ""}, {"b", result, ""}}), {}), 1);
  }
  for (File result : {File::Completed, File::NotRelevant}) {
    EXPECT_EQ(UnattendedExitCode(OneTask({{"a", result, ""}}), {}), 0);
  }
  // The task has no files, so only its own flag can cause the 1.
  AutoRunOutcome taskFailed = OneTask({});
  taskFailed.tasks[0].failed = true;
  EXPECT_EQ(UnattendedExitCode(taskFailed, {}), 1);
  AutoRunOutcome aborted = OneTask({{"a", File::Completed, ""}});
  aborted.aborted = true;
  EXPECT_EQ(UnattendedExitCode(aborted, {}), 1);
  EXPECT_EQ(UnattendedExitCode({}, {}), 2);
  // A command line problem outranks "nothing ran": the same empty outcome gives 1 instead of 2.
  EXPECT_EQ(UnattendedExitCode({}, CommandLineProblems{{"missing"}}), 1);
}

TEST(UnattendedSummary, OneLinePerTaskNamingTheFailures) {
  // Completed and not relevant files both count as completed, hence 2 of 3; the failed one is
  // named with its reason.
  AutoRunOutcome outcome = OneTask({{"/c/a.pcap", File::Completed, ""},
                                    {"/c/b.pcap", File::Failed, "could not create folder \"/c/x/out\""},
                                    {"/c/c.pcap", File::NotRelevant, ""}});
  outcome.tasks.push_back({"Merge Files", true, "no interface target", {}});
  EXPECT_THAT(AutoRunSummaryLines(outcome, true, true),
              ElementsAre("Task \"Anonymize Files\": 2 of 3 files completed; \"/c/b.pcap\" failed: could not create "
                          "folder \"/c/x/out\"",
                          "Task \"Merge Files\" failed: no interface target"));
  // The second argument says whether there are capture files, the third whether there are tasks.
  // They supply the reason when the outcome is empty.
  EXPECT_THAT(AutoRunSummaryLines({}, false, true), ElementsAre("Nothing to run: no capture file"));
  EXPECT_THAT(AutoRunSummaryLines({}, true, false), ElementsAre("Nothing to run: no task"));
  EXPECT_THAT(AutoRunSummaryLines({}, false, false), ElementsAre("Nothing to run: no capture file and no task"));
  AutoRunOutcome stopped;
  // With both flags true and no tasks, the abort is the only line; after task lines, as checked
  // below, it comes last.
  stopped.aborted = true;
  EXPECT_THAT(AutoRunSummaryLines(stopped, true, true), ElementsAre("The run was aborted"));
  outcome.aborted = true;
  EXPECT_EQ(AutoRunSummaryLines(outcome, true, true).back(), "The run was aborted");
}

TEST(UnattendedDialogBoxes, WriteTheirTextAndAnswerWithoutWaiting) {
  std::ostringstream errors;
  UnattendedDialogs dialogs(errors);
  // The answer does not follow the position of the button: Ignore and Cancel are offered second,
  // Yes first.
  EXPECT_EQ(dialogs.ShowBox({BoxKind::Error, "frame error", {BoxButton::Abort, BoxButton::Ignore}, ""}), BoxButton::Ignore);
  EXPECT_EQ(dialogs.ShowBox({BoxKind::Confirmation, "add the folder?", {BoxButton::Yes, BoxButton::No}, ""}),
            BoxButton::Yes);
  EXPECT_EQ(dialogs.ShowBox({BoxKind::Information, "done", {BoxButton::Ok}, ""}), BoxButton::Ok);
  EXPECT_EQ(dialogs.ShowBox({BoxKind::Information, "retry?", {BoxButton::Retry, BoxButton::Cancel}, ""}),
            BoxButton::Cancel);
  // Each text is written once, in call order, and ends with a newline.
  EXPECT_EQ(errors.str(), "frame error\nadd the folder?\ndone\nretry?\n");
  EXPECT_THAT(dialogs.OpenFiles({}), IsEmpty());
  EXPECT_EQ(dialogs.SaveFile({}), "");
  // The start folder passed in is not taken as the choice; the answer stays empty like those of
  // the file pickers.
  EXPECT_EQ(dialogs.PickFolder("Select Path", "/"), "");
}

}  // namespace
}  // namespace vvd::desktop

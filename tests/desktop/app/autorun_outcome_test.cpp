// The task runner's outcome read as an unattended run's exit code and summary.
#include "desktop/app/autorun_outcome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "support/test_support.h"
#include "tasks/task_list.h"

namespace vvd::desktop {
namespace {

using testing::ElementsAre;

FileRunOutcome File(TaskRunResult result, std::int64_t errors = 0) { return {"/c/a.pcap", result, errors, ""}; }

TaskRunOutcome Task(TaskRunResult result, std::vector<FileRunOutcome> files, std::string message = "") {
  TaskRunOutcome task;
  task.TaskName = "Task";
  task.Result = result;
  task.Message = std::move(message);
  task.Files = std::move(files);
  return task;
}

struct ExitCase {
  const char* name;
  RunOutcome run;
  int exitCode;
};

TEST(AutoRunOutcome, ExitCodeFollowsEveryTaskAndFile) {
  using R = TaskRunResult;
  const std::vector<ExitCase> cases = {
      {"all complete", {{Task(R::Complete, {File(R::Complete), File(R::Complete)})}, 2, false}, 0},
      {"separation not relevant", {{Task(R::Complete, {File(R::NotRelevant)})}, 1, false}, 0},
      {"one file failed", {{Task(R::Failed, {File(R::Complete), File(R::Failed)})}, 2, false}, 1},
      {"frames not processed", {{Task(R::Complete, {File(R::Complete, 3)})}, 1, false}, 1},
      {"warning", {{Task(R::Warning, {File(R::Warning)})}, 1, false}, 1},
      {"output equal to input", {{Task(R::Aborted, {File(R::Aborted)})}, 1, false}, 1},
      {"merge failed as a whole", {{Task(R::Failed, {}, "Error: no space")}, 2, false}, 1},
      {"merge failed, rows complete", {{Task(R::Failed, {File(R::Complete)}, "Error: x")}, 1, false}, 1},
      {"second task failed", {{Task(R::Complete, {File(R::Complete)}), Task(R::Failed, {File(R::Failed)})}, 1, false}, 1},
      {"user aborted", {{Task(R::Complete, {File(R::Complete)})}, 1, true}, 1},
      {"no file", {{Task(R::Complete, {})}, 0, false}, 2},
      {"no task", {{}, 3, false}, 2},
  };
  for (const ExitCase& c : cases) EXPECT_EQ(UnattendedExitCode(c.run, {}), c.exitCode) << c.name;
}

TEST(AutoRunOutcome, FilesKeepTheirNamesResultsAndMessages) {
  RunOutcome run{{Task(TaskRunResult::Failed, {File(TaskRunResult::Complete, 1), {"/c/b.pcap", TaskRunResult::Failed, 0, "Error: gone"}})},
                 2, false};
  // Its files say what failed, so the task is not reported as failed as a whole.
  EXPECT_THAT(AutoRunSummaryLines(run, true, true),
              ElementsAre("Task \"Task\": 0 of 2 files completed; \"/c/a.pcap\" had a frame error; \"/c/b.pcap\" "
                          "failed: Error: gone"));
}

// A task that failed while its files do not say why (a merge whose output could not be written)
// is named with its own error, once; a task whose own error stands beside the files' reasons
// gives it too.
TEST(AutoRunOutcome, ATasksOwnErrorIsGivenOnceWhereNoFileSaysWhy) {
  using R = TaskRunResult;
  const RunOutcome whole{{Task(R::Failed,
                               {{"/c/a.pcap", R::Failed, 0, ""}, {"/c/b.pcap", R::Failed, 0, ""}},
                               "Error: output file could not be created: Permission denied. File: \"/ro/m.pcapng\"")},
                         2, false};
  EXPECT_THAT(AutoRunSummaryLines(whole, true, true),
              ElementsAre("Task \"Task\" failed: Error: output file could not be created: Permission denied. File: "
                          "\"/ro/m.pcapng\""));
  // One input's reader ended the merge: that file with its reason, the others without repeating it.
  const RunOutcome reader{{Task(R::Failed,
                                {{"/c/a.cap", R::Failed, 0, "Error: unsupported version. File: \"/c/a.cap\""},
                                 {"/c/b.pcap", R::Failed, 0, ""}})},
                          2, false};
  EXPECT_THAT(AutoRunSummaryLines(reader, true, true),
              ElementsAre("Task \"Task\": 0 of 2 files completed; \"/c/a.cap\" failed: Error: unsupported version. "
                          "File: \"/c/a.cap\"; \"/c/b.pcap\" failed"));
  // An extraction whose output failed after a file that had a frame error of its own.
  const RunOutcome both{{Task(R::Failed, {{"/c/a.pcap", R::Complete, 1, "Error: frame 3 cut"}, File(R::Failed)},
                              "Error: disk full")},
                        2, false};
  EXPECT_THAT(AutoRunSummaryLines(both, true, true),
              ElementsAre("Task \"Task\": 0 of 2 files completed: Error: disk full; \"/c/a.pcap\" had a frame error: "
                          "Error: frame 3 cut; \"/c/a.pcap\" failed"));
}

TEST(AutoRunOutcome, ATaskThatCouldNotRunSaysWhyOnce) {
  TaskRunOutcome task = Task(TaskRunResult::Failed, {}, "Error: the task's setting EditOutputFilename is invalid: no output file name is set");
  task.NotRun = true;
  // Its rows carry the task's failure; the line says it once.
  for (const char* file : {"/c/a.pcap", "/c/b.pcap"}) task.Files.push_back({file, TaskRunResult::Failed, 0, task.Message});
  const RunOutcome run{{task}, 2, false};
  EXPECT_THAT(AutoRunSummaryLines(run, true, true),
              ElementsAre("Task \"Task\" cannot run: Error: the task's setting EditOutputFilename is invalid: no output "
                          "file name is set"));
  EXPECT_EQ(UnattendedExitCode(run, {}), 1);
}

// A stopped run says, task by task, what was written and what was not: the output of the file
// it stopped, the files and tasks it did not start, and the outputs completed before the stop,
// each named.
TEST(AutoRunOutcome, AStoppedRunNamesWhatWasWrittenAndWhatWasNot) {
  using R = TaskRunResult;
  TaskRunOutcome edit = Task(R::Aborted, {File(R::Complete),
                                          {"/c/b.pcap", R::Aborted, 0, StoppedOutputText("/o/b_edited.pcapng")},
                                          {"/c/c.pcap", R::Aborted, 0, std::string(kNotStartedText)}});
  TaskRunOutcome later = Task(R::Aborted, {}, std::string(kNotStartedText));
  later.TaskName = "Later";
  later.NotRun = true;
  EXPECT_THAT(AutoRunSummaryLines({{edit, later}, 3, true}, true, true),
              ElementsAre("Task \"Task\": 1 of 3 files completed; \"/c/b.pcap\" aborted: Stopped before its end, output "
                          "\"/o/b_edited.pcapng\" not written; \"/c/c.pcap\" aborted: Not started, the run was stopped",
                          "Task \"Later\": Not started, the run was stopped", "The run was aborted"));

  TaskRunOutcome extract = Task(R::Aborted, {File(R::Aborted)}, StoppedOutputsText(2, "output file"));
  extract.WrittenBeforeStop = {"/o/x/1.pcapng", "/o/x/2.pcapng"};
  EXPECT_THAT(AutoRunSummaryLines({{extract}, 1, true}, true, true),
              ElementsAre("Task \"Task\" aborted: Stopped before its end, 2 output files written, the rest not written",
                          "Written before the stop: \"/o/x/1.pcapng\"", "Written before the stop: \"/o/x/2.pcapng\"",
                          "The run was aborted"));
  EXPECT_EQ(StoppedOutputsText(1, "section"), "Stopped before its end, 1 section written, the rest not written");

  // Stopped before the run began (while its files were scanned): every task is named.
  test::TempDir dir;
  tTaskListManager tasks(dir.path().string());
  for (const char* name : {"first", "second"}) tasks.addTask(std::make_unique<tTaskEntry>(name, ttEdit));
  const RunOutcome before = StoppedBeforeTheRun(tasks, 2);
  EXPECT_THAT(AutoRunSummaryLines(before, true, true),
              ElementsAre("Task \"first\": Not started, the run was stopped",
                          "Task \"second\": Not started, the run was stopped", "The run was aborted"));
  EXPECT_EQ(UnattendedExitCode(before, {}), 1);
  EXPECT_EQ(StoppedOutputsText(0, "section"), "Stopped before its end, no section written");
}

// A note says what a completed file's output lacks and why, without making the file a failure:
// the task's line names it after the file, and the exit code stays 0.
TEST(AutoRunOutcome, NotesAreNamedOnTheTaskLineAndLeaveTheExitCodeAlone) {
  FileRunOutcome noted = File(TaskRunResult::Complete);
  noted.Notes = {"link type 0 not decoded: 614 frames written without payload",
                 "ether type 0x8864 not decoded: 2 frames written without payload"};
  FileRunOutcome failed{"/c/b.pcap", TaskRunResult::Failed, 0, "Error: gone"};
  failed.Notes = {"IP protocol 89 not decoded: 1 frame written without payload"};
  const RunOutcome complete{{Task(TaskRunResult::Complete, {noted})}, 1, false};
  EXPECT_EQ(UnattendedExitCode(complete, {}), 0);
  EXPECT_THAT(AutoRunSummaryLines(complete, true, true),
              ElementsAre("Task \"Task\": 1 of 1 files completed; \"/c/a.pcap\" note: link type 0 not decoded: 614 "
                          "frames written without payload; \"/c/a.pcap\" note: ether type 0x8864 not decoded: 2 frames "
                          "written without payload"));
  const RunOutcome mixed{{Task(TaskRunResult::Failed, {noted, failed})}, 2, false};
  EXPECT_EQ(UnattendedExitCode(mixed, {}), 1);
  EXPECT_THAT(AutoRunSummaryLines(mixed, true, true),
              ElementsAre("Task \"Task\": 1 of 2 files completed; \"/c/b.pcap\" failed: Error: gone; \"/c/a.pcap\" note: "
                          "link type 0 not decoded: 614 frames written without payload; \"/c/a.pcap\" note: ether type "
                          "0x8864 not decoded: 2 frames written without payload; \"/c/b.pcap\" note: IP protocol 89 not "
                          "decoded: 1 frame written without payload"));
}

}  // namespace
}  // namespace vvd::desktop

// The task runner's outcome read as an unattended run's exit code.
#include "desktop/shell/autorun_from_run.h"

#include <gtest/gtest.h>

namespace vvd::desktop {
namespace {

// The path is fixed and the message empty, as the table below varies just the result and the error
// count. The count matters by itself: a Complete file with 3 errors must still end the run with 1.
FileRunOutcome File(TaskRunResult result, std::int64_t errors = 0) { return {"/c/a.pcap", result, errors, ""}; }

// The message belongs to the task as a whole, such as a merge that failed before any file had a
// row, and is separate from each file's own message.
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

TEST(AutoRunFromRun, ExitCodeFollowsEveryTaskAndFile) {
  using R = TaskRunResult;
  // Expected codes: 0 when all went well, 1 for a failure, warning, frame error or abort, 2 when
  // no file was run. The row "merge failed, rows complete" guards a task failure that none of its
  // files shows.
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
  for (const ExitCase& c : cases)
    EXPECT_EQ(UnattendedExitCode(AutoRunOutcomeOf(c.run), {}), c.exitCode) << c.name;
}

TEST(AutoRunFromRun, FilesKeepTheirNamesResultsAndMessages) {
  // Complete with 1 error must become FrameError, while the second file keeps its own Failed and
  // its message. This Failed task has a failed file, so the task itself is not marked.
  RunOutcome run{{Task(TaskRunResult::Failed, {File(TaskRunResult::Complete, 1), {"/c/b.pcap", TaskRunResult::Failed, 0, "Error: gone"}})},
                 2, false};
  const AutoRunOutcome outcome = AutoRunOutcomeOf(run);
  // ASSERT rather than EXPECT, because the next line indexes the vector.
  ASSERT_EQ(outcome.tasks.size(), 1U);
  const AutoRunTaskOutcome& task = outcome.tasks[0];
  EXPECT_FALSE(task.failed);  // its files say what failed
  ASSERT_EQ(task.files.size(), 2U);
  EXPECT_EQ(task.files[0].result, AutoRunFileResult::FrameError);
  EXPECT_EQ(task.files[1].file, "/c/b.pcap");
  EXPECT_EQ(task.files[1].result, AutoRunFileResult::Failed);
  EXPECT_EQ(task.files[1].message, "Error: gone");
}

}  // namespace
}  // namespace vvd::desktop

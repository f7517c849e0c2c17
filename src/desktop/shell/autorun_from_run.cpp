#include "desktop/shell/autorun_from_run.h"

namespace vvd::desktop {
namespace {

AutoRunFileResult FileResultOf(const FileRunOutcome& file) {
  switch (file.Result) {
    case TaskRunResult::Complete:
      return file.ErrorCount > 0 ? AutoRunFileResult::FrameError : AutoRunFileResult::Completed;
    case TaskRunResult::Warning:
      return AutoRunFileResult::Warning;
    case TaskRunResult::Failed:
      return AutoRunFileResult::Failed;
    case TaskRunResult::Aborted:
      return AutoRunFileResult::Aborted;
    case TaskRunResult::NotRelevant:
      return file.ErrorCount > 0 ? AutoRunFileResult::FrameError : AutoRunFileResult::NotRelevant;
  }
  return AutoRunFileResult::Failed;
}

}  // namespace

AutoRunOutcome AutoRunOutcomeOf(const RunOutcome& run) {
  AutoRunOutcome outcome;
  outcome.aborted = run.UserAborted;
  if (run.NothingRan()) return outcome;
  for (const TaskRunOutcome& task : run.Tasks) {
    AutoRunTaskOutcome& record = outcome.tasks.emplace_back();
    record.task = task.TaskName;
    record.message = task.Message;
    for (const FileRunOutcome& file : task.Files)
      record.files.push_back({file.File, FileResultOf(file), file.Message});
    // A task whose files all did well can still have failed or been stopped as a whole.
    const bool taskProblem = task.Result == TaskRunResult::Failed || task.Result == TaskRunResult::Aborted ||
                             task.Result == TaskRunResult::Warning;
    bool fileProblem = false;
    for (const AutoRunFileOutcome& file : record.files) fileProblem = fileProblem || FileResultFails(file.result);
    record.failed = taskProblem && !fileProblem;
    if (record.failed && record.message.empty()) record.message = std::string(TaskRunResultName(task.Result));
  }
  return outcome;
}

}  // namespace vvd::desktop

#include "desktop/tasklist/task_run_outcome.h"

namespace vvd::desktop {

std::string_view TaskRunResultName(TaskRunResult result) noexcept {
  switch (result) {
    case TaskRunResult::Complete: return "Complete";
    case TaskRunResult::Warning: return "Warning";
    case TaskRunResult::Failed: return "Failed";
    case TaskRunResult::Aborted: return "Aborted";
    case TaskRunResult::NotRelevant: return "Not relevant";
  }
  return "Failed";
}

std::string StoppedOutputText(const std::string& output) {
  return "Stopped before its end, output \"" + output + "\" not written";
}

std::string StoppedOutputsText(std::size_t written, const std::string& kind) {
  if (written == 0) return "Stopped before its end, no " + kind + " written";
  return "Stopped before its end, " + std::to_string(written) + " " + kind + (written == 1 ? "" : "s") +
         " written, the rest not written";
}

TaskRunOutcome NotStartedTask(const tTaskEntry& task, std::int32_t taskNumber) {
  TaskRunOutcome outcome;
  outcome.TaskName = task.TaskName();
  outcome.TaskType = task.TaskType();
  outcome.TaskNumber = taskNumber;
  outcome.Result = TaskRunResult::Aborted;
  outcome.NotRun = true;
  outcome.Message = kNotStartedText;
  return outcome;
}

RunOutcome StoppedBeforeTheRun(const tTaskListManager& tasks, std::int32_t fileCount) {
  RunOutcome outcome;
  outcome.FileCount = fileCount;
  outcome.UserAborted = true;
  for (std::int32_t index = 1; index <= tasks.count(); ++index)
    if (const tTaskEntry* task = tasks.getTask(index)) outcome.Tasks.push_back(NotStartedTask(*task, index));
  return outcome;
}

namespace {

bool IsProblem(TaskRunResult result) {
  return result != TaskRunResult::Complete && result != TaskRunResult::NotRelevant;
}

}  // namespace

bool RunOutcome::AnyProblem() const noexcept {
  if (UserAborted) return true;
  for (const TaskRunOutcome& task : Tasks) {
    if (IsProblem(task.Result)) return true;
    for (const FileRunOutcome& file : task.Files)
      if (IsProblem(file.Result) || file.ErrorCount > 0) return true;
  }
  return false;
}

std::string TaskSummaryLine(const TaskRunOutcome& task) {
  std::string line = "Task \"" + task.TaskName + "\": " + std::string(TaskRunResultName(task.Result)) + ", " +
                     std::to_string(task.Files.size()) + (task.Files.size() == 1 ? " file" : " files");
  std::size_t problems = 0;
  const FileRunOutcome* first = nullptr;
  for (const FileRunOutcome& file : task.Files) {
    if (!IsProblem(file.Result) && file.ErrorCount == 0) continue;
    ++problems;
    if (first == nullptr) first = &file;
  }
  if (problems > 0) line += ", " + std::to_string(problems) + " with problems";
  if (!task.Message.empty()) {
    line += ": " + task.Message;
  } else if (first != nullptr) {
    line += ": \"" + first->File + "\" " + std::string(TaskRunResultName(first->Result));
    if (!first->Message.empty()) line += ": " + first->Message;
    if (first->ErrorCount > 0)
      line += " (" + std::to_string(first->ErrorCount) + (first->ErrorCount == 1 ? " error)" : " errors)");
  }
  return line;
}

}  // namespace vvd::desktop

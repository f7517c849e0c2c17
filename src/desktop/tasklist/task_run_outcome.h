#pragma once
// What a task run did, per task and per file: the status bar's summary and the exit code of an
// unattended run come from it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/task_list.h"

namespace vvd::desktop {

enum class TaskRunResult : std::uint8_t {
  Complete,     // done, nothing lost
  Warning,      // done, but the processor ended with ecWarning (damage cost frames, frames dropped)
  Failed,       // an error ended it, or a frame error was answered with Abort
  Aborted,      // the user stopped the run, or an output was not written (it would be the input, was written
                // before in this run, or exists and is kept)
  NotRelevant,  // the task does not apply to the file (separation of a file of one section)
};

// "Complete", "Warning", "Failed", "Aborted", "Not relevant".
std::string_view TaskRunResultName(TaskRunResult result) noexcept;

struct FileRunOutcome {
  std::string File;  // full name
  TaskRunResult Result = TaskRunResult::Complete;
  std::int64_t ErrorCount = 0;  // frames that could not be processed
  std::string Message;          // why it did not complete (its own error, damage or kept output); "" otherwise
  // What its output lacks on purpose and why (tTaskProcessor::Notes of a file that was done): no
  // problem, but said with the file.
  std::vector<std::string> Notes = {};
};

// What a stop left of a file or a task, as its message says it: "Stopped before its end,
// output \"NAME\" not written"; "Stopped before its end, 2 sections written, the rest not
// written" ("no section written"), by the kind of output named; "Not started, the run was
// stopped" for a file or a task the run did not reach.
std::string StoppedOutputText(const std::string& output);
std::string StoppedOutputsText(std::size_t written, const std::string& kind);
inline constexpr std::string_view kNotStartedText = "Not started, the run was stopped";

struct TaskRunOutcome {
  std::string TaskName;
  tTaskType TaskType = ttNone;
  std::int32_t TaskNumber = 0;  // position in the list, from 1
  TaskRunResult Result = TaskRunResult::Complete;
  std::string Message;  // a failure of the task as a whole ("" otherwise)
  // The task failed before any of its files ran (its task file, its form or a setting it
  // cannot run with, as Message says); its rows carry that failure.
  bool NotRun = false;
  std::vector<FileRunOutcome> Files;
  // A run stopped in this task: its outputs completed before the stop, which stay (the
  // sections of the file it stopped, an extraction's files).
  std::vector<std::string> WrittenBeforeStop;
};

struct RunOutcome {
  std::vector<TaskRunOutcome> Tasks;
  std::int32_t FileCount = 0;  // files in the set when the run started
  bool UserAborted = false;

  // Anything other than Complete and NotRelevant, in a task or one of its files, or a frame
  // error counted in a file.
  bool AnyProblem() const noexcept;
  // No task or no file: nothing could run.
  bool NothingRan() const noexcept { return Tasks.empty() || FileCount == 0; }
};

// A task of the list a stopped run did not reach (taskNumber its position): aborted, not run,
// kNotStartedText.
TaskRunOutcome NotStartedTask(const tTaskEntry& task, std::int32_t taskNumber);
// A run stopped before its first task: every task of the list not started, over fileCount files.
RunOutcome StoppedBeforeTheRun(const tTaskListManager& tasks, std::int32_t fileCount);

// One line per task for a log or standard error: "Task \"NAME\": Complete, 3 files" and the
// first problem, e.g. "Task \"NAME\": Failed, 3 files, 1 failed: Error: ...".
std::string TaskSummaryLine(const TaskRunOutcome& task);

}  // namespace vvd::desktop

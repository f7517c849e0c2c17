#include "desktop/app/autorun_outcome.h"

namespace vvd::desktop {
namespace {

// As RunOutcome::AnyProblem counts them: frames that could not be processed make a file that
// was otherwise done a failure.
bool FileFails(const FileRunOutcome& file) {
  if (file.ErrorCount > 0) return true;
  return file.Result != TaskRunResult::Complete && file.Result != TaskRunResult::NotRelevant;
}

const char* FileResultWord(const FileRunOutcome& file) {
  switch (file.Result) {
    case TaskRunResult::Complete:
    case TaskRunResult::NotRelevant: return file.ErrorCount > 0 ? "had a frame error" : "completed";
    case TaskRunResult::Warning: return "ended with a warning";
    case TaskRunResult::Failed: return "failed";
    case TaskRunResult::Aborted: return "aborted";
  }
  return "failed";
}

bool TaskResultFails(TaskRunResult result) {
  return result == TaskRunResult::Failed || result == TaskRunResult::Aborted || result == TaskRunResult::Warning;
}

// Whether a file that did not complete says why.
bool AnyFileSaysWhy(const TaskRunOutcome& task) {
  for (const FileRunOutcome& file : task.Files)
    if (FileFails(file) && !file.Message.empty()) return true;
  return false;
}

bool AnyFileHasMessage(const TaskRunOutcome& task, const std::string& message) {
  for (const FileRunOutcome& file : task.Files)
    if (file.Message == message) return true;
  return false;
}

}  // namespace

int UnattendedExitCode(const RunOutcome& run, const CommandLineProblems& problems) {
  if (run.UserAborted) return kAbortedRunExitCode;
  if (!problems.empty()) return 1;
  if (run.NothingRan()) return 2;
  return run.AnyProblem() ? 1 : 0;
}

std::vector<std::string> AutoRunSummaryLines(const RunOutcome& run, bool hadFiles, bool hadTasks) {
  std::vector<std::string> lines;
  if (run.NothingRan()) {
    if (run.UserAborted) {
      lines.emplace_back("The run was aborted");
    } else if (!hadFiles && !hadTasks) {
      lines.emplace_back("Nothing to run: no capture file and no task");
    } else if (!hadFiles) {
      lines.emplace_back("Nothing to run: no capture file");
    } else if (!hadTasks) {
      lines.emplace_back("Nothing to run: no task");
    } else {
      lines.emplace_back("Nothing ran");
    }
    return lines;
  }
  for (const TaskRunOutcome& task : run.Tasks) {
    // The outputs a stop left of the task, after its line.
    const auto written = [&lines, &task] {
      for (const std::string& output : task.WrittenBeforeStop) lines.push_back("Written before the stop: \"" + output + "\"");
    };
    if (task.NotRun && task.Result == TaskRunResult::Failed) {
      lines.push_back("Task \"" + task.TaskName + "\" cannot run: " + task.Message);
      continue;
    }
    if (task.NotRun) {
      lines.push_back("Task \"" + task.TaskName + "\": " + task.Message);
      continue;
    }
    // The files name their own failures; a task fails (or was stopped) as a whole when none of
    // them says why.
    if (TaskResultFails(task.Result) && !AnyFileSaysWhy(task)) {
      const std::string why = task.Message.empty() ? std::string(TaskRunResultName(task.Result)) : task.Message;
      lines.push_back("Task \"" + task.TaskName + (task.Result == TaskRunResult::Aborted ? "\" aborted: " : "\" failed: ") +
                      why);
      written();
      continue;
    }
    std::size_t completed = 0;
    std::string failures;
    for (const FileRunOutcome& file : task.Files) {
      if (!FileFails(file)) {
        ++completed;
        continue;
      }
      failures += "; \"" + file.File + "\" " + FileResultWord(file);
      if (!file.Message.empty()) failures += ": " + file.Message;
    }
    // What the files' outputs lack on purpose, after what failed: notes change no exit code.
    for (const FileRunOutcome& file : task.Files)
      for (const std::string& note : file.Notes) failures += "; \"" + file.File + "\" note: " + note;
    // The task's own error, where no file gives it.
    const std::string own =
        !task.Message.empty() && !AnyFileHasMessage(task, task.Message) ? ": " + task.Message : std::string();
    lines.push_back("Task \"" + task.TaskName + "\": " + std::to_string(completed) + " of " +
                    std::to_string(task.Files.size()) + " files completed" + own + failures);
    written();
  }
  if (run.UserAborted) lines.emplace_back("The run was aborted");
  return lines;
}

}  // namespace vvd::desktop

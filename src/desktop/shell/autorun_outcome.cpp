#include "desktop/shell/autorun_outcome.h"

namespace vvd::desktop {
namespace {

const char* ResultWord(AutoRunFileResult result) {
  switch (result) {
    case AutoRunFileResult::Completed: return "completed";
    case AutoRunFileResult::NotRelevant: return "not relevant";
    case AutoRunFileResult::Failed: return "failed";
    case AutoRunFileResult::Aborted: return "aborted";
    case AutoRunFileResult::Warning: return "ended with a warning";
    case AutoRunFileResult::FrameError: return "had a frame error";
    case AutoRunFileResult::SkippedOutputIsInput: return "skipped, output equal to input";
  }
  return "failed";
}

}  // namespace

bool FileResultFails(AutoRunFileResult result) {
  return result != AutoRunFileResult::Completed && result != AutoRunFileResult::NotRelevant;
}

int UnattendedExitCode(const AutoRunOutcome& outcome, const CommandLineProblems& problems) {
  if (!problems.empty() || outcome.aborted) return 1;
  for (const AutoRunTaskOutcome& task : outcome.tasks) {
    if (task.failed) return 1;
    for (const AutoRunFileOutcome& file : task.files) {
      if (FileResultFails(file.result)) return 1;
    }
  }
  return outcome.tasks.empty() ? 2 : 0;
}

std::vector<std::string> AutoRunSummaryLines(const AutoRunOutcome& outcome, bool hadFiles, bool hadTasks) {
  std::vector<std::string> lines;
  if (outcome.aborted && outcome.tasks.empty()) {
    lines.emplace_back("The run was aborted");
    return lines;
  }
  if (outcome.tasks.empty()) {
    if (!hadFiles && !hadTasks) {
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
  for (const AutoRunTaskOutcome& task : outcome.tasks) {
    if (task.failed) {
      lines.push_back("Task \"" + task.task + "\" failed: " + task.message);
      continue;
    }
    std::size_t completed = 0;
    std::string failures;
    for (const AutoRunFileOutcome& file : task.files) {
      if (!FileResultFails(file.result)) {
        ++completed;
        continue;
      }
      failures += "; \"" + file.file + "\" " + ResultWord(file.result);
      if (!file.message.empty()) failures += ": " + file.message;
    }
    lines.push_back("Task \"" + task.task + "\": " + std::to_string(completed) + " of " +
                    std::to_string(task.files.size()) + " files completed" + failures);
  }
  if (outcome.aborted) lines.emplace_back("The run was aborted");
  return lines;
}

}  // namespace vvd::desktop

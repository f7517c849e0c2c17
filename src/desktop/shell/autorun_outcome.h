#pragma once
// What an automatic run ("autorun") did, as a plain record the task runner's outcome is copied
// into, and the exit code and summary lines an unattended run ("autorun" with "exit") ends with.
//
// Exit code: 1 when a file of any task failed, was aborted, ended with a warning, had a frame
// error or was skipped because its output would be its input, when a task itself failed or
// the run was aborted, or when a file, folder, list or task named on the command line was
// missing or refused; else 2 when nothing ran (no file or no task); else 0.
#include <string>
#include <vector>

namespace vvd::desktop {

enum class AutoRunFileResult {
  Completed,
  NotRelevant,           // the task had nothing to do with the file (separation of one section)
  Failed,
  Aborted,
  Warning,               // ended with ecWarning (damage cost frames, ...)
  FrameError,            // a frame error was answered and the file went on
  SkippedOutputIsInput,  // the output would have replaced the input
};

struct AutoRunFileOutcome {
  std::string file;
  AutoRunFileResult result = AutoRunFileResult::Completed;
  std::string message;
};

struct AutoRunTaskOutcome {
  std::string task;
  // The task as a whole failed (its file could not be loaded, the merge failed, ...).
  bool failed = false;
  std::string message;
  std::vector<AutoRunFileOutcome> files;
};

struct AutoRunOutcome {
  // Empty when nothing ran.
  std::vector<AutoRunTaskOutcome> tasks;
  // The run was stopped (an interrupt signal); tasks holds what ran until then.
  bool aborted = false;
};

// Names on the command line that were missing or refused, as reported.
struct CommandLineProblems {
  std::vector<std::string> texts;
  bool empty() const { return texts.empty(); }
};

bool FileResultFails(AutoRunFileResult result);
int UnattendedExitCode(const AutoRunOutcome& outcome, const CommandLineProblems& problems);

// One line per task: "Task \"<name>\": <n> of <m> files completed" and the failures,
// "Task \"<name>\" failed: <message>" for a task that failed as a whole; "Nothing to run: ..."
// when no task ran.
std::vector<std::string> AutoRunSummaryLines(const AutoRunOutcome& outcome, bool hadFiles, bool hadTasks);

}  // namespace vvd::desktop

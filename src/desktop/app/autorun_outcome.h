#pragma once
// What an unattended run ("autorun" with "exit") ends with: its exit code and summary lines,
// read from the task runner's outcome (task_run_outcome.h) and the command line's problems.
//
// Exit code: 1 when a file of any task failed, was aborted or skipped, ended with a warning or
// had a frame error, when a task itself failed or the run was aborted, or when a file, folder,
// list or task named on the command line was missing or refused; else 2 when nothing ran (no
// file or no task); else 0.
#include <string>
#include <vector>

#include "desktop/tasklist/task_run_outcome.h"

namespace vvd::desktop {

// Names on the command line that were missing or refused, as reported.
struct CommandLineProblems {
  std::vector<std::string> texts;
  bool empty() const { return texts.empty(); }
};

// The exit code of a run that was aborted (by an interrupt, or by a close answered Yes).
inline constexpr int kAbortedRunExitCode = 1;

int UnattendedExitCode(const RunOutcome& run, const CommandLineProblems& problems);

// One line per task: "Task \"<name>\": <n> of <m> files completed" (": <message>" of the task's
// own error where no file gives it), the files that did not complete with their messages, and
// each note of a file ("; \"<file>\" note: <text>": what its output lacks on purpose, which
// counts as completed), or "Task \"<name>\" failed: <message>" ("aborted: " for a stopped one)
// for a task that failed as a whole while none of its files says why, or "Task \"<name>\" cannot
// run: <message>" for one that failed before any file (a setting it cannot run with is named in
// the message); a stopped run's task line is followed by "Written before the stop: \"<output>\""
// for each output its stop left, and a task it did not start says so ("Task \"<name>\": Not
// started, ..."); "Nothing to run: ..." when nothing ran; "The run was aborted" last when it was.
std::vector<std::string> AutoRunSummaryLines(const RunOutcome& run, bool hadFiles, bool hadTasks);

}  // namespace vvd::desktop

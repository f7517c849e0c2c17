#pragma once
// ProcessCommandLine and StartAutoRun of the start-up sequence: what a classified command line
// (command_line_plan.h) adds to the main window, and the automatic run.
#include <functional>
#include <string>

#include "desktop/shell/autorun_outcome.h"
#include "desktop/shell/command_line_plan.h"

namespace vvd::desktop {

class TFormMain;

// The list file, then every name in its order: capture files, task files (loadTask),
// folders (asked for when the preferences say so and somebody is there; No skips it),
// wildcards; log files are skipped. Then the files are sorted and scanned (FinishFileLoading).
// Each name that is missing or refused is logged and returned.
CommandLineProblems ProcessCommandLine(TFormMain& main, const CommandLinePlan& plan,
                                       const std::function<bool(TFormMain&, const std::string&)>& loadTask);

// With a file in the set and a task in the list: runTasks, else nothing (an empty outcome).
// An unattended run stops cleanly on SIGINT or SIGTERM: the run is asked to abort and the
// outcome says so; the caller ends the program by the signal afterwards.
AutoRunOutcome StartAutoRun(TFormMain& main, bool unattended, const std::function<AutoRunOutcome(TFormMain&)>& runTasks);

// The end of an unattended run on standard error: the problems of the command line, then one
// line per task (AutoRunSummaryLines).
void ReportUnattendedRun(TFormMain& main, const AutoRunOutcome& outcome, const CommandLineProblems& problems);

// Texts of the problems.
std::string MissingNameText(const std::string& name);
std::string RefusedCaptureText(const std::string& name);
std::string TaskNotLoadedText(const std::string& name);
std::string MissingFileListText(const std::string& name);

}  // namespace vvd::desktop

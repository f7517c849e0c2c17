#pragma once
// ProcessCommandLine and StartAutoRun of the start-up sequence: what a classified command line
// (command_line_plan.h) adds to the main window, and the automatic run.
#include <functional>
#include <memory>
#include <string>

#include "desktop/app/autorun_outcome.h"
#include "desktop/app/command_line_plan.h"

namespace vvd::desktop {

class TFormMain;

// The list file, then every name in its order: capture files, task files (loadTask),
// folders (asked for when the preferences say so and somebody is there; No skips it),
// wildcards; log files are skipped. Then the files are sorted and scanned (FinishFileLoading).
// Each name that is missing or refused is logged and returned, and said in one warning box
// unless the run is unattended.
CommandLineProblems ProcessCommandLine(TFormMain& main, const CommandLinePlan& plan,
                                       const std::function<bool(TFormMain&, const std::string&)>& loadTask);

// With a file in the set and a task in the list: runTasks, else nothing (an empty outcome).
// Unattended, an interrupt that came (UnattendedInterrupts) is an aborted outcome: the run is
// not started after it, and a run it stopped says so.
RunOutcome StartAutoRun(TFormMain& main, bool unattended, const std::function<RunOutcome(TFormMain&)>& runTasks);

// For an unattended run's life: SIGINT and SIGTERM do not end corvane at once but ask the
// running work to abort (BusyScope::RequestAbort: at every pump of a task run, through
// BusyScope's stop source, and every 50 ms for other work); after the message loop
// platform::tInterruptSignals::EndBySignal ends the program by the signal.
class UnattendedInterrupts {
public:
  UnattendedInterrupts();
  ~UnattendedInterrupts();
  UnattendedInterrupts(const UnattendedInterrupts&) = delete;
  UnattendedInterrupts& operator=(const UnattendedInterrupts&) = delete;

private:
  struct State;
  std::unique_ptr<State> state_;
};

// The end of an unattended run on standard error: the problems of the command line, then one
// line per task (AutoRunSummaryLines).
void ReportUnattendedRun(TFormMain& main, const RunOutcome& outcome, const CommandLineProblems& problems);

// Texts of the problems.
std::string MissingNameText(const std::string& name);
// "... was not added: <reason>" (the reason left out when empty).
std::string RefusedCaptureText(const std::string& name, const std::string& reason = {});
std::string TaskNotLoadedText(const std::string& name);
std::string MissingFileListText(const std::string& name);

}  // namespace vvd::desktop

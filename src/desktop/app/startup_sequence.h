#pragma once
// The start-up sequence: what the main window does once, one second after it is first shown
// (the start-up timer). It is a list of steps run in order in the window thread while the
// program is busy; a step may end the program, and then nothing after it runs and the message
// loop stops with the step's exit code.
//
// The order and the conditions are fixed here over injected actions (StartupStepsOf), so that
// they are tested without a window; startup_steps.cpp gives the program's actions:
//   1. LoadOrCreatePreferences (a declined first run ends the program: nothing else runs)
//   2. ApplyPreferences
//   3. CreateTaskList (for the task folder the preferences chose)
//   4. WriteFactoryTaskFiles
//   5. the update check at start, when its preference is checked and somebody is there
//   6. ProcessCommandLine, when the line has a parameter
//   7. StartAutoRun with "autorun"; with "exit" as well the program then ends with the exit
//      code of the run (autorun_outcome.h)
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app/autorun_outcome.h"
#include "desktop/app/command_line_plan.h"

namespace vvd::desktop {

class TFormMain;

class StartupStepResult {
public:
  static StartupStepResult Continue() { return StartupStepResult(std::nullopt); }
  // Nothing after this step runs; the program ends with the exit code.
  static StartupStepResult EndProgram(int exitCode) { return StartupStepResult(exitCode); }

  bool EndsProgram() const noexcept { return exitCode_.has_value(); }
  int ExitCode() const noexcept { return exitCode_.value_or(0); }

private:
  explicit StartupStepResult(std::optional<int> exitCode) : exitCode_(exitCode) {}
  std::optional<int> exitCode_;
};

struct StartupStep {
  std::string name;
  std::function<StartupStepResult()> run;
  // A step that is work of its own (the automatic run is a task run like F9): it takes the
  // busy state itself, so start-up's own busy state has ended before it runs.
  bool ownWork = false;
};

struct StartupActions {
  std::function<StartupStepResult()> LoadOrCreatePreferences;
  std::function<void()> ApplyPreferences;
  std::function<void()> CreateTaskList;
  std::function<void()> WriteFactoryTaskFiles;
  // The preference "Check for update at program start", read when the step comes.
  std::function<bool()> AutomaticCheckForUpdate;
  std::function<void()> CheckForUpdateAtStartup;
  // Adds what the line names; the names that were missing or refused.
  std::function<CommandLineProblems()> ProcessCommandLine;
  // Runs the task list when the set holds a file and the list a task; what ran.
  std::function<RunOutcome()> StartAutoRun;
  // An unattended run's end: the summary on standard error.
  std::function<void(const RunOutcome&, const CommandLineProblems&)> ReportUnattendedRun;
};

// The steps for a classified command line, in their order and with their conditions.
std::vector<StartupStep> StartupStepsOf(const CommandLinePlan& plan, StartupActions actions);

// Runs the steps in order until one ends the program; its exit code then, else nothing.
// beforeOwnWork is called before the first step that is work of its own.
std::optional<int> RunStartupSteps(const std::vector<StartupStep>& steps,
                                   const std::function<void()>& beforeOwnWork = {});

// The program's steps for its main window (startup_steps.cpp).
std::vector<StartupStep> ProgramStartupSteps(TFormMain& main, const CommandLinePlan& plan);

// Classifies the main window's command line and runs its steps while the program is busy; the
// automatic run, work of its own, comes after start-up's busy state ended.
std::optional<int> RunStartupSequence(TFormMain& main);

}  // namespace vvd::desktop

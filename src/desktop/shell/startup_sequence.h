#pragma once
// The start-up sequence: what the main window does once, one second after it is first shown
// (the start-up timer). It is a list of steps run in order in the window thread while the
// program is busy; a step may end the program, and then nothing after it runs and the message
// loop stops with the step's exit code.
//
// The steps are listed in ProgramStartupSteps (startup_steps.cpp), one line each:
//
//   steps.push_back({"ApplyPreferences", [](TFormMain& main) { ApplyPreferences(main); return StartupStepResult::Continue(); }});
//
// The timer itself is disabled before the first step (it fires once).
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
  std::function<StartupStepResult(TFormMain& main)> run;
};

// The steps of corvane's start-up, in order.
std::vector<StartupStep> ProgramStartupSteps();

// Runs the steps in order until one ends the program; its exit code then, else nothing.
std::optional<int> RunStartupSteps(TFormMain& main, const std::vector<StartupStep>& steps);

// RunStartupSteps over ProgramStartupSteps, while the program is busy.
std::optional<int> RunStartupSequence(TFormMain& main);

}  // namespace vvd::desktop

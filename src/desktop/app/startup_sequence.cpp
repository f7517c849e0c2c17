#include "desktop/app/startup_sequence.h"

#include <memory>

#include "base/log.h"
#include "desktop/app/form_main.h"
#include "desktop/shell/busy_state.h"

namespace vvd::desktop {

std::vector<StartupStep> StartupStepsOf(const CommandLinePlan& plan, StartupActions actions) {
  // What one step finds out and a later one needs.
  struct Shared {
    StartupActions actions;
    CommandLineProblems problems;
  };
  auto shared = std::make_shared<Shared>(Shared{std::move(actions), {}});
  const auto continued = [](const std::function<void()>& action) {
    if (action) action();
    return StartupStepResult::Continue();
  };
  std::vector<StartupStep> steps;
  steps.push_back({"LoadOrCreatePreferences", [shared] {
                     const auto& load = shared->actions.LoadOrCreatePreferences;
                     return load ? load() : StartupStepResult::Continue();
                   }});
  steps.push_back({"ApplyPreferences", [shared, continued] { return continued(shared->actions.ApplyPreferences); }});
  steps.push_back({"CreateTaskList", [shared, continued] { return continued(shared->actions.CreateTaskList); }});
  steps.push_back(
      {"WriteFactoryTaskFiles", [shared, continued] { return continued(shared->actions.WriteFactoryTaskFiles); }});
  if (!plan.Unattended()) {
    // Nobody would see its answer, and an unattended run must not wait on the network.
    steps.push_back({"CheckForUpdate", [shared, continued] {
                       const auto& wanted = shared->actions.AutomaticCheckForUpdate;
                       if (!wanted || !wanted()) return StartupStepResult::Continue();
                       return continued(shared->actions.CheckForUpdateAtStartup);
                     }});
  }
  if (plan.hasParameters) {
    steps.push_back({"ProcessCommandLine", [shared] {
                       if (shared->actions.ProcessCommandLine) shared->problems = shared->actions.ProcessCommandLine();
                       return StartupStepResult::Continue();
                     }});
  }
  if (plan.autoRun) {
    const bool exitAfterwards = plan.exitAfterAutoRun;
    steps.push_back({"StartAutoRun", [shared, exitAfterwards] {
                       const RunOutcome outcome =
                           shared->actions.StartAutoRun ? shared->actions.StartAutoRun() : RunOutcome{};
                       if (!exitAfterwards) return StartupStepResult::Continue();
                       if (shared->actions.ReportUnattendedRun) shared->actions.ReportUnattendedRun(outcome, shared->problems);
                       return StartupStepResult::EndProgram(UnattendedExitCode(outcome, shared->problems));
                     },
                     /*ownWork=*/true});
  }
  return steps;
}

std::optional<int> RunStartupSteps(const std::vector<StartupStep>& steps, const std::function<void()>& beforeOwnWork) {
  bool ownWorkStarted = false;
  for (const StartupStep& step : steps) {
    if (step.ownWork && !ownWorkStarted) {
      ownWorkStarted = true;
      if (beforeOwnWork) beforeOwnWork();
    }
    log::Debug("Start-up: " + step.name);
    const StartupStepResult result = step.run();
    if (result.EndsProgram()) {
      log::Verbose("Start-up ended by " + step.name);
      return result.ExitCode();
    }
  }
  return std::nullopt;
}

std::optional<int> RunStartupSequence(TFormMain& main) {
  const CommandLinePlan plan = classifyCommandLine(main.ProgramCommandLine());
  // Commands that change files, tasks or preferences wait until start-up has run. The task list
  // runs only when nothing else is at work (a run inside a scan or another run would change
  // the files under it), so the automatic run starts once start-up's own part is done.
  auto busy = std::make_unique<BusyScope>();
  return RunStartupSteps(ProgramStartupSteps(main, plan), [&busy] { busy.reset(); });
}

}  // namespace vvd::desktop

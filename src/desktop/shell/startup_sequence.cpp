#include "desktop/shell/startup_sequence.h"

#include "base/log.h"
#include "desktop/shell/busy_state.h"

namespace vvd::desktop {

std::optional<int> RunStartupSteps(TFormMain& main, const std::vector<StartupStep>& steps) {
  for (const StartupStep& step : steps) {
    log::Debug("Start-up: " + step.name);
    const StartupStepResult result = step.run(main);
    if (result.EndsProgram()) {
      log::Verbose("Start-up ended by " + step.name);
      return result.ExitCode();
    }
  }
  return std::nullopt;
}

std::optional<int> RunStartupSequence(TFormMain& main) {
  // Commands that change files, tasks or preferences wait until start-up has run.
  BusyScope busy;
  return RunStartupSteps(main, ProgramStartupSteps());
}

}  // namespace vvd::desktop

// The steps of corvane's start-up in their order (startup_sequence.h). Each area that takes
// part in start-up adds its line here.
#include "desktop/preferences/main_window_preferences.h"
#include "desktop/shell/form_main.h"
#include "desktop/shell/startup_sequence.h"

namespace vvd::desktop {

std::vector<StartupStep> ProgramStartupSteps() {
  std::vector<StartupStep> steps;
  steps.push_back({"LoadOrCreatePreferences", [](TFormMain& main) { return LoadOrCreatePreferences(main); }});
  steps.push_back({"ApplyPreferences", [](TFormMain& main) {
                     ApplyPreferences(main);
                     return StartupStepResult::Continue();
                   }});
  return steps;
}

}  // namespace vvd::desktop

/*
 * Gives start-up one shared set of functions for loading task files, running the task list and
 * saving the anonymisation form. The functions that need the form look it up when they are called,
 * so the set can be built before any window exists.
 */
#include "desktop/app/startup_seams.h"

#include "desktop/app/form_main.h"
#include "desktop/forms/anonymize/task_anonymize_form.h"
#include "desktop/shell/window_registry.h"
#include "desktop/tasklist/task_list_controller.h"

namespace vvd::desktop {
namespace {

// The program's own connections; tests replace them one by one.
StartupSeams ProgramConnections() {
  StartupSeams seams;
  seams.loadTaskFromFile = [](TFormMain& main, const std::string& taskFile) {
    return main.TaskList().LoadTaskFromFile(taskFile);
  };
  seams.runTaskList = [](TFormMain& main) { return main.TaskList().ActionRunTaskExecute(); };
  seams.anonymizeForm.save = [](const std::string& file) {
    auto* form = FindProgramWindow<TFormTaskAnonymize>(WindowId::FormTaskAnonymize);
    return form != nullptr && form->SaveSettings(file);
  };
  seams.anonymizeForm.setPathToDefaultSettings = [](const std::string& folder) {
    if (auto* form = FindProgramWindow<TFormTaskAnonymize>(WindowId::FormTaskAnonymize))
      form->setPathToDefaultSettings(folder);
  };
  return seams;
}

}  // namespace

StartupSeams& ProgramStartupSeams() {
  // Built at the first call and returned by reference, so a replaced connection stays in force for
  // later callers.
  static StartupSeams seams = ProgramConnections();
  return seams;
}

}  // namespace vvd::desktop

// The program's actions of the start-up sequence (startup_sequence.h), bound to its main
// window. An area that takes part in start-up adds its action here.
#include <memory>

#include "base/log.h"
#include "desktop/app/command_line_processing.h"
#include "desktop/app/form_main.h"
#include "desktop/app/main_window_preferences.h"
#include "desktop/app/startup_seams.h"
#include "desktop/app/startup_sequence.h"
#include "desktop/app/task_files_at_start.h"
#include "desktop/forms/edit/task_edit_form.h"
#include "desktop/forms/extract/task_extract_form.h"
#include "desktop/forms/merge/task_merge_form.h"
#include "desktop/preferences/preferences_source.h"
#include "desktop/shell/window_registry.h"
#include "desktop/update/update_commands.h"
#include "tasks/task_list.h"

namespace vvd::desktop {
namespace {

// Binds a form's SaveSettings to its file name. If the window is not found, save stays empty, and
// WriteFactoryTaskFiles logs that and writes nothing. The saver keeps a plain pointer to the form,
// so use it only while that window exists.
template <typename Form>
TaskFormSaver SaverOf(WindowId id, std::string fileName) {
  TaskFormSaver saver{std::move(fileName), {}};
  if (Form* form = FindProgramWindow<Form>(id)) {
    saver.save = [form](const std::string& file) { return form->SaveSettings(file); };
  }
  return saver;
}

// The anonymisation form is reached through the replaceable seam, the other three directly through
// the window registry.
StartupTaskForms ProgramTaskForms() {
  StartupTaskForms forms;
  const AnonymizeFormSeam& anonymize = ProgramStartupSeams().anonymizeForm;
  forms.anonymize = {"anonymize.task", anonymize.save};
  forms.setAnonymizePathToDefaultSettings = anonymize.setPathToDefaultSettings;
  forms.extract = SaverOf<TFormTaskExtract>(WindowId::FormTaskExtract, "extract.task");
  forms.edit = SaverOf<TFormTaskEdit>(WindowId::FormTaskEdit, "edit.task");
  forms.merge = SaverOf<TFormTaskMerge>(WindowId::FormTaskMerge, "merge.task");
  return forms;
}

}  // namespace

// The actions hold main by reference, so it must outlive the returned steps. The parts of plan
// needed later are copied into them.
std::vector<StartupStep> ProgramStartupSteps(TFormMain& main, const CommandLinePlan& plan) {
  StartupActions actions;
  actions.LoadOrCreatePreferences = [&main] { return LoadOrCreatePreferences(main); };
  actions.ApplyPreferences = [&main] { ApplyPreferences(main); };
  actions.CreateTaskList = [&main] {
    // The list keeps the folder it was made with; a later change of the preference changes
    // TaskDataPath only.
    main.SetTaskListManager(std::make_unique<tTaskListManager>(main.Paths().TaskDataPath));
  };
  // The forms are looked up inside the action, when the step runs, so they need not exist when the
  // list of steps is built.
  actions.WriteFactoryTaskFiles = [&main] { WriteFactoryTaskFiles(main.Paths(), ProgramTaskForms()); };
  actions.AutomaticCheckForUpdate = [] { return ProgramPreferences().Values().AutomaticCheckForUpdate.checked; };
  actions.CheckForUpdateAtStartup = [] { MenuCheckForUpdateClick(false); };
  // The seam is read when the step runs, so a connection replaced after the steps were made still
  // counts.
  actions.ProcessCommandLine = [&main, plan] {
    return ProcessCommandLine(main, plan, ProgramStartupSeams().loadTaskFromFile);
  };
  actions.StartAutoRun = [&main, unattended = plan.Unattended()] {
    return StartAutoRun(main, unattended, ProgramStartupSeams().runTaskList);
  };
  actions.ReportUnattendedRun = [&main](const RunOutcome& outcome, const CommandLineProblems& problems) {
    ReportUnattendedRun(main, outcome, problems);
  };
  // Setting an action does not make it a step: StartupStepsOf leaves out the update check, for
  // instance, when the plan is unattended.
  return StartupStepsOf(plan, std::move(actions));
}

}  // namespace vvd::desktop

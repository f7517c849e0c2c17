#pragma once
// The start-up sequence's connections to the task list and to the anonymisation form. They start
// as the program's own (the task list's LoadTaskFromFile and run, the anonymisation form's
// SaveSettings and PathToDefaultSettings); a test replaces one by one, e.g.
//
//   ProgramStartupSeams().runTaskList = [](TFormMain& main) { ...; return outcome; };
//
// An empty connection: the command line's task files are reported as not loaded, "autorun" finds
// no task to run, or no anonymisation default or factory file is written (each said in the log).
#include <functional>
#include <string>

#include "desktop/tasklist/task_run_outcome.h"

namespace vvd::desktop {

class TFormMain;

struct AnonymizeFormSeam {
  // The form's SaveSettings, in the state it shows unopened (its rules having run once).
  std::function<bool(const std::string& file)> save;
  // The form's PathToDefaultSettings (for "&Restore Default Settings" and "&Set as Default Profile").
  std::function<void(const std::string& folder)> setPathToDefaultSettings;
};

struct StartupSeams {
  // LoadTaskFromFile of the task list: adds a task from a ".task" file (a bare name is also
  // looked for in the task folder); false when the file is missing or refused.
  std::function<bool(TFormMain& main, const std::string& taskFile)> loadTaskFromFile;
  // The run action over the file set and the task list; what became of every task and file
  // (abort: the runner's busy scope gets BusyScope::RequestAbort).
  std::function<RunOutcome(TFormMain& main)> runTaskList;
  AnonymizeFormSeam anonymizeForm;
};

StartupSeams& ProgramStartupSeams();

}  // namespace vvd::desktop

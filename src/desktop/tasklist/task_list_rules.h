#pragma once
// The task list's rules as plain values: generated task names, the type a task file's
// "FormName" gives, which names can become task files, and when "Run" and the quick-add buttons
// are enabled. (The file states that follow the list are the file list's: PendingStatus.)
#include <optional>
#include <string>
#include <vector>

#include "base/base_enums.h"
#include "tasks/task_list.h"

namespace vvd::desktop {

// name when names does not hold it (letter case ignored); otherwise the part before the first
// " (" (letter case ignored) + " (n)" for the first n = 1, 2, ... that names does not hold.
std::string UniqueTaskName(const std::string& name, const std::vector<std::string>& names);

// The type of a task file by its "FormName", the object name of the form that wrote it:
// "FormTaskAnonymize", "FormTaskExtract", "FormTaskEdit", "FormTaskMerge", "FormTaskSeparation",
// compared exactly; ttNone otherwise.
tTaskType TaskTypeOfFormName(const std::string& formName);

// Why a name cannot become a task file (it becomes a file name in the task folder): empty, "."
// or "..", or holding "/". Nothing when it can.
std::optional<std::string> TaskNameProblem(const std::string& name);

struct TaskButtonsInput {
  int FileRows = 0;
  int Tasks = 0;
  bool ExtractTaskListed = false;
  bool StoreHasRecords = false;
};
struct TaskButtonsState {
  bool Run = false;
  bool Add = false;
  bool QuickAddVisible = false;
  bool QuickAnonymize = false;
  bool QuickExtract = false;
  bool QuickEdit = false;
  bool QuickMerge = false;
};
// "Run": files, tasks, and no extraction task while the store has no records. "&Add" and the
// quick-adds with files; the quick-adds are shown while no task is listed; "Extract from Files"
// only with records.
TaskButtonsState TaskButtons(const TaskButtonsInput& input);

}  // namespace vvd::desktop

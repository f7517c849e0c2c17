#pragma once
// Puts the program's anonymisation form behind the task list: task runs load task files into
// it, and adding or changing an anonymisation task shows it over the window's file set, starting
// from the default task file of defaultsPath.
#include <string>

namespace vvd {
class tTracefileSetLoader;
}

namespace vvd::desktop {

class TFormTaskAnonymize;
class TaskListController;

// The list keeps the form until the form goes (then it has no anonymisation form again).
void WireAnonymizeForm(TaskListController& list, tTracefileSetLoader& set, const std::string& defaultsPath,
                       TFormTaskAnonymize& form);

}  // namespace vvd::desktop

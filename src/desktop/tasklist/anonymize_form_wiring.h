#pragma once
// Puts the program's anonymisation form behind the task list: task runs load task files into
// it, and adding or changing an anonymisation task shows it over the window's file set.
namespace vvd::desktop {

class TFormMain;
class TFormTaskAnonymize;

// The list keeps the form until the form goes (then it has no anonymisation form again).
void WireAnonymizeForm(TFormMain& main, TFormTaskAnonymize& form);

}  // namespace vvd::desktop

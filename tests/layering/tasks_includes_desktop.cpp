// Compiled with the includes of the task library only: the desktop program sits above it, so
// this file must not compile (see CMakeLists.txt).
#include "tasks/task_list.h"
#include "desktop/dialogs/about_form.h"

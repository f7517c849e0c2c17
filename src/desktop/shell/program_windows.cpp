// The windows of the program at their places in the creation order (window_registry.h). Each
// area adds the line of its window here; windows without a line are skipped.
#include "desktop/forms/edit/task_edit_form.h"
#include "desktop/forms/separate/task_separation_form.h"
#include "desktop/shell/about_form.h"
#include "desktop/shell/form_main.h"
#include "desktop/shell/window_registry.h"

namespace vvd::desktop {

void RegisterProgramWindows(ProgramWindows& windows) {
  windows.Provide(WindowId::FormTaskSeparation,
                  [](TFormMain& main) { return std::make_unique<TFormTaskSeparation>(&main); });
  windows.Provide(WindowId::FormTaskEdit, [](TFormMain& main) { return std::make_unique<TFormTaskEdit>(&main); });
  windows.Provide(WindowId::FormAbout, [](TFormMain& main) { return std::make_unique<TFormAbout>(&main); });
}

}  // namespace vvd::desktop

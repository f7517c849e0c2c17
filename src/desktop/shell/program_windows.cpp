// The windows of the program at their places in the creation order (window_registry.h). Each
// area adds the line of its window here; windows without a line are skipped.
#include "desktop/shell/about_form.h"
#include "desktop/shell/form_main.h"
#include "desktop/shell/window_registry.h"
#include "desktop/summary/form_conversation_summary.h"

namespace vvd::desktop {

void RegisterProgramWindows(ProgramWindows& windows) {
  windows.Provide(WindowId::FormAbout, [](TFormMain& main) { return std::make_unique<TFormAbout>(&main); });
  windows.Provide(WindowId::FormConversationSummary,
                  [](TFormMain& main) { return std::make_unique<TFormConversationSummary>(&main); });
}

}  // namespace vvd::desktop

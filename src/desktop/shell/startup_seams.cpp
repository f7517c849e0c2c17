/*
 * Keeps the program's single StartupSeams, built on first call, as shared state that callers can
 * change.
 */
#include "desktop/shell/startup_seams.h"

namespace vvd::desktop {

StartupSeams& ProgramStartupSeams() {
  static StartupSeams seams;
  return seams;
}

}  // namespace vvd::desktop

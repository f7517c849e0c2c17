#pragma once
// The windows of the program at their places in the creation order (window_registry.h).
#include "desktop/shell/window_registry.h"

namespace vvd::desktop {

// Plugs in every window built so far; each area adds the line of its window in
// program_windows.cpp.
void RegisterProgramWindows(ProgramWindows& windows);

}  // namespace vvd::desktop

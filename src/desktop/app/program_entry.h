#pragma once
// The main block of corvane: switches read before the application object exists, the windows
// created in their order, the message loop, and the end.
#include <memory>

#include "desktop/app/command_line.h"
#include "desktop/shell/window_registry.h"

namespace vvd::desktop {

// Whether a display is named (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM): without one Qt
// would abort, so corvane says what is missing instead.
bool HasDisplay();

// Before the application object exists: "noscale" turns Qt's high-DPI scaling off
// (QT_ENABLE_HIGHDPI_SCALING=0) and "smartdebug" turns logging on (to the ".sil" file named as
// the second parameter, else to standard error). Returns the command line.
CommandLine PrepareProgramStart(int argc, const char* const* argv);

// With the application object: the main window, then every provided window in creation
// order. Null when the start must end (the working folders failed, or a window could not be
// created; the error has been shown).
std::unique_ptr<ProgramWindows> CreateProgramWindows(const CommandLine& commandLine);

// The whole program; the exit code (1 when the start failed, before the message loop).
int RunCorvane(int argc, char** argv);

}  // namespace vvd::desktop

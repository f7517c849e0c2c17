#include "desktop/app/program_entry.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>

#include "base/log.h"
#include "desktop/app/command_line_plan.h"
#include "desktop/app/command_line_processing.h"
#include "desktop/app/form_main.h"
#include "desktop/app/program_windows.h"
#include "desktop/forms/anonymize/task_anonymize_form.h"
#include "desktop/preferences/proxy_discovery.h"
#include "desktop/shell/application.h"
#include "desktop/shell/command_guard.h"
#include "desktop/shell/unattended_dialogs.h"
#include "desktop/shell/window_registry.h"
#include "desktop/tasklist/anonymize_form_wiring.h"
#include "platform/interrupt_signals.h"
#include "platform/stop_probe.h"

namespace vvd::desktop {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

CommandLine PrepareProgramStart(int argc, const char* const* argv) {
  CommandLine commandLine = CommandLine::FromArguments(argc, argv);
  if (!ScaledFromCommandLine(commandLine)) setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  const LoggingChoice logging = LoggingFromCommandLine(commandLine);
  if (logging.enabled) {
    try {
      log::Enable(logging.file);
    } catch (const std::exception& error) {
      // A log file that cannot be written must not stop the program: log to standard error.
      std::cerr << "corvane: cannot write the log file \"" << logging.file << "\": " << error.what()
                << "; logging to standard error\n";
      log::Enable();
    }
  }
  return commandLine;
}

std::unique_ptr<ProgramWindows> CreateProgramWindows(const CommandLine& commandLine) {
  auto windows = std::make_unique<ProgramWindows>();
  const bool created = RunGuarded([&] {
    auto owned = std::make_unique<TFormMain>(commandLine);
    TFormMain& main = *owned;
    windows->AdoptMain(std::move(owned));
    if (!main.ProgramPathsReady()) return;
    RegisterProgramWindows(*windows);
    windows->CreateAll();
    if (auto* anonymize = windows->Find<TFormTaskAnonymize>(WindowId::FormTaskAnonymize))
      WireAnonymizeForm(main.TaskList(), main.TraceSetLoader(), main.Paths().DefaultsPath, *anonymize);
  });
  const TFormMain* main = MainWindowOf(*windows);
  if (!created || main == nullptr || !main->ProgramPathsReady()) return nullptr;
  return windows;
}

int RunCorvane(int argc, char** argv) {
  if (!HasDisplay()) {
    std::cerr << "corvane needs a display: start it in a desktop session or under xvfb-run\n";
    return 1;
  }
  const CommandLine commandLine = PrepareProgramStart(argc, argv);
  // A test's measure of how soon a stop takes effect (platform/stop_probe.h, CONTRIBUTING.md).
  if (const std::string refused = platform::ArmStopProbeFromEnvironment(); !refused.empty())
    std::cerr << "corvane: " << refused << "\n";
  // An unattended run ("autorun" with "exit") shows no box that would wait for somebody.
  const bool unattendedRun = classifyCommandLine(commandLine).Unattended();
  UnattendedDialogs unattendedDialogs(std::cerr);
  std::optional<ScopedDialogService> unattended;
  if (unattendedRun) unattended.emplace(unattendedDialogs);
  CorvaneApplication application(argc, argv);
  SetProxyDiscovery(SystemProxyDiscovery);
  std::optional<UnattendedInterrupts> interrupts;
  if (unattendedRun) interrupts.emplace();
  int exitCode = 1;
  // The windows go before the application object.
  if (std::unique_ptr<ProgramWindows> windows = CreateProgramWindows(commandLine)) {
    // The probe's ":close" asks the window to close as its close button does: the request waits
    // in the event queue until the running work lets the window handle it.
    QWidget* main = windows->Main();
    platform::SetStopProbeCloseAction(
        [main] { QMetaObject::invokeMethod(main, [main] { main->close(); }, Qt::QueuedConnection); });
    main->show();
    exitCode = CorvaneApplication::exec();
    // A close answered Yes stopped running work: the program ends as an aborted run does, not
    // with the 0 of a window closed after its work.
    if (const TFormMain* window = MainWindowOf(*windows); window != nullptr && exitCode == 0)
      exitCode = window->ExitCodeAfterStop();
    platform::SetStopProbeCloseAction({});
  }
  log::Disable();
  // An unattended run stopped by SIGINT or SIGTERM ends by that signal. The default handlers
  // come back first, so that a signal that comes later, while the program winds down, still
  // ends it by that signal instead of being caught and forgotten.
  interrupts.reset();
  if (platform::StopProbeArmed()) std::cerr << platform::StopProbeReport() << std::endl;
  platform::tInterruptSignals::EndBySignal();
  return exitCode;
}

}  // namespace vvd::desktop

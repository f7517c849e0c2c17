// sondrel: scans capture files into intelligence databases and merges them.
#include <iostream>
#include <string>

#include "console/console.h"
#include "platform/file_size_limit.h"
#include "platform/interrupt_signals.h"
#include "platform/stop_probe.h"
#include "scanner/scanner.h"

int main(int argc, char** argv) {
  vvd::platform::TreatFileSizeLimitAsWriteError();
  // A test's measure of how soon a stop takes effect (platform/stop_probe.h, CONTRIBUTING.md).
  if (const std::string refused = vvd::platform::ArmStopProbeFromEnvironment(); !refused.empty())
    std::cerr << "sondrel: " << refused << '\n';
  int result = 0;
  {
    const vvd::platform::tInterruptSignals signals;
    vvd::console::tConsole console;
    vvd::tScanner scanner(console);
    scanner.setAbortFlag(&vvd::platform::tInterruptSignals::Flag());
    result = scanner.RunScanner(vvd::console::Arguments(argc, argv));
  }
  if (vvd::platform::StopProbeArmed()) std::cerr << vvd::platform::StopProbeReport() << std::endl;
  // Interrupted: end by the signal, so that a calling shell stops its loop too.
  vvd::platform::tInterruptSignals::EndBySignal();
  return result;
}

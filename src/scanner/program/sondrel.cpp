// sondrel: scans capture files into intelligence databases and merges them.
#include "console/console.h"
#include "platform/file_size_limit.h"
#include "platform/interrupt_signals.h"
#include "scanner/scanner.h"

int main(int argc, char** argv) {
  vvd::platform::TreatFileSizeLimitAsWriteError();
  int result = 0;
  {
    const vvd::platform::tInterruptSignals signals;
    vvd::console::tConsole console;
    vvd::tScanner scanner(console);
    scanner.setAbortFlag(&vvd::platform::tInterruptSignals::Flag());
    result = scanner.RunScanner(vvd::console::Arguments(argc, argv));
  }
  // Interrupted: end by the signal, so that a calling shell stops its loop too.
  vvd::platform::tInterruptSignals::EndBySignal();
  return result;
}

// mervix: converts capture files to PCAPng.
#include "console/console.h"
#include "converter/converter.h"
#include "platform/file_size_limit.h"
#include "platform/interrupt_signals.h"

int main(int argc, char** argv) {
  vvd::platform::TreatFileSizeLimitAsWriteError();
  int result = 0;
  {
    const vvd::platform::tInterruptSignals signals;
    vvd::console::tConsole console;
    vvd::tConverter converter(console);
    converter.setAbortFlag(&vvd::platform::tInterruptSignals::Flag());
    result = converter.RunConverter(vvd::console::Arguments(argc, argv));
  }
  // Interrupted: end by the signal, so that a calling shell stops its loop too.
  vvd::platform::tInterruptSignals::EndBySignal();
  return result;
}

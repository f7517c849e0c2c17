// mervix: converts capture files to PCAPng.
#include "console/console.h"
#include "converter/converter.h"

int main(int argc, char** argv) {
  vvd::console::tConsole console;
  vvd::tConverter converter(console);
  return converter.RunConverter(vvd::console::Arguments(argc, argv));
}

// stampel: sets capture files' modification times to their first frames' times.
#include "console/console.h"
#include "platform/file_size_limit.h"
#include "timestamp/timestamp_tool.h"

int main(int argc, char** argv) {
  vvd::platform::TreatFileSizeLimitAsWriteError();
  vvd::console::tConsole console;
  vvd::tTimestampTool tool(console);
  return tool.RunTimestampTool(vvd::console::Arguments(argc, argv));
}

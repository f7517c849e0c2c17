// corvane: the desktop program.
#include "desktop/app/program_entry.h"
#include "platform/file_size_limit.h"

// Sets the file size limit handling first, then runs the program.
int main(int argc, char** argv) {
  vvd::platform::TreatFileSizeLimitAsWriteError();
  return vvd::desktop::RunCorvane(argc, argv);
}

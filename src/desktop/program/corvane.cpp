// corvane: the desktop program.
#include "desktop/shell/program_entry.h"

int main(int argc, char** argv) { return vvd::desktop::RunCorvane(argc, argv); }

// corvane: the desktop program.
#include "desktop/app/program_entry.h"

int main(int argc, char** argv) { return vvd::desktop::RunCorvane(argc, argv); }

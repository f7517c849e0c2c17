// Compiled with the includes of the desktop's areas only: the application (the main window that
// composes the panes) stands above them, so this file must not compile (see CMakeLists.txt).
#include "desktop/filelist/file_list_pane.h"
#include "desktop/app/form_main.h"

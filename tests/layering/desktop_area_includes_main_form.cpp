// Compiled with the includes of the desktop's areas only: the main window's generated form is the
// main window's own, so no pane sees its controls and this file must not compile (see
// CMakeLists.txt).
#include "desktop/filelist/file_list_pane.h"
#include "ui_form_main.h"

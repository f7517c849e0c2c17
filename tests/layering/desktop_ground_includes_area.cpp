// Compiled with the includes of the desktop's ground floor only: the areas stand above it, so
// this file must not compile (see CMakeLists.txt).
#include "desktop/shell/busy_state.h"
#include "desktop/filelist/file_list_pane.h"

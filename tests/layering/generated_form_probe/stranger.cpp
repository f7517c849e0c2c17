// Not compiled: generated_forms.cmake reads it and must refuse it, since it reaches into the
// controls of a window that is not its own (see CMakeLists.txt).
#include "ui_some_window.h"

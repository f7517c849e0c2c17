// Compiled with the includes of the base library only: nothing below the desktop program sees
// Qt, so this file must not compile (see CMakeLists.txt).
#include "base/byte_cursor.h"
#include <QtWidgets/QWidget>

// Compiled with the includes of the base library only: the loader's header is out of its
// sight, so this file must not compile (see CMakeLists.txt).
#include "base/byte_cursor.h"
#include "loader/raw_frame.h"

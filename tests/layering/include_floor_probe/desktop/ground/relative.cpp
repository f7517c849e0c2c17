// Not compiled: the ground reaching up by a path relative to itself, which the include roots do
// not see.
#include "desktop/ground/allowed.h"
#include "../app/command_line.h"

// Not compiled: the ground reaching up in the usual folder form (the include roots refuse it too).
#pragma once
#include "desktop/app/command_line.h"

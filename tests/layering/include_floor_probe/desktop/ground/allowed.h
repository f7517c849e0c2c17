// Not compiled: the ground of the probe tree; it includes only itself, which is allowed.
#pragma once
#include "folder_form.h"
#include <vector>

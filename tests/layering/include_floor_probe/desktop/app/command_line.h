// The upper floor of the probe tree: its own files may include the ground (see CMakeLists.txt).
#pragma once
#include "desktop/ground/folder_form.h"
#include "../ground/allowed.h"

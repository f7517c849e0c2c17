#pragma once
// List files on disk: plain C++ of the anonymisation library (anonymization/anon_list_files.h), which the
// fuzz targets also build; the form's code keeps naming them from its own namespace.
#include "anonymization/anon_list_files.h"

namespace vvd::desktop::anon {
using namespace vvd::anon;
}  // namespace vvd::desktop::anon

#pragma once
// What the replacement lists read and write as text (list files, cells, edits): plain C++ of the anonymisation library (anonymization/anon_list_texts.h), which the
// fuzz targets also build; the form's code keeps naming them from its own namespace.
#include "anonymization/anon_list_texts.h"

namespace vvd::desktop::anon {
using namespace vvd::anon;
}  // namespace vvd::desktop::anon

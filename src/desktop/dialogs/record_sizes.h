#pragma once
// The lines of the debug window's record-size table: the in-memory sizes of the statistics
// records, each a label followed by its size in bytes and " bytes".
#include <string>
#include <vector>

namespace vvd::desktop {

std::vector<std::string> RecordSizeLines();

}  // namespace vvd::desktop

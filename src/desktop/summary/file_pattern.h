#pragma once
// The check of the file-name pattern of an extraction to one file per row.
#include <array>
#include <string_view>

namespace vvd::desktop {

// The placeholders the multi-file writer fills, in the order the check removes them.
inline constexpr std::array<std::string_view, 9> kFilePatternPlaceholders = {
    "<filename>", "<count>", "<timestamp>", "<sourcemac>", "<destinationmac>",
    "<sourceip>", "<destinationip>", "<sourceport>", "<destinationport>"};

// Every placeholder removed (letter case ignored, one placeholder after the other in the
// order above), what remains holds none of the characters a file name on Linux or Windows
// cannot carry: '"', '*', ':', '<', '>', '?', '|'. '/' separates folders, and '\' does too
// (it becomes '/' when the names are made), so a pattern may name subfolders.
bool IsValidFilePattern(std::string_view pattern);

}  // namespace vvd::desktop

#pragma once
// The version of our own programs.
#include <optional>
#include <string>

namespace vvd::platform {

// The version compiled into this program: "major.minor.release build n".
std::string OwnVersionText();

// The version of one of our own programs ("major.minor.release build n"): the running program,
// or any executable that carries our version mark. Empty for every other file and for a file
// that cannot be read.
std::optional<std::string> ProgramVersionText(const std::string& path);

}  // namespace vvd::platform

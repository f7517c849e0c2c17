#pragma once
// Renaming a file without replacing what the user did not ask to replace (file_replace.h
// replaces on purpose).
#include <string>

namespace vvd::platform {

// Renames From to To unless To exists (also across a race: the check and the rename are one
// step where the file system allows it). 0, or the system's error number (EEXIST when To
// exists).
int RenameNoReplace(const std::string& From, const std::string& To);

}  // namespace vvd::platform

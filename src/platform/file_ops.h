#pragma once
// Renaming and removing files without replacing what the user did not ask to replace.
#include <string>

namespace vvd::platform {

// Renames From to To unless To exists (also across a race: the check and the rename are one
// step where the file system allows it). 0, or the system's error number (EEXIST when To
// exists).
int RenameNoReplace(const std::string& From, const std::string& To);

// Removes a file; 0 or the system's error number (a missing file gives ENOENT).
int RemoveFile(const std::string& Path);

}  // namespace vvd::platform

#pragma once
// Whether two names lead to one file.
#include <string>

namespace vvd::platform {

// True when both names lead to one existing file (same device and inode): a hard link, a
// symbolic link or another spelling of the same file. False when either does not exist.
bool IsSameFile(const std::string& a, const std::string& b);

}  // namespace vvd::platform

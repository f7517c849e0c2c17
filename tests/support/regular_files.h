#pragma once
// The files a program left in a folder, for tests that look at what it wrote.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vvd::test {

// Every regular file below Folder, sorted; none when it does not exist. Files that vanish while
// it looks (a program at work beside the test) are passed over.
inline std::vector<std::filesystem::path> RegularFilesBelow(const std::filesystem::path& Folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator item(Folder, error), end; !error && item != end; item.increment(error))
    if (item->is_regular_file(error)) files.push_back(item->path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace vvd::test

/*
 * Builds folder paths from environment variables or the /proc link of the running program, ending
 * each non-empty one with a slash so that a file name can follow directly.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <system_error>
#include <filesystem>

namespace vvd::platform {

std::string WithTrailingSeparator(std::string folder) {
  // An empty text stays empty, since "/" would name the root folder.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string ApplicationDataFolder() {
  // A variable set to an empty text counts as unset.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return WithTrailingSeparator(config);
  if (const char* home = std::getenv("HOME"); home && *home)
    return WithTrailingSeparator(std::string(home) + "/.config");
  return {};
}

std::string TemporaryFolder() {
  if (const char* temp = std::getenv("TMPDIR"); temp && *temp) return WithTrailingSeparator(temp);
  return "/tmp/";
}

std::string ExecutableFolder() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return WithTrailingSeparator(self.parent_path().string());
}

}  // namespace vvd::platform

/*
 * Creates a settings database that only its owner can read and write, and reads selected general
 * values out of an existing one. Both use connections of their own, closed on return.
 */
#include "desktop/preferences/private_settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "database/sqlite.h"
#include "desktop/settings/form_settings_file.h"

namespace vvd::desktop {

void CreatePrivateSettingsFile(const std::string& path, const std::string& schema) {
  // O_EXCL: an existing file (even one created meanwhile) is never taken over.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) throw std::system_error(errno, std::generic_category(), "cannot create \"" + path + "\"");
  ::close(descriptor);
  try {
    // SQLite accepts the empty file just made as an empty database, so the mode set at creation
    // stays.
    db::Connection database(path, db::OpenMode::ReadWrite);
    db::Transaction transaction(database);
    database.execute(schema);
    transaction.commit();
  } catch (...) {
    // The error_code overload keeps a failed removal from replacing the exception being passed on.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    throw;
  }
}

std::vector<std::pair<std::string, std::string>> ReadGeneralValues(const std::string& path,
                                                                   const std::vector<std::string_view>& keys) {
  db::Connection database(path, db::OpenMode::ReadOnly);
  tFormSettingsFile file(database);
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string_view key : keys) {
    std::string value = file.RetrieveValue(key);
    // Missing and empty values are both left out.
    if (!value.empty()) values.emplace_back(key, std::move(value));
  }
  return values;
}

}  // namespace vvd::desktop

#pragma once
// "preferences.db" keeps the proxy password as plain text, as every edit of a settings file is
// kept: the file is therefore created readable and writable by its owner only (mode 0600).
// SQLite gives its journal the mode of the database file.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vvd::desktop {

// Creates the file with mode 0600 and the schema (statements joined as the store joins them).
// Throws db::DatabaseError or std::system_error when it cannot be made; a file made in vain is
// removed again. The file must not exist yet.
void CreatePrivateSettingsFile(const std::string& path, const std::string& schema);

// The general values of the keys that the file holds with a non-empty value, in key order.
// Throws db::DatabaseError when the file cannot be opened or read.
std::vector<std::pair<std::string, std::string>> ReadGeneralValues(const std::string& path,
                                                                   const std::vector<std::string_view>& keys);

}  // namespace vvd::desktop

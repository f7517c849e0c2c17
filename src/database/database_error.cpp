#include "database/database_error.h"

#include <sqlite3.h>

#include "platform/file_replace.h"

namespace vvd::db {

std::string SystemReason(sqlite3* Db, int ResultCode) {
  if (Db == nullptr) return {};
  switch (ResultCode & 0xFF) {
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
      break;
    default:
      return {};
  }
  const int system = sqlite3_system_errno(Db);
  return system != 0 ? ": " + platform::ErrorText(system) : std::string();
}

namespace {
constexpr std::size_t kShownStatementLength = 200;

std::string Describe(const std::string& message, const std::string& sql, const std::string& file) {
  std::string text = "Error: " + message;
  if (!sql.empty()) {
    text += " (SQL: ";
    if (sql.size() > kShownStatementLength) {
      text.append(sql, 0, kShownStatementLength);
      text += "...";
    } else {
      text += sql;
    }
    text += ')';
  } else if (!file.empty()) {
    text += " (database " + file + ")";
  }
  return text;
}
}  // namespace

DatabaseError::DatabaseError(int resultCode, const std::string& message, const std::string& sql,
                             const std::string& file)
    : Error(Describe(message, sql, file)), resultCode_(resultCode), message_(message), sql_(sql), file_(file) {}

}  // namespace vvd::db

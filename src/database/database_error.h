#pragma once
// The one exception of the database layer: SQLite's result code and message, the statement
// that failed (when one did) and the database file.
#include <string>

#include "base/errors.h"

struct sqlite3;

namespace vvd::db {

// What the system said when SQLite's failure (ResultCode, extended or primary) came from the
// file system: ": " and the system's reason for an I/O error, a full disk or a file that cannot
// be opened (so "disk I/O error" becomes "disk I/O error: File too large"); empty otherwise, and
// when Db is null or the system gave no reason.
std::string SystemReason(sqlite3* Db, int ResultCode);

class DatabaseError : public Error {
public:
  // what(): "Error: <message> (SQL: <statement>)" or "Error: <message> (database <file>)";
  // the statement is shortened to its first 200 characters.
  DatabaseError(int resultCode, const std::string& message, const std::string& sql = {},
                const std::string& file = {});

  const char* kindName() const noexcept override { return "Database error"; }

  // SQLite's extended result code (SQLITE_CONSTRAINT_UNIQUE, ...); 0 for faults found by
  // this layer itself (unknown parameter or column, a value that does not convert).
  int resultCode() const noexcept { return resultCode_; }
  // The primary code (the low byte: SQLITE_CONSTRAINT, SQLITE_BUSY, SQLITE_NOTADB, ...).
  int primaryCode() const noexcept { return resultCode_ & 0xFF; }
  const std::string& message() const noexcept { return message_; }
  const std::string& sql() const noexcept { return sql_; }
  const std::string& file() const noexcept { return file_; }

private:
  int resultCode_;
  std::string message_;
  std::string sql_;
  std::string file_;
};

}  // namespace vvd::db

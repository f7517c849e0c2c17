#include "database/transaction.h"

#include <sqlite3.h>

#include "database/connection.h"
#include "database/database_error.h"
#include "database/statement.h"

namespace vvd::db {

namespace {
// Savepoint names only need to differ between nesting levels alive at once on a connection;
// the depth is found from the connection's own count (SQLite allows equal names, and ROLLBACK
// TO / RELEASE pick the innermost one, which is ours because scopes nest).
constexpr const char* kSavepointName = "vvd_scope";

// Begin and end run once per transaction, thousands of times in a scan of many files: their
// statements are kept by the connection.
void Run(Connection& connection, std::string_view sql) { connection.reuse(sql)->execute(); }
}  // namespace

Transaction::Transaction(Connection& connection, Kind kind) : connection_(connection) {
  if (connection_.inTransaction()) {
    savepoint_ = kSavepointName;
    Run(connection_, "SAVEPOINT vvd_scope;");
  } else {
    Run(connection_, kind == Kind::Immediate ? "BEGIN IMMEDIATE;" : "BEGIN DEFERRED;");
  }
  open_ = true;
}

Transaction::~Transaction() {
  if (open_) rollbackNoThrow();
}

void Transaction::commit() {
  if (!open_) throw DatabaseError(SQLITE_MISUSE, "the transaction is no longer open", {}, connection_.path());
  try {
    Run(connection_, savepoint_.empty() ? "COMMIT;" : "RELEASE vvd_scope;");
  } catch (...) {
    rollbackNoThrow();
    throw;
  }
  open_ = false;
}

void Transaction::rollback() {
  if (!open_) return;
  open_ = false;
  if (savepoint_.empty()) {
    // A failed statement may already have ended the transaction (SQLITE_FULL, SQLITE_IOERR...).
    if (connection_.inTransaction()) connection_.execute("ROLLBACK;");
  } else {
    connection_.execute("ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_ + ";");
  }
}

void Transaction::rollbackNoThrow() noexcept {
  try {
    rollback();
  } catch (...) {
    // Nothing more can be done: SQLite rolls back on close or on the next open.
  }
  open_ = false;
}

}  // namespace vvd::db

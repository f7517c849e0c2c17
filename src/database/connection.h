#pragma once
// One open SQLite database: a file or ":memory:". See database/sqlite.h for the whole layer.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;

namespace vvd::db {

class Statement;
class ReusedStatement;
class StatementCache;

enum class OpenMode {
  ReadWriteCreate,  // open for writing, create the file when missing
  ReadWrite,        // open for writing, the file must exist
  ReadOnly          // open for reading only; nothing is ever written to the file
};

class Connection {
public:
  static constexpr std::string_view kMemory = ":memory:";
  static constexpr int kDefaultBusyTimeoutMs = 5000;

  // Opens the database and reads its header, so a file that is not an SQLite database fails
  // here ("file is not a database") and is left as it was. A file of zero bytes is an empty
  // database. Throws DatabaseError.
  explicit Connection(const std::string& path, OpenMode mode = OpenMode::ReadWriteCreate);
  ~Connection();  // closes; statements still alive are finalised when they go
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Closes the database (also done by the destructor). A closed connection throws on use.
  void close() noexcept;
  bool isOpen() const noexcept { return handle_ != nullptr; }
  const std::string& path() const noexcept { return path_; }
  bool isMemory() const noexcept { return path_ == kMemory; }
  bool isReadOnly() const noexcept { return mode_ == OpenMode::ReadOnly; }

  // Prepares one statement (a text holding more is an error: use execute for scripts).
  Statement prepare(std::string_view sql);
  // The statement of this text, prepared on its first use and kept by the connection for the
  // next ones (statements run for every file or row: preparing is much of their cost). The
  // lease comes with no values bound and is reset when it ends; while it lasts, a second
  // lease of the same text gets a statement of its own. Valid while the connection is open.
  ReusedStatement reuse(std::string_view sql);

  // Runs a script of any number of statements without parameters, one after another; stops
  // at the first failing one and throws with its text. Rows of queries are discarded.
  void execute(std::string_view script);

  // Runs one statement with no parameters and returns the first column of its first row;
  // 0 when it returns no row or NULL.
  std::int64_t queryInt64(std::string_view sql);

  // True when the database holds a table of that name (letter case ignored).
  bool tableExists(std::string_view name);

  // The damage a reader of the database would meet, described; empty when none is found: a
  // file cut short (its size no whole number of pages, or fewer pages than its header counts),
  // then the first fault of PRAGMA integrity_check (SQLite's quick check of every page, and
  // indexes that disagree with their tables). Reads the whole database: settings files and kept
  // replacement databases (seconds for millions of pairs), not intelligence databases. Throws
  // DatabaseError when the file cannot even be read that far ("database disk image is malformed").
  std::string findDamage();

  // The rowid of the last row inserted through this connection.
  std::int64_t lastInsertRowId() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // True inside BEGIN ... COMMIT (see Transaction).
  bool inTransaction() const;

  // How long a statement waits for another process's lock before failing with SQLITE_BUSY.
  void setBusyTimeout(int milliseconds);

  // The raw handle, for the few SQLite calls this layer does not wrap.
  sqlite3* handle() const;

  // Throws DatabaseError with this connection's current message for the result code.
  [[noreturn]] void throwError(int resultCode, std::string_view sql = {}) const;

private:
  sqlite3* handle_ = nullptr;
  std::string path_;
  OpenMode mode_ = OpenMode::ReadWriteCreate;
  std::unique_ptr<StatementCache> cache_;  // finalised before the database closes
};

}  // namespace vvd::db

/*
 * Opens an SQLite database, runs statements on it and turns SQLite failures into DatabaseError
 * with the code, the message and the path. The raw handle is the shared state: the calls that need
 * an open database fetch it through one checked accessor, and a null handle means closed.
 * Statements kept for reuse belong to that handle, so they are dropped before it is closed and
 * move along with it.
 */
#include "database/connection.h"

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "database/database_error.h"
#include "database/statement.h"

namespace vvd::db {

// The statements a connection keeps for reuse, by their text.
class StatementCache {
public:
  // Texts are the program's own constants; a connection asked for more keeps no more.
  static constexpr std::size_t kMaxKept = 128;

  // Leases refer to entries in place: an unordered_map keeps its elements where they are when it
  // grows, so adding another text does not disturb a lease still running.
  struct Kept {
    Statement statement;
    bool inUse = false;
  };
  // The transparent hash, with std::equal_to<>, lets find take a string_view, so a hit builds no
  // std::string.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, Kept, TextHash, std::equal_to<>> kept;
};

namespace {
int OpenFlags(OpenMode mode) {
  // One connection is used by one thread at a time: no per-call mutex.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  switch (mode) {
    case OpenMode::ReadWriteCreate:
      return flags | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    case OpenMode::ReadWrite:
      return flags | SQLITE_OPEN_READWRITE;
    case OpenMode::ReadOnly:
      return flags | SQLITE_OPEN_READONLY;
  }
  // Reached only by a value outside the enumeration, which then gets the mode that cannot write.
  return flags | SQLITE_OPEN_READONLY;
}
}  // namespace

Connection::Connection(const std::string& path, OpenMode mode) : path_(path), mode_(mode) {
  // Before the library's first use: no count of its memory, which would take a lock of the
  // whole process at every allocation and release (several per statement). Nothing reads it.
  static const int noMemoryCount = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  // The static runs the call once per process, at the first connection. Its result is ignored, so
  // a refusal by SQLite does not stop the open.
  static_cast<void>(noMemoryCount);
  sqlite3* handle = nullptr;
  const int result = sqlite3_open_v2(path.c_str(), &handle, OpenFlags(mode), nullptr);
  if (result != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the precise error and has to be
    // closed. Code and message are taken first, as they go with it.
    const int code = handle ? sqlite3_extended_errcode(handle) : result;
    std::string message = (handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result)) + SystemReason(handle, code);
    sqlite3_close_v2(handle);
    throw DatabaseError(code, message, {}, path);
  }
  handle_ = handle;
  sqlite3_extended_result_codes(handle_, 1);
  sqlite3_busy_timeout(handle_, kDefaultBusyTimeoutMs);
  // SQLite reads the header lazily; read it now so that a file that is no database fails
  // here, naming the file, before anyone writes to it.
  char* errorText = nullptr;
  const int check = sqlite3_exec(handle_, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, &errorText);
  if (check != SQLITE_OK) {
    const int code = sqlite3_extended_errcode(handle_);
    std::string message = (errorText ? errorText : sqlite3_errstr(check)) + SystemReason(handle_, code);
    sqlite3_free(errorText);
    // The destructor does not run for a constructor that throws, so the handle is released here,
    // after code and message were read from it.
    close();
    throw DatabaseError(code, message, {}, path);
  }
}

Connection::~Connection() { close(); }

Connection::Connection(Connection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      mode_(other.mode_),
      cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The old database goes first, together with its cached statements; assigning the handle
    // before this would lose the old one unclosed.
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    cache_ = std::move(other.cache_);
    path_ = std::move(other.path_);
    mode_ = other.mode_;
  }
  return *this;
}

void Connection::close() noexcept {
  if (!handle_) return;
  // Finalises the kept statements while their database still exists. Closing twice is harmless,
  // since the null handle returns above.
  cache_.reset();
  // close_v2 waits for statements that are still alive to be finalised.
  sqlite3_close_v2(handle_);
  handle_ = nullptr;
}

sqlite3* Connection::handle() const {
  if (!handle_) throw DatabaseError(SQLITE_MISUSE, "the database is not open", {}, path_);
  return handle_;
}

// With an open handle the connection's latest error wins over resultCode, so call this before
// another SQLite call replaces that error. The argument counts when the database is closed or
// reports no error.
void Connection::throwError(int resultCode, std::string_view sql) const {
  const int code = handle_ ? sqlite3_extended_errcode(handle_) : resultCode;
  std::string message = (handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(resultCode)) + SystemReason(handle_, code);
  throw DatabaseError(code != SQLITE_OK ? code : resultCode, message, std::string(sql), path_);
}

Statement Connection::prepare(std::string_view sql) { return Statement(*this, sql); }

ReusedStatement Connection::reuse(std::string_view sql) {
  handle();  // a closed connection throws here
  if (!cache_) cache_ = std::make_unique<StatementCache>();
  auto found = cache_->kept.find(sql);
  if (found == cache_->kept.end()) {
    // A full cache evicts nothing, because an entry could be leased: text number 129 is simply
    // prepared anew at each use.
    if (cache_->kept.size() >= StatementCache::kMaxKept) return ReusedStatement(Statement(*this, sql));
    // The statement is prepared before the entry is inserted, so a text that fails to prepare
    // leaves nothing in the cache.
    found = cache_->kept.emplace(std::string(sql), StatementCache::Kept{Statement(*this, sql)}).first;
  }
  StatementCache::Kept& kept = found->second;
  if (kept.inUse) return ReusedStatement(Statement(*this, sql));
  // SQLite keeps bound values across a reset; without this, a parameter the new user forgets would
  // carry the previous user's value.
  kept.statement.clearBindings();
  return ReusedStatement(kept.statement, kept.inUse);
}

void Connection::execute(std::string_view script) {
  sqlite3* db = handle();
  const char* next = script.data();
  const char* const end = script.data() + script.size();
  while (next < end) {
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int prepared = sqlite3_prepare_v2(db, next, static_cast<int>(end - next), &statement, &tail);
    const std::string_view text(next, static_cast<std::size_t>((tail ? tail : end) - next));
    if (prepared != SQLITE_OK) throwError(prepared, text);
    next = tail ? tail : end;
    if (!statement) continue;  // blanks or a comment
    int result = SQLITE_ROW;
    while (result == SQLITE_ROW) result = sqlite3_step(statement);
    if (result != SQLITE_DONE) {
      // Code and message are copied before the finalize, which may change them. The statement must
      // be finalised before the throw, or it would leak.
      const int code = sqlite3_extended_errcode(db);
      std::string message = sqlite3_errmsg(db) + SystemReason(db, code);
      sqlite3_finalize(statement);
      throw DatabaseError(code, message, std::string(text), path_);
    }
    sqlite3_finalize(statement);
  }
}

std::int64_t Connection::queryInt64(std::string_view sql) {
  Statement statement(*this, sql);
  if (!statement.step()) return 0;
  return statement.getInt64(0);
}

bool Connection::tableExists(std::string_view name) {
  // The name is bound, not pasted in, so quotes in it do no harm. Views and indexes of that name
  // do not count.
  Statement statement(*this, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=:name COLLATE NOCASE;");
  statement.bind("name", name);
  return statement.step();
}

// Compares the file's size with the page count first, then lets SQLite check the content.
// In-memory databases skip the first part.
std::string Connection::findDamage() {
  if (!isMemory() && !path_.empty()) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path_, error);
    // A file in write-ahead-log mode keeps pages in its log: its size says nothing.
    std::string journalMode;
    {
      Statement mode(*this, "PRAGMA journal_mode;");
      if (mode.step()) journalMode = mode.getText(0);
    }
    const bool walMode = journalMode == "wal";
    // When the size cannot be read the comparison is skipped, and the integrity check alone
    // decides.
    if (!error && !walMode) {
      const auto pageSize = static_cast<std::uintmax_t>(queryInt64("PRAGMA page_size;"));
      const auto pageCount = static_cast<std::uintmax_t>(queryInt64("PRAGMA page_count;"));
      // With 10 pages of 4096 bytes, a file of 38912 bytes fails by its remainder of 2048, and one
      // of 36864 by holding only 9 pages. A file with more whole pages than counted passes.
      if (pageSize > 0 && (size % pageSize != 0 || size / pageSize < pageCount))
        return "the file is cut short: " + std::to_string(size) + " bytes, " + std::to_string(pageCount) +
               " pages of " + std::to_string(pageSize) + " bytes";
    }
  }
  // The argument 1 ends the check at the first fault, so one row is enough to read.
  Statement check(*this, "PRAGMA integrity_check(1);");
  if (!check.step()) return "the integrity check gave no answer";
  std::string answer = check.getText(0);
  return answer == "ok" ? std::string() : answer;
}

std::int64_t Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(handle()); }

std::int64_t Connection::changes() const { return sqlite3_changes64(handle()); }

// SQLite leaves autocommit mode at BEGIN and returns to it at COMMIT or ROLLBACK, so zero means a
// transaction is open.
bool Connection::inTransaction() const { return sqlite3_get_autocommit(handle()) == 0; }

void Connection::setBusyTimeout(int milliseconds) { sqlite3_busy_timeout(handle(), milliseconds); }

}  // namespace vvd::db

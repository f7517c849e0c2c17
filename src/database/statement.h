#pragma once
// One prepared statement: bound by parameter name, run, reset, run again; its result rows read
// by column name. See database/sqlite.h for the whole layer.
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/date_time.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vvd::db {

class Connection;

// Bytes bound or read as a BLOB.
using Bytes = std::span<const std::uint8_t>;

// A result column, by its 0-based position or by its name (letter case ignored).
class Column {
public:
  Column(int index) : index_(index) {}  // NOLINT: implicit on purpose
  Column(std::string_view name) : index_(-1), name_(name) {}
  Column(const char* name) : index_(-1), name_(name) {}
  Column(const std::string& name) : index_(-1), name_(name) {}

private:
  friend class Statement;
  int index_;
  std::string_view name_;
};

enum class ColumnType { Integer, Float, Text, Blob, Null };

class Statement {
public:
  Statement(Connection& connection, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  const std::string& sql() const noexcept { return sql_; }

  // ---- Parameters ---------------------------------------------------------------------------
  // By name, with or without its prefix (":fileid", "fileid"), letter case ignored: every
  // parameter of the statement whose name matches gets the value (":FileID" and ":fileid" are
  // two parameters to SQLite, one to us). A name the statement does not have is an error.
  // Binding after a run resets the statement first; other bound values stay.
  Statement& bind(std::string_view name, std::int64_t value);
  Statement& bind(std::string_view name, double value);
  Statement& bind(std::string_view name, bool value);  // stored as 0 or 1
  Statement& bind(std::string_view name, std::string_view text);
  Statement& bind(std::string_view name, const char* text) { return bind(name, std::string_view(text)); }
  Statement& bind(std::string_view name, const std::string& text) { return bind(name, std::string_view(text)); }
  Statement& bind(std::string_view name, Bytes bytes);
  Statement& bind(std::string_view name, DateTime value);  // see database/stored_date_time.h
  Statement& bind(std::string_view name, std::nullptr_t);  // NULL
  Statement& bindNull(std::string_view name) { return bind(name, nullptr); }
  // Any other integer type; an unsigned value above the largest 64-bit signed one is an error
  // (store such values bit for bit as std::int64_t explicitly when that is meant).
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t>)
  Statement& bind(std::string_view name, T value) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      if (value > static_cast<T>(std::numeric_limits<std::int64_t>::max())) throwOutOfRange(name);
    }
    return bind(name, static_cast<std::int64_t>(value));
  }

  // Sets every parameter to NULL.
  void clearBindings();
  // The number of parameters as SQLite counts them.
  int parameterCount() const noexcept { return parameterCount_; }

  // ---- Running ------------------------------------------------------------------------------
  // Runs to the next result row: true with a row to read, false when done (and from then on
  // until reset). Throws DatabaseError on failure, after which the statement can be reset and
  // run again.
  bool step();
  // Runs to the end, discarding rows, then resets; returns the rows changed. The usual way to
  // run an INSERT, UPDATE or DELETE, again and again with new values.
  std::int64_t execute();
  // Back to before the first step; bound values stay.
  void reset() noexcept;

  // ---- Reading the current row --------------------------------------------------------------
  int columnCount() const noexcept;
  std::string columnName(int index) const;
  // The position of a column, letter case ignored; throws when there is none.
  int columnIndex(std::string_view name) const;
  // -1 when there is none.
  int findColumn(std::string_view name) const noexcept;

  ColumnType type(Column column) const;
  bool isNull(Column column) const { return type(column) == ColumnType::Null; }
  std::int64_t getInt64(Column column) const;
  // Checked: a stored value outside the 32-bit range throws (a damaged database).
  std::int32_t getInt32(Column column) const;
  double getDouble(Column column) const;
  bool getBool(Column column) const { return getInt64(column) != 0; }
  std::string getText(Column column) const;  // NULL gives ""
  // Valid until the next step, reset or read of the same column as another type.
  std::string_view getTextView(Column column) const;
  Bytes getBlob(Column column) const;
  // See database/stored_date_time.h; NULL gives date-time 0, a value that is no date-time
  // throws.
  DateTime getDateTime(Column column) const;

private:
  // One name of the statement's parameters, with every position it has (usually one).
  struct Parameter {
    std::string name;          // lower case, without its prefix character
    std::vector<int> indexes;  // 1-based, as SQLite counts
  };

  int resolve(const Column& column) const;
  void prepareForBinding();
  template <typename BindOne>
  Statement& bindEach(std::string_view name, BindOne&& bindOne);
  [[noreturn]] void throwError(int resultCode) const;
  [[noreturn]] void throwOutOfRange(std::string_view name) const;
  void finalize() noexcept;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
  std::string sql_;
  std::vector<Parameter> parameters_;
  int parameterCount_ = 0;
  std::size_t nextParameter_ = 0;  // where the next name lookup starts: callers bind in order
  std::vector<std::string> columns_;  // lower-case names, by position
  bool started_ = false;              // stepped since the last reset
  bool done_ = false;                 // the last step found no further row
};

// A statement lent by Connection::reuse, used as a Statement through -> and *. When the lease
// ends the statement is reset (a query keeps no read lock on the database after its use) and
// goes back to its connection for the next lease of its text.
class ReusedStatement {
public:
  ReusedStatement(ReusedStatement&& other) noexcept;
  ReusedStatement& operator=(ReusedStatement&&) = delete;
  ReusedStatement(const ReusedStatement&) = delete;
  ReusedStatement& operator=(const ReusedStatement&) = delete;
  ~ReusedStatement();

  Statement* operator->() noexcept { return statement_; }
  Statement& operator*() noexcept { return *statement_; }

private:
  friend class Connection;
  // The connection's kept statement, marked lent through InUse until the lease ends.
  ReusedStatement(Statement& Kept, bool& InUse) noexcept;
  // A statement of the lease's own (its text is lent already, or the connection keeps no more).
  explicit ReusedStatement(Statement&& Own) noexcept;

  std::optional<Statement> own_;
  Statement* statement_ = nullptr;
  bool* inUse_ = nullptr;
};

}  // namespace vvd::db

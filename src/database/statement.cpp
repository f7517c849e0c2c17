#include "database/statement.h"

#include <sqlite3.h>

#include <algorithm>

#include "base/general_helpers.h"
#include "database/connection.h"
#include "database/database_error.h"
#include "database/stored_date_time.h"

namespace vvd::db {

namespace {
bool EqualsIgnoreCase(std::string_view lower, std::string_view other) noexcept {
  if (lower.size() != other.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    char ch = other[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != lower[i]) return false;
  }
  return true;
}

std::string_view WithoutPrefix(std::string_view name) noexcept {
  if (!name.empty() && (name.front() == ':' || name.front() == '@' || name.front() == '$' || name.front() == '?'))
    name.remove_prefix(1);
  return name;
}

// A stored value as a message quotes it: one line (control characters written as \n, \r, \t or
// \xNN) of at most 64 bytes of it, "..." marking a cut; a damaged file can hold any text of any
// length where a value belongs, and an error is one line of the log and of standard error.
std::string QuotedValue(std::string_view text) {
  constexpr std::size_t kShownBytes = 64;
  std::size_t shown = std::min(text.size(), kShownBytes);
  while (shown > 0 && shown < text.size() && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80) --shown;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text.substr(0, shown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (byte < 0x20 || byte == 0x7F) out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
    else out += c;
  }
  if (shown < text.size()) out += "...";
  return out;
}

}  // namespace

Statement::Statement(Connection& connection, std::string_view sql) : db_(connection.handle()), sql_(sql) {
  const char* tail = nullptr;
  const int result = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement_, &tail);
  if (result != SQLITE_OK) throwError(result);
  if (!statement_) throw DatabaseError(SQLITE_MISUSE, "the text holds no statement", sql_);
  // Only blanks, semicolons and comments may follow the one statement.
  if (tail) {
    const std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
    sqlite3_stmt* extra = nullptr;
    const int second = sqlite3_prepare_v2(db_, rest.data(), static_cast<int>(rest.size()), &extra, nullptr);
    const bool more = second != SQLITE_OK || extra != nullptr;
    sqlite3_finalize(extra);
    if (more) {
      finalize();
      throw DatabaseError(SQLITE_MISUSE, "more than one statement given to prepare", sql_);
    }
  }
  parameterCount_ = sqlite3_bind_parameter_count(statement_);
  for (int i = 1; i <= parameterCount_; ++i) {
    const char* name = sqlite3_bind_parameter_name(statement_, i);
    std::string lower = LowerCaseAscii(WithoutPrefix(name ? name : ""));
    auto same = std::find_if(parameters_.begin(), parameters_.end(),
                             [&](const Parameter& parameter) { return parameter.name == lower; });
    if (same != parameters_.end())
      same->indexes.push_back(i);
    else
      parameters_.push_back({std::move(lower), {i}});
  }
  const int columnCount = sqlite3_column_count(statement_);
  columns_.reserve(static_cast<std::size_t>(columnCount));
  for (int i = 0; i < columnCount; ++i) {
    const char* name = sqlite3_column_name(statement_, i);
    columns_.push_back(LowerCaseAscii(name ? name : ""));
  }
}

Statement::~Statement() { finalize(); }

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      statement_(std::exchange(other.statement_, nullptr)),
      sql_(std::move(other.sql_)),
      parameters_(std::move(other.parameters_)),
      parameterCount_(other.parameterCount_),
      nextParameter_(other.nextParameter_),
      columns_(std::move(other.columns_)),
      started_(other.started_),
      done_(other.done_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    finalize();
    db_ = std::exchange(other.db_, nullptr);
    statement_ = std::exchange(other.statement_, nullptr);
    sql_ = std::move(other.sql_);
    parameters_ = std::move(other.parameters_);
    parameterCount_ = other.parameterCount_;
    nextParameter_ = other.nextParameter_;
    columns_ = std::move(other.columns_);
    started_ = other.started_;
    done_ = other.done_;
  }
  return *this;
}

void Statement::finalize() noexcept {
  if (statement_) sqlite3_finalize(statement_);
  statement_ = nullptr;
}

void Statement::throwError(int resultCode) const {
  const int code = db_ ? sqlite3_extended_errcode(db_) : resultCode;
  std::string message = (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(resultCode)) + SystemReason(db_, code);
  throw DatabaseError(code != SQLITE_OK ? code : resultCode, message, sql_);
}

void Statement::throwOutOfRange(std::string_view name) const {
  throw DatabaseError(0, "the value for parameter \"" + std::string(name) + "\" is beyond the 64-bit signed range",
                      sql_);
}

// ---- Parameters -------------------------------------------------------------------------------

void Statement::prepareForBinding() {
  if (!statement_) throw DatabaseError(SQLITE_MISUSE, "the statement is not prepared", sql_);
  if (started_) reset();
}

template <typename BindOne>
Statement& Statement::bindEach(std::string_view name, BindOne&& bindOne) {
  prepareForBinding();
  const std::string_view wanted = WithoutPrefix(name);
  // Names are unique in parameters_; the search starts after the last name found, so binding
  // in the statement's order finds each name at the first try.
  const std::size_t count = parameters_.size();
  for (std::size_t step = 0; step < count; ++step) {
    const std::size_t position = (nextParameter_ + step) % count;
    const Parameter& parameter = parameters_[position];
    if (!EqualsIgnoreCase(parameter.name, wanted)) continue;
    for (const int index : parameter.indexes) {
      const int result = bindOne(index);
      if (result != SQLITE_OK) throwError(result);
    }
    nextParameter_ = position + 1 == count ? 0 : position + 1;
    return *this;
  }
  throw DatabaseError(0, "the statement has no parameter \"" + std::string(name) + "\"", sql_);
}

Statement& Statement::bind(std::string_view name, std::int64_t value) {
  return bindEach(name, [&](int index) { return sqlite3_bind_int64(statement_, index, value); });
}

Statement& Statement::bind(std::string_view name, double value) {
  return bindEach(name, [&](int index) { return sqlite3_bind_double(statement_, index, value); });
}

Statement& Statement::bind(std::string_view name, bool value) {
  return bindEach(name, [&](int index) { return sqlite3_bind_int(statement_, index, value ? 1 : 0); });
}

Statement& Statement::bind(std::string_view name, std::string_view text) {
  return bindEach(name, [&](int index) {
    return sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  });
}

Statement& Statement::bind(std::string_view name, Bytes bytes) {
  // A zero-length blob is still a blob, not NULL.
  return bindEach(name, [&](int index) {
    if (bytes.empty()) return sqlite3_bind_zeroblob(statement_, index, 0);
    return sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  });
}

Statement& Statement::bind(std::string_view name, DateTime value) {
  if (!IsStoredAsText(value)) return bind(name, value.seconds);
  char text[kDateTimeTextLength];
  WriteDateTimeText(value, text);
  return bind(name, std::string_view(text, sizeof text));
}

Statement& Statement::bind(std::string_view name, std::nullptr_t) {
  return bindEach(name, [&](int index) { return sqlite3_bind_null(statement_, index); });
}

void Statement::clearBindings() {
  prepareForBinding();
  sqlite3_clear_bindings(statement_);
}

// ---- Running ----------------------------------------------------------------------------------

bool Statement::step() {
  if (!statement_) throw DatabaseError(SQLITE_MISUSE, "the statement is not prepared", sql_);
  if (done_) return false;
  started_ = true;
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) {
    done_ = true;
    return false;
  }
  // Read the message before the reset, which keeps it but may be followed by other calls.
  const int code = sqlite3_extended_errcode(db_);
  std::string message = sqlite3_errmsg(db_) + SystemReason(db_, code);
  reset();
  throw DatabaseError(code != SQLITE_OK ? code : result, message, sql_);
}

std::int64_t Statement::execute() {
  if (started_) reset();
  while (step()) {
  }
  const std::int64_t changed = sqlite3_changes64(db_);
  reset();
  return changed;
}

void Statement::reset() noexcept {
  // The result repeats the last step's failure, which step has already reported.
  if (statement_) sqlite3_reset(statement_);
  started_ = false;
  done_ = false;
}

// ---- Reading ----------------------------------------------------------------------------------

int Statement::columnCount() const noexcept { return static_cast<int>(columns_.size()); }

std::string Statement::columnName(int index) const {
  if (index < 0 || index >= columnCount()) return {};
  const char* name = sqlite3_column_name(statement_, index);
  return name ? name : "";
}

int Statement::findColumn(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (EqualsIgnoreCase(columns_[i], name)) return static_cast<int>(i);
  return -1;
}

int Statement::columnIndex(std::string_view name) const {
  const int index = findColumn(name);
  if (index < 0) throw DatabaseError(0, "the result has no column \"" + std::string(name) + "\"", sql_);
  return index;
}

int Statement::resolve(const Column& column) const {
  if (!started_ || done_) throw DatabaseError(SQLITE_MISUSE, "no current row to read", sql_);
  if (column.index_ >= 0) {
    if (column.index_ >= columnCount())
      throw DatabaseError(SQLITE_RANGE, "column " + std::to_string(column.index_) + " is beyond the result", sql_);
    return column.index_;
  }
  return columnIndex(column.name_);
}

ColumnType Statement::type(Column column) const {
  switch (sqlite3_column_type(statement_, resolve(column))) {
    case SQLITE_INTEGER:
      return ColumnType::Integer;
    case SQLITE_FLOAT:
      return ColumnType::Float;
    case SQLITE_TEXT:
      return ColumnType::Text;
    case SQLITE_BLOB:
      return ColumnType::Blob;
    default:
      return ColumnType::Null;
  }
}

std::int64_t Statement::getInt64(Column column) const { return sqlite3_column_int64(statement_, resolve(column)); }

std::int32_t Statement::getInt32(Column column) const {
  const int index = resolve(column);
  const std::int64_t value = sqlite3_column_int64(statement_, index);
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    throw DatabaseError(SQLITE_RANGE,
                        "the value " + std::to_string(value) + " of column \"" + columnName(index) +
                            "\" is beyond the 32-bit range",
                        sql_);
  return static_cast<std::int32_t>(value);
}

double Statement::getDouble(Column column) const { return sqlite3_column_double(statement_, resolve(column)); }

std::string_view Statement::getTextView(Column column) const {
  const int index = resolve(column);
  const auto* text = sqlite3_column_text(statement_, index);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement_, index))};
}

std::string Statement::getText(Column column) const { return std::string(getTextView(column)); }

Bytes Statement::getBlob(Column column) const {
  const int index = resolve(column);
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, index));
  if (!bytes) return {};
  return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index))};
}

DateTime Statement::getDateTime(Column column) const {
  const int index = resolve(column);
  switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_NULL:
      return DateTime{};
    case SQLITE_INTEGER:
      return DateTime{sqlite3_column_int64(statement_, index)};
    case SQLITE_TEXT: {
      const std::string_view text = getTextView(index);
      if (const auto value = DecodeDateTimeText(text)) return *value;
      throw DatabaseError(0, "the value \"" + QuotedValue(text) + "\" of column \"" + columnName(index) +
                                 "\" is not a date-time", sql_);
    }
    default:
      throw DatabaseError(0, "the value of column \"" + columnName(index) + "\" is not a date-time", sql_);
  }
}

// ---- Lent statements ----------------------------------------------------------------------------

ReusedStatement::ReusedStatement(Statement& Kept, bool& InUse) noexcept : statement_(&Kept), inUse_(&InUse) {
  InUse = true;
}

ReusedStatement::ReusedStatement(Statement&& Own) noexcept : own_(std::move(Own)) { statement_ = &*own_; }

ReusedStatement::ReusedStatement(ReusedStatement&& other) noexcept
    : own_(std::move(other.own_)),
      statement_(own_ ? &*own_ : std::exchange(other.statement_, nullptr)),
      inUse_(std::exchange(other.inUse_, nullptr)) {
  other.statement_ = nullptr;
}

ReusedStatement::~ReusedStatement() {
  if (inUse_ == nullptr) return;  // its own statement goes with it
  statement_->reset();
  *inUse_ = false;
}

}  // namespace vvd::db

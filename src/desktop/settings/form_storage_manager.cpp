/*
 * Stores a window's controls in an SQLite settings file and restores them from it. Both directions
 * begin with openDatabaseFile, which closes any earlier connection, checks the file or creates it
 * with its schema, and leaves the connection in database_; when it returns false, the call ends
 * there. The controls are then walked and their rows handled through tFormSettingsFile inside one
 * transaction, which also covers the task table hooks. The connection stays open afterwards, and
 * the name/value calls use it when it is there.
 */
#include "desktop/settings/form_storage_manager.h"

#include <QCoreApplication>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "base/general_helpers.h"
#include "base/log.h"
#include "desktop/settings/form_controls.h"
#include "desktop/settings/form_restore.h"
#include "desktop/settings/form_settings_file.h"
#include "desktop/settings/form_storage_schema.h"
#include "platform/file_replace.h"

namespace vvd::desktop {

namespace {

// SQLite's codes for the faults this class finds itself.
constexpr int kCorrupt = 11;     // SQLITE_CORRUPT
constexpr int kCannotOpen = 14;  // SQLITE_CANTOPEN
constexpr int kMisuse = 21;      // SQLITE_MISUSE

// Read on the first call and kept for the life of the process; the QCoreApplication must exist by
// then for the path to be known.
const std::string& RunningProgramVersion() {
  static const std::string version = FileVersionText(QCoreApplication::applicationFilePath().toStdString());
  return version;
}

}  // namespace

std::string TaskSettingsStoreErrorText(const std::string& file, const std::string& reason) {
  return "Error: cannot store task settings to file \"" + file + "\": " + reason;
}

tFormStorageManager::tFormStorageManager(QWidget& associatedForm) : form_(associatedForm) {}

tFormStorageManager::~tFormStorageManager() = default;

// Naming the same path again keeps an open connection; only a different one closes it.
void tFormStorageManager::setDatabaseFile(const std::string& path) {
  if (path != databaseFile_) closeDatabase();
  databaseFile_ = path;
}

db::Connection& tFormStorageManager::Database() {
  if (!database_) throw db::DatabaseError(kMisuse, "the settings file is not open", {}, databaseFile_);
  return *database_;
}

void tFormStorageManager::closeDatabase() noexcept { database_.reset(); }

std::string tFormStorageManager::getDBStructure() const { return FormStorageSchemaText(); }

std::vector<std::string> tFormStorageManager::taskTablesRead() const { return {}; }
void tFormStorageManager::storeTaskTables(db::Connection&) {}
void tFormStorageManager::retrieveTaskTables(db::Connection&) {}
void tFormStorageManager::storeUnknownComponent(QWidget&) {}
void tFormStorageManager::retrieveUnknownComponent(QWidget&) {}

bool tFormStorageManager::openDatabaseFile(const std::string& path, Purpose purpose) {
  setDatabaseFile(path);
  // setDatabaseFile leaves the connection open when the path is unchanged, so it is closed here to
  // have the file opened and checked afresh for this purpose.
  closeDatabase();
  databaseInitialized_ = false;
  openRefusal_.clear();
  // Keeps the reason in openRefusal_ and returns false, so that each refusal below can be a single
  // return statement.
  const auto refuse = [&](std::string_view why) {
    openRefusal_ = why;
    log::WriteLazy(log::Level::Warning,
                   [&] { return "Settings file \"" + path + "\" could not be opened: " + std::string(why); });
    return false;
  };
  // SQLite would open a private temporary database for an empty name.
  if (path.empty()) return refuse("no file named");
  std::error_code error;
  bool exists = std::filesystem::exists(path, error);
  if (error) return refuse(error.message());
  // The empty temporary file a save made for this store (and holds while it is written) is a
  // new file: it gets the schema.
  if (exists && purpose == Purpose::Store && platform::HoldsTemporary(path) && std::filesystem::file_size(path, error) == 0 &&
      !error)
    exists = false;
  try {
    if (exists) {
      // A restore only reads: the file stays exactly as it was.
      auto existing = std::make_unique<db::Connection>(
          path, purpose == Purpose::Restore ? db::OpenMode::ReadOnly : db::OpenMode::ReadWrite);
      // Missing task tables are a reason to refuse only for a restore; a store asks about damage
      // alone.
      const std::string refusal =
          SettingsFileRefusal(*existing, purpose == Purpose::Restore ? taskTablesRead() : std::vector<std::string>{});
      if (!refusal.empty()) return refuse(refusal);
      // Handed over only after the checks, so a refused file is not left behind as the open
      // database.
      database_ = std::move(existing);
      return true;
    }
    auto created = std::make_unique<db::Connection>(path, db::OpenMode::ReadWriteCreate);
    try {
      // Its scope ends before the handler runs, so the transaction is over before the connection
      // is closed and the file removed.
      db::Transaction transaction(*created);
      created->execute(getDBStructure());
      transaction.commit();
    } catch (const db::DatabaseError&) {
      // A file without its schema would fail every later store and restore.
      created.reset();
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      throw;
    }
    database_ = std::move(created);
    databaseInitialized_ = true;
    return true;
  } catch (const db::DatabaseError& failure) {
    // SQLite's message with the system's reason; the file is the caller's to name.
    return refuse(failure.message());
  }
}

bool tFormStorageManager::storeFormToDB(const std::string& databaseFile, const std::string& comment) {
  if (!openDatabaseFile(databaseFile, Purpose::Store)) return false;
  db::Connection& database = *database_;
  // Emptying and rewriting share one transaction: if an exception comes before the commit, the
  // file keeps its earlier rows.
  db::Transaction transaction(database);
  {
    tFormSettingsFile file(database);
    file.EmptyFormTables();
    exeVersion_ = RunningProgramVersion();
    file.StoreNameValue("ExeVersion", exeVersion_);
    // With no comment no row is written, and as the tables were just emptied, a later restore
    // reads an empty comment.
    if (!comment.empty()) {
      comment_ = comment;
      file.StoreNameValue("Comment", comment_);
    }
    formName_ = form_.objectName().toStdString();
    file.StoreNameValue("FormName", formName_);
    storeControls(file);
  }
  storeTaskTables(database);
  transaction.commit();
  return true;
}

void tFormStorageManager::storeControls(tFormSettingsFile& file) {
  for (const QPointer<QWidget>& control : FormControlsInOrder(form_)) {
    QWidget& widget = *control;
    const std::optional<tFormElementKind> kind = FormElementKindOf(widget);
    if (!kind) {
      storeUnknownComponent(widget);
      continue;
    }
    if (!TagKeepsValue(*kind, FormTagOf(widget))) continue;
    tControlRecord record{widget.objectName().toStdString(), *kind, OwnEnabledFlag(widget), OwnVisibleFlag(widget),
                          ReadControlValue(widget, *kind)};
    file.StoreControl(record);
    const QString edit = AssociatedEditName(widget);
    if (edit.isEmpty()) continue;
    // The edit of an up-down pair keeps its row: files are read by the edit's name too.
    record.name = edit.toStdString();
    // Name, kind and value are replaced, but the flags stay those of the up-down, so the edit's
    // row carries them too.
    record.kind = tFormElementKind::Edit;
    record.value = tTextValue{UpDownEditText(widget)};
    file.StoreControl(record);
  }
}

bool tFormStorageManager::retrieveFormFromDB(const std::string& databaseFile) {
  if (!openDatabaseFile(databaseFile, Purpose::Restore)) return false;
  // A file just created holds nothing to restore.
  if (databaseInitialized_) return false;
  db::Connection& database = *database_;
  // One read transaction: the restore sees one state of the file.
  db::Transaction reading(database, db::Transaction::Kind::Deferred);
  {
    // The block ends this object and its prepared statements before the task tables are read and
    // the transaction closes.
    tFormSettingsFile file(database);
    exeVersion_ = file.RetrieveValue("ExeVersion");
    formName_ = file.RetrieveValue("FormName");
    comment_ = file.RetrieveValue("Comment");
    retrieveControls(file);
  }
  retrieveTaskTables(database);
  reading.commit();
  return true;
}

void tFormStorageManager::retrieveControls(tFormSettingsFile& file) {
  for (const QPointer<QWidget>& control : FormControlsInOrder(form_)) {
    // A rule run by an earlier control may have removed this one.
    if (control.isNull()) continue;
    QWidget& widget = *control;
    const tControlSlot slot{widget.objectName().toStdString(), FormElementKindOf(widget), FormTagOf(widget),
                            AssociatedEditName(widget).toStdString()};
    const std::optional<tControlRestore> restore = ReadControlRestore(file, slot);
    if (!restore) continue;
    if (restore->unknownKind) {
      retrieveUnknownComponent(widget);
      continue;
    }
    ApplyOwnFlags(widget, restore->enabled, restore->visible);
    // At most one of the two is set: ReadControlRestore gives a position only when the up-down has
    // no value of its own.
    if (restore->value) ApplyControlValue(widget, *slot.kind, *restore->value);
    if (restore->upDownPosition) ApplyUpDownPosition(widget, *restore->upDownPosition);
  }
}

// Runs the action on the open database, or else on a connection that lives only for this call. The
// result is returned by value, since a reference into that connection would be dead once it
// closes. Unlike openDatabaseFile, which returns false, this throws when the file cannot be used.
template <typename Action>
auto tFormStorageManager::onDatabaseFile(Action&& action) {
  if (database_) return action(*database_);
  if (databaseFile_.empty()) throw db::DatabaseError(kCannotOpen, "no settings file named");
  // Opened for this call only; a missing file is an error rather than a new empty file.
  db::Connection connection(databaseFile_, db::OpenMode::ReadWrite);
  if (const std::string refusal = SettingsFileRefusal(connection, {}); !refusal.empty())
    throw db::DatabaseError(kCorrupt, "the settings file is " + refusal, {}, databaseFile_);
  return action(connection);
}

void tFormStorageManager::storeNameValueToDB(std::string_view paramName, std::string_view paramValue) {
  onDatabaseFile([&](db::Connection& connection) {
    // Made anew for each call, so its statements are released before a connection opened just for
    // the call is closed.
    tFormSettingsFile file(connection);
    file.StoreNameValue(paramName, paramValue);
  });
}

std::string tFormStorageManager::retrieveValueFroMDB(std::string_view name) {
  return onDatabaseFile([&](db::Connection& connection) {
    tFormSettingsFile file(connection);
    return file.RetrieveValue(name);
  });
}

}  // namespace vvd::desktop

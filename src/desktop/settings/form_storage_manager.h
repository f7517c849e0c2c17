#pragma once
// The form settings store: keeps the state of a window's controls in a settings file (every
// ".task" file and "preferences.db") and puts it back. A settings file is an SQLite database
// of the schema in form_storage_schema.h; which controls are kept, and how, is said in
// form_controls.h.
//
//   tFormStorageManager store(form);              // bound to the window for its life
//   if (!store.storeFormToDB(path, "TaskEdit")) ...   // false: the file could not be opened
//   if (!store.retrieveFormFromDB(path)) ...           // false: not opened, or just created
//
// A store empties every table whose name begins with "form" (the task tables too), writes
// "ExeVersion", "Comment" (when given) and "FormName" into `formGeneral`, a row per kept
// control, and then the task tables of a subclass (storeTaskTables), all in one transaction: a
// failure anywhere leaves the file as it was. A restore reads the three general values, sets
// every control that has an element row (own enabled and visible flags, then its value when
// its tag allows) in the window's control order, then lets a subclass read its task tables
// (retrieveTaskTables).
//
// Opening a file that cannot be opened (not a database, no access, a folder) or that is damaged
// (cut short, pages or indexes that the database layer's integrity check finds faulty) is
// reported by the false result only, and the window or the file stays as it was; so is a
// restore from a file that lacks a task table the subclass reads (taskTablesRead). A restore
// opens an existing file read-only: loading never changes it, and tables are created only in a
// new file. Once the file is open, every database error reaches the caller as
// db::DatabaseError; a restore then stops with the controls restored so far. The connection stays open on the last file until the next store,
// restore, closeDatabase or the end of the manager.
#include <QWidget>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/sqlite.h"

namespace vvd::desktop {

class tFormSettingsFile;

// "Error: cannot store task settings to file \"NAME\": REASON": a task file that could not be
// written, with the reason the system or SQLite gave.
std::string TaskSettingsStoreErrorText(const std::string& file, const std::string& reason);

class tFormStorageManager {
public:
  explicit tFormStorageManager(QWidget& associatedForm);
  virtual ~tFormStorageManager();
  tFormStorageManager(const tFormStorageManager&) = delete;
  tFormStorageManager& operator=(const tFormStorageManager&) = delete;

  // The settings file's path. Setting another path closes a connection open on the old one, so
  // that nothing is written to a file the caller has moved away from.
  const std::string& DatabaseFile() const noexcept { return databaseFile_; }
  void setDatabaseFile(const std::string& path);
  // True from an opening that created the file (and its schema) until the next opening.
  bool DatabaseInitialized() const noexcept { return databaseInitialized_; }
  bool isDatabaseOpen() const noexcept { return database_ != nullptr; }
  // Why the last store or restore could not open its file, as the system or SQLite says it
  // ("unable to open database file: No such file or directory", "damaged: ..."); "" when the
  // file was opened.
  const std::string& OpenRefusal() const noexcept { return openRefusal_; }
  // The open connection; throws db::DatabaseError when none is open.
  db::Connection& Database();
  void closeDatabase() noexcept;

  // "FormName", "Comment" and "ExeVersion" as last written or read.
  const std::string& FormName() const noexcept { return formName_; }
  const std::string& Comment() const noexcept { return comment_; }
  const std::string& ExeVersion() const noexcept { return exeVersion_; }

  // The schema a new settings file gets: the twenty statements of form_storage_schema.h joined
  // by CR LF. A subclass appends the CREATE statements of its task tables
  // (JoinSchemaStatements).
  virtual std::string getDBStructure() const;

  // Writes the window into the file, created with getDBStructure() when missing. True when the
  // file was opened and written; false when it could not be opened (nothing written; why is in
  // OpenRefusal()).
  bool storeFormToDB(const std::string& databaseFile, const std::string& comment = {});
  // Restores the window from the file. True when the file was opened and read; false when it
  // could not be opened, and when it did not exist: it is then created with the schema and no
  // control changes (DatabaseInitialized() tells this case apart).
  bool retrieveFormFromDB(const std::string& databaseFile);

  // Sets the `formGeneral` rows of the name to the value (adds a row when there is none), on
  // the open connection, or else on DatabaseFile() opened for the call (it must exist; a
  // damaged file throws db::DatabaseError).
  void storeNameValueToDB(std::string_view paramName, std::string_view paramValue);
  // The value of the first `formGeneral` row of the name, empty when there is none; on the
  // open connection, or else on DatabaseFile() opened for the call (it must exist; a damaged
  // file throws db::DatabaseError).
  std::string retrieveValueFroMDB(std::string_view name);

protected:
  QWidget& Form() const { return form_; }

  // The task tables a restore reads without fail: a file lacking one of them is refused before
  // any control changes. None in the base class.
  virtual std::vector<std::string> taskTablesRead() const;

  // Writes the task tables of a subclass, on the store's connection inside its transaction,
  // after the base rows and before the commit. The tables were emptied with the others.
  virtual void storeTaskTables(db::Connection& database);
  // Reads the task tables of a subclass after the controls have been restored.
  virtual void retrieveTaskTables(db::Connection& database);
  // Called for each named control of no kept kind: on a store for every one, on a restore for
  // those with an element row.
  virtual void storeUnknownComponent(QWidget& component);
  virtual void retrieveUnknownComponent(QWidget& component);

private:
  enum class Purpose { Store, Restore };
  // Closes what is open and opens the file, creating it with the schema when missing (an
  // existing file read-only for a restore). False, with the failure logged, when it cannot be
  // opened or created, is damaged, or lacks a task table a restore reads; a file created in
  // vain is removed again.
  bool openDatabaseFile(const std::string& path, Purpose purpose);
  void storeControls(tFormSettingsFile& file);
  void retrieveControls(tFormSettingsFile& file);
  template <typename Action>
  auto onDatabaseFile(Action&& action);

  QWidget& form_;
  std::unique_ptr<db::Connection> database_;
  std::string databaseFile_;
  std::string openRefusal_;
  bool databaseInitialized_ = false;
  std::string formName_;
  std::string comment_;
  std::string exeVersion_;
};

}  // namespace vvd::desktop

#include "desktop/forms/merge/merge_form_storage.h"

#include <utility>

#include "desktop/forms/shared/filter_table.h"
#include "frameprocessors/merge_task_tables.h"

namespace vvd::desktop {

namespace {

const std::vector<std::string>& TaskTables() {
  static const std::vector<std::string> tables = {"formFilters", "formFileList", "formFileInterfaces",
                                                  "formTargetInterfaceList"};
  return tables;
}

bool AllTaskTablesExist(db::Connection& database) {
  for (const std::string& table : TaskTables())
    if (!database.tableExists(table)) return false;
  return true;
}

}  // namespace

tMergeTaskFormStorageManager::tMergeTaskFormStorageManager(QWidget& associatedForm, Tables tables)
    : tFormStorageManager(associatedForm), tables_(std::move(tables)) {}

std::string tMergeTaskFormStorageManager::getDBStructure() const {
  return std::string(kMergeTaskTablesScript) + tFormStorageManager::getDBStructure();
}

void tMergeTaskFormStorageManager::storeTaskTables(db::Connection& database) {
  if (!AllTaskTablesExist(database)) CreateMissingMergeTaskTables(database);
  storeNameValueToDB(kDatePickerRowName, tables_.DatePicker);
  // The mapper's own transaction becomes a savepoint of the store's: one commit for everything.
  if (tables_.Mapper != nullptr) tables_.Mapper->StoreToDatabase(database);
  if (tables_.Filters != nullptr) StoreFiltersToDB(database, *tables_.Filters);
}

std::vector<std::string> tMergeTaskFormStorageManager::taskTablesRead() const { return TaskTables(); }

void tMergeTaskFormStorageManager::retrieveTaskTables(db::Connection& database) {
  restoredPicker_ = retrieveValueFroMDB(kDatePickerRowName);
  if (tables_.Mapper != nullptr && tables_.RestoreMapping) tables_.RestoreMapping(database);
  if (tables_.Filters != nullptr) LoadFiltersFromDB(database, *tables_.Filters);
}

}  // namespace vvd::desktop

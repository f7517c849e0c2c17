#include "desktop/forms/merge/merge_form_storage.h"

#include <utility>

#include "desktop/forms/shared/filter_table.h"
#include "frameprocessors/merge_task_tables.h"

namespace vvd::desktop {

namespace {

bool AllTaskTablesExist(db::Connection& database) {
  for (const char* table : {"formFilters", "formFileList", "formFileInterfaces", "formTargetInterfaceList"})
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

void tMergeTaskFormStorageManager::retrieveTaskTables(db::Connection& database) {
  if (!AllTaskTablesExist(database)) CreateMissingMergeTaskTables(database);
  restoredPicker_ = retrieveValueFroMDB(kDatePickerRowName);
  if (tables_.Mapper != nullptr && tables_.RestoreMapping) tables_.RestoreMapping(database);
  if (tables_.Filters != nullptr) LoadFiltersFromDB(database, *tables_.Filters);
}

}  // namespace vvd::desktop

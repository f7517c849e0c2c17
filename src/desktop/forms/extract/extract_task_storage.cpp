/*
 * Saves and restores the extraction form's filters, metadata entries and picker date in an SQLite
 * task file, beside what the base storage manager keeps. The lists and the date are held by
 * reference, so a store reads the form's current state and a restore writes straight into it. Both
 * directions handle filters first, then metadata, then the date row.
 */
#include "desktop/forms/extract/extract_task_storage.h"

#include <optional>

#include "desktop/forms/extract/extract_task_tables.h"
#include "desktop/forms/shared/filter_table.h"
#include "desktop/settings/form_settings_file.h"
#include "desktop/settings/form_storage_schema.h"

namespace vvd::desktop {

const char* const tExtractTaskFormStorageManager::kCreateFiltersTable =
    "CREATE TABLE \"formFilters\" (\"id\" INTEGER PRIMARY KEY NOT NULL UNIQUE, \"expression\" CHAR NOT NULL);";
const char* const tExtractTaskFormStorageManager::kCreateMetaDataTable =
    "CREATE TABLE \"formMetaData\" (\"id\" INTEGER PRIMARY KEY NOT NULL UNIQUE, \"expression\" CHAR NOT NULL);";

namespace {

// The statement with IF NOT EXISTS: SQLite keeps the schema text without it, so a file made
// either way reads the same.
std::string CreateIfMissing(std::string_view statement) {
  // The statement must begin with exactly these 13 characters, as they are cut off by length
  // without a comparison. What remains, from the quoted table name on, goes behind the new prefix.
  constexpr std::string_view kCreate = "CREATE TABLE ";
  return "CREATE TABLE IF NOT EXISTS " + std::string(statement.substr(kCreate.size()));
}

void CreateTablesIfMissing(db::Connection& database) {
  database.execute(CreateIfMissing(tExtractTaskFormStorageManager::kCreateFiltersTable));
  database.execute(CreateIfMissing(tExtractTaskFormStorageManager::kCreateMetaDataTable));
}

}  // namespace

// The form's two lists and date must outlive this object, since only references to them are kept.
tExtractTaskFormStorageManager::tExtractTaskFormStorageManager(QWidget& associatedForm, tFilterSet& filters,
                                                               tMetaDataList& metadata, DateTime& specificDate,
                                                               tWarningSink duplicateWarning)
    : tFormStorageManager(associatedForm),
      filters_(filters),
      metadata_(metadata),
      specificDate_(specificDate),
      duplicateWarning_(std::move(duplicateWarning)) {}

std::string tExtractTaskFormStorageManager::getDBStructure() const {
  return JoinSchemaStatements(JoinSchemaStatements(kCreateFiltersTable, kCreateMetaDataTable),
                              tFormStorageManager::getDBStructure());
}

void tExtractTaskFormStorageManager::storeTaskTables(db::Connection& database) {
  // Has to come before the inserts, which would fail on a file that lacks the tables.
  CreateTablesIfMissing(database);
  StoreFiltersToDB(database);
  StoreMetaDataToDB(database);
  tFormSettingsFile file(database);
  file.StoreNameValue(kDatePickerRowName, DatePickerRowText(specificDate_));
}

std::vector<std::string> tExtractTaskFormStorageManager::taskTablesRead() const {
  return {"formFilters", "formMetaData"};
}

void tExtractTaskFormStorageManager::retrieveTaskTables(db::Connection& database) {
  LoadFiltersFromDB(database);
  LoadMetaDataFromDB(database);
  tFormSettingsFile file(database);
  const std::optional<DateTime> date = DateOfDatePickerRow(file.RetrieveValue(kDatePickerRowName));
  // Set anew on each restore, so a hit from an earlier file does not linger. Without a usable row
  // the date keeps its previous value.
  dateRowFound_ = date.has_value();
  if (date) specificDate_ = *date;
}

void tExtractTaskFormStorageManager::StoreFiltersToDB(db::Connection& database) {
  // The qualification is needed: inside the class the bare name finds this one-argument member and
  // hides the free function.
  desktop::StoreFiltersToDB(database, filters_);
}

void tExtractTaskFormStorageManager::StoreMetaDataToDB(db::Connection& database) {
  db::Statement insert = database.prepare("INSERT INTO formMetaData (id,expression) VALUES (:id,:expression);");
  std::int64_t id = 0;
  for (const tMetaDataEntry& entry : metadata_.GetMetaDataSet()) {
    // Ids restart at 1 on every store, so three entries get 1, 2 and 3. The column is a primary
    // key and the insert is plain, so rows still holding those ids would make it fail.
    insert.bind("id", ++id);
    insert.bind("expression", entry.toJSONText());
    insert.execute();
  }
}

void tExtractTaskFormStorageManager::LoadFiltersFromDB(db::Connection& database) {
  desktop::LoadFiltersFromDB(database, filters_);
}

void tExtractTaskFormStorageManager::LoadMetaDataFromDB(db::Connection& database) {
  desktop::LoadMetaDataFromDB(database, metadata_, duplicateWarning_);
}

}  // namespace vvd::desktop

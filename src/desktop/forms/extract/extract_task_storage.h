#pragma once
// The extraction form's task file: the settings store's controls plus two tables of its own,
// "formFilters" (each filter's JSON text with its label, ids 1.. in the set's key order) and
// "formMetaData" (each entry's JSON text, ids 1.. in list order), and the `formGeneral` row
// "DateTimePickerOutputFileTimestamp" with the date picker's local time in the database's
// date-time encoding (the picker is none of the store's kinds). Everything is written in the
// store's one transaction. The two tables are created when missing on every store and restore,
// so a task file written before them (or by the plain store) loads and saves.
#include <string>

#include "base/date_time.h"
#include "desktop/forms/extract/extract_form_logic.h"
#include "desktop/forms/shared/file_time_scope.h"
#include "desktop/settings/form_storage_manager.h"

namespace vvd::desktop {

class tExtractTaskFormStorageManager : public tFormStorageManager {
public:
  // The lists and the date are the form's; a restore replaces them. duplicateWarning hears of
  // every metadata row whose key an earlier row had (that row is skipped).
  tExtractTaskFormStorageManager(QWidget& associatedForm, tFilterSet& filters, tMetaDataList& metadata,
                                 DateTime& specificDate, tWarningSink duplicateWarning);

  std::string getDBStructure() const override;

  // Whether the last restore found the picker row (the form shows the current time otherwise).
  bool DateRowFound() const noexcept { return dateRowFound_; }

  // The table statements (as a new file gets them; with IF NOT EXISTS on every open).
  static const char* const kCreateFiltersTable;
  static const char* const kCreateMetaDataTable;

protected:
  void storeTaskTables(db::Connection& database) override;
  void retrieveTaskTables(db::Connection& database) override;

private:
  void StoreFiltersToDB(db::Connection& database);
  void StoreMetaDataToDB(db::Connection& database);
  void LoadFiltersFromDB(db::Connection& database);
  void LoadMetaDataFromDB(db::Connection& database);

  tFilterSet& filters_;
  tMetaDataList& metadata_;
  DateTime& specificDate_;
  tWarningSink duplicateWarning_;
  bool dateRowFound_ = false;
};

}  // namespace vvd::desktop

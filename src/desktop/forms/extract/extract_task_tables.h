#pragma once
// What an extraction task file holds besides the controls, read without widgets: the metadata
// entries of "formMetaData" and the date picker's `formGeneral` row. The form's settings store
// (extract_task_storage.h) reads and writes them through these; the settings file fuzz target
// reads any file with them.
#include <optional>
#include <string>

#include "base/date_time.h"
#include "database/sqlite.h"
#include "desktop/forms/extract/extract_form_logic.h"

namespace vvd::desktop {

// Clears the list and adds the entries of "formMetaData" in id order, each built from its JSON
// text; a row whose key an earlier row had is skipped and told to duplicateWarning.
void LoadMetaDataFromDB(db::Connection& database, tMetaDataList& metadata, const tWarningSink& duplicateWarning);

// The date picker's row: the database's date-time text, or the seconds since 1970 for a time
// outside the years that text can say.
std::string DatePickerRowText(DateTime value);
// The row's time; nothing for a text that is neither.
std::optional<DateTime> DateOfDatePickerRow(const std::string& text);

}  // namespace vvd::desktop

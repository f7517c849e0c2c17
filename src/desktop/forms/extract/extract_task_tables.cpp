#include "desktop/forms/extract/extract_task_tables.h"

#include <charconv>

#include "filters/metadata_entry.h"

namespace vvd::desktop {

void LoadMetaDataFromDB(db::Connection& database, tMetaDataList& metadata, const tWarningSink& duplicateWarning) {
  db::Statement query = database.prepare("SELECT * FROM formMetaData ORDER BY id;");
  metadata.Clear();
  tMetaDataEntry entry;
  while (query.step()) {
    entry.initialize(query.getText("expression"));
    if (!metadata.Add(entry) && duplicateWarning) duplicateWarning(kDuplicateMetaDataWarning);
  }
}

std::string DatePickerRowText(DateTime value) {
  if (db::IsStoredAsText(value)) return db::EncodeDateTimeText(value);
  return std::to_string(value.seconds);
}

std::optional<DateTime> DateOfDatePickerRow(const std::string& text) {
  if (const auto decoded = db::DecodeDateTimeText(text)) return decoded;
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return DateTime{seconds};
}

}  // namespace vvd::desktop

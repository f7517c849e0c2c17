#pragma once
// The rows of a settings file, without widgets: what one control's record becomes in
// `formElements` and the table of its kind, what a name reads back, the name/value pairs of
// `formGeneral`, and the emptying of the "form" tables before a store. Works on an open
// connection inside the caller's transaction; statements are prepared once per object.
// Every failure is a db::DatabaseError.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "database/sqlite.h"
#include "desktop/settings/form_control_values.h"

namespace vvd::desktop {

class tFormSettingsFile {
public:
  explicit tFormSettingsFile(db::Connection& connection) : connection_(connection) {}
  tFormSettingsFile(const tFormSettingsFile&) = delete;
  tFormSettingsFile& operator=(const tFormSettingsFile&) = delete;

  // Deletes every row of every table whose name begins with "form" (letter case counts:
  // "FormX" keeps its rows), then sets every sequence counter of the file to 0 so that ids
  // start at 1 again.
  void EmptyFormTables();

  // Sets the `formGeneral` rows of the name to the value, or adds a row when there is none.
  void StoreNameValue(std::string_view name, std::string_view value);
  // The value of the first `formGeneral` row of the name; empty when there is none.
  std::string RetrieveValue(std::string_view name);

  // Writes the control's element row and the rows of its kind. A second record of the same
  // name updates the rows of the first instead of adding a second element.
  void StoreControl(const tControlRecord& control);

  // The first element row of the name, when the file has one.
  std::optional<tStoredElement> FindElement(std::string_view name);
  // What the file holds for an element of the kind, as a restore applies it; nothing where the
  // restore leaves the control's value as it is (no kind row of an edit, memo, check box, radio
  // button, caption, up-down or value list; a tree view). A combo box or list box without a
  // header row gives its item rows with no selection, a list view without one no rows.
  std::optional<tControlValue> ReadValue(std::int64_t elementId, tFormElementKind kind);

private:
  db::Statement& Prepared(std::string_view sql);
  void WriteHeaderRow(std::string_view insertSql, std::string_view updateSql, std::int64_t elementId,
                      bool update, const std::function<void(db::Statement&)>& bindValues);
  void DeleteItemRows(std::string_view deleteSql, std::int64_t elementId);
  void WriteTextRow(std::string_view table, std::string_view column, std::int64_t elementId, bool update,
                    std::string_view text);
  std::optional<std::string> ReadTextRow(std::string_view table, std::string_view column, std::int64_t elementId);

  db::Connection& connection_;
  std::map<std::string, db::Statement, std::less<>> statements_;
};

}  // namespace vvd::desktop

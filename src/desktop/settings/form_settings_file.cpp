/*
 * Translates between a control's record and the rows of a settings file. A control is one row in
 * formElements, found by its name, and the id of that row links it to the rows of its kind: a
 * single value row, or a header row and numbered item rows for lists. StoreControl updates what
 * exists and inserts the rest; FindElement gives the id that ReadValue then needs together with
 * the kind. Apart from EmptyFormTables, the SQL goes through the statement cache in Prepared, so a
 * query is read out and reset before the same text is used again.
 */
#include "desktop/settings/form_settings_file.h"

#include <cassert>
#include <utility>
#include <vector>

namespace vvd::desktop {

namespace {

// A table name as an SQL identifier: double quotes, inner ones doubled. Table names come from
// the file's own schema, which any program may have written.
std::string QuotedIdentifier(std::string_view name) {
  // An identifier cannot be bound as a parameter, so it has to be spliced into the SQL. The name
  // form"a comes out as "form""a", which SQLite reads as that one name; undoubled, the inner quote
  // would end the identifier early.
  std::string quoted = "\"";
  for (const char ch : name) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  quoted += '"';
  return quoted;
}

// The table and column of the kinds whose value is one text.
struct tTextColumn {
  std::string_view table;
  std::string_view column;
};

// Both names are constants of this function, so WriteTextRow and ReadTextRow can put them between
// plain quotes without doubling anything. A kind outside the list stops at the assert where
// asserts are on and gives empty names otherwise.
tTextColumn TextColumnOf(tFormElementKind kind) {
  switch (kind) {
    case tFormElementKind::Edit: return {"formEditfields", "value"};
    case tFormElementKind::Memo: return {"formMemos", "content"};
    case tFormElementKind::Button: return {"formButtons", "caption"};
    case tFormElementKind::Panel: return {"formPanels", "caption"};
    case tFormElementKind::Label: return {"formLabels", "caption"};
    case tFormElementKind::GroupBox: return {"formGroupboxes", "caption"};
    default: break;
  }
  assert(false && "not a text kind");
  return {};
}

std::string_view CheckedTableOf(tFormElementKind kind) {
  return kind == tFormElementKind::RadioButton ? "formRadiobuttons" : "formCheckboxes";
}

// Combo boxes and list boxes share their shape: a header with the count and the selected
// index, and one row per item.
struct tItemListTables {
  // Both sets use the same parameter names, :selected among them, although the columns are called
  // itemindex and itemselected. That lets StoreControl bind either set with the same code, and
  // ReadValue takes the selected index by position instead of by column name.
  std::string_view insertHeader;
  std::string_view updateHeader;
  std::string_view readHeader;
  std::string_view deleteItems;
  std::string_view insertItem;
  std::string_view readItems;
};

constexpr tItemListTables kComboBoxTables = {
    "INSERT INTO \"formComboboxes\" (\"elementid\", \"itemcount\", \"itemindex\")"
    " VALUES (:elementid, :itemcount, :selected);",
    "UPDATE \"formComboboxes\" SET \"itemcount\" = :itemcount, \"itemindex\" = :selected"
    " WHERE \"elementid\" = :elementid;",
    "SELECT \"itemindex\" FROM \"formComboboxes\" WHERE \"elementid\" = :elementid ORDER BY \"id\" LIMIT 1;",
    "DELETE FROM \"formComboboxitems\" WHERE \"elementid\" = :elementid;",
    "INSERT INTO \"formComboboxitems\" (\"elementid\", \"itemindex\", \"itemvalue\")"
    " VALUES (:elementid, :itemindex, :itemvalue);",
    "SELECT \"itemvalue\" FROM \"formComboboxitems\" WHERE \"elementid\" = :elementid"
    " ORDER BY \"itemindex\", \"id\";",
};

constexpr tItemListTables kListBoxTables = {
    "INSERT INTO \"formListboxes\" (\"elementid\", \"itemcount\", \"itemselected\")"
    " VALUES (:elementid, :itemcount, :selected);",
    "UPDATE \"formListboxes\" SET \"itemcount\" = :itemcount, \"itemselected\" = :selected"
    " WHERE \"elementid\" = :elementid;",
    "SELECT \"itemselected\" FROM \"formListboxes\" WHERE \"elementid\" = :elementid ORDER BY \"id\" LIMIT 1;",
    "DELETE FROM \"formListboxitems\" WHERE \"elementid\" = :elementid;",
    "INSERT INTO \"formListboxitems\" (\"elementid\", \"itemindex\", \"itemvalue\")"
    " VALUES (:elementid, :itemindex, :itemvalue);",
    "SELECT \"itemvalue\" FROM \"formListboxitems\" WHERE \"elementid\" = :elementid"
    " ORDER BY \"itemindex\", \"id\";",
};

const tItemListTables& ItemListTablesOf(tFormElementKind kind) {
  return kind == tFormElementKind::ComboBox ? kComboBoxTables : kListBoxTables;
}

// Counts and indexes of a list as stored: item rows count from 1.
std::int64_t Count(std::size_t size) { return static_cast<std::int64_t>(size); }

}  // namespace

// The SQL text itself is the key, so two calls with equal text share one statement and its
// bindings. A std::map never moves its nodes, which keeps a returned reference valid while further
// statements are added. SQLite refuses to bind to a statement that was stepped and not reset,
// which is why the queries here reset after their last read.
db::Statement& tFormSettingsFile::Prepared(std::string_view sql) {
  auto found = statements_.find(sql);
  if (found == statements_.end()) found = statements_.emplace(std::string(sql), connection_.prepare(sql)).first;
  return found->second;
}

// The counter reset also touches tables outside the form group. SQLite numbers a new AUTOINCREMENT
// row above both the counter and the highest rowid present, so a table that keeps rows up to 7
// still goes on with 8.
void tFormSettingsFile::EmptyFormTables() {
  // The names are gathered first and the listing statement ends with its block, so no query on the
  // schema is still open when the deletes run.
  std::vector<std::string> tables;
  {
    // GLOB, not LIKE: LIKE ignores letter case and would empty "FormX" too.
    db::Statement list = connection_.prepare(
        "SELECT \"name\" FROM sqlite_master WHERE \"type\" = 'table' AND \"name\" GLOB 'form*' ORDER BY \"name\";");
    while (list.step()) tables.push_back(list.getText(0));
  }
  for (const std::string& table : tables) connection_.execute("DELETE FROM " + QuotedIdentifier(table) + ";");
  // A file of tables without AUTOINCREMENT keys has no sequence table and nothing to reset.
  if (connection_.tableExists("sqlite_sequence")) connection_.execute("UPDATE sqlite_sequence SET seq = 0;");
}

// Tries the update first and lets its row count decide, which saves a separate lookup. SQLite
// counts every row the WHERE clause matches, even one that already holds the value, so storing the
// same value twice does not add a second row.
void tFormSettingsFile::StoreNameValue(std::string_view name, std::string_view value) {
  db::Statement& update = Prepared("UPDATE \"formGeneral\" SET \"value\" = :value WHERE \"name\" = :name;");
  update.bind("value", value).bind("name", name);
  if (update.execute() > 0) return;
  db::Statement& insert = Prepared("INSERT INTO \"formGeneral\" (\"name\", \"value\") VALUES (:name, :value);");
  insert.bind("name", name).bind("value", value);
  insert.execute();
}

std::string tFormSettingsFile::RetrieveValue(std::string_view name) {
  db::Statement& query =
      Prepared("SELECT \"value\" FROM \"formGeneral\" WHERE \"name\" = :name ORDER BY \"id\" LIMIT 1;");
  query.bind("name", name);
  std::string value = query.step() ? query.getText("value") : std::string();
  query.reset();
  return value;
}

// A name may occur more than once in a file. The lowest id wins, the same choice StoreControl
// makes, so a restore reads the element that a store updates.
std::optional<tStoredElement> tFormSettingsFile::FindElement(std::string_view name) {
  db::Statement& query = Prepared(
      "SELECT \"id\", \"enabled\", \"visible\" FROM \"formElements\" WHERE \"name\" = :name ORDER BY \"id\" LIMIT 1;");
  query.bind("name", name);
  std::optional<tStoredElement> element;
  if (query.step()) {
    element = tStoredElement{query.getInt64("id"), FlagFromStored(query.getInt64("enabled")),
                             FlagFromStored(query.getInt64("visible"))};
  }
  query.reset();
  return element;
}

// Writes the one row an element has in the table of its kind. Both SQL texts need the same value
// parameters, because bindValues runs on whichever statement is used, and on both when an update
// finds no row. The id is bound here, so the callback leaves :elementid alone.
void tFormSettingsFile::WriteHeaderRow(std::string_view insertSql, std::string_view updateSql,
                                       std::int64_t elementId, bool update,
                                       const std::function<void(db::Statement&)>& bindValues) {
  if (update) {
    db::Statement& statement = Prepared(updateSql);
    bindValues(statement);
    statement.bind("elementid", elementId);
    // An element row of another kind under this name has no row here yet.
    if (statement.execute() > 0) return;
  }
  db::Statement& statement = Prepared(insertSql);
  bindValues(statement);
  statement.bind("elementid", elementId);
  statement.execute();
}

// Clears the old items before a list is written anew. Without it, a list of five rows stored again
// with two would read back as seven.
void tFormSettingsFile::DeleteItemRows(std::string_view deleteSql, std::int64_t elementId) {
  db::Statement& statement = Prepared(deleteSql);
  statement.bind("elementid", elementId);
  statement.execute();
}

// The SQL is put together on each call, but equal table and column names give equal text, so
// Prepared still finds the statement made the first time. Only the text is bound; the names become
// part of the SQL and have to be fixed in this code.
void tFormSettingsFile::WriteTextRow(std::string_view table, std::string_view column, std::int64_t elementId,
                                     bool update, std::string_view text) {
  const std::string insertSql = "INSERT INTO \"" + std::string(table) + "\" (\"elementid\", \"" +
                                std::string(column) + "\") VALUES (:elementid, :text);";
  const std::string updateSql = "UPDATE \"" + std::string(table) + "\" SET \"" + std::string(column) +
                                "\" = :text WHERE \"elementid\" = :elementid;";
  WriteHeaderRow(insertSql, updateSql, elementId, update, [&](db::Statement& s) { s.bind("text", text); });
}

std::optional<std::string> tFormSettingsFile::ReadTextRow(std::string_view table, std::string_view column,
                                                          std::int64_t elementId) {
  const std::string sql = "SELECT \"" + std::string(column) + "\" FROM \"" + std::string(table) +
                          "\" WHERE \"elementid\" = :elementid ORDER BY \"id\" LIMIT 1;";
  db::Statement& query = Prepared(sql);
  query.bind("elementid", elementId);
  // Keeps a missing row apart from an empty text: the first leaves the control's value alone on a
  // restore, the second is a value to apply.
  std::optional<std::string> text;
  if (query.step()) text = query.getText(0);
  query.reset();
  return text;
}

// Writes the element row first, since its id is the key for everything that follows, then the rows
// of the kind. Except for a tree view, the record's value must hold the alternative that belongs
// to its kind, or std::get throws. Several statements run for one control, and only the caller's
// transaction makes them take effect together.
void tFormSettingsFile::StoreControl(const tControlRecord& control) {
  std::int64_t elementId = 0;
  bool existed = false;
  {
    db::Statement& find =
        Prepared("SELECT \"id\" FROM \"formElements\" WHERE \"name\" = :name ORDER BY \"id\" LIMIT 1;");
    find.bind("name", control.name);
    if (find.step()) {
      elementId = find.getInt64(0);
      existed = true;
    }
    find.reset();
  }
  if (existed) {
    // The type column stays as first written, even if the record now has another kind.
    db::Statement& update = Prepared(
        "UPDATE \"formElements\" SET \"enabled\" = :enabled, \"visible\" = :visible, \"ignore\" = 0"
        " WHERE \"id\" = :id;");
    update.bind("enabled", StoredFlag(control.enabled)).bind("visible", StoredFlag(control.visible));
    update.bind("id", elementId);
    update.execute();
  } else {
    // A stored control never has tag -1, so its `ignore` is always 0.
    db::Statement& insert = Prepared(
        "INSERT INTO \"formElements\" (\"name\", \"type\", \"enabled\", \"visible\", \"ignore\")"
        " VALUES (:name, :type, :enabled, :visible, 0);");
    insert.bind("name", control.name).bind("type", FormElementTypeCode(control.kind));
    insert.bind("enabled", StoredFlag(control.enabled)).bind("visible", StoredFlag(control.visible));
    insert.execute();
    // Has to be read before the rows of the kind are inserted, because those inserts change the
    // connection's last row id.
    elementId = connection_.lastInsertRowId();
  }

  switch (control.kind) {
    case tFormElementKind::Edit:
    case tFormElementKind::Button:
    case tFormElementKind::Panel:
    case tFormElementKind::Label:
    case tFormElementKind::GroupBox: {
      const tTextColumn target = TextColumnOf(control.kind);
      WriteTextRow(target.table, target.column, elementId, existed, std::get<tTextValue>(control.value).text);
      break;
    }
    case tFormElementKind::Memo:
      WriteTextRow("formMemos", "content", elementId, existed,
                   MemoTextToStored(std::get<tTextValue>(control.value).text));
      break;
    case tFormElementKind::RadioButton:
    case tFormElementKind::CheckBox: {
      const std::string table(CheckedTableOf(control.kind));
      const bool checked = std::get<tCheckedValue>(control.value).checked;
      WriteHeaderRow("INSERT INTO \"" + table + "\" (\"elementid\", \"checked\") VALUES (:elementid, :checked);",
                     "UPDATE \"" + table + "\" SET \"checked\" = :checked WHERE \"elementid\" = :elementid;",
                     elementId, existed, [&](db::Statement& s) { s.bind("checked", StoredFlag(checked)); });
      break;
    }
    case tFormElementKind::ComboBox:
    case tFormElementKind::ListBox: {
      const tItemListTables& tables = ItemListTablesOf(control.kind);
      const auto& list = std::get<tItemListValue>(control.value);
      WriteHeaderRow(tables.insertHeader, tables.updateHeader, elementId, existed, [&](db::Statement& s) {
        s.bind("itemcount", Count(list.items.size())).bind("selected", list.itemIndex);
      });
      if (existed) DeleteItemRows(tables.deleteItems, elementId);
      db::Statement& insert = Prepared(tables.insertItem);
      // Items a, b and c get itemindex 1, 2 and 3. Reading sorts by that number, so it must follow
      // the order of the vector.
      for (std::size_t i = 0; i < list.items.size(); ++i) {
        insert.bind("elementid", elementId).bind("itemindex", Count(i + 1)).bind("itemvalue", list.items[i]);
        insert.execute();
      }
      break;
    }
    case tFormElementKind::ListView: {
      const auto& view = std::get<tListViewValue>(control.value);
      // The count matters more here than in the other lists: ReadValue reads no rows at all when
      // it is 0.
      WriteHeaderRow(
          "INSERT INTO \"formListviews\" (\"elementid\", \"itemcount\", \"checkboxes\")"
          " VALUES (:elementid, :itemcount, :checkboxes);",
          "UPDATE \"formListviews\" SET \"itemcount\" = :itemcount, \"checkboxes\" = :checkboxes"
          " WHERE \"elementid\" = :elementid;",
          elementId, existed, [&](db::Statement& s) {
            s.bind("itemcount", Count(view.rows.size())).bind("checkboxes", StoredFlag(view.checkBoxes));
          });
      if (existed) DeleteItemRows("DELETE FROM \"formListviewitems\" WHERE \"elementid\" = :elementid;", elementId);
      db::Statement& insert = Prepared(
          "INSERT INTO \"formListviewitems\" (\"elementid\", \"itemindex\", \"checked\", \"rowitems\")"
          " VALUES (:elementid, :itemindex, :checked, :rowitems);");
      for (std::size_t i = 0; i < view.rows.size(); ++i) {
        insert.bind("elementid", elementId).bind("itemindex", Count(i + 1));
        // All fields of a row go into one column as a joined text, which SplitListViewRowItems
        // takes apart again, so the two functions must agree on the format.
        insert.bind("checked", StoredFlag(view.rows[i].checked)).bind("rowitems", JoinListViewRowItems(view.rows[i].fields));
        insert.execute();
      }
      break;
    }
    case tFormElementKind::UpDown: {
      const auto& upDown = std::get<tUpDownValue>(control.value);
      WriteHeaderRow(
          "INSERT INTO \"formUpDowns\" (\"elementid\", \"min\", \"max\", \"position\")"
          " VALUES (:elementid, :min, :max, :position);",
          "UPDATE \"formUpDowns\" SET \"min\" = :min, \"max\" = :max, \"position\" = :position"
          " WHERE \"elementid\" = :elementid;",
          elementId, existed,
          [&](db::Statement& s) { s.bind("min", upDown.min).bind("max", upDown.max).bind("position", upDown.position); });
      break;
    }
    case tFormElementKind::ValueListEditor: {
      const auto& list = std::get<tValueListValue>(control.value);
      WriteHeaderRow(
          "INSERT INTO \"formValueListEditors\" (\"elementid\", \"stringcount\") VALUES (:elementid, :stringcount);",
          "UPDATE \"formValueListEditors\" SET \"stringcount\" = :stringcount WHERE \"elementid\" = :elementid;",
          elementId, existed, [&](db::Statement& s) { s.bind("stringcount", Count(list.rows.size())); });
      if (existed) {
        DeleteItemRows("DELETE FROM \"formValueListEditorItems\" WHERE \"elementid\" = :elementid;", elementId);
      }
      db::Statement& insert = Prepared(
          "INSERT INTO \"formValueListEditorItems\" (\"elementid\", \"itemindex\", \"name\", \"value\")"
          " VALUES (:elementid, :itemindex, :name, :value);");
      // Keys are not compared with each other; each pair is a row of its own and keeps its place
      // through itemindex.
      for (std::size_t i = 0; i < list.rows.size(); ++i) {
        insert.bind("elementid", elementId).bind("itemindex", Count(i + 1));
        insert.bind("name", list.rows[i].key).bind("value", list.rows[i].value);
        insert.execute();
      }
      break;
    }
    case tFormElementKind::TreeView:
      break;  // the element row is all
  }
}

// Looks only at the table of the kind asked for and does not compare that kind with the type
// column. An element stored only as an edit and read as a check box therefore finds no row and
// gives nothing.
std::optional<tControlValue> tFormSettingsFile::ReadValue(std::int64_t elementId, tFormElementKind kind) {
  switch (kind) {
    case tFormElementKind::Edit:
    case tFormElementKind::Button:
    case tFormElementKind::Panel:
    case tFormElementKind::Label:
    case tFormElementKind::GroupBox: {
      const tTextColumn source = TextColumnOf(kind);
      std::optional<std::string> text = ReadTextRow(source.table, source.column, elementId);
      if (!text) return std::nullopt;
      return tTextValue{std::move(*text)};
    }
    case tFormElementKind::Memo: {
      std::optional<std::string> text = ReadTextRow("formMemos", "content", elementId);
      if (!text) return std::nullopt;
      return tTextValue{MemoTextFromStored(*text)};
    }
    case tFormElementKind::RadioButton:
    case tFormElementKind::CheckBox: {
      db::Statement& query = Prepared("SELECT \"checked\" FROM \"" + std::string(CheckedTableOf(kind)) +
                                      "\" WHERE \"elementid\" = :elementid ORDER BY \"id\" LIMIT 1;");
      query.bind("elementid", elementId);
      std::optional<tControlValue> value;
      // Set only when a row exists, so a stored unchecked state is not confused with nothing
      // stored.
      if (query.step()) value = tCheckedValue{FlagFromStored(query.getInt64(0))};
      query.reset();
      return value;
    }
    case tFormElementKind::ComboBox:
    case tFormElementKind::ListBox: {
      const tItemListTables& tables = ItemListTablesOf(kind);
      tItemListValue list;
      db::Statement& header = Prepared(tables.readHeader);
      header.bind("elementid", elementId);
      // Without a header row the index keeps the default of tItemListValue, and the items are
      // still read.
      if (header.step()) list.itemIndex = header.getInt64(0);
      header.reset();
      db::Statement& items = Prepared(tables.readItems);
      items.bind("elementid", elementId);
      while (items.step()) list.items.push_back(items.getText(0));
      items.reset();
      return list;
    }
    case tFormElementKind::ListView: {
      tListViewValue view;
      std::int64_t itemCount = 0;
      db::Statement& header = Prepared(
          "SELECT \"itemcount\", \"checkboxes\" FROM \"formListviews\" WHERE \"elementid\" = :elementid"
          " ORDER BY \"id\" LIMIT 1;");
      header.bind("elementid", elementId);
      if (header.step()) {
        itemCount = header.getInt64("itemcount");
        view.checkBoxes = FlagFromStored(header.getInt64("checkboxes"));
      }
      header.reset();
      // The count only decides whether rows are read; it is no limit. With itemcount 2 and three
      // rows all three are read, with 0 none, whatever the items table holds.
      if (itemCount > 0) {
        db::Statement& items = Prepared(
            "SELECT \"checked\", \"rowitems\" FROM \"formListviewitems\" WHERE \"elementid\" = :elementid"
            " ORDER BY \"itemindex\", \"id\";");
        items.bind("elementid", elementId);
        while (items.step()) {
          // A row's check counts only when the list view was stored with check boxes; otherwise
          // the row reads as unchecked.
          view.rows.push_back({SplitListViewRowItems(items.getTextView("rowitems")),
                               view.checkBoxes && FlagFromStored(items.getInt64("checked"))});
        }
        items.reset();
      }
      return view;
    }
    case tFormElementKind::UpDown: {
      db::Statement& query = Prepared(
          "SELECT \"min\", \"max\", \"position\" FROM \"formUpDowns\" WHERE \"elementid\" = :elementid"
          " ORDER BY \"id\" LIMIT 1;");
      query.bind("elementid", elementId);
      std::optional<tControlValue> value;
      if (query.step()) value = tUpDownValue{query.getInt64("min"), query.getInt64("max"), query.getInt64("position")};
      query.reset();
      return value;
    }
    case tFormElementKind::ValueListEditor: {
      db::Statement& header = Prepared(
          "SELECT 1 FROM \"formValueListEditors\" WHERE \"elementid\" = :elementid LIMIT 1;");
      header.bind("elementid", elementId);
      const bool hasHeader = header.step();
      header.reset();
      // The stored row count is not used: the item rows are what there is.
      if (!hasHeader) return std::nullopt;
      tValueListValue list;
      db::Statement& items = Prepared(
          "SELECT \"name\", \"value\" FROM \"formValueListEditorItems\" WHERE \"elementid\" = :elementid"
          " ORDER BY \"itemindex\", \"id\";");
      items.bind("elementid", elementId);
      while (items.step()) list.rows.push_back({items.getText("name"), items.getText("value")});
      items.reset();
      return list;
    }
    // A tree view has no value to read; its flags come from FindElement.
    case tFormElementKind::TreeView:
      break;
  }
  return std::nullopt;
}

}  // namespace vvd::desktop

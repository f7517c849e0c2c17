#include "desktop/settings/form_storage_schema.h"

namespace vvd::desktop {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// "id" of every table but formListviewitems: the key with its own sequence, so that emptying
// the tables and setting the sequences to 0 starts the ids at 1 again.
#define VVD_FORM_KEY "\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL"

constexpr std::array<std::string_view, kFormStorageStatementCount> kStatements = {
    "CREATE TABLE \"formButtons\" (" VVD_FORM_KEY
    ", \"elementid\" INTEGER NOT NULL, \"caption\" CHAR NOT NULL);",
    "CREATE TABLE \"formCheckboxes\" (" VVD_FORM_KEY
    ", \"elementid\" INTEGER NOT NULL, \"checked\" INTEGER NOT NULL);",
    "CREATE TABLE \"formComboboxes\" (" VVD_FORM_KEY
    ", \"elementid\" INTEGER NOT NULL, \"itemcount\" INTEGER NOT NULL DEFAULT 0,"
    " \"itemindex\" INTEGER NOT NULL DEFAULT 0);",
    "CREATE TABLE \"formComboboxitems\" (" VVD_FORM_KEY
    ", \"elementid\" INTEGER NOT NULL, \"itemindex\" INTEGER NOT NULL, \"itemvalue\" VARCHAR);",
    "CREATE TABLE \"formEditfields\" (" VVD_FORM_KEY
    ", \"elementid\" INTEGER NOT NULL, \"value\" CHAR NOT NULL);",
    "CREATE TABLE \"formElements\" (" VVD_FORM_KEY
    ", \"name\" CHAR NOT NULL, \"type\" INTEGER NOT NULL, \"enabled\" INTEGER DEFAULT 1,"
    " \"visible\" INTEGER DEFAULT 1, \"ignore\" INTEGER DEFAULT 0);",
    "CREATE TABLE \"formGeneral\" (" VVD_FORM_KEY ", \"name\" VARCHAR NOT NULL, \"value\" VARCHAR);",
    "CREATE TABLE \"formGroupboxes\" (" VVD_FORM_KEY ", \"elementid\" INTEGER NOT NULL, \"caption\" VARCHAR);",
    "CREATE TABLE \"formLabels\" (" VVD_FORM_KEY ", \"elementid\" INTEGER NOT NULL, \"caption\" CHAR NOT NULL);",
    "CREATE TABLE \"formListboxes\" (" VVD_FORM_KEY
    ", \"elementid\" INTEGER NOT NULL, \"itemcount\" INTEGER NOT NULL DEFAULT 0,"
    " \"itemselected\" INTEGER NOT NULL DEFAULT 0);",
    "CREATE TABLE \"formListboxitems\" (" VVD_FORM_KEY
    ", \"elementid\" INTEGER NOT NULL, \"itemindex\" INTEGER NOT NULL, \"itemvalue\" VARCHAR);",
    "CREATE TABLE \"formListviewitems\" (\"id\" INTEGER PRIMARY KEY NOT NULL, \"elementid\" INTEGER NOT NULL,"
    " \"itemindex\" INTEGER NOT NULL, \"checked\" INTEGER NOT NULL DEFAULT 0, \"rowitems\" VARCHAR);",
    "CREATE TABLE \"formListviews\" (" VVD_FORM_KEY
    ", \"elementid\" INTEGER NOT NULL, \"itemcount\" INTEGER NOT NULL DEFAULT 0,"
    " \"checkboxes\" INTEGER NOT NULL DEFAULT 0);",
    "CREATE TABLE \"formMemos\" (" VVD_FORM_KEY ", \"elementid\" INTEGER NOT NULL, \"content\" TEXT);",
    "CREATE TABLE \"formPanels\" (" VVD_FORM_KEY ", \"elementid\" INTEGER NOT NULL, \"caption\" CHAR);",
    "CREATE TABLE \"formRadiobuttons\" (" VVD_FORM_KEY
    ", \"elementid\" INTEGER NOT NULL, \"checked\" INTEGER NOT NULL);",
    "CREATE TABLE \"formUpDowns\" (" VVD_FORM_KEY
    " UNIQUE, \"elementid\" INTEGER NOT NULL, \"min\" INTEGER NOT NULL DEFAULT 0,"
    " \"max\" INTEGER NOT NULL DEFAULT 100, \"position\" INTEGER NOT NULL DEFAULT 0);",
    "CREATE TABLE \"formValueListEditorItems\" (" VVD_FORM_KEY
    " UNIQUE, \"elementid\" INTEGER NOT NULL, \"itemindex\" INTEGER NOT NULL, \"name\" VARCHAR,"
    " \"value\" VARCHAR);",
    "CREATE TABLE \"formValueListEditors\" (" VVD_FORM_KEY
    " UNIQUE, \"elementid\" INTEGER NOT NULL, \"stringcount\" INTEGER NOT NULL DEFAULT 0);",
    "CREATE UNIQUE INDEX \"elementname\" ON \"formElements\" (\"name\" ASC, \"ignore\" ASC);",
};

#undef VVD_FORM_KEY

}  // namespace

const std::array<std::string_view, kFormStorageStatementCount>& FormStorageSchemaStatements() noexcept {
  return kStatements;
}

std::string FormStorageSchemaText() {
  std::string text;
  for (const std::string_view statement : kStatements) {
    if (!text.empty()) text += kLineEnd;
    text += statement;
  }
  return text;
}

std::string JoinSchemaStatements(std::string_view first, std::string_view second) {
  std::string text(first);
  if (!text.empty() && !second.empty()) text += kLineEnd;
  text += second;
  return text;
}

}  // namespace vvd::desktop

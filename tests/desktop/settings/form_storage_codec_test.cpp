// The parts of the settings store that know no widgets: the schema text, the kinds' codes and
// tag rules, and the encodings of memo text, list-view rows, value lists and up-down edits.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/settings/form_control_values.h"
#include "desktop/settings/form_element_kind.h"
#include "desktop/settings/form_storage_schema.h"

namespace vvd::desktop {
namespace {

TEST(FormStorageSchema, IsTwentyStatementsJoinedByCrLfInTableOrderWithTheIndexLast) {
  const auto& statements = FormStorageSchemaStatements();
  const std::vector<std::string> tables = {
      "formButtons",       "formCheckboxes",   "formComboboxes",    "formComboboxitems",        "formEditfields",
      "formElements",      "formGeneral",      "formGroupboxes",    "formLabels",               "formListboxes",
      "formListboxitems",  "formListviewitems", "formListviews",    "formMemos",                "formPanels",
      "formRadiobuttons",  "formUpDowns",      "formValueListEditorItems", "formValueListEditors"};
  ASSERT_EQ(statements.size(), 20u);
  std::string joined;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    SCOPED_TRACE(std::string(statements[i]));
    ASSERT_FALSE(statements[i].empty());
    EXPECT_EQ(statements[i].back(), ';');
    EXPECT_EQ(statements[i].find('\n'), std::string::npos);
    if (i < tables.size()) {
      EXPECT_EQ(statements[i].rfind("CREATE TABLE \"" + tables[i] + "\" (", 0), 0u);
    }
    if (i > 0) joined += "\r\n";
    joined += statements[i];
  }
  EXPECT_EQ(statements[19],
            "CREATE UNIQUE INDEX \"elementname\" ON \"formElements\" (\"name\" ASC, \"ignore\" ASC);");
  EXPECT_EQ(FormStorageSchemaText(), joined);
}

TEST(FormStorageSchema, KeysAndColumnsAreTheStoredFormat) {
  const auto& statements = FormStorageSchemaStatements();
  // The element table and the two kinds of key that differ from the common one.
  EXPECT_EQ(statements[5],
            "CREATE TABLE \"formElements\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"name\" CHAR NOT NULL,"
            " \"type\" INTEGER NOT NULL, \"enabled\" INTEGER DEFAULT 1, \"visible\" INTEGER DEFAULT 1,"
            " \"ignore\" INTEGER DEFAULT 0);");
  EXPECT_EQ(statements[11],
            "CREATE TABLE \"formListviewitems\" (\"id\" INTEGER PRIMARY KEY NOT NULL, \"elementid\" INTEGER NOT NULL,"
            " \"itemindex\" INTEGER NOT NULL, \"checked\" INTEGER NOT NULL DEFAULT 0, \"rowitems\" VARCHAR);");
  EXPECT_EQ(statements[16],
            "CREATE TABLE \"formUpDowns\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,"
            " \"elementid\" INTEGER NOT NULL, \"min\" INTEGER NOT NULL DEFAULT 0, \"max\" INTEGER NOT NULL DEFAULT 100,"
            " \"position\" INTEGER NOT NULL DEFAULT 0);");
  EXPECT_EQ(JoinSchemaStatements("A;", "B;"), "A;\r\nB;");
  EXPECT_EQ(JoinSchemaStatements("A;", ""), "A;");
}

TEST(FormElementKinds, TypeCodesAndTagRules) {
  struct Case {
    tFormElementKind kind;
    int code;
    bool captionKind;  // kept only with a tag above 0
  };
  const Case cases[] = {
      {tFormElementKind::Edit, 1, false},      {tFormElementKind::RadioButton, 2, false},
      {tFormElementKind::CheckBox, 3, false},  {tFormElementKind::ComboBox, 4, false},
      {tFormElementKind::TreeView, 5, false},  {tFormElementKind::ListBox, 6, false},
      {tFormElementKind::ListView, 7, false},  {tFormElementKind::Memo, 8, false},
      {tFormElementKind::Button, 9, true},     {tFormElementKind::Panel, 9, true},
      {tFormElementKind::Label, 10, true},     {tFormElementKind::GroupBox, 12, true},
      {tFormElementKind::UpDown, 14, false},   {tFormElementKind::ValueListEditor, 14, false},
  };
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kFormElementKindCount));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FormElementKindName(c.kind)));
    EXPECT_EQ(FormElementTypeCode(c.kind), c.code);
    EXPECT_FALSE(TagKeepsValue(c.kind, -1));
    EXPECT_EQ(TagKeepsValue(c.kind, 0), !c.captionKind);
    EXPECT_TRUE(TagKeepsValue(c.kind, 1));
    EXPECT_TRUE(TagKeepsValue(c.kind, 7));
    EXPECT_FALSE(TagKeepsValue(c.kind, -2));
  }
}

TEST(FormValueEncodings, FlagsAreOneOrZeroAndOnlyOneIsTrue) {
  EXPECT_EQ(StoredFlag(true), 1);
  EXPECT_EQ(StoredFlag(false), 0);
  for (const std::int64_t stored : {0, 2, -1, 255}) EXPECT_FALSE(FlagFromStored(stored)) << stored;
  EXPECT_TRUE(FlagFromStored(1));
}

TEST(FormValueEncodings, MemoTextHasCrLfLineEndsInTheFile) {
  struct Case {
    std::string text;
    std::string stored;
  };
  const Case cases[] = {
      {"", ""},
      {"one line", "one line"},
      {"first\nsecond", "first\r\nsecond"},
      {"trailing\n", "trailing\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"Grüße \"quoted\"\n'x'", "Grüße \"quoted\"\r\n'x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MemoTextToStored(c.text), c.stored);
    EXPECT_EQ(MemoTextFromStored(c.stored), c.text);
  }
  // Files written elsewhere: CR LF already in the text stays one line end, a CR alone is one.
  EXPECT_EQ(MemoTextToStored("a\r\nb"), "a\r\nb");
  EXPECT_EQ(MemoTextFromStored("a\rb\r\n"), "a\nb\n");
}

TEST(FormValueEncodings, ListViewRowsJoinAtCommaAndTextsWithCommasComeBackSplit) {
  struct Case {
    std::vector<std::string> fields;
    std::string rowItems;
    std::vector<std::string> readBack;
  };
  const Case cases[] = {
      {{"caption"}, "caption", {"caption"}},
      {{"caption", "sub 1", "sub 2"}, "caption,sub 1,sub 2", {"caption", "sub 1", "sub 2"}},
      {{"", ""}, ",", {"", ""}},
      {{""}, "", {""}},
      {{" padded ", "x"}, " padded ,x", {" padded ", "x"}},
      {{"a,b", "c"}, "a,b,c", {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowItems);
    EXPECT_EQ(JoinListViewRowItems(c.fields), c.rowItems);
    EXPECT_EQ(SplitListViewRowItems(c.rowItems), c.readBack);
  }
}

TEST(FormValueEncodings, ValueListRowsMergeByKey) {
  using Rows = std::vector<tValueListRow>;
  struct Case {
    const char* what;
    Rows current;
    Rows stored;
    Rows merged;
  };
  const Case cases[] = {
      {"stored value replaces", {{"a", "1"}, {"b", "2"}}, {{"b", "20"}}, {{"a", "1"}, {"b", "20"}}},
      {"file-only key appended, control-only key kept",
       {{"a", "1"}, {"keep", "k"}},
       {{"a", "10"}, {"new", "n"}},
       {{"a", "10"}, {"keep", "k"}, {"new", "n"}}},
      {"later stored row of a key wins", {{"a", "1"}}, {{"a", "2"}, {"a", "3"}}, {{"a", "3"}}},
      {"keys differ in letter case", {{"Key", "1"}}, {{"key", "2"}}, {{"Key", "1"}, {"key", "2"}}},
      {"nothing stored", {{"a", "1"}}, {}, {{"a", "1"}}},
      {"empty list", {}, {{"x", ""}}, {{"x", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MergeValueListRows(c.current, c.stored), c.merged);
  }
}

TEST(FormValueEncodings, UpDownEditTextReadsWholeNumbers) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> number;
  };
  const Case cases[] = {
      {"42", 42},
      {" 7 ", 7},
      {"-3", -3},
      {"1,500", 1500},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {",5", std::nullopt},
      {"12a", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseUpDownEditText(c.text), c.number);
  }
}

}  // namespace
}  // namespace vvd::desktop

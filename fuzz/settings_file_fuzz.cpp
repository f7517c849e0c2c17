// Task files and "preferences.db" from arbitrary bytes, written as a file and read as the task
// forms and the preferences read them: the checks an existing settings file passes first (a
// damaged one is refused), then the controls, the general values and the task tables of the
// anonymisation, extraction and merge task files and the preferences' own values. The controls
// are those the file names, each tried as a control of every kind (with a tag that keeps its
// value, and with -1), as an up-down with an edit and as a control of no kept kind.
//
// No crash, no hang, no error but the database layer's and the refusals each task table's reader
// defines (a list text its conversion refuses; a filter or metadata entry with a member missing,
// of the wrong kind or an address that is none; stored interfaces that do not match or point
// nowhere); a value read has its kind's shape, and what a restore reads a store writes back to
// the same value. The rows a task table's reader gives are kept as read: the replacement lists
// stored and read again, and each filter and metadata entry written as its text and read again,
// give them back unchanged.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>
#include <vector>

#include "base/errors.h"
#include "database/sqlite.h"
#include "desktop/forms/anonymize/anon_task_tables.h"
#include "desktop/forms/extract/extract_task_tables.h"
#include "desktop/forms/shared/file_time_scope.h"
#include "desktop/forms/shared/filter_table.h"
#include "desktop/preferences/conversation_list_settings.h"
#include "desktop/settings/form_restore.h"
#include "desktop/settings/form_storage_schema.h"
#include "fileset/tracefile_list.h"
#include "frameprocessors/interface_mapper.h"
#include "fuzz_support.h"

namespace {

using namespace vvd;
using namespace vvd::desktop;
using fuzz::Check;

constexpr std::size_t kMaxNames = 48;

// One Ethernet interface ("eth0"), one frame: the capture of the merge task's mapping.
std::string FixtureCapture() {
  const auto word = [](std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  std::string bytes;
  word(bytes, 0x0A0D0D0A);  // section header
  word(bytes, 28);
  word(bytes, 0x1A2B3C4D);
  word(bytes, 1);  // version 1.0
  word(bytes, 0xFFFFFFFF);
  word(bytes, 0xFFFFFFFF);
  word(bytes, 28);
  word(bytes, 1);  // interface description: Ethernet, snap length 65535, "eth0"
  word(bytes, 32);
  word(bytes, 1);
  word(bytes, 65535);
  word(bytes, 2 | (4u << 16));  // if_name
  bytes += "eth0";
  word(bytes, 0);  // end of options
  word(bytes, 32);
  word(bytes, 6);  // enhanced packet of 60 bytes
  word(bytes, 92);
  word(bytes, 0);
  word(bytes, 0x00060000);
  word(bytes, 0x1234);
  word(bytes, 60);
  word(bytes, 60);
  bytes += std::string(12, '\x02') + "\x88\xb5" + std::string(46, '\0');
  word(bytes, 92);
  return bytes;
}

struct Fixture {
  tTracefileList files;
  // An in-memory settings file that what a restore reads is stored into and read back from.
  db::Connection roundTrip{std::string(db::Connection::kMemory)};
  std::unique_ptr<tFormSettingsFile> roundTripFile;

  Fixture() {
    const std::string capture = FixtureCapture();
    const std::string captureName = fuzz::WriteRunFile(
        "merged.pcapng", reinterpret_cast<const std::uint8_t*>(capture.data()), capture.size());
    tIntelDBParameters parameters;
    parameters.DoNotUseIntelDB = true;
    files.addFile(std::make_unique<tTracefileEntry>(captureName, parameters, 0));
    roundTrip.execute(FormStorageSchemaText());
    roundTripFile = std::make_unique<tFormSettingsFile>(roundTrip);
  }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// The shape of the value of each kind.
bool HasShapeOf(const tControlValue& value, tFormElementKind kind) {
  switch (kind) {
    case tFormElementKind::Edit:
    case tFormElementKind::Memo:
    case tFormElementKind::Button:
    case tFormElementKind::Panel:
    case tFormElementKind::Label:
    case tFormElementKind::GroupBox: return std::holds_alternative<tTextValue>(value);
    case tFormElementKind::RadioButton:
    case tFormElementKind::CheckBox: return std::holds_alternative<tCheckedValue>(value);
    case tFormElementKind::ComboBox:
    case tFormElementKind::ListBox: return std::holds_alternative<tItemListValue>(value);
    case tFormElementKind::ListView: {
      const auto* view = std::get_if<tListViewValue>(&value);
      if (view == nullptr) return false;
      for (const tListViewRow& row : view->rows)
        if (row.fields.empty() || (row.checked && !view->checkBoxes)) return false;
      return true;
    }
    case tFormElementKind::UpDown: return std::holds_alternative<tUpDownValue>(value);
    case tFormElementKind::ValueListEditor: return std::holds_alternative<tValueListValue>(value);
    case tFormElementKind::TreeView: return false;  // never has a value
  }
  return false;
}

// What the restore read, stored by a store and read back, is the same.
void CheckStoredAgain(const tControlRestore& restore, tFormElementKind kind, int number) {
  tFormSettingsFile& file = *TheFixture().roundTripFile;
  const std::string name = "c" + std::to_string(number);
  file.StoreControl({name, kind, restore.enabled, restore.visible, *restore.value});
  const std::optional<tControlRestore> back = ReadControlRestore(file, {name, kind, 1, {}});
  Check(back && back->enabled == restore.enabled && back->visible == restore.visible);
  Check(back->value && *back->value == *restore.value);
}

// The names of the file's controls, as the forms' control lists would name them.
std::vector<std::string> ElementNames(db::Connection& database) {
  std::vector<std::string> names;
  db::Statement query = database.prepare("SELECT \"name\" FROM \"formElements\" ORDER BY \"id\";");
  while (names.size() < kMaxNames && query.step()) names.push_back(query.getText(0));
  return names;
}

void RestoreControls(db::Connection& database) {
  tFormSettingsFile file(database);
  (void)file.RetrieveValue("ExeVersion");
  (void)file.RetrieveValue("FormName");
  (void)file.RetrieveValue("Comment");
  const std::vector<std::string> names = ElementNames(database);
  int stored = 0;
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string& name = names[n];
    for (int k = 0; k < kFormElementKindCount; ++k) {
      const auto kind = static_cast<tFormElementKind>(k);
      for (const int tag : {1, -1}) {
        // A name the file holds as a number or bytes is not found by its text: no restore.
        const std::optional<tControlRestore> restore = ReadControlRestore(file, {name, kind, tag, {}});
        if (!restore) continue;
        Check(!restore->unknownKind);
        if (!restore->value) continue;
        Check(tag == 1 && !restore->upDownPosition && HasShapeOf(*restore->value, kind));
        CheckStoredAgain(*restore, kind, ++stored);
      }
    }
    // An up-down with this control as its edit, and this control as one of no kept kind.
    const std::optional<tControlRestore> upDown =
        ReadControlRestore(file, {"\x01" + name, tFormElementKind::UpDown, 0, names[(n + 1) % names.size()]});
    Check(!upDown || !upDown->value || !upDown->upDownPosition);
    const std::optional<tControlRestore> unknown = ReadControlRestore(file, {name, std::nullopt, 0, {}});
    Check(!unknown || (unknown->unknownKind && !unknown->value));
  }
}

// The refusals the task tables' readers define, by reader. The database layer's error is every
// reader's; anything else a reader raises escapes and is a finding.
enum class tTableReader { AnonLists, FiltersAndMetaData, InterfaceMapping };

bool IsDefinedRefusal(tTableReader reader, const Error& error) {
  if (dynamic_cast<const db::DatabaseError*>(&error) != nullptr) return true;
  const std::string_view text = error.what();
  // A list text its conversion refuses; an address text that is none.
  const bool conversion = dynamic_cast<const ConversionError*>(&error) != nullptr;
  const bool address = dynamic_cast<const IOError*>(&error) != nullptr;
  switch (reader) {
    case tTableReader::AnonLists: return conversion || address;
    case tTableReader::FiltersAndMetaData:
      // A member missing, of the wrong kind, an address that is none, text that is no JSON object.
      return conversion || address ||
             (dynamic_cast<const InvalidArgumentError*>(&error) != nullptr &&
              text.find(" JSON failure (") != std::string_view::npos);
    case tTableReader::InterfaceMapping:
      // The filters first, then the mapping: stored interfaces that do not match the file, or a
      // stored row out of range or pointing at a target that is missing.
      return IsDefinedRefusal(tTableReader::FiltersAndMetaData, error) ||
             dynamic_cast<const tStoredInterfacesMismatch*>(&error) != nullptr ||
             (typeid(error) == typeid(Error) && text.starts_with("Error: Stored interface "));
  }
  return false;
}

template <typename Read>
void ReadTaskTables(db::Connection& database, const std::vector<std::string>& tables, tTableReader reader,
                    Read&& read) {
  // A task form refuses a file without the tables it reads.
  for (const std::string& table : tables)
    if (!database.tableExists(table)) return;
  try {
    read();
  } catch (const Error& error) {
    Check(IsDefinedRefusal(reader, error));
  }
}

// The rows of the replacement lists as a store writes them.
std::vector<std::string> StoredAnonRows(db::Connection& scratch, const desktop::anon::tAnonListRows& rows) {
  scratch.execute(desktop::anon::AnonTaskTablesSchema());
  desktop::anon::StoreAnonTaskTables(scratch, rows, {});
  std::vector<std::string> texts;
  db::Statement query =
      scratch.prepare("SELECT elementid, ipversion, original, replacement FROM formAnonPairs ORDER BY id;");
  while (query.step())
    texts.push_back(query.getText(0) + "|" + query.getText(1) + "|" + query.getText(2) + "|" + query.getText(3));
  return texts;
}

// What was read, written again and read back: no refusal may arise (it would be taken for one
// of the file's own), so any error is a finding.
template <typename Action>
void NothingRaised(Action&& action) {
  try {
    action();
  } catch (...) {
    Check(false);
  }
}

// The rows a load gave, stored and read again, are stored the same.
void CheckAnonRowsKept(const desktop::anon::tAnonListRows& rows) {
  NothingRaised([&] {
    db::Connection first{std::string(db::Connection::kMemory)};
    const std::vector<std::string> stored = StoredAnonRows(first, rows);
    db::Connection second{std::string(db::Connection::kMemory)};
    Check(StoredAnonRows(second, desktop::anon::LoadAnonListRows(first)) == stored);
  });
}

void CheckFiltersKept(const tFilterSet& filters) {
  filters.forEach([](const std::string& key, const tFrameFilter& filter) {
    Check(!filter.isUnspecified() && filter.DictionaryKey() == key);
    NothingRaised([&] {
      const std::string text = filter.toJSONText(true);
      tFrameFilter again;
      again.initialize(text);
      Check(again.toJSONText(true) == text);
    });
  });
}

void CheckMetaDataKept(const tMetaDataList& metadata) {
  NothingRaised([&] {
    for (const tMetaDataEntry& entry : metadata.GetMetaDataSet()) {
      const std::string text = entry.toJSONText();
      tMetaDataEntry again;
      again.initialize(text);
      Check(again.toJSONText() == text);
    }
  });
}

void RestoreTaskTables(db::Connection& database) {
  tFormSettingsFile file(database);
  ReadTaskTables(database, {"formAnonPairs"}, tTableReader::AnonLists, [&] {
    CheckAnonRowsKept(desktop::anon::LoadAnonListRows(database));
    (void)desktop::anon::LoadICMPv4TypeList(database);
  });
  ReadTaskTables(database, {"formFilters", "formMetaData"}, tTableReader::FiltersAndMetaData, [&] {
    tFilterSet filters;
    LoadFiltersFromDB(database, filters);
    CheckFiltersKept(filters);
    tMetaDataList metadata;
    LoadMetaDataFromDB(database, metadata, [](const std::string&) {});
    CheckMetaDataKept(metadata);
    (void)DateOfDatePickerRow(file.RetrieveValue(kDatePickerRowName));
  });
  ReadTaskTables(database, {"formFilters", "formFileList", "formFileInterfaces", "formTargetInterfaceList"},
                 tTableReader::InterfaceMapping, [&] {
                   tFilterSet filters;
                   LoadFiltersFromDB(database, filters);
                   tInterfaceMapper mapper(TheFixture().files, immMerge);
                   mapper.LoadFromDatabase(database);
                   mapper.MapUnmappedInterfaces();
                   (void)db::DecodeDateTimeText(file.RetrieveValue(kDatePickerRowName));
                 });
  // The preferences' values of the summary's lists.
  (void)DecodeConversationListSettings([&](std::string_view key) { return file.RetrieveValue(key); });
}

// The merge task's mapping names its files by path, size and first frame: the file's first row
// is made to name the fixture's capture, so that its interfaces are compared with the stored ones.
void PointMappingAtFixture(const std::string& path) {
  try {
    db::Connection database(path, db::OpenMode::ReadWrite);
    if (!database.tableExists("formFileList")) return;
    tTracefileEntry& entry = TheFixture().files.getFile(1);
    db::Statement update = database.prepare(
        "UPDATE formFileList SET filename = :filename, filesize = :filesize, firstframetimestamp = :first"
        " WHERE id = (SELECT min(id) FROM formFileList);");
    update.bind("filename", entry.FullName()).bind("filesize", entry.FileSize());
    update.bind("first", entry.FirstFrameTimestamp().datetime);
    update.execute();
  } catch (const db::DatabaseError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& fixture = TheFixture();
  const std::string path = fuzz::WriteRunFile("input.task", data, size);
  PointMappingAtFixture(path);
  db::Transaction scratch(fixture.roundTrip);  // rolled back: every input starts from an empty file
  try {
    // As a restore opens an existing settings file: read-only, checked before anything is read.
    db::Connection database(path, db::OpenMode::ReadOnly);
    if (!SettingsFileRefusal(database, {}).empty()) return 0;
    db::Transaction reading(database, db::Transaction::Kind::Deferred);
    RestoreControls(database);
    RestoreTaskTables(database);
  } catch (const db::DatabaseError&) {
    // what a restore reports for a file it cannot read
  }
  return 0;
}

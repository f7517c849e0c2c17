#pragma once
// What a restore reads for one control, without widgets: the control as the store knows it
// (name, kind, tag and an up-down's edit) and what the settings file gives it. The store walks
// the window's controls and applies the answers (form_storage_manager.h); this is the part that
// reads rows, so that any file can be tried without a window (the settings file fuzz target).
// Also the checks an existing settings file passes before it is read or written.
//
//   if (const auto restore = ReadControlRestore(file, {"CheckBoxUse", tFormElementKind::CheckBox, 0, ""}))
//     ... restore->enabled, restore->visible, restore->value ...
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/sqlite.h"
#include "desktop/settings/form_control_values.h"
#include "desktop/settings/form_element_kind.h"
#include "desktop/settings/form_settings_file.h"

namespace vvd::desktop {

// A named control of a window as the store sees it.
struct tControlSlot {
  std::string name;
  std::optional<tFormElementKind> kind;  // none for a control of no kept kind
  int tag = 0;
  std::string associatedEdit;  // the edit of an up-down; empty otherwise
};

// What a restore does to one control that the file knows.
struct tControlRestore {
  // A control of no kept kind with an element row: the store's hook for such controls runs, and
  // nothing else happens to it.
  bool unknownKind = false;
  bool enabled = true;
  bool visible = true;
  std::optional<tControlValue> value;          // of the control's kind, when its tag keeps it
  std::optional<std::int64_t> upDownPosition;  // an up-down without rows of its own: its edit's number
};

// Nothing when the file has no element row of the control's name (for an up-down, none of its
// edit's name either): the control stays as it is. The flags come back whatever the tag; the
// value only when the tag keeps it. An up-down's own rows come first; the edit's row serves a
// file that has none of them (its text read as a number; none for another text).
std::optional<tControlRestore> ReadControlRestore(tFormSettingsFile& file, const tControlSlot& slot);

// Why an existing settings file must not be used: the damage the database layer finds (findDamage),
// or a table of tablesRead that it lacks (the task tables a restore reads). Empty when it may be
// used. Throws db::DatabaseError when the file cannot be read far enough to be checked.
std::string SettingsFileRefusal(db::Connection& file, const std::vector<std::string>& tablesRead);

}  // namespace vvd::desktop

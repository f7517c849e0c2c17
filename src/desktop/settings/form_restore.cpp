/*
 * Turns the rows of a settings file into the answer for one control, and checks an existing file
 * before it is used. The element row is looked up by name first, then its flags are taken, and the
 * tag rule decides whether the value is read at all. Up-downs take a path of their own because
 * their number may come from a second row, that of their edit.
 */
#include "desktop/settings/form_restore.h"

#include <utility>

namespace vvd::desktop {

namespace {

std::optional<tControlRestore> ReadUpDownRestore(tFormSettingsFile& file, const tControlSlot& slot) {
  const std::optional<tStoredElement> element = file.FindElement(slot.name);
  // The up-down's own rows come first; the edit's row serves a file that has none of them.
  std::optional<tStoredElement> edit;
  if (!slot.associatedEdit.empty()) edit = file.FindElement(slot.associatedEdit);
  // The up-down's own row gives the flags even when the number later comes from the edit's row.
  const std::optional<tStoredElement>& flags = element ? element : edit;
  if (!flags) return std::nullopt;
  tControlRestore restore;
  restore.enabled = flags->enabled;
  restore.visible = flags->visible;
  if (!TagKeepsValue(tFormElementKind::UpDown, slot.tag)) return restore;
  if (element) {
    restore.value = file.ReadValue(element->id, tFormElementKind::UpDown);
    if (restore.value) return restore;
  }
  // Also reached when the up-down has an element row but no row in formUpDowns; the edit's text
  // then gives the number.
  if (!edit) return restore;
  if (const std::optional<tControlValue> text = file.ReadValue(edit->id, tFormElementKind::Edit))
    restore.upDownPosition = ParseUpDownEditText(std::get<tTextValue>(*text).text);
  return restore;
}

}  // namespace

std::optional<tControlRestore> ReadControlRestore(tFormSettingsFile& file, const tControlSlot& slot) {
  if (slot.kind == tFormElementKind::UpDown) return ReadUpDownRestore(file, slot);
  const std::optional<tStoredElement> element = file.FindElement(slot.name);
  if (!element) return std::nullopt;
  tControlRestore restore;
  if (!slot.kind) {
    restore.unknownKind = true;
    return restore;
  }
  // The flags come back whatever the tag: they are part of a task's configuration.
  restore.enabled = element->enabled;
  restore.visible = element->visible;
  if (TagKeepsValue(*slot.kind, slot.tag)) restore.value = file.ReadValue(element->id, *slot.kind);
  return restore;
}

std::string SettingsFileRefusal(db::Connection& file, const std::vector<std::string>& tablesRead) {
  if (std::string damage = file.findDamage(); !damage.empty()) return "damaged: " + damage;
  for (const std::string& table : tablesRead)
    if (!file.tableExists(table)) return "it has no table \"" + table + "\"";
  return {};
}

}  // namespace vvd::desktop

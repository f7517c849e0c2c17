/*
 * Fixed tables over the control kinds: the type code, the rule by which a tag keeps a control, and
 * a printable name. The codes are not unique, since Button and Panel share 9 and UpDown and
 * ValueListEditor share 14, so a code alone does not lead back to one kind.
 */
#include "desktop/settings/form_element_kind.h"

namespace vvd::desktop {

int FormElementTypeCode(tFormElementKind kind) noexcept {
  switch (kind) {
    case tFormElementKind::Edit: return 1;
    case tFormElementKind::RadioButton: return 2;
    case tFormElementKind::CheckBox: return 3;
    case tFormElementKind::ComboBox: return 4;
    case tFormElementKind::TreeView: return 5;
    case tFormElementKind::ListBox: return 6;
    case tFormElementKind::ListView: return 7;
    case tFormElementKind::Memo: return 8;
    case tFormElementKind::Button: return 9;
    case tFormElementKind::Panel: return 9;
    case tFormElementKind::Label: return 10;
    case tFormElementKind::GroupBox: return 12;
    case tFormElementKind::UpDown: return 14;
    case tFormElementKind::ValueListEditor: return 14;
  }
  // Reached only by a value without a case above; no listed kind has code 0.
  return 0;
}

// Kinds that only show a caption need a tag above 0. With tag 0 an edit is kept and a label is
// not; -1 leaves out both.
bool TagKeepsValue(tFormElementKind kind, int tag) noexcept {
  switch (kind) {
    case tFormElementKind::Button:
    case tFormElementKind::Panel:
    case tFormElementKind::Label:
    case tFormElementKind::GroupBox:
      return tag > 0;
    default:
      return tag >= 0;
  }
}

std::string_view FormElementKindName(tFormElementKind kind) noexcept {
  switch (kind) {
    case tFormElementKind::Edit: return "Edit";
    case tFormElementKind::RadioButton: return "RadioButton";
    case tFormElementKind::CheckBox: return "CheckBox";
    case tFormElementKind::ComboBox: return "ComboBox";
    case tFormElementKind::TreeView: return "TreeView";
    case tFormElementKind::ListBox: return "ListBox";
    case tFormElementKind::ListView: return "ListView";
    case tFormElementKind::Memo: return "Memo";
    case tFormElementKind::Button: return "Button";
    case tFormElementKind::Panel: return "Panel";
    case tFormElementKind::Label: return "Label";
    case tFormElementKind::GroupBox: return "GroupBox";
    case tFormElementKind::UpDown: return "UpDown";
    case tFormElementKind::ValueListEditor: return "ValueListEditor";
  }
  // A value without a case still gets a visible text.
  return "?";
}

}  // namespace vvd::desktop

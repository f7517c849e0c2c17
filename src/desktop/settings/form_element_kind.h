#pragma once
// The fourteen kinds of control a settings file keeps, the `type` code each is written with and
// the tag rule that says whether a control's value is stored and restored. Which widget class
// is which kind lives in form_controls.h; this file knows no widgets.
#include <string_view>

namespace vvd::desktop {

enum class tFormElementKind {
  Edit,            // one-line edit
  RadioButton,
  CheckBox,
  ComboBox,
  TreeView,        // kept with its enabled and visible flags only
  ListBox,
  ListView,
  Memo,            // multi-line plain text
  Button,
  Panel,
  Label,
  GroupBox,
  UpDown,          // number with up and down arrows
  ValueListEditor  // key/value list
};

inline constexpr int kFormElementKindCount = 14;

// The `type` column of `formElements`. Panels share 9 with buttons and value list editors 14
// with up-downs; 11 and 13 are never written. Nothing reads the code back: a restore goes by
// the control's class.
int FormElementTypeCode(tFormElementKind kind) noexcept;

// The tag rule: buttons, panels, labels and group boxes keep their captions only with a tag
// above 0, every other kind with a tag of 0 or more. A control with tag -1 is never stored.
bool TagKeepsValue(tFormElementKind kind, int tag) noexcept;

// The kind's name as tests and messages show it ("Edit", "ValueListEditor").
std::string_view FormElementKindName(tFormElementKind kind) noexcept;

}  // namespace vvd::desktop

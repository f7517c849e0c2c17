#pragma once
// What a settings file keeps of one control, as plain values, and the encodings between those
// values and the stored columns. The widget side (form_controls.h) reads controls into these
// records and applies them back; the file side (form_settings_file.h) writes and reads rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/settings/form_element_kind.h"

namespace vvd::desktop {

// Edit text, memo text (with "\n" line ends), or the caption of a button, panel, label or
// group box.
struct tTextValue {
  std::string text;
  bool operator==(const tTextValue&) const = default;
};

// Radio button or check box.
struct tCheckedValue {
  bool checked = false;
  bool operator==(const tCheckedValue&) const = default;
};

// Combo box or list box: the items in order and the selected one, 0-based (-1: none).
struct tItemListValue {
  std::vector<std::string> items;
  std::int64_t itemIndex = -1;
  bool operator==(const tItemListValue&) const = default;
};

// One row of a list view: the caption, then the sub-items.
struct tListViewRow {
  std::vector<std::string> fields;
  bool checked = false;
  bool operator==(const tListViewRow&) const = default;
};

struct tListViewValue {
  bool checkBoxes = false;  // whether the view showed check boxes when stored
  std::vector<tListViewRow> rows;
  bool operator==(const tListViewValue&) const = default;
};

struct tUpDownValue {
  std::int64_t min = 0;
  std::int64_t max = 100;
  std::int64_t position = 0;
  bool operator==(const tUpDownValue&) const = default;
};

struct tValueListRow {
  std::string key;
  std::string value;
  bool operator==(const tValueListRow&) const = default;
};

struct tValueListValue {
  std::vector<tValueListRow> rows;
  bool operator==(const tValueListValue&) const = default;
};

// The value of a control; std::monostate for a tree view, which keeps its flags only.
using tControlValue = std::variant<std::monostate, tTextValue, tCheckedValue, tItemListValue, tListViewValue,
                                   tUpDownValue, tValueListValue>;

// What one store writes for one control.
struct tControlRecord {
  std::string name;
  tFormElementKind kind = tFormElementKind::Edit;
  bool enabled = true;  // the control's own flag, not whether a parent disables it
  bool visible = true;  // the control's own flag, not whether its window is shown
  tControlValue value;
};

// The element row a restore finds for a name.
struct tStoredElement {
  std::int64_t id = 0;
  bool enabled = true;
  bool visible = true;
};

// ---- Encodings ----------------------------------------------------------------------------------

// Flags are stored as 1 or 0 and read back as true only for exactly 1.
inline constexpr std::int64_t StoredFlag(bool flag) noexcept { return flag ? 1 : 0; }
inline constexpr bool FlagFromStored(std::int64_t stored) noexcept { return stored == 1; }

// Memo text is stored with CR LF line ends: every "\n" not already after a CR gets one.
std::string MemoTextToStored(std::string_view text);
// Back to "\n" line ends: CR LF and a CR alone each become one "\n".
std::string MemoTextFromStored(std::string_view stored);

// A list-view row in `rowitems`: the caption, then each sub-item after a ",". A text holding a
// "," comes back split there: the format has no escape.
std::string JoinListViewRowItems(const std::vector<std::string>& fields);
// The fields of `rowitems`, split at every ","; blanks are kept. An empty text is one empty
// caption.
std::vector<std::string> SplitListViewRowItems(std::string_view rowItems);

// Stored rows merged into a value list by key, in stored order: each sets the value of the first
// row of its key, or is appended when the list lacks the key (so a later stored row of the same
// key wins); keys the file does not hold keep their values.
std::vector<tValueListRow> MergeValueListRows(std::vector<tValueListRow> current,
                                              const std::vector<tValueListRow>& stored);

// The number an up-down's edit showed ("1,500", " 7 "): decimal, an optional "-", thousands
// separators "," allowed; nothing for any other text or a number beyond 64 bits.
std::optional<std::int64_t> ParseUpDownEditText(std::string_view text);

}  // namespace vvd::desktop

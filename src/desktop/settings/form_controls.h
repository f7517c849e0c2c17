#pragma once
// The widget side of the settings store: which controls of a window are kept, of which kind,
// with which tag, and how a control's state becomes a plain record and back.
//
// - Kind by exact class (a subclass is no kind): QLineEdit, QRadioButton, QCheckBox, QComboBox,
//   QTreeWidget, QListWidget, ListView, QPlainTextEdit, QPushButton, Panel, QLabel, QGroupBox,
//   QSpinBox, ValueListEditor.
// - Tag: the dynamic property "tag" (stdset="0" in .ui files), 0 when absent.
// - An up-down with its edit is one QSpinBox named as the up-down, with the dynamic property
//   "associate" naming the edit: the edit's row is written beside the up-down's.
// - The own flags: enabled is the control's own setting (not whether a disabled parent
//   disables it), visible is "not hidden" (a control of a window not yet shown is visible).
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "desktop/settings/form_control_values.h"
#include "desktop/settings/form_element_kind.h"

namespace vvd::desktop {

// The kind of a control by its exact class; nothing for any other widget.
std::optional<tFormElementKind> FormElementKindOf(const QWidget& widget) noexcept;

// The dynamic property "tag" as a whole number; 0 when absent or not a number.
int FormTagOf(const QWidget& widget);

// The dynamic property "associate" of an up-down: the name of the edit that shows its number.
// Empty when absent or when the widget is no up-down.
QString AssociatedEditName(const QWidget& widget);

// The named controls of the window in the order a store and a restore visit them: every widget
// below it depth-first (findChildren), without those of empty names, of names beginning "qt_"
// (parts Qt makes inside its own widgets) and those in other windows (dialogs the window owns).
std::vector<QPointer<QWidget>> FormControlsInOrder(QWidget& form);

// The names a store of the window writes element rows for, in order, the associated edits of
// up-downs included: a form whose list holds a name twice loses one of the two values.
std::vector<std::string> StoredElementNames(QWidget& form);

// The control's own flags.
bool OwnEnabledFlag(const QWidget& widget);
bool OwnVisibleFlag(const QWidget& widget);
void ApplyOwnFlags(QWidget& widget, bool enabled, bool visible);

// The control's value as its kind stores it.
tControlValue ReadControlValue(QWidget& widget, tFormElementKind kind);
// Applies a value read from a settings file: texts and checked states are set (check boxes and
// radio buttons emit toggled, as a click does), item lists replaced and then selected, up-downs
// get minimum, maximum and position in that order, value lists take the stored rows by key.
void ApplyControlValue(QWidget& widget, tFormElementKind kind, const tControlValue& value);

// The text the up-down's edit shows, and the position a restore reads from an edit's stored
// text (ParseUpDownEditText), clamped to the up-down's range.
std::string UpDownEditText(const QWidget& upDown);
void ApplyUpDownPosition(QWidget& upDown, std::int64_t position);

}  // namespace vvd::desktop

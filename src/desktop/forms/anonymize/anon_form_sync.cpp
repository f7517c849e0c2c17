/*
 * Copies values between the form's state and its Qt widgets in both directions, and lists the
 * names on which the two disagree. The three public functions walk the state's control map and
 * look each widget up by object name. Push and pull choose the value to copy by the widget's real
 * class; only the check compares that class with the name's prefix. Push and pull skip a name
 * without a widget, so a missing control shows up only in the list that ControlsNotInForm returns.
 */
#include "desktop/forms/anonymize/anon_form_sync.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "desktop/settings/form_controls.h"

namespace vvd::desktop::anon {
namespace {

bool StartsWith(const std::string& name, std::string_view prefix) { return name.rfind(prefix, 0) == 0; }

// The widget kind a designed name stands for, by its prefix; empty for a name of no kind.
std::string_view ExpectedKind(const std::string& name) {
  // The comparison is case-sensitive and the form uses both spellings, for example
  // CheckboxVLANActionRemoveTag and CheckBoxVLANActionRandomizeIDs.
  if (StartsWith(name, "CheckBox") || StartsWith(name, "Checkbox")) return "QCheckBox";
  if (StartsWith(name, "RadioButton")) return "QRadioButton";
  if (StartsWith(name, "ComboBox")) return "QComboBox";
  // Has to stay ahead of the "Label" test: a "LabeledEdit..." name also begins with "Label" and
  // would otherwise be expected to be a QLabel.
  if (StartsWith(name, "LabeledEdit") || StartsWith(name, "Edit")) return "QLineEdit";
  if (StartsWith(name, "UpDown")) return "QSpinBox";
  if (StartsWith(name, "GroupBox")) return "QGroupBox";
  if (StartsWith(name, "Label")) return "QLabel";
  if (StartsWith(name, "Button")) return "QAbstractButton";
  if (StartsWith(name, "VST")) return "QAbstractItemView";
  if (StartsWith(name, "ListBox")) return "QListWidget";
  return {};
}

// qobject_cast also accepts subclasses, so a derived widget passes as its base kind. A kind added
// to ExpectedKind needs its line here too, or each control of that kind is reported as a mismatch.
bool IsKind(const QWidget& widget, std::string_view kind) {
  if (kind == "QCheckBox") return qobject_cast<const QCheckBox*>(&widget) != nullptr;
  if (kind == "QRadioButton") return qobject_cast<const QRadioButton*>(&widget) != nullptr;
  if (kind == "QComboBox") return qobject_cast<const QComboBox*>(&widget) != nullptr;
  if (kind == "QLineEdit") return qobject_cast<const QLineEdit*>(&widget) != nullptr;
  if (kind == "QSpinBox") return qobject_cast<const QSpinBox*>(&widget) != nullptr;
  if (kind == "QGroupBox") return qobject_cast<const QGroupBox*>(&widget) != nullptr;
  if (kind == "QLabel") return qobject_cast<const QLabel*>(&widget) != nullptr;
  if (kind == "QAbstractButton") return qobject_cast<const QAbstractButton*>(&widget) != nullptr;
  if (kind == "QAbstractItemView") return qobject_cast<const QAbstractItemView*>(&widget) != nullptr;
  if (kind == "QListWidget") return qobject_cast<const QListWidget*>(&widget) != nullptr;
  return false;
}

// findChild searches the whole widget tree below the form, so controls nested in pages and group
// boxes are found; the result is null when no name matches.
QWidget* Find(const QWidget& form, const std::string& name) {
  return form.findChild<QWidget*>(QString::fromStdString(name));
}

}  // namespace

std::vector<std::string> ControlsNotInForm(const AnonFormState& state, const QWidget& form) {
  std::vector<std::string> problems;
  for (const auto& [name, control] : state.Controls) {
    const QWidget* widget = Find(form, name);
    const std::string_view kind = ExpectedKind(name);
    if (widget == nullptr) {
      problems.push_back(name);
    } else if (!kind.empty() && !IsKind(*widget, kind)) {
      problems.push_back(name + ": " + std::string(kind));
    }
  }
  return problems;
}

void PushStateToWidgets(const AnonFormState& state, QWidget& form) {
  for (const auto& [name, control] : state.Controls) {
    QWidget* widget = Find(form, name);
    if (widget == nullptr) continue;
    // Lives until the end of this loop pass, so it covers the value and the flags set below.
    const QSignalBlocker blocker(widget);
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
      box->setChecked(control.Checked);
    } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
      radio->setChecked(control.Checked);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      combo->setCurrentIndex(control.Item);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      const QString text = QString::fromStdString(control.Text);
      // setText moves the cursor to the end, so an edit that already shows the text is left alone
      // and the user can go on typing after a rule run.
      if (edit->text() != text) edit->setText(text);
    } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
      // The spin box clamps to its own range, so a later pull can return another number than the
      // state held.
      spin->setValue(static_cast<int>(control.Position));
    } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
      // Rebuilt only when the ids differ, so that a selection survives a rule run.
      bool same = list->count() == static_cast<int>(state.VLANRemoveIDs.size());
      // Runs only while the counts agree, which keeps the index inside VLANRemoveIDs, and stops at
      // the first difference.
      for (int row = 0; same && row < list->count(); ++row) {
        same = list->item(row)->text().toStdString() == state.VLANRemoveIDs[static_cast<std::size_t>(row)];
      }
      if (!same) {
        list->clear();
        for (const std::string& item : state.VLANRemoveIDs) list->addItem(QString::fromStdString(item));
      }
    }
    // Reached for each widget found, including group boxes, labels and item views, which have no
    // value branch above.
    ApplyOwnFlags(*widget, control.Enabled, control.Visible);
  }
}

void PullStateFromWidgets(const QWidget& form, AnonFormState& state) {
  for (auto& [name, control] : state.Controls) {
    const QWidget* widget = Find(form, name);
    // The entry keeps its earlier values and flags when its widget is missing.
    if (widget == nullptr) continue;
    if (const auto* box = qobject_cast<const QCheckBox*>(widget)) {
      // A partly checked box counts as unchecked here, whereas isChecked() would report it as
      // checked.
      control.Checked = box->checkState() == Qt::Checked;
    } else if (const auto* radio = qobject_cast<const QRadioButton*>(widget)) {
      control.Checked = radio->isChecked();
    } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
      // Is -1 when the drop-down has no current item.
      control.Item = combo->currentIndex();
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
      control.Text = edit->text().toStdString();
    } else if (const auto* spin = qobject_cast<const QSpinBox*>(widget)) {
      control.Position = spin->value();
    } else if (const auto* list = qobject_cast<const QListWidget*>(widget)) {
      state.VLANRemoveIDs.clear();
      for (int row = 0; row < list->count(); ++row) state.VLANRemoveIDs.push_back(list->item(row)->text().toStdString());
      control.HasSelection = !list->selectedItems().isEmpty();
    } else if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
      const QItemSelectionModel* selection = view->selectionModel();
      // A current row counts even when it is not selected. QListWidget is an item view too, so its
      // branch has to come before this one.
      control.HasSelection = selection != nullptr && (selection->hasSelection() || selection->currentIndex().isValid());
    }
    control.Enabled = OwnEnabledFlag(*widget);
    control.Visible = OwnVisibleFlag(*widget);
  }
}

}  // namespace vvd::desktop::anon

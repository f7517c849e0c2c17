/*
 * Picks the controls of a window whose state is stored and moves that state between widgets and
 * plain records. FormElementKindOf finds the kind by exact class; ReadControlValue and
 * ApplyControlValue switch on it to cast the widget and choose the variant alternative. The kind
 * given to them must therefore be the one found for that same widget. Stored numbers are 64-bit
 * and are brought into the range of int before they reach Qt.
 */
#include "desktop/settings/form_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <limits>
#include <typeinfo>
#include <utility>

#include "desktop/widgets/list_view.h"
#include "desktop/widgets/panel.h"
#include "desktop/widgets/value_list_editor.h"

namespace vvd::desktop {

namespace {

// One lookup entry. Both pointers refer to objects of static lifetime, so the table owns nothing.
struct tKindOfClass {
  const QMetaObject* metaObject;
  const std::type_info* type;
  tFormElementKind kind;
};

// T needs a Q_OBJECT of its own; without it staticMetaObject would be the base's, and two entries
// could share one meta-object.
template <typename T>
tKindOfClass KindOf(tFormElementKind kind) {
  return {&T::staticMetaObject, &typeid(T), kind};
}

// Exact classes only: a QLineEdit subclass, a QCommandLinkButton or a LabeledEdit is no kind.
// The meta-object finds the entry, the C++ type confirms it: a subclass without Q_OBJECT has
// its base's meta-object.
const std::array<tKindOfClass, kFormElementKindCount> kKindsByClass = {{
    KindOf<QLineEdit>(tFormElementKind::Edit),
    KindOf<QRadioButton>(tFormElementKind::RadioButton),
    KindOf<QCheckBox>(tFormElementKind::CheckBox),
    KindOf<QComboBox>(tFormElementKind::ComboBox),
    KindOf<QTreeWidget>(tFormElementKind::TreeView),
    KindOf<ListView>(tFormElementKind::ListView),
    KindOf<QPlainTextEdit>(tFormElementKind::Memo),
    KindOf<QListWidget>(tFormElementKind::ListBox),
    KindOf<QPushButton>(tFormElementKind::Button),
    KindOf<QLabel>(tFormElementKind::Label),
    KindOf<Panel>(tFormElementKind::Panel),
    KindOf<QGroupBox>(tFormElementKind::GroupBox),
    KindOf<QSpinBox>(tFormElementKind::UpDown),
    KindOf<ValueListEditor>(tFormElementKind::ValueListEditor),
}};

// Both directions convert as UTF-8.
QString Text(const std::string& text) { return QString::fromStdString(text); }
std::string Text(const QString& text) { return text.toStdString(); }

// A plain cast would wrap; here 3000000000 becomes 2147483647.
int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// A stored selection that points at no item selects nothing.
int SelectionWithin(std::int64_t index, int count) {
  return index >= 0 && index < count ? static_cast<int>(index) : -1;
}

QStringList Texts(const std::vector<std::string>& texts) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(texts.size()));
  for (const std::string& text : texts) list.push_back(Text(text));
  return list;
}

// Climbs from the widget itself to the form and stops before testing the form, which is normally a
// window too. Only a window below the form counts, so a dialog owned by the form is excluded
// together with its contents.
bool InOtherWindow(const QWidget& widget, const QWidget& form) {
  for (const QWidget* at = &widget; at != nullptr && at != &form; at = at->parentWidget()) {
    if (at->isWindow()) return true;
  }
  return false;
}

// Unchecked cast: a T that is not the widget's real class or a base of it is undefined behaviour.
template <typename T>
T& As(QWidget& widget) {
  return static_cast<T&>(widget);  // the kind was found by the exact class
}

template <typename T>
const T& As(const QWidget& widget) {
  return static_cast<const T&>(widget);
}

// Element i of the result is row i of the list; ApplyControlValue relies on this when it writes
// values back by index.
std::vector<tValueListRow> RowsOf(const ValueListEditor& list) {
  std::vector<tValueListRow> rows;
  rows.reserve(static_cast<std::size_t>(list.rowCount()));
  for (int row = 0; row < list.rowCount(); ++row) rows.push_back({Text(list.key(row)), Text(list.value(row))});
  return rows;
}

}  // namespace

std::optional<tFormElementKind> FormElementKindOf(const QWidget& widget) noexcept {
  const QMetaObject* const metaObject = widget.metaObject();
  for (const tKindOfClass& entry : kKindsByClass) {
    if (entry.metaObject == metaObject) {
      // The search can end here, because no two entries share a meta-object and a later one could
      // not match.
      if (typeid(widget) != *entry.type) return std::nullopt;
      return entry.kind;
    }
  }
  return std::nullopt;
}

int FormTagOf(const QWidget& widget) {
  const QVariant tag = widget.property("tag");
  if (!tag.isValid()) return 0;
  bool ok = false;
  // A text such as "abc" leaves ok false and counts as tag 0, the same as no tag.
  const int value = tag.toInt(&ok);
  return ok ? value : 0;
}

QString AssociatedEditName(const QWidget& widget) {
  // An empty optional compares unequal to UpDown, so a widget of no kind returns here as well.
  if (FormElementKindOf(widget) != tFormElementKind::UpDown) return {};
  return widget.property("associate").toString();
}

// The guarded pointers become null when their widget is deleted. A caller that may trigger
// deletions while walking the list, for example through signals, must test each entry before using
// it.
std::vector<QPointer<QWidget>> FormControlsInOrder(QWidget& form) {
  std::vector<QPointer<QWidget>> controls;
  for (QWidget* widget : form.findChildren<QWidget*>()) {
    const QString name = widget->objectName();
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
    if (InOtherWindow(*widget, form)) continue;
    controls.emplace_back(widget);
  }
  return controls;
}

std::vector<std::string> StoredElementNames(QWidget& form) {
  std::vector<std::string> names;
  for (const QPointer<QWidget>& control : FormControlsInOrder(form)) {
    const std::optional<tFormElementKind> kind = FormElementKindOf(*control);
    // The same tag rule covers the associated edit: an up-down left out here takes its edit's name
    // with it.
    if (!kind || !TagKeepsValue(*kind, FormTagOf(*control))) continue;
    names.push_back(Text(control->objectName()));
    // An up-down "Size" with associate "EditSize" adds "Size" and then "EditSize". The edit's name
    // comes from the property alone; whether such a widget exists is not looked up.
    const QString edit = AssociatedEditName(*control);
    if (!edit.isEmpty()) names.push_back(Text(edit));
  }
  return names;
}

// Qt sets this attribute when the control itself is disabled. isEnabled() would also be false
// under a disabled parent, and storing that would leave the control disabled after a restore.
bool OwnEnabledFlag(const QWidget& widget) { return !widget.testAttribute(Qt::WA_ForceDisabled); }

// isVisible() would depend on the parents being shown as well.
bool OwnVisibleFlag(const QWidget& widget) { return !widget.isHidden(); }

// Sets the same two flags that OwnEnabledFlag and OwnVisibleFlag read. Enabling a control under a
// disabled parent changes only its own flag; it stays unusable until the parent is enabled.
void ApplyOwnFlags(QWidget& widget, bool enabled, bool visible) {
  widget.setEnabled(enabled);
  widget.setHidden(!visible);
}

// Returns for each kind the alternative that ApplyControlValue takes out again, and std::monostate
// for a tree view.
tControlValue ReadControlValue(QWidget& widget, tFormElementKind kind) {
  switch (kind) {
    case tFormElementKind::Edit:
      return tTextValue{Text(As<QLineEdit>(widget).text())};
    case tFormElementKind::RadioButton:
      return tCheckedValue{As<QRadioButton>(widget).isChecked()};
    case tFormElementKind::CheckBox:
      // A partly checked box is not checked.
      return tCheckedValue{As<QCheckBox>(widget).checkState() == Qt::Checked};
    case tFormElementKind::ComboBox: {
      const auto& combo = As<QComboBox>(widget);
      tItemListValue list;
      list.items.reserve(static_cast<std::size_t>(combo.count()));
      for (int i = 0; i < combo.count(); ++i) list.items.push_back(Text(combo.itemText(i)));
      // Qt gives -1 when nothing is selected, which is also the record's value for none.
      list.itemIndex = combo.currentIndex();
      return list;
    }
    case tFormElementKind::ListBox: {
      const auto& listBox = As<QListWidget>(widget);
      tItemListValue list;
      list.items.reserve(static_cast<std::size_t>(listBox.count()));
      for (int i = 0; i < listBox.count(); ++i) list.items.push_back(Text(listBox.item(i)->text()));
      list.itemIndex = listBox.currentRow();
      return list;
    }
    case tFormElementKind::ListView: {
      const auto& view = As<ListView>(widget);
      tListViewValue value;
      value.checkBoxes = view.checkBoxes();
      value.rows.reserve(static_cast<std::size_t>(view.rowCount()));
      for (int row = 0; row < view.rowCount(); ++row) {
        tListViewRow stored;
        for (const QString& field : view.rowFields(row)) stored.fields.push_back(Text(field));
        stored.checked = view.isRowChecked(row);
        value.rows.push_back(std::move(stored));
      }
      return value;
    }
    case tFormElementKind::Memo:
      return tTextValue{Text(As<QPlainTextEdit>(widget).toPlainText())};
    case tFormElementKind::Button:
      return tTextValue{Text(As<QPushButton>(widget).text())};
    case tFormElementKind::Panel:
      return tTextValue{Text(As<Panel>(widget).caption())};
    case tFormElementKind::Label:
      return tTextValue{Text(As<QLabel>(widget).text())};
    case tFormElementKind::GroupBox:
      return tTextValue{Text(As<QGroupBox>(widget).title())};
    case tFormElementKind::UpDown: {
      const auto& spin = As<QSpinBox>(widget);
      // The int values widen to 64 bits, so nothing is lost on the way into the record.
      return tUpDownValue{spin.minimum(), spin.maximum(), spin.value()};
    }
    case tFormElementKind::ValueListEditor:
      return tValueListValue{RowsOf(As<ValueListEditor>(widget))};
    case tFormElementKind::TreeView:
      break;
  }
  return std::monostate{};
}

// std::get throws std::bad_variant_access when the value holds another alternative than the
// kind's, so kind and value must belong together. Setting values can emit the widgets' change
// signals, and connected handlers then run in the middle of a restore.
void ApplyControlValue(QWidget& widget, tFormElementKind kind, const tControlValue& value) {
  switch (kind) {
    case tFormElementKind::Edit:
      As<QLineEdit>(widget).setText(Text(std::get<tTextValue>(value).text));
      break;
    case tFormElementKind::RadioButton:
      // An auto-exclusive button that is checked stays checked when told false.
      As<QRadioButton>(widget).setChecked(std::get<tCheckedValue>(value).checked);
      break;
    case tFormElementKind::CheckBox:
      // Sets the box fully checked or unchecked, so one that was partly checked when stored comes
      // back unchecked.
      As<QCheckBox>(widget).setChecked(std::get<tCheckedValue>(value).checked);
      break;
    case tFormElementKind::ComboBox: {
      auto& combo = As<QComboBox>(widget);
      const auto& list = std::get<tItemListValue>(value);
      combo.clear();
      combo.addItems(Texts(list.items));
      // Adding items to an empty combo box can select the first one by itself, so the index is set
      // even when it is -1. With three items, a stored 2 selects the last and a stored 3 selects
      // nothing.
      combo.setCurrentIndex(SelectionWithin(list.itemIndex, combo.count()));
      break;
    }
    case tFormElementKind::ListBox: {
      auto& listBox = As<QListWidget>(widget);
      const auto& list = std::get<tItemListValue>(value);
      listBox.clear();
      listBox.addItems(Texts(list.items));
      // Comes after the items are added, because the index is checked against the new count.
      listBox.setCurrentRow(SelectionWithin(list.itemIndex, listBox.count()));
      break;
    }
    case tFormElementKind::ListView: {
      auto& view = As<ListView>(widget);
      // The stored rows replace the present ones. The record's checkBoxes flag is not applied: the
      // view keeps its own setting, and only the checked state of each row is passed on.
      view.clearRows();
      for (const tListViewRow& row : std::get<tListViewValue>(value).rows) view.addRow(Texts(row.fields), row.checked);
      break;
    }
    case tFormElementKind::Memo:
      As<QPlainTextEdit>(widget).setPlainText(Text(std::get<tTextValue>(value).text));
      break;
    case tFormElementKind::Button:
      As<QPushButton>(widget).setText(Text(std::get<tTextValue>(value).text));
      break;
    case tFormElementKind::Panel:
      As<Panel>(widget).setCaption(Text(std::get<tTextValue>(value).text));
      break;
    case tFormElementKind::Label:
      As<QLabel>(widget).setText(Text(std::get<tTextValue>(value).text));
      break;
    case tFormElementKind::GroupBox:
      As<QGroupBox>(widget).setTitle(Text(std::get<tTextValue>(value).text));
      break;
    case tFormElementKind::UpDown: {
      auto& spin = As<QSpinBox>(widget);
      const auto& upDown = std::get<tUpDownValue>(value);
      // The range must be in place before the position, since setValue cuts to the current range.
      // For a box of 0 to 99 and stored 200, 500 and 300, setMinimum raises the maximum to 200,
      // setMaximum then makes it 500, and 300 fits; set first, the position would end at 99.
      spin.setMinimum(ClampToInt(upDown.min));
      spin.setMaximum(ClampToInt(upDown.max));
      spin.setValue(ClampToInt(upDown.position));
      break;
    }
    case tFormElementKind::ValueListEditor: {
      auto& list = As<ValueListEditor>(widget);
      const std::vector<tValueListRow> current = RowsOf(list);
      const std::vector<tValueListRow> merged = MergeValueListRows(current, std::get<tValueListValue>(value).rows);
      for (std::size_t row = 0; row < merged.size(); ++row) {
        // The merge keeps present rows at their index and appends new ones behind them, so an
        // index below current.size() is the same row in the widget. With a=1, b=2 and stored b=3,
        // c=4, row 0 is left alone, row 1 gets 3 and c is appended.
        if (row >= current.size())
          list.appendRow(Text(merged[row].key), Text(merged[row].value));
        else if (merged[row].value != current[row].value)
          list.setValue(static_cast<int>(row), Text(merged[row].value));
      }
      break;
    }
    case tFormElementKind::TreeView:
      break;  // enabled and visible only
  }
}

// The text as displayed, including any prefix or suffix of the box, not the bare number.
std::string UpDownEditText(const QWidget& upDown) { return Text(As<QSpinBox>(upDown).text()); }

// Limited twice: to int here, then by setValue to the box's range, so 5000000000 in a box of 0 to
// 100 gives 100.
void ApplyUpDownPosition(QWidget& upDown, std::int64_t position) { As<QSpinBox>(upDown).setValue(ClampToInt(position)); }

}  // namespace vvd::desktop

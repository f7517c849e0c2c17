// The form settings store on real files: what a store writes, what a restore sets, and what
// happens to the file and the window when something fails.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/general_helpers.h"
#include "database/sqlite.h"
#include "desktop/settings/form_controls.h"
#include "desktop/settings/form_storage_manager.h"
#include "desktop/settings/form_storage_schema.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/widgets/labeled_edit.h"
#include "desktop/widgets/list_view.h"
#include "desktop/widgets/panel.h"
#include "desktop/widgets/value_list_editor.h"
#include "support/test_support.h"
#include "ui_storage_sample_form.h"

namespace vvd::desktop {
namespace {

// ---- Helpers ------------------------------------------------------------------------------------

// The first column of every row of a query on the file, as text.
std::vector<std::string> Texts(const std::string& path, const std::string& sql) {
  db::Connection connection(path, db::OpenMode::ReadOnly);
  db::Statement query = connection.prepare(sql);
  std::vector<std::string> texts;
  while (query.step()) texts.push_back(query.getText(0));
  return texts;
}

std::int64_t Number(const std::string& path, const std::string& sql) {
  db::Connection connection(path, db::OpenMode::ReadOnly);
  return connection.queryInt64(sql);
}

void Execute(const std::string& path, const std::string& script) {
  db::Connection connection(path, db::OpenMode::ReadWrite);
  connection.execute(script);
}

std::string Describe(const tControlValue& value) {
  std::ostringstream out;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          out << "(no value)";
        } else if constexpr (std::is_same_v<V, tTextValue>) {
          out << "text \"" << v.text << "\"";
        } else if constexpr (std::is_same_v<V, tCheckedValue>) {
          out << "checked " << v.checked;
        } else if constexpr (std::is_same_v<V, tItemListValue>) {
          out << "items [";
          for (const auto& item : v.items) out << "\"" << item << "\" ";
          out << "] index " << v.itemIndex;
        } else if constexpr (std::is_same_v<V, tListViewValue>) {
          out << "list view boxes " << v.checkBoxes << " rows [";
          for (const auto& row : v.rows) {
            out << "(";
            for (const auto& field : row.fields) out << "\"" << field << "\" ";
            out << "checked " << row.checked << ") ";
          }
          out << "]";
        } else if constexpr (std::is_same_v<V, tUpDownValue>) {
          out << "up-down " << v.min << ".." << v.max << " at " << v.position;
        } else {
          out << "value list [";
          for (const auto& row : v.rows) out << row.key << "=" << row.value << " ";
          out << "]";
        }
      },
      value);
  return out.str();
}

struct ControlState {
  tControlValue value;
  bool enabled = true;
  bool visible = true;
};

ControlState StateOf(QWidget& control) {
  const std::optional<tFormElementKind> kind = FormElementKindOf(control);
  return {kind ? ReadControlValue(control, *kind) : tControlValue{}, OwnEnabledFlag(control), OwnVisibleFlag(control)};
}

void ExpectState(QWidget& control, const ControlState& expected) {
  const ControlState actual = StateOf(control);
  EXPECT_TRUE(actual.value == expected.value) << "value " << Describe(actual.value) << ", expected "
                                              << Describe(expected.value);
  EXPECT_EQ(actual.enabled, expected.enabled);
  EXPECT_EQ(actual.visible, expected.visible);
}

template <typename T>
T* Add(QWidget& parent, const char* name) {
  auto* control = new T(&parent);  // owned by its parent
  control->setObjectName(QString::fromLatin1(name));
  return control;
}

class FormStorageTest : public ::testing::Test {
protected:
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  test::TempDir folder_;
};

// ---- Round trip: a control of every kind, with tags -1, 0 and 1 ---------------------------------

struct RoundTripCase {
  const char* name;
  std::function<QWidget*(QWidget& form)> make;  // named "Control"
  std::function<void(QWidget&)> setStored;      // the state written to the file
  std::function<void(QWidget&)> setOther;       // the state the window has when restored
  // What the restore gives from the stored and the other value; the stored value by default.
  std::function<tControlValue(const tControlValue& stored, const tControlValue& other)> restored;
};

const std::string kTrickyText = "He said \"yes\" and 'no'; Grüße, 日本 \\ %";

std::vector<RoundTripCase> RoundTripCases() {
  auto lineEdit = [](QWidget& w) -> QLineEdit& { return static_cast<QLineEdit&>(w); };
  auto combo = [](QWidget& w) -> QComboBox& { return static_cast<QComboBox&>(w); };
  auto listBox = [](QWidget& w) -> QListWidget& { return static_cast<QListWidget&>(w); };
  auto listView = [](QWidget& w) -> ListView& { return static_cast<ListView&>(w); };
  auto spin = [](QWidget& w) -> QSpinBox& { return static_cast<QSpinBox&>(w); };
  auto valueList = [](QWidget& w) -> ValueListEditor& { return static_cast<ValueListEditor&>(w); };
  const QString tricky = QString::fromStdString(kTrickyText);

  std::vector<RoundTripCase> cases;
  cases.push_back({"edit with quotes and non-ASCII text", [](QWidget& f) { return Add<QLineEdit>(f, "Control"); },
                   [=](QWidget& w) { lineEdit(w).setText(tricky); }, [=](QWidget& w) { lineEdit(w).setText("other"); },
                   nullptr});
  cases.push_back({"radio button",
                   [](QWidget& f) {
                     auto* radio = Add<QRadioButton>(f, "Control");
                     radio->setAutoExclusive(false);  // alone, an exclusive button could not be unchecked
                     return radio;
                   },
                   [](QWidget& w) { static_cast<QRadioButton&>(w).setChecked(true); },
                   [](QWidget& w) { static_cast<QRadioButton&>(w).setChecked(false); }, nullptr});
  cases.push_back({"check box", [](QWidget& f) { return Add<QCheckBox>(f, "Control"); },
                   [](QWidget& w) { static_cast<QCheckBox&>(w).setChecked(true); },
                   [](QWidget& w) { static_cast<QCheckBox&>(w).setChecked(false); }, nullptr});
  cases.push_back({"combo box", [](QWidget& f) { return Add<QComboBox>(f, "Control"); },
                   [=](QWidget& w) {
                     combo(w).addItems({"first", tricky, "third"});
                     combo(w).setCurrentIndex(1);
                   },
                   [=](QWidget& w) {
                     combo(w).clear();
                     combo(w).addItems({"x"});
                   },
                   nullptr});
  cases.push_back({"combo box without selection", [](QWidget& f) { return Add<QComboBox>(f, "Control"); },
                   [=](QWidget& w) {
                     combo(w).addItems({"a", "b"});
                     combo(w).setCurrentIndex(-1);
                   },
                   [=](QWidget& w) {
                     combo(w).clear();
                     combo(w).addItems({"z"});
                     combo(w).setCurrentIndex(0);
                   },
                   nullptr});
  cases.push_back({"tree view", [](QWidget& f) { return Add<QTreeWidget>(f, "Control"); }, [](QWidget&) {},
                   [](QWidget&) {}, nullptr});
  cases.push_back({"list box", [](QWidget& f) { return Add<QListWidget>(f, "Control"); },
                   [=](QWidget& w) {
                     listBox(w).addItems({"one", tricky, "three"});
                     listBox(w).setCurrentRow(2);
                   },
                   [=](QWidget& w) {
                     listBox(w).clear();
                     listBox(w).addItems({"other"});
                     listBox(w).setCurrentRow(0);
                   },
                   nullptr});
  cases.push_back({"list view with check boxes and a comma", [](QWidget& f) { return Add<ListView>(f, "Control"); },
                   [=](QWidget& w) {
                     listView(w).setCheckBoxes(true);
                     listView(w).addRow({"first", "x,y"}, true);
                     listView(w).addRow({"second"}, false);
                   },
                   [=](QWidget& w) {
                     listView(w).clearRows();
                     listView(w).addRow({"other"}, true);
                   },
                   [](const tControlValue&, const tControlValue&) -> tControlValue {
                     return tListViewValue{true, {{{"first", "x", "y"}, true}, {{"second"}, false}}};
                   }});
  cases.push_back({"list view without check boxes", [](QWidget& f) { return Add<ListView>(f, "Control"); },
                   [=](QWidget& w) {
                     listView(w).addRow({"kept", "sub"}, true);  // checked, but no box shown: not restored
                   },
                   [=](QWidget& w) { listView(w).clearRows(); },
                   [](const tControlValue&, const tControlValue&) -> tControlValue {
                     return tListViewValue{false, {{{"kept", "sub"}, false}}};
                   }});
  cases.push_back({"two-line memo", [](QWidget& f) { return Add<QPlainTextEdit>(f, "Control"); },
                   [=](QWidget& w) { static_cast<QPlainTextEdit&>(w).setPlainText("first line\n" + tricky); },
                   [](QWidget& w) { static_cast<QPlainTextEdit&>(w).setPlainText("other"); }, nullptr});
  cases.push_back({"button", [](QWidget& f) { return Add<QPushButton>(f, "Control"); },
                   [=](QWidget& w) { static_cast<QPushButton&>(w).setText("&Run " + tricky); },
                   [](QWidget& w) { static_cast<QPushButton&>(w).setText("other"); }, nullptr});
  cases.push_back({"panel", [](QWidget& f) { return Add<Panel>(f, "Control"); },
                   [=](QWidget& w) { static_cast<Panel&>(w).setCaption(tricky); },
                   [](QWidget& w) { static_cast<Panel&>(w).setCaption("other"); }, nullptr});
  cases.push_back({"label", [](QWidget& f) { return Add<QLabel>(f, "Control"); },
                   [=](QWidget& w) { static_cast<QLabel&>(w).setText(tricky); },
                   [](QWidget& w) { static_cast<QLabel&>(w).setText("other"); }, nullptr});
  cases.push_back({"group box", [](QWidget& f) { return Add<QGroupBox>(f, "Control"); },
                   [=](QWidget& w) { static_cast<QGroupBox&>(w).setTitle(tricky); },
                   [](QWidget& w) { static_cast<QGroupBox&>(w).setTitle("other"); }, nullptr});
  cases.push_back({"up-down", [](QWidget& f) { return Add<QSpinBox>(f, "Control"); },
                   [=](QWidget& w) {
                     spin(w).setRange(5, 500);
                     spin(w).setValue(77);
                   },
                   [=](QWidget& w) {
                     spin(w).setRange(0, 100);
                     spin(w).setValue(3);
                   },
                   nullptr});
  cases.push_back({"up-down with its edit",
                   [](QWidget& f) {
                     auto* upDown = Add<QSpinBox>(f, "Control");
                     upDown->setProperty("associate", "EditControl");
                     return upDown;
                   },
                   [=](QWidget& w) {
                     spin(w).setRange(-10, 65535);
                     spin(w).setValue(4242);
                   },
                   [=](QWidget& w) {
                     spin(w).setRange(0, 100);
                     spin(w).setValue(1);
                   },
                   nullptr});
  cases.push_back({"value list merged by key", [](QWidget& f) { return Add<ValueListEditor>(f, "Control"); },
                   [=](QWidget& w) { valueList(w).setStrings({"Shared=stored", "FileOnly=" + tricky}); },
                   [=](QWidget& w) { valueList(w).setStrings({"Shared=other", "ControlOnly=mine"}); },
                   [](const tControlValue&, const tControlValue&) -> tControlValue {
                     return tValueListValue{{{"Shared", "stored"}, {"ControlOnly", "mine"}, {"FileOnly", kTrickyText}}};
                   }});
  return cases;
}

TEST_F(FormStorageTest, EveryKindRoundTripsWithTheTagRuleAndItsOwnFlags) {
  const std::vector<RoundTripCase> cases = RoundTripCases();
  std::set<tFormElementKind> kinds;
  int file = 0;
  for (const RoundTripCase& c : cases) {
    // tag 99 stands for "stored with tag 1, restored with tag -1": an old row of a control that
    // is no longer kept.
    for (const int tag : {-1, 0, 1, 99}) {
      SCOPED_TRACE(std::string(c.name) + ", tag " + std::to_string(tag));
      QWidget form;
      form.setObjectName("FormRoundTrip");
      QWidget& control = *c.make(form);
      const tFormElementKind kind = *FormElementKindOf(control);
      kinds.insert(kind);
      const bool oldRow = tag == 99;
      control.setProperty("tag", oldRow ? 1 : tag);
      c.setStored(control);
      control.setEnabled(false);
      control.setHidden(true);
      const ControlState stored = StateOf(control);

      const std::string path = Path("round-trip-" + std::to_string(++file) + ".task");
      tFormStorageManager store(form);
      ASSERT_TRUE(store.storeFormToDB(path, "TaskEdit"));

      if (oldRow) control.setProperty("tag", -1);
      c.setOther(control);
      control.setEnabled(true);
      control.setHidden(false);
      const ControlState other = StateOf(control);

      ASSERT_TRUE(store.retrieveFormFromDB(path));
      const bool keptRow = oldRow || TagKeepsValue(kind, tag);
      const bool keptValue = !oldRow && TagKeepsValue(kind, tag);
      ControlState expected = other;
      if (keptRow) {
        expected.enabled = stored.enabled;
        expected.visible = stored.visible;
      }
      if (keptValue) expected.value = c.restored ? c.restored(stored.value, other.value) : stored.value;
      ExpectState(control, expected);
      EXPECT_EQ(Number(path, "SELECT count(*) FROM formElements WHERE name = 'Control';"), keptRow ? 1 : 0);
    }
  }
  EXPECT_EQ(kinds.size(), static_cast<std::size_t>(kFormElementKindCount));
}

TEST_F(FormStorageTest, MemoIsStoredWithCrLfAndTextsAsTheyAre) {
  QWidget form;
  form.setObjectName("FormMemo");
  Add<QPlainTextEdit>(form, "MemoDescription")->setPlainText("first\nsecond");
  Add<QLineEdit>(form, "EditName")->setText(QString::fromStdString(kTrickyText));
  const std::string path = Path("memo.task");
  tFormStorageManager store(form);
  ASSERT_TRUE(store.storeFormToDB(path));
  EXPECT_EQ(Texts(path, "SELECT content FROM formMemos;"), std::vector<std::string>{"first\r\nsecond"});
  EXPECT_EQ(Texts(path, "SELECT value FROM formEditfields;"), std::vector<std::string>{kTrickyText});
  EXPECT_EQ(Texts(path, "SELECT type FROM formElements ORDER BY id;"), (std::vector<std::string>{"8", "1"}));
}

TEST_F(FormStorageTest, UpDownPairWritesTwoRowsAndFallsBackToTheEditRow) {
  QWidget form;
  form.setObjectName("FormPair");
  auto* upDown = Add<QSpinBox>(form, "UpDownIPID");
  upDown->setProperty("associate", "EditIPID");
  upDown->setRange(0, 65535);
  upDown->setValue(1500);
  const std::string path = Path("pair.task");
  tFormStorageManager store(form);
  ASSERT_TRUE(store.storeFormToDB(path));
  EXPECT_EQ(Texts(path, "SELECT name || ':' || type FROM formElements ORDER BY id;"),
            (std::vector<std::string>{"UpDownIPID:14", "EditIPID:1"}));
  EXPECT_EQ(Texts(path, "SELECT min || ':' || max || ':' || position FROM formUpDowns;"),
            std::vector<std::string>{"0:65535:1500"});
  EXPECT_EQ(Texts(path, "SELECT value FROM formEditfields;"), std::vector<std::string>{"1500"});

  // The up-down's row wins over the edit's.
  Execute(path, "UPDATE formEditfields SET value = '9';");
  upDown->setValue(1);
  ASSERT_TRUE(store.retrieveFormFromDB(path));
  EXPECT_EQ(upDown->value(), 1500);

  // A file without the up-down's rows: the edit's text and flags.
  Execute(path,
          "DELETE FROM formUpDowns; DELETE FROM formElements WHERE name = 'UpDownIPID';"
          " UPDATE formElements SET enabled = 0 WHERE name = 'EditIPID'; UPDATE formEditfields SET value = '1,234';");
  ASSERT_TRUE(store.retrieveFormFromDB(path));
  EXPECT_EQ(upDown->value(), 1234);
  EXPECT_FALSE(OwnEnabledFlag(*upDown));

  // An edit text that is no number leaves the value.
  Execute(path, "UPDATE formEditfields SET value = 'many';");
  ASSERT_TRUE(store.retrieveFormFromDB(path));
  EXPECT_EQ(upDown->value(), 1234);
}

TEST_F(FormStorageTest, StoredValuesOtherThanOneRestoreAsFalse) {
  QWidget form;
  form.setObjectName("FormFlags");
  auto* box = Add<QCheckBox>(form, "CheckBoxUseIntelDB");
  auto* radio = Add<QRadioButton>(form, "RadioButtonDirect");
  radio->setAutoExclusive(false);
  box->setChecked(true);
  radio->setChecked(true);
  const std::string path = Path("two.task");
  tFormStorageManager store(form);
  ASSERT_TRUE(store.storeFormToDB(path));
  Execute(path,
          "UPDATE formCheckboxes SET checked = 2; UPDATE formRadiobuttons SET checked = -1;"
          " UPDATE formElements SET enabled = 2, visible = 2;");
  ASSERT_TRUE(store.retrieveFormFromDB(path));
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(radio->isChecked());
  EXPECT_FALSE(OwnEnabledFlag(*box));
  EXPECT_FALSE(OwnVisibleFlag(*box));
}

TEST_F(FormStorageTest, ComboBoxWithoutItsHeaderRowHasNoSelection) {
  struct Case {
    const char* what;
    const char* damage;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"header row deleted", "DELETE FROM formComboboxes;", {"a", "b"}},
      {"header and item rows deleted", "DELETE FROM formComboboxes; DELETE FROM formComboboxitems;", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget form;
    form.setObjectName("FormCombo");
    auto* combo = Add<QComboBox>(form, "ComboBoxMode");
    combo->addItems({"a", "b"});
    combo->setCurrentIndex(1);
    const std::string path = Path(std::string("combo-") + std::to_string(c.items.size()) + ".task");
    tFormStorageManager store(form);
    ASSERT_TRUE(store.storeFormToDB(path));
    Execute(path, c.damage);
    combo->clear();
    combo->addItems({"x", "y", "z"});
    combo->setCurrentIndex(2);
    ASSERT_TRUE(store.retrieveFormFromDB(path));
    ExpectState(*combo, {tItemListValue{c.items, -1}, true, true});
  }
}

// Task files are exchanged between users: whatever a column holds, a restore sets sane values.
TEST_F(FormStorageTest, DamagedValuesRestoreWithinTheControlsRanges) {
  QWidget form;
  form.setObjectName("FormDamaged");
  auto* combo = Add<QComboBox>(form, "ComboBoxMode");
  combo->addItems({"a", "b"});
  auto* list = Add<QListWidget>(form, "ListBoxFiles");
  list->addItems({"x"});
  auto* upDown = Add<QSpinBox>(form, "UpDownPort");
  auto* box = Add<QCheckBox>(form, "CheckBoxUse");
  auto* view = Add<ListView>(form, "ListViewRules");
  view->addRow({"row"});
  const std::string path = Path("damaged.task");
  tFormStorageManager store(form);
  ASSERT_TRUE(store.storeFormToDB(path));
  Execute(path,
          "UPDATE formComboboxes SET itemindex = 1000; UPDATE formListboxes SET itemselected = -5;"
          " UPDATE formUpDowns SET min = 'low', max = 99999999999, position = '';"
          " UPDATE formCheckboxes SET checked = 'yes'; UPDATE formElements SET enabled = NULL, visible = 'x';"
          " UPDATE formListviews SET itemcount = -1; UPDATE formComboboxitems SET itemvalue = NULL;");
  ASSERT_TRUE(store.retrieveFormFromDB(path));
  EXPECT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(0), "");
  EXPECT_EQ(combo->currentIndex(), -1);
  EXPECT_EQ(list->currentRow(), -1);
  EXPECT_EQ(upDown->minimum(), 0);
  EXPECT_EQ(upDown->maximum(), std::numeric_limits<int>::max());
  EXPECT_EQ(upDown->value(), 0);
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(OwnEnabledFlag(*box));
  EXPECT_FALSE(OwnVisibleFlag(*box));
  EXPECT_EQ(view->rowCount(), 0);
}

// ---- Flags on a window that was never shown -----------------------------------------------------

TEST_F(FormStorageTest, OwnFlagsAreStoredFromAnUnshownForm) {
  QWidget form;
  form.setObjectName("FormUnshown");
  auto* group = Add<QGroupBox>(form, "GroupBoxDisabled");
  group->setEnabled(false);
  Add<QCheckBox>(*group, "CheckBoxInDisabledGroup");
  Add<QCheckBox>(form, "CheckBoxDisabled")->setEnabled(false);
  Add<QCheckBox>(form, "CheckBoxHidden")->setHidden(true);
  Add<QCheckBox>(form, "CheckBoxPlain");
  ASSERT_FALSE(form.isVisible());
  const std::string path = Path("flags.task");
  tFormStorageManager store(form);
  ASSERT_TRUE(store.storeFormToDB(path));
  EXPECT_EQ(Texts(path, "SELECT name || ':' || enabled || visible FROM formElements ORDER BY id;"),
            (std::vector<std::string>{"CheckBoxInDisabledGroup:11", "CheckBoxDisabled:01", "CheckBoxHidden:10",
                                      "CheckBoxPlain:11"}));

  // Back into a window of the same controls, all enabled and shown.
  QWidget again;
  again.setObjectName("FormUnshown");
  auto* againGroup = Add<QGroupBox>(again, "GroupBoxDisabled");
  againGroup->setEnabled(false);
  auto* inGroup = Add<QCheckBox>(*againGroup, "CheckBoxInDisabledGroup");
  auto* disabled = Add<QCheckBox>(again, "CheckBoxDisabled");
  auto* hidden = Add<QCheckBox>(again, "CheckBoxHidden");
  tFormStorageManager restore(again);
  ASSERT_TRUE(restore.retrieveFormFromDB(path));
  EXPECT_TRUE(OwnEnabledFlag(*inGroup));
  EXPECT_FALSE(inGroup->isEnabled());  // its group still disables it
  EXPECT_FALSE(OwnEnabledFlag(*disabled));
  EXPECT_TRUE(OwnVisibleFlag(*disabled));
  EXPECT_FALSE(OwnVisibleFlag(*hidden));
}

// ---- Which controls are kept --------------------------------------------------------------------

class DerivedEdit : public QLineEdit {
  Q_OBJECT
public:
  using QLineEdit::QLineEdit;
};

// A subclass without its own meta-object looks like its base to Qt; it is still no QLineEdit.
class PlainDerivedEdit : public QLineEdit {
public:
  using QLineEdit::QLineEdit;
};

TEST_F(FormStorageTest, OnlyNamedControlsOfTheExactKindsInTheWindowAreStored) {
  QWidget form;
  form.setObjectName("FormKinds");
  Add<QLineEdit>(form, "EditKept");
  Add<DerivedEdit>(form, "EditDerived");
  Add<PlainDerivedEdit>(form, "EditPlainDerived");
  Add<QCommandLinkButton>(form, "ButtonQuickAdd")->setProperty("tag", 1);
  Add<QSpinBox>(form, "UpDownCount");  // its line edit is Qt's "qt_spinbox_lineedit"
  Add<LabeledEdit>(form, "LabeledEditName")->setText("typed");
  Add<QLineEdit>(form, "qt_private_edit");
  Add<QLineEdit>(form, "");
  Add<QLineEdit>(form, "EditScratch")->setProperty("tag", -1);
  Add<QLabel>(form, "LabelTagZero");
  Add<QLabel>(form, "LabelTagOne")->setProperty("tag", 1);
  auto* dialog = Add<QDialog>(form, "DialogOwned");  // a window of its own
  dialog->setWindowFlag(Qt::Dialog);
  Add<QLineEdit>(*dialog, "EditInDialog");
  const std::string path = Path("kinds.task");
  tFormStorageManager store(form);
  ASSERT_TRUE(store.storeFormToDB(path));
  const std::vector<std::string> expected = {"EditKept", "UpDownCount", "LabelTagOne"};
  EXPECT_EQ(Texts(path, "SELECT name FROM formElements ORDER BY id;"), expected);
  EXPECT_EQ(StoredElementNames(form), expected);
}

TEST_F(FormStorageTest, SampleFormFromDesignerKeepsItsControlsUnderUniqueNames) {
  QWidget form;
  Ui::StorageSampleForm ui;
  ui.setupUi(&form);
  const std::vector<std::string> expected = {
      "GroupBoxOptions", "CheckBoxUseIntelDB", "RadioButtonDirectConnetion", "RadioButtonUseProxyServer",
      "EditOutputFolder", "UpDownIPID", "EditIPID", "ComboBoxMode", "ListBoxFiles", "ListViewRules",
      "MemoDescription", "TreeViewProtocols", "ValueListEditorAdvancedSettings", "PanelStatus", "LabelHint",
      "ButtonOkay"};
  const std::vector<std::string> names = StoredElementNames(form);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());

  // What Designer set comes through: promoted classes, their properties, tags.
  EXPECT_TRUE(ui.ListViewRules->checkBoxes());
  EXPECT_EQ(ui.ListViewRules->columnCount(), 2);
  EXPECT_EQ(ui.ValueListEditorAdvancedSettings->valueOf("ToggleAdvDoNotAskWhenRemovingTasks"), "false");
  EXPECT_EQ(ui.PanelStatus->caption(), "Ready");
  EXPECT_EQ(ui.LabeledEditComment->labelText(), "Comment:");

  // A round trip of the whole window.
  ui.EditOutputFolder->setText("/data/out");
  ui.UpDownIPID->setValue(4711);
  ui.ComboBoxMode->setCurrentIndex(1);
  ui.ListBoxFiles->addItems({"a.pcap", "b.pcapng"});
  ui.ListViewRules->addRow({"IPv4", "10.0.0.0"}, true);
  ui.MemoDescription->setPlainText("two\nlines");
  ui.ValueListEditorAdvancedSettings->setValue(0, "false");
  ui.RadioButtonUseProxyServer->setChecked(true);
  ui.PanelStatus->setCaption("Stored");
  std::map<std::string, ControlState> stored;
  for (const auto& control : FormControlsInOrder(form)) stored[control->objectName().toStdString()] = StateOf(*control);

  const std::string path = Path("sample.task");
  tFormStorageManager store(form);
  ASSERT_TRUE(store.storeFormToDB(path, "TaskAnonymize"));

  QWidget again;
  Ui::StorageSampleForm fresh;
  fresh.setupUi(&again);
  tFormStorageManager restore(again);
  ASSERT_TRUE(restore.retrieveFormFromDB(path));
  EXPECT_EQ(restore.FormName(), "FormStorageSample");
  EXPECT_EQ(restore.Comment(), "TaskAnonymize");
  for (const std::string& name : expected) {
    if (name == "EditIPID") continue;  // no control of its own
    SCOPED_TRACE(name);
    ExpectState(*test::Find<QWidget>(&again, QString::fromStdString(name)), stored[name]);
  }
}

// ---- What a store does to the file --------------------------------------------------------------

TEST_F(FormStorageTest, StoringAgainEmptiesFormTablesOnlyAndRestartsIds) {
  QWidget form;
  form.setObjectName("FormAgain");
  Add<QLineEdit>(form, "EditA")->setText("a");
  Add<QCheckBox>(form, "CheckBoxB");
  const std::string path = Path("again.task");
  tFormStorageManager store(form);
  ASSERT_TRUE(store.storeFormToDB(path, "TaskEdit"));
  Execute(path,
          "CREATE TABLE formTaskRules (id INTEGER PRIMARY KEY AUTOINCREMENT, rule TEXT);"
          " INSERT INTO formTaskRules (rule) VALUES ('x'), ('y');"
          " CREATE TABLE FormNotes (note TEXT); INSERT INTO FormNotes VALUES ('kept');"
          " CREATE TABLE notesform (note TEXT); INSERT INTO notesform VALUES ('kept');");
  store.storeNameValueToDB("ColorTCPHandshakeNone", "FF000008");

  ASSERT_TRUE(store.storeFormToDB(path, "TaskEdit"));
  EXPECT_EQ(Number(path, "SELECT count(*) FROM formTaskRules;"), 0);
  EXPECT_EQ(Number(path, "SELECT count(*) FROM FormNotes;"), 1);
  EXPECT_EQ(Number(path, "SELECT count(*) FROM notesform;"), 1);
  EXPECT_EQ(Texts(path, "SELECT id || ':' || name FROM formElements ORDER BY id;"),
            (std::vector<std::string>{"1:EditA", "2:CheckBoxB"}));
  EXPECT_EQ(Texts(path, "SELECT id || ':' || name || '=' || value FROM formGeneral ORDER BY id;"),
            (std::vector<std::string>{"1:ExeVersion=" + FileVersionText(
                                          QCoreApplication::applicationFilePath().toStdString()),
                                      "2:Comment=TaskEdit", "3:FormName=FormAgain"}));
  EXPECT_EQ(Texts(path, "SELECT elementid FROM formCheckboxes;"), std::vector<std::string>{"2"});
  EXPECT_EQ(Number(path, "SELECT seq FROM sqlite_sequence WHERE name = 'formTaskRules';"), 0);
}

TEST_F(FormStorageTest, EmptyCommentWritesTwoGeneralRows) {
  QWidget form;
  form.setObjectName("FormPreferences");
  const std::string path = Path("preferences.db");
  tFormStorageManager store(form);
  ASSERT_TRUE(store.storeFormToDB(path));
  EXPECT_EQ(Texts(path, "SELECT name FROM formGeneral ORDER BY id;"),
            (std::vector<std::string>{"ExeVersion", "FormName"}));
  EXPECT_EQ(store.FormName(), "FormPreferences");
  EXPECT_EQ(store.ExeVersion(), FileVersionText(QCoreApplication::applicationFilePath().toStdString()));
}

// A task form's store: its own table in the same file, written in the store's transaction.
class TaskTableStore : public tFormStorageManager {
public:
  using tFormStorageManager::tFormStorageManager;

  std::string getDBStructure() const override {
    return JoinSchemaStatements(tFormStorageManager::getDBStructure(),
                                "CREATE TABLE \"formTaskRules\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
                                " \"rule\" VARCHAR);");
  }

  std::vector<std::string> rules;
  bool failAfterFirstRule = false;
  std::vector<std::string> rulesRead;

protected:
  std::vector<std::string> taskTablesRead() const override { return {"formTaskRules"}; }

  void storeTaskTables(db::Connection& database) override {
    EXPECT_TRUE(database.inTransaction());
    db::Statement insert = database.prepare("INSERT INTO formTaskRules (rule) VALUES (:rule);");
    for (const std::string& rule : rules) {
      insert.bind("rule", rule);
      insert.execute();
      if (failAfterFirstRule) database.execute("INSERT INTO formNoSuchTable VALUES (1);");
    }
  }

  void retrieveTaskTables(db::Connection& database) override {
    db::Statement query = database.prepare("SELECT rule FROM formTaskRules ORDER BY id;");
    while (query.step()) rulesRead.push_back(query.getText("rule"));
  }
};

TEST_F(FormStorageTest, FailureInTaskTableStepKeepsTheOldFile) {
  QWidget form;
  form.setObjectName("FormTaskAnonymize");
  auto* edit = Add<QLineEdit>(form, "EditOutputFolder");
  edit->setText("old");
  const std::string path = Path("anonymize.task");
  TaskTableStore store(form);
  store.rules = {"r1", "r2"};
  ASSERT_TRUE(store.storeFormToDB(path, "TaskAnonymize"));
  ASSERT_TRUE(store.DatabaseInitialized());

  edit->setText("new");
  store.rules = {"r3"};
  store.failAfterFirstRule = true;
  EXPECT_THROW(store.storeFormToDB(path, "TaskAnonymize"), db::DatabaseError);
  EXPECT_EQ(Texts(path, "SELECT value FROM formEditfields;"), std::vector<std::string>{"old"});
  EXPECT_EQ(Texts(path, "SELECT rule FROM formTaskRules ORDER BY id;"), (std::vector<std::string>{"r1", "r2"}));
  EXPECT_EQ(Number(path, "SELECT count(*) FROM formGeneral;"), 3);

  TaskTableStore load(form);
  ASSERT_TRUE(load.retrieveFormFromDB(path));
  EXPECT_EQ(edit->text(), "old");
  EXPECT_EQ(load.rulesRead, (std::vector<std::string>{"r1", "r2"}));
}

// ---- Restoring ----------------------------------------------------------------------------------

TEST_F(FormStorageTest, RestoreFromMissingPathCreatesTheSchemaAndChangesNothing) {
  QWidget form;
  Ui::StorageSampleForm ui;
  ui.setupUi(&form);
  ui.EditOutputFolder->setText("kept");
  ui.ListBoxFiles->addItems({"x"});
  std::vector<std::pair<QWidget*, ControlState>> before;
  for (const auto& control : FormControlsInOrder(form)) before.emplace_back(control.data(), StateOf(*control));

  const std::string path = Path("missing.task");
  tFormStorageManager store(form);
  EXPECT_FALSE(store.retrieveFormFromDB(path));
  EXPECT_TRUE(store.DatabaseInitialized());
  std::vector<std::string> expected;
  for (const std::string_view statement : FormStorageSchemaStatements())
    expected.emplace_back(statement.substr(0, statement.size() - 1));
  EXPECT_EQ(Texts(path, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%'"
                        " ORDER BY rowid;"),
            expected);
  EXPECT_EQ(Number(path, "SELECT count(*) FROM formElements;"), 0);
  for (const auto& [control, state] : before) {
    SCOPED_TRACE(control->objectName().toStdString());
    ExpectState(*control, state);
  }

  // The file exists now: the next restore reads it (and finds nothing).
  EXPECT_TRUE(store.retrieveFormFromDB(path));
  EXPECT_FALSE(store.DatabaseInitialized());
}

// Task files are handed from user to user and cut by copies that broke off: a damaged file, or
// one without the task table its form reads, is refused whole and never changed by a load.
TEST_F(FormStorageTest, DamagedFilesAndFilesWithoutTheirTaskTableAreRefusedAndLeftAsTheyAre) {
  QWidget form;
  form.setObjectName("FormTaskExtract");
  auto* edit = Add<QLineEdit>(form, "EditOutputFolder");
  auto* box = Add<QCheckBox>(form, "CheckBoxUse");
  edit->setText("stored");
  box->setChecked(true);
  const std::string intact = Path("intact.task");
  TaskTableStore store(form);
  store.rules = {"r1"};
  ASSERT_TRUE(store.storeFormToDB(intact, "TaskExtract"));
  store.closeDatabase();
  const std::string bytes = test::ReadFileBytes(intact);

  const std::string cut = folder_.writeFile("cut.task", bytes.substr(0, bytes.size() - 1)).string();
  const std::string noTable = folder_.writeFile("no-table.task", bytes).string();
  Execute(noTable, "DROP TABLE formTaskRules;");
  const std::string noTableBytes = test::ReadFileBytes(noTable);
  for (const auto& [path, content] : {std::pair{cut, bytes.substr(0, bytes.size() - 1)}, std::pair{noTable, noTableBytes}}) {
    SCOPED_TRACE(path);
    edit->setText("window");
    box->setChecked(false);
    TaskTableStore load(form);
    EXPECT_FALSE(load.retrieveFormFromDB(path));
    EXPECT_FALSE(load.isDatabaseOpen());
    EXPECT_EQ(edit->text(), "window");
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(load.rulesRead.empty());
    EXPECT_EQ(test::ReadFileBytes(path), content);
  }
  // A damaged file is not written either, nor read for its general values.
  EXPECT_FALSE(store.storeFormToDB(cut, "TaskExtract"));
  EXPECT_EQ(store.OpenRefusal().rfind("damaged: ", 0), 0U) << store.OpenRefusal();
  // A file that cannot be made says why, as the system does; one opened says nothing.
  EXPECT_FALSE(store.storeFormToDB(Path("missing/x.task"), "TaskExtract"));
  EXPECT_EQ(store.OpenRefusal(), "unable to open database file: No such file or directory");
  EXPECT_EQ(TaskSettingsStoreErrorText("/t/x.task", store.OpenRefusal()),
            "Error: cannot store task settings to file \"/t/x.task\": unable to open database file: No such file or "
            "directory");
  EXPECT_TRUE(store.storeFormToDB(Path("again.task"), "TaskExtract"));
  EXPECT_EQ(store.OpenRefusal(), "");
  store.closeDatabase();
  tFormStorageManager reader(form);
  reader.setDatabaseFile(cut);
  EXPECT_THROW(reader.retrieveValueFroMDB("FormName"), db::DatabaseError);
  EXPECT_EQ(test::ReadFileBytes(cut), bytes.substr(0, bytes.size() - 1));
  // The intact file loads, and loading it changes nothing in it.
  edit->setText("window");
  TaskTableStore load(form);
  EXPECT_TRUE(load.retrieveFormFromDB(intact));
  load.closeDatabase();
  EXPECT_EQ(edit->text(), "stored");
  EXPECT_EQ(test::ReadFileBytes(intact), bytes);
}

TEST_F(FormStorageTest, RuleOnToggledSeesTheRestoredState) {
  QWidget form;
  form.setObjectName("FormRules");
  auto* threshold = Add<QLineEdit>(form, "EditFileScanThreshold");
  auto* box = Add<QCheckBox>(form, "CheckBoxUseIntelDB");
  auto* target = Add<QLineEdit>(form, "EditVivuvIdareDBFilename");
  target->setProperty("tag", -1);  // its enabled state is the rule's alone
  int runs = 0;
  QObject::connect(box, &QCheckBox::toggled, &form, [&](bool checked) {
    ++runs;
    target->setEnabled(checked && threshold->text() != "0");
  });
  threshold->setText("5");
  box->setChecked(true);
  const std::string path = Path("rules.task");
  tFormStorageManager store(form);
  ASSERT_TRUE(store.storeFormToDB(path));

  threshold->setText("0");
  box->setChecked(false);
  ASSERT_FALSE(target->isEnabled());
  runs = 0;
  ASSERT_TRUE(store.retrieveFormFromDB(path));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(target->isEnabled());
}

TEST_F(FormStorageTest, ExclusiveRadioGroupStoredWithoutSelectionKeepsItsCheckedButton) {
  QWidget form;
  form.setObjectName("FormRadios");
  auto* direct = Add<QRadioButton>(form, "RadioButtonDirectConnetion");
  auto* proxy = Add<QRadioButton>(form, "RadioButtonUseProxyServer");
  const std::string path = Path("radios.task");
  tFormStorageManager store(form);
  ASSERT_TRUE(store.storeFormToDB(path));
  EXPECT_EQ(Texts(path, "SELECT checked FROM formRadiobuttons ORDER BY id;"), (std::vector<std::string>{"0", "0"}));
  proxy->setChecked(true);
  ASSERT_TRUE(store.retrieveFormFromDB(path));
  EXPECT_FALSE(direct->isChecked());
  EXPECT_TRUE(proxy->isChecked());
}

TEST_F(FormStorageTest, DatabaseErrorStopsTheRestoreWithTheControlsRestoredSoFar) {
  QWidget form;
  form.setObjectName("FormOld");
  auto* first = Add<QLineEdit>(form, "EditFirst");
  auto* box = Add<QCheckBox>(form, "CheckBoxSecond");
  auto* third = Add<QLineEdit>(form, "EditThird");
  first->setText("first");
  box->setChecked(true);
  third->setText("third");
  const std::string path = Path("old.task");
  tFormStorageManager store(form);
  ASSERT_TRUE(store.storeFormToDB(path));
  Execute(path, "DROP TABLE formCheckboxes;");  // a file of an older layout

  first->setText("changed");
  box->setChecked(false);
  third->setText("changed");
  EXPECT_THROW(store.retrieveFormFromDB(path), db::DatabaseError);
  EXPECT_EQ(first->text(), "first");
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(third->text(), "changed");
  // And a store into that file fails as a whole.
  EXPECT_THROW(store.storeFormToDB(path), db::DatabaseError);
  EXPECT_EQ(Texts(path, "SELECT value FROM formEditfields ORDER BY id;"),
            (std::vector<std::string>{"first", "third"}));
}

TEST_F(FormStorageTest, FileThatCannotBeOpenedIsReportedAndLeftAlone) {
  QWidget form;
  form.setObjectName("FormNone");
  auto* edit = Add<QLineEdit>(form, "EditName");
  edit->setText("mine");
  const std::string text = "no database, only text\n";
  const std::string notDatabase = folder_.writeFile("notes.task", text).string();
  const std::string missingFolder = Path("missing-folder/x.task");
  tFormStorageManager store(form);
  for (const std::string& path : {notDatabase, missingFolder, folder_.path().string(), std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(store.storeFormToDB(path));
    EXPECT_FALSE(store.retrieveFormFromDB(path));
    EXPECT_FALSE(store.isDatabaseOpen());
  }
  EXPECT_EQ(test::ReadFileBytes(notDatabase), text);
  EXPECT_FALSE(std::filesystem::exists(missingFolder));
  EXPECT_EQ(edit->text(), "mine");
}

TEST_F(FormStorageTest, FileThatCannotBeCreatedWholeIsNotLeftBehind) {
  QWidget form;
  form.setObjectName("FormFull");
  Add<QLineEdit>(form, "EditName");
  const std::string path = Path("full.task");
  tFormStorageManager store(form);
  {
    // Room for the first pages of the schema, not for all of it: a full disk.
    test::ScopedFileSizeLimit limit(8192);
    EXPECT_FALSE(store.storeFormToDB(path));
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    EXPECT_NE(entry.path().filename().string().rfind("full.task", 0), 0u) << entry.path();
  // With room again the file is made whole.
  EXPECT_TRUE(store.storeFormToDB(path));
  EXPECT_EQ(Number(path, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name GLOB 'form*';"), 19);
}

// ---- Name/value pairs ---------------------------------------------------------------------------

TEST_F(FormStorageTest, NameValuePairsOnTheOpenFileOrOpenedForTheCall) {
  QWidget form;
  form.setObjectName("FormTaskEdit");
  const std::string path = Path("edit.task");
  {
    tFormStorageManager store(form);
    ASSERT_TRUE(store.storeFormToDB(path, "TaskEdit"));
    ASSERT_TRUE(store.isDatabaseOpen());
    store.storeNameValueToDB("ConversationsInitialPage", "2");
    store.storeNameValueToDB("ConversationsInitialPage", "3");
    EXPECT_EQ(store.retrieveValueFroMDB("ConversationsInitialPage"), "3");
    EXPECT_EQ(store.retrieveValueFroMDB("NoSuchName"), "");
  }
  EXPECT_EQ(Number(path, "SELECT count(*) FROM formGeneral WHERE name = 'ConversationsInitialPage';"), 1);

  // How the main window learns a task file's type: a fresh manager, the path set, nothing open.
  tFormStorageManager reader(form);
  reader.setDatabaseFile(path);
  EXPECT_EQ(reader.retrieveValueFroMDB("FormName"), "FormTaskEdit");
  EXPECT_FALSE(reader.isDatabaseOpen());
  reader.storeNameValueToDB("ClearFilterOnPageChange", "1");
  EXPECT_EQ(Texts(path, "SELECT value FROM formGeneral WHERE name = 'ClearFilterOnPageChange';"),
            std::vector<std::string>{"1"});

  // A missing file is an error, and is not created.
  const std::string missing = Path("missing.db");
  reader.setDatabaseFile(missing);
  EXPECT_THROW(reader.retrieveValueFroMDB("FormName"), db::DatabaseError);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_THROW(reader.Database(), db::DatabaseError);
}

}  // namespace
}  // namespace vvd::desktop

#include "form_storage_manager_test.moc"

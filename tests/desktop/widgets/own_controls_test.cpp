// The own controls: a flat list view with check boxes, a key/value list whose keys are fixed,
// a panel with a caption, and a labelled edit whose parts stay unnamed.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QTest>
#include <memory>

#include "desktop/widgets/labeled_edit.h"
#include "desktop/widgets/list_view.h"
#include "desktop/widgets/panel.h"
#include "desktop/widgets/value_list_editor.h"

namespace vvd::desktop {
namespace {

TEST(ListView, RowsKeepTheirFieldsAndCheckedStateWhileCheckBoxesComeAndGo) {
  ListView view;
  view.setHeaderLabels({"Name", "Value"});
  view.addRow({"first", "1", "beyond the columns"}, true);
  view.addRow({"second"}, false);
  EXPECT_EQ(view.rowCount(), 2);
  EXPECT_EQ(view.rowFields(0), (QStringList{"first", "1", "beyond the columns"}));
  EXPECT_EQ(view.rowFields(1), QStringList{"second"});
  EXPECT_FALSE(view.rootIsDecorated());
  // No box is shown, yet the state is kept.
  EXPECT_FALSE(view.topLevelItem(0)->data(0, Qt::CheckStateRole).isValid());
  EXPECT_TRUE(view.isRowChecked(0));

  view.setCheckBoxes(true);
  EXPECT_EQ(view.topLevelItem(0)->checkState(0), Qt::Checked);
  EXPECT_EQ(view.topLevelItem(1)->checkState(0), Qt::Unchecked);
  // A click on the box (the item's check state) is the row's state.
  view.topLevelItem(1)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(view.isRowChecked(1));
  view.setRowChecked(0, false);
  EXPECT_EQ(view.topLevelItem(0)->checkState(0), Qt::Unchecked);

  view.setCheckBoxes(false);
  EXPECT_FALSE(view.topLevelItem(1)->data(0, Qt::CheckStateRole).isValid());
  EXPECT_TRUE(view.isRowChecked(1));
  EXPECT_FALSE(view.isRowChecked(0));
  view.clearRows();
  EXPECT_EQ(view.rowCount(), 0);
  EXPECT_TRUE(view.rowFields(0).isEmpty());
}

TEST(ValueListEditor, KeysAreFixedAndValuesOfferTheirPickLists) {
  ValueListEditor list;
  list.setStrings({"ToggleAdvOverwriteExistingFile=true", "Threshold=a=b", "NoValue"});
  EXPECT_EQ(list.rowCount(), 3);
  EXPECT_EQ(list.key(1), "Threshold");
  EXPECT_EQ(list.value(1), "a=b");
  EXPECT_EQ(list.value(2), "");
  EXPECT_EQ(list.strings(), (QStringList{"ToggleAdvOverwriteExistingFile=true", "Threshold=a=b", "NoValue="}));
  EXPECT_EQ(list.findKey("threshold"), -1);

  list.setPickList("ToggleAdvOverwriteExistingFile", {"true", "false"});
  QStyleOptionViewItem option;
  QAbstractItemDelegate* delegate = list.itemDelegate();
  QWidget parent;
  // No editor for a key.
  EXPECT_EQ(delegate->createEditor(&parent, option, list.model()->index(0, 0)), nullptr);
  EXPECT_FALSE(list.item(0, 0)->flags() & Qt::ItemIsEditable);
  // A combo box of the pick list for a value that has one, free text for the others.
  std::unique_ptr<QWidget> pick(delegate->createEditor(&parent, option, list.model()->index(0, 1)));
  auto* combo = qobject_cast<QComboBox*>(pick.get());
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 2);
  delegate->setEditorData(combo, list.model()->index(0, 1));
  EXPECT_EQ(combo->currentText(), "true");
  combo->setCurrentText("false");
  delegate->setModelData(combo, list.model(), list.model()->index(0, 1));
  EXPECT_EQ(list.valueOf("ToggleAdvOverwriteExistingFile"), "false");
  std::unique_ptr<QWidget> free(delegate->createEditor(&parent, option, list.model()->index(1, 1)));
  EXPECT_NE(qobject_cast<QLineEdit*>(free.get()), nullptr);

  list.setOrAppend("Threshold", "5");
  list.setOrAppend("Added", "x");
  EXPECT_EQ(list.rowCount(), 4);
  list.sortByKey();
  EXPECT_EQ(list.strings(),
            (QStringList{"Added=x", "NoValue=", "Threshold=5", "ToggleAdvOverwriteExistingFile=false"}));
  // The pick list follows the key, not the row.
  EXPECT_EQ(list.pickList(list.key(3)), (QStringList{"true", "false"}));
}

TEST(Panel, ShowsItsCaption) {
  Panel panel;
  panel.setCaption("Ready");
  EXPECT_EQ(panel.caption(), "Ready");
  EXPECT_GE(panel.sizeHint().width(), panel.fontMetrics().horizontalAdvance("Ready"));
  panel.resize(panel.sizeHint());
  Panel empty;
  empty.resize(panel.size());
  EXPECT_NE(panel.grab().toImage(), empty.grab().toImage());
}

TEST(LabeledEdit, ShowsItsLabelAboveAnUnnamedEdit) {
  LabeledEdit edit;
  edit.setLabelText("Comment:");
  QString changed;
  QObject::connect(&edit, &LabeledEdit::textChanged, [&](const QString& text) { changed = text; });
  QTest::keyClicks(&edit.lineEdit(), "abc");
  EXPECT_EQ(edit.text(), "abc");
  EXPECT_EQ(changed, "abc");
  EXPECT_EQ(edit.label().buddy(), &edit.lineEdit());
  EXPECT_TRUE(edit.label().objectName().isEmpty());
  EXPECT_TRUE(edit.lineEdit().objectName().isEmpty());
}

}  // namespace
}  // namespace vvd::desktop

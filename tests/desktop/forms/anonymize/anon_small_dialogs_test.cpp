// The VLAN id dialog and removal list, the conversation picker, and the pair editor of the
// payload and SSID lists, offscreen.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeView>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/forms/anonymize/conversation_picker_form.h"
#include "desktop/forms/anonymize/property_edit_link.h"
#include "desktop/forms/anonymize/replacement_list_view.h"
#include "desktop/forms/anonymize/vlan_id_form.h"
#include "desktop/support/desktop_test_support.h"

namespace vvd::desktop::anon {
namespace {

using ::testing::ElementsAre;

// The dialog's text comes from the number and not from the typed characters, so "0042" comes out
// as "42". That is what lets the removal list recognise a repeated id however it was typed.
TEST(VLANIDDialog, GivesCanonicalDecimalTextsAndTheListKeepsEachOnce) {
  TFormEditVLANID dialog;
  auto& upDown = *test::Find<QSpinBox>(&dialog, "UpDownVLANID");
  EXPECT_EQ(upDown.maximum(), 4096);
  EXPECT_EQ(dialog.VLANIDText(), "0");
  dialog.show();
  QTest::keyClicks(&upDown, "0042");
  EXPECT_EQ(dialog.VLANIDText(), "42");
  QListWidget list;
  EXPECT_TRUE(AddVLANIDToRemovalList(list, dialog.VLANIDText()));
  // A repeat returns false and adds no row, which is why the count is 2 after three calls.
  EXPECT_FALSE(AddVLANIDToRemovalList(list, "42"));
  EXPECT_TRUE(AddVLANIDToRemovalList(list, "7"));
  EXPECT_EQ(list.count(), 2);
  // Adding rows selects none of them, so there is nothing to remove yet and the call reports
  // false.
  EXPECT_FALSE(RemoveSelectedVLANID(list));
  list.setCurrentRow(0);
  EXPECT_TRUE(RemoveSelectedVLANID(list));
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(list.item(0)->text(), "7");
}

TEST(ConversationPicker, ReturnsTheSelectedConversationsInSelectionOrder) {
  tIPv4ConversationList conversations(3);
  for (int i = 0; i < 3; ++i) {
    // Row i gets the source 10.0.0.(i+1), so a source address in the result tells which row it
    // came from.
    conversations[static_cast<std::size_t>(i)].IPv4AddressPair.Source.setValueFromString("10.0.0." + std::to_string(i + 1), 32);
    conversations[static_cast<std::size_t>(i)].IPv4AddressPair.Destination.setValueFromString("10.0.1.1", 32);
  }
  TFormSelectAnonConversations picker;
  picker.prepareConversationlist(conversations);
  picker.show();
  QTreeView& view = picker.ConversationList();
  ASSERT_EQ(view.model()->rowCount(), 3);
  EXPECT_EQ(view.model()->headerData(1, Qt::Horizontal).toString(), "Destination");
  // Select without Clear adds to what is already selected, and Rows widens the single index to its
  // whole row.
  view.selectionModel()->select(view.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view.selectionModel()->select(view.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  picker.ButtonOkayClick();
  std::vector<std::string> sources;
  for (const auto& c : picker.ResultList()) sources.push_back(c.IPv4AddressPair.Source.ValueAsString());
  EXPECT_THAT(sources, ElementsAre("10.0.0.3", "10.0.0.2"));
  // Cancel has to empty a result that an earlier OK has filled, or the caller would take
  // conversations the user had turned down.
  picker.ButtonCancelClick();
  EXPECT_TRUE(picker.ResultList().empty());
}

// Sets up a string list of two rows, the second one empty, with the edit link installed as the
// view's delegate. The link is built from references to the model and the view, so it must stay
// declared after both: members are built in this order and destroyed in reverse.
class PairEditor : public ::testing::Test {
protected:
  PairEditor() : model_(tAnonList::Payload, &owner_), link_(model_, view_) {
    view_.setModel(&model_);
    view_.setItemDelegate(&link_);
    view_.setListKeys(false);
    view_.resize(500, 300);
    view_.show();
    model_.Load({MakeStringRow("abc", "xy"), MakeStringRow("", "")});
  }
  // The open editor (a closed one may still wait for its deferred deletion).
  QLineEdit* Editor() {
    for (QLineEdit* edit : view_.findChildren<QLineEdit*>("PropertyEdit")) {
      if (edit->isVisible()) return edit;
    }
    return nullptr;
  }
  void Open(int row, int column) {
    view_.setCurrentIndex(model_.index(row, column));
    view_.edit(model_.index(row, column));
    // Runs the events that opening an editor leaves in the queue, so that the tests meet a settled
    // editor.
    QApplication::processEvents();
  }
  QObject owner_;
  tStringListModel model_;
  tReplacementListView view_;
  TPropertyEditLink link_;
};

// The delta is the original's length minus the replacement's. "abc" against "xy" gives 1, and
// typing "defg" gives 4 - 2 = 2 while the stored text is still "abc". Esc must therefore put back
// the delta itself, as the text was not touched.
TEST_F(PairEditor, TheDeltaFollowsTypingAndEscRestoresIt) {
  Open(0, 0);
  ASSERT_NE(Editor(), nullptr);
  // True while an editor is open and false again once it has closed, as the end of this test
  // checks.
  EXPECT_TRUE(link_.CatchKeys());
  QTest::keyClicks(Editor(), "de");
  EXPECT_EQ(Editor()->text(), "de") << "typing replaces the selected text";
  QTest::keyClicks(Editor(), "fg");
  EXPECT_EQ(model_.At(0).LengthDelta, 2);
  EXPECT_EQ(model_.At(0).Strings.original, "abc") << "the row changes only when the edit ends";
  QTest::keyClick(Editor(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(model_.At(0).LengthDelta, 1);
  EXPECT_EQ(model_.At(0).Strings.original, "abc");
  EXPECT_FALSE(link_.CatchKeys());
}

// Follows one row from entry to the next: Tab stores the original and opens the empty replacement,
// and Return on the last row's replacement stores it, appends a row and opens that one.
TEST_F(PairEditor, EditingTheLastRowGoesOnToItsReplacementAndThenANewRow) {
  Open(1, 0);
  // The accented letter is two bytes in UTF-8 but is stored as the single byte E9. The original
  // thus counts 4 characters, and against "tea" the delta is 4 - 3 = 1; two stored bytes would
  // make it 2.
  Editor()->insert(QString::fromUtf8("caf\xC3\xA9"));
  QTest::keyClick(Editor(), Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_EQ(model_.At(1).Strings.original, "caf\xE9");
  EXPECT_EQ(view_.currentIndex(), model_.index(1, 1)) << "the empty replacement is next";
  // The next line dereferences the editor, so the test must stop here if none was opened.
  ASSERT_NE(Editor(), nullptr);
  QTest::keyClicks(Editor(), "tea");
  QTest::keyClick(Editor(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(model_.At(1).Strings.replacement, "tea");
  EXPECT_EQ(model_.At(1).LengthDelta, 1);
  ASSERT_EQ(model_.rowCount(), 3);
  EXPECT_EQ(view_.currentIndex(), model_.index(2, 0));
  EXPECT_NE(Editor(), nullptr) << "the new row is open for editing";
}

}  // namespace
}  // namespace vvd::desktop::anon

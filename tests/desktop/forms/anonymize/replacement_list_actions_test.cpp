// The replacement lists offscreen: a view over each kind's model driven by keys and by the
// commands the form connects (Add, Edit, Remove, Clear, Export, Import), with the dialog's
// answers given through its seam and boxes and pickers through the scripted dialog service.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/forms/anonymize/anon_list_set.h"
#include "desktop/forms/anonymize/replacement_list_actions.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "support/test_support.h"

namespace vvd::desktop::anon {
namespace {

using ::testing::ElementsAre;

// The dialog "closes with OK" after the given texts were typed in; the call is recorded.
struct DialogAnswers {
  // A queue of texts, one pair for each time the dialog is run. An empty queue stands for Cancel.
  std::vector<std::pair<std::string, std::string>> answers;
  std::vector<std::pair<std::string, std::string>> shownTexts;
  // The returned function holds a pointer to this object, so the object must outlive each context
  // that the runner is stored in.
  tRunDialog Runner() {
    return [this](TFormReplacementDetails& dialog) {
      // Recorded before the answer overwrites the texts, so this is what the user would have seen
      // on opening.
      shownTexts.emplace_back(dialog.OriginalText(), dialog.ReplacementText());
      if (answers.empty()) return false;
      dialog.setTexts(answers.front().first, answers.front().second);
      answers.erase(answers.begin());
      return true;
    };
  }
};

template <typename Row>
struct ListFixture {
  // The actions are built from a reference to the view, so the view must stay declared before
  // them. The model is attached in the body, once both exist.
  ListFixture(tReplacementListModel<Row>& model, tAnonListContext& context) : actions(model, view, context) {
    view.setModel(&model);
    view.resize(400, 300);
  }
  tReplacementListView view;
  tReplacementListActions<Row> actions;
};

// Each test gets a full set of lists, one shared dialog and one context, and then wraps the lists
// it needs in a ListFixture. Commands run against the real models, and the user's part comes from
// queued answers.
class ReplacementListActions : public ::testing::Test {
protected:
  ReplacementListActions() {
    // The context keeps a pointer to the dialog and a runner bound to the answers. Both members
    // are declared before context_, so they are destroyed after it.
    context_.dialog = &dialog_;
    context_.runDialog = answers_.Runner();
  }
  std::vector<std::string> Column(const tAnonListModelBase& model, int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < model.rowCount(); ++row) {
      // Reads through the display role, so the tests compare the text shown in the list and not
      // the stored fields.
      texts.push_back(model.data(model.index(row, column), Qt::DisplayRole).toString().toStdString());
    }
    return texts;
  }
  void Select(tReplacementListView& view, std::initializer_list<int> rows, int focused) {
    view.selectionModel()->clearSelection();
    for (const int row : rows) {
      view.selectionModel()->select(view.model()->index(row, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // NoUpdate moves the focus without touching the selection. The two have to be set apart,
    // because some commands act on the focused row and others on the selected ones.
    view.selectionModel()->setCurrentIndex(view.model()->index(focused, 0), QItemSelectionModel::NoUpdate);
  }

  test::ScriptedDialogs dialogs_;
  test::TempDir dir_;
  QObject owner_;
  tAnonListSet lists_{&owner_};
  TFormReplacementDetails dialog_;
  DialogAnswers answers_;
  tAnonListContext context_;
};

// Repeats are found by the address and not by its text: the dashed form is stored with colons, so
// the second answer meets it although it is spelled differently.
TEST_F(ReplacementListActions, AddRefusesARepeatedAddressWhateverItsSpelling) {
  ListFixture<tMACReplacementNode> mac(lists_.MAC, context_);
  answers_.answers = {{"01-02-03-04-05-06", "AA:AA:AA:AA:AA:AA"}, {"01:02:03:04:05:06", "BB:BB:BB:BB:BB:BB"}};
  mac.actions.AddClick();
  mac.actions.AddClick();
  EXPECT_THAT(Column(lists_.MAC, 0), ElementsAre("01:02:03:04:05:06"));
  EXPECT_THAT(Column(lists_.MAC, 2), ElementsAre("User Input"));
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre("IP Address 01:02:03:04:05:06 already exists, cannot add"));
  // The focus is on the one row the list has after the refused second Add.
  EXPECT_EQ(mac.view.FocusedRow(), 0);

  ListFixture<tIPv6ReplacementNode> ipv6(lists_.IPv6Address, context_);
  tIPv6ReplacementNode loaded;
  // A mask count of 64 is also what an IPv6 address added from the dialog gets, so the loaded row
  // is like one the user has entered.
  loaded.Original.setValueFromString("2001:db8::1", 64);
  lists_.IPv6Address.Load({loaded});
  answers_.answers = {{"2001:db8::1", "fd00::1"}};
  ipv6.actions.AddClick();
  EXPECT_EQ(lists_.IPv6Address.rowCount(), 1);
  EXPECT_EQ(dialogs_.BoxTexts().back(), "IP Address 2001:db8::1 already exists, cannot add");

  // The lists answer by the original only: its spelling and the replacement do not count.
  EXPECT_TRUE(lists_.isMACAddressListed(ReadMACRow("01-02-03-04-05-06", "00:00:00:00:00:00").Original));
  // This address is in the list, but as a replacement, so it does not count as listed.
  EXPECT_FALSE(lists_.isMACAddressListed(ReadMACRow("AA:AA:AA:AA:AA:AA", "00:00:00:00:00:00").Original));
  EXPECT_TRUE(lists_.isIPv6AddressListed(ReadIPv6Row("2001:0db8:0::1", "::").Original));
  EXPECT_FALSE(lists_.isIPv6AddressListed(ReadIPv6Row("fd00::1", "::").Original));
  // Asked once while the list is still empty and again after the load, so the later true comes
  // from the loaded row.
  EXPECT_FALSE(lists_.isIPv4AddressListed(ReadIPv4Row("10.0.0.1", "0.0.0.0").Original));
  lists_.IPv4Address.Load({ReadIPv4Row("10.0.0.1", "1.1.1.1")});
  EXPECT_TRUE(lists_.isIPv4AddressListed(ReadIPv4Row("10.0.0.1", "0.0.0.0").Original));
}

TEST_F(ReplacementListActions, EditShowsTheRowAndRefusesAnotherRowsOriginal) {
  ListFixture<tIPv4ReplacementNode> ipv4(lists_.IPv4Address, context_);
  lists_.IPv4Address.Load({ReadIPv4Row("10.0.0.1", "1.1.1.1"), ReadIPv4Row("10.0.0.2", "1.1.1.2")});
  Select(ipv4.view, {1}, 1);
  answers_.answers = {{"10.0.0.1", "9.9.9.9"}, {"10.0.0.3", "9.9.9.9"}};
  ipv4.actions.EditClick();
  EXPECT_THAT(Column(lists_.IPv4Address, 0), ElementsAre("10.0.0.1", "10.0.0.2"));
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre("IP Address 10.0.0.1 already exists, cannot add"));
  ipv4.actions.EditClick();
  EXPECT_THAT(Column(lists_.IPv4Address, 0), ElementsAre("10.0.0.1", "10.0.0.3"));
  // The front entry belongs to the first run, so it shows the row as loaded, before either answer
  // was typed.
  EXPECT_THAT(answers_.shownTexts.front(), ::testing::Pair("10.0.0.2", "1.1.1.2"));
  EXPECT_EQ(dialog_.EditMode(), tEMEdit);
}

// Both lists get the same selection, rows 0, 1 and 3 with the focus on 1. The MAC list loses row 1
// alone, while the port list loses all three and keeps the row that starts with 5.
TEST_F(ReplacementListActions, RemoveDeletesTheFocusedMACRowButEverySelectedPortRow) {
  ListFixture<tMACReplacementNode> mac(lists_.MAC, context_);
  ListFixture<tWordPair> ports(lists_.TCPPort, context_);
  lists_.MAC.Load({ReadMACRow("00:00:00:00:00:01", "00:00:00:00:00:0A"), ReadMACRow("00:00:00:00:00:02", "00:00:00:00:00:0B"),
                   ReadMACRow("00:00:00:00:00:03", "00:00:00:00:00:0C"), ReadMACRow("00:00:00:00:00:04", "00:00:00:00:00:0D")});
  lists_.TCPPort.Load({ReadNumberRow("1", "2"), ReadNumberRow("3", "4"), ReadNumberRow("5", "6"), ReadNumberRow("7", "8")});
  Select(mac.view, {0, 1, 3}, 1);
  Select(ports.view, {0, 1, 3}, 1);
  mac.actions.RemoveClick();
  ports.actions.RemoveClick();
  EXPECT_THAT(Column(lists_.MAC, 0), ElementsAre("00:00:00:00:00:01", "00:00:00:00:00:03", "00:00:00:00:00:04"));
  EXPECT_THAT(Column(lists_.TCPPort, 0), ElementsAre("5"));
}

// Left in the first column and Right in the last one stay where they are, instead of wrapping or
// changing the row. The row remains selected through these moves, so Delete then takes it out.
TEST_F(ReplacementListActions, KeysEditMoveBetweenColumnsAndDelete) {
  ListFixture<tWordPair> ports(lists_.UDPPort, context_);
  lists_.UDPPort.Load({ReadNumberRow("1", "2"), ReadNumberRow("3", "4")});
  // The view just signals that Delete was pressed, so this connection is needed for the row to go.
  QObject::connect(&ports.view, &tReplacementListView::deleteSelectedRequested, [&ports] { ports.actions.RemoveSelected(); });
  ports.view.show();
  Select(ports.view, {0}, 0);
  QTest::keyClick(&ports.view, Qt::Key_Left);
  EXPECT_EQ(ports.view.currentIndex().column(), 0);
  QTest::keyClick(&ports.view, Qt::Key_Right);
  QTest::keyClick(&ports.view, Qt::Key_Right);
  EXPECT_EQ(ports.view.currentIndex().column(), 1);
  QTest::keyClick(&ports.view, Qt::Key_Delete);
  EXPECT_THAT(Column(lists_.UDPPort, 0), ElementsAre("3"));
}

// A refused value makes setData return false at once, but its message arrives later through the
// event loop. The list of refusals is therefore checked twice, before and after the events have
// run.
TEST_F(ReplacementListActions, InPlaceEditsAreCheckedAndARefusalIsReported) {
  std::vector<QString> refusals;
  QObject::connect(&lists_.TCPPort, &tAnonListModelBase::editRefused, [&refusals](const QString& text) { refusals.push_back(text); });
  lists_.TCPPort.Load({ReadNumberRow("80", "81")});
  // 0 and 65536 lie just outside the accepted port range on either side.
  EXPECT_FALSE(lists_.TCPPort.setData(lists_.TCPPort.index(0, 0), "0", Qt::EditRole));
  EXPECT_FALSE(lists_.TCPPort.setData(lists_.TCPPort.index(0, 0), "65536", Qt::EditRole));
  EXPECT_TRUE(lists_.TCPPort.setData(lists_.TCPPort.index(0, 1), "443", Qt::EditRole));
  EXPECT_TRUE(refusals.empty()) << "the message waits until the editor has closed";
  QApplication::processEvents();
  EXPECT_THAT(refusals, ElementsAre("Error: invalid address format!", "Error: invalid address format!"));
  EXPECT_THAT(Column(lists_.TCPPort, 1), ElementsAre("443"));

  lists_.IPv4Address.Load({ReadIPv4Row("10.0.0.5", "1.1.1.1")});
  // The row starts with DefinedBy set; after an accepted edit of its original, column 2 must read
  // "User Input".
  lists_.IPv4Address.UpdateRow(0, [](tIPv4ReplacementNode& row) { row.DefinedBy = true; });
  EXPECT_TRUE(lists_.IPv4Address.setData(lists_.IPv4Address.index(0, 0), "10.0.0.1", Qt::EditRole));
  EXPECT_THAT(Column(lists_.IPv4Address, 2), ElementsAre("User Input"));
  EXPECT_FALSE(lists_.IPv4Address.setData(lists_.IPv4Address.index(0, 0), "10.0.0", Qt::EditRole));
  lists_.TCPSocket.Load({ReadSocketRow("10.0.0.1:80", "10.0.0.2:80")});
  // 81 would do as a port, yet the port column of a socket row takes no edit in place, so the
  // value stays 80.
  EXPECT_FALSE(lists_.TCPSocket.setData(lists_.TCPSocket.index(0, 1), "81", Qt::EditRole));
  EXPECT_THAT(Column(lists_.TCPSocket, 1), ElementsAre("80"));
}

// A bad line and a repeated one are treated differently. A bad line ends the import with a
// message, while a repeat is passed over without one and reading goes on.
TEST_F(ReplacementListActions, ImportStopsAtTheRefusedLineKeepingTheRowsBeforeAndSkipsRepeats) {
  ListFixture<tWordPair> ports(lists_.TCPPort, context_);
  dialogs_.AnswerOpen({dir_.writeFile("ports.csv", "80,81\r\n0,5\r\n90,91\r\n").string()});
  ports.actions.ImportFromFileClick();
  EXPECT_THAT(Column(lists_.TCPPort, 0), ElementsAre("80"));
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre("Error: cannot parse line #2,aborting"));

  ListFixture<tIPv4ReplacementNode> ipv4(lists_.IPv4Address, context_);
  lists_.IPv4Address.Load({ReadIPv4Row("10.0.0.1", "1.1.1.1")});
  dialogs_.AnswerOpen({dir_.writeFile("ipv4.csv", "# Original,Replacement\n10.0.0.1,2.2.2.2\n10.0.0.2,3.3.3.3\n10.0.0.2,4.4.4.4\n").string()});
  ipv4.actions.ImportFromFileClick();
  EXPECT_THAT(Column(lists_.IPv4Address, 1), ElementsAre("1.1.1.1", "3.3.3.3"));
}

TEST_F(ReplacementListActions, ExportAsksBeforeReplacingAFileAndImportTakesItBack) {
  ListFixture<tSocketReplacementNode> tcp(lists_.TCPSocket, context_);
  ListFixture<tSocketReplacementNode> udp(lists_.UDPSocket, context_);
  lists_.TCPSocket.Load({ReadSocketRow("10.0.0.1:80", "10.0.0.2:81"), ReadSocketRow("[2001:db8::1]:443", "[::1]:8443")});
  // The file must exist beforehand, or the question about overwriting would not come up.
  const std::string path = dir_.writeFile("sockets.csv", "old").string();
  dialogs_.AnswerSave(path);
  dialogs_.AnswerBox(BoxButton::No);
  tcp.actions.ExportClick();
  EXPECT_EQ(ReadListFileBytes(path), "old");
  dialogs_.AnswerSave(path);
  dialogs_.AnswerBox(BoxButton::Yes);
  tcp.actions.ExportClick();
  // The IP version leads each line, and address and port are separate fields, so IPv6 addresses
  // are written without brackets.
  EXPECT_EQ(ReadListFileBytes(path),
            "# IPVersion,Original IP,Original Port,Replacement Port\r\n4,10.0.0.1,80,10.0.0.2,81\r\n"
            "6,2001:db8::1,443,::1,8443\r\n");
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre("Warning: file exists, do you want to overwrite it?",
                                               "Warning: file exists, do you want to overwrite it?"));
  dialogs_.AnswerOpen({path});
  // The file does not name the protocol, so what the TCP list has exported can be loaded into the
  // UDP list.
  udp.actions.ImportFromFileClick();
  EXPECT_THAT(Column(lists_.UDPSocket, 0), ElementsAre("10.0.0.1", "2001:db8::1"));
  EXPECT_THAT(Column(lists_.UDPSocket, 3), ElementsAre("81", "8443"));
  // A row that comes from a file was not met in a capture, so it must not carry that flag.
  EXPECT_FALSE(lists_.UDPSocket.At(0).SeenInCapture);

  // The folder does not exist, so the file cannot be created. Just the start of the message is
  // compared, as the rest may differ between systems.
  dialogs_.AnswerSave((dir_.path() / "missing-folder" / "x.csv").string());
  tcp.actions.ExportClick();
  EXPECT_THAT(dialogs_.BoxTexts().back(), ::testing::StartsWith("Error: "));
}

// No must leave the row and Yes must remove it. The question comes up each time, so both runs
// leave the same text in the box log.
TEST_F(ReplacementListActions, ClearAsksFirst) {
  ListFixture<tWordPair> vlan(lists_.VLAN, context_);
  lists_.VLAN.Load({ReadNumberRow("1", "2")});
  dialogs_.AnswerBox(BoxButton::No);
  vlan.actions.ClearClick();
  EXPECT_EQ(lists_.VLAN.rowCount(), 1);
  dialogs_.AnswerBox(BoxButton::Yes);
  vlan.actions.ClearClick();
  EXPECT_EQ(lists_.VLAN.rowCount(), 0);
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre("Do you really want to remove all items in the list?",
                                               "Do you really want to remove all items in the list?"));
}

// Yes means that the list is to be cleared first, but the clearing has to wait until a file was
// picked. Otherwise cancelling the picker would lose the rows.
TEST_F(ReplacementListActions, ReplacementStringsImportClearsOnlyWhenAskedAndAFileWasChosen) {
  const std::string file = dir_.writeFile("strings.csv", "# Original,Replacement\r\nx\\,y,z\r\n").string();
  // Ends with an empty row, as the list has while it is being edited, so the imports below also
  // show what becomes of that row.
  const auto reset = [this] { lists_.Payload.Load({MakeStringRow("keep", "me"), MakeStringRow("", "")}); };
  reset();
  dialogs_.AnswerBox(BoxButton::Yes);
  ImportReplacementStrings(lists_.Payload);  // the file dialog is cancelled
  EXPECT_THAT(Column(lists_.Payload, 0), ElementsAre("keep", ""));
  // No keeps the filled row and appends the imported one. The empty row is dropped, so no gap is
  // left between them. The backslash before the comma makes it part of the text, so the original
  // reads "x,y".
  dialogs_.AnswerBox(BoxButton::No);
  dialogs_.AnswerOpen({file});
  ImportReplacementStrings(lists_.Payload);
  EXPECT_THAT(Column(lists_.Payload, 0), ElementsAre("keep", "x,y"));
  dialogs_.AnswerBox(BoxButton::Yes);
  dialogs_.AnswerOpen({file});
  ImportReplacementStrings(lists_.Payload);
  EXPECT_THAT(Column(lists_.Payload, 0), ElementsAre("x,y"));
  // Called twice on purpose: the second call finds the empty row already there and must not add
  // another.
  EnsureEmptyLastRow(lists_.Payload);
  EnsureEmptyLastRow(lists_.Payload);
  EXPECT_THAT(Column(lists_.Payload, 0), ElementsAre("x,y", ""));
  // The delta of "x,y" against "z" is 3 - 1 = 2. The empty row shows no number at all, not 0.
  EXPECT_THAT(Column(lists_.Payload, 2), ElementsAre("2", ""));
}

// The kind picks the list. The result is false when the list already has the original, and also
// for the generic kind, which is not added here.
TEST_F(ReplacementListActions, AddAndNewAddsToTheListOfTheKind) {
  EXPECT_TRUE(lists_.AddReplacementFromDialog(tETUDPPort, "53", "5353", nullptr));
  EXPECT_TRUE(lists_.AddReplacementFromDialog(tETIPv6Address, "2001:db8::1", "fd00::1", nullptr));
  // The extra zero group spells the same address as the line above, so this counts as a repeat and
  // fd00::2 is not stored.
  EXPECT_FALSE(lists_.AddReplacementFromDialog(tETIPv6Address, "2001:db8:0::1", "fd00::2", nullptr));
  EXPECT_FALSE(lists_.AddReplacementFromDialog(tETGeneric, "a", "b", nullptr));
  EXPECT_THAT(Column(lists_.UDPPort, 1), ElementsAre("5353"));
  EXPECT_EQ(lists_.IPv6Address.At(0).Original.MaskBitCount, 64);
  EXPECT_EQ(lists_.IPv6Address.rowCount(), 1);
  // Collects the rows of the lists into one value; the sizes show that the two accepted additions
  // are in it and the refused ones are not.
  const tAnonListRows rows = lists_.Rows();
  EXPECT_EQ(rows.UDPPort.size(), 1u);
  EXPECT_EQ(rows.IPv6Address.size(), 1u);
}

}  // namespace
}  // namespace vvd::desktop::anon

// The address picker (its order, search and "&Okay" rule), Lookup and Auto on the address
// lists, the ICMPv4 message tree's checks, and the anonymisation store round trip.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/forms/anonymize/address_list_lookup.h"
#include "desktop/forms/anonymize/address_picker_form.h"
#include "desktop/forms/anonymize/address_picker_logic.h"
#include "desktop/forms/anonymize/anon_task_storage.h"
#include "desktop/forms/anonymize/icmpv4_type_model.h"
#include "desktop/forms/anonymize/list_texts.h"
#include "desktop/forms/anonymize/picker_list_view.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/widgets/value_list_editor.h"
#include "storage/conversation_storage.h"
#include "support/test_support.h"

namespace vvd::desktop::anon {
namespace {

using ::testing::ElementsAre;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keeps the order of the arguments, so a test can pass addresses unsorted. The other endpoint
// fields stay at their defaults; a test that needs a TTL or client count sets it afterwards.
tIPv4EndpointList IPv4Endpoints(std::initializer_list<const char*> addresses) {
  tIPv4EndpointList list;
  for (const char* address : addresses) {
    tIPv4Endpoint endpoint;
    endpoint.IPv4Address.setValueFromString(address, 32);
    list.push_back(endpoint);
  }
  return list;
}

TEST(AddressPickerLogic, TextsSortWithCaseAndSearchWithout) {
  tMACEndpointList macs(3);
  macs[0].MACAddress = ReadMACText("0a:00:00:00:00:01");
  macs[1].MACAddress = ReadMACText("00:00:00:00:00:02");
  macs[2].MACAddress = ReadMACText("0A:00:00:00:00:00");
  std::vector<std::string> texts = PickerTexts(macs);
  // The texts come back in upper case and in input order; sorting is a separate step.
  EXPECT_THAT(texts, ElementsAre("0A:00:00:00:00:01", "00:00:00:00:00:02", "0A:00:00:00:00:00"));
  // Sorting compares character codes, so both capitals come before both small letters.
  std::vector<std::string> mixed = {"b", "B", "a", "A"};
  SortPickerTexts(mixed);
  EXPECT_THAT(mixed, ElementsAre("A", "B", "a", "b"));
  // The start index is itself searched. From 0, "b" matches "B" at 1 because case is ignored; from
  // 2 it passes "a" and hits 3; from 4, past the end, it starts over and finds 1 again.
  EXPECT_EQ(FindIncremental(mixed, "b", 0), 1);
  EXPECT_EQ(FindIncremental(mixed, "b", 2), 3) << "from the last hit on";
  EXPECT_EQ(FindIncremental(mixed, "b", 3 + 1), 1) << "wrapping round";
  EXPECT_EQ(FindIncremental({"10.0.0.1"}, "10.0.0.1-more", 0), 0) << "over the shorter length";
  // "11" and "10" differ within the shorter length, so nothing matches and the result is -1.
  EXPECT_EQ(FindIncremental({"10.0.0.1"}, "11", 0), -1);

  tIPv4ConversationList conversations(1);
  conversations[0].IPv4AddressPair.Source.setValueFromString("10.0.0.1", 32);
  conversations[0].IPv4AddressPair.Destination.setValueFromString("10.0.0.2", 32);
  EXPECT_THAT(PickerTexts(conversations), ElementsAre("10.0.0.1 - 10.0.0.2"));
}

// Gives each test a fresh picker form and reaches its widgets by object name.
class AddressPicker : public ::testing::Test {
protected:
  tPickerListView& List() { return *test::Find<tPickerListView>(&picker_, "VSTAddressList"); }
  ValueListEditor& Grid() { return *test::Find<ValueListEditor>(&picker_, "ValueListEditorReplacementList"); }
  QPushButton& Button(const char* name) { return *test::Find<QPushButton>(&picker_, name); }
  // Adds the rows one at a time without clearing the selection, so the order of the arguments
  // becomes the order of selection, which the Add button follows.
  void SelectRows(std::initializer_list<int> rows) {
    for (const int row : rows) {
      List().selectionModel()->select(List().model()->index(row, 0), QItemSelectionModel::Select);
    }
  }
  TFormSelectAddresses picker_;
};

TEST_F(AddressPicker, OkayWaitsForEveryReplacementToBeValid) {
  picker_.PrepareValues(IPv4Endpoints({"10.0.0.2", "10.0.0.10", "10.0.0.1"}));
  picker_.show();
  QApplication::processEvents();
  EXPECT_EQ(List().model()->index(0, 0).data().toString(), "10.0.0.1");
  EXPECT_EQ(List().model()->index(1, 0).data().toString(), "10.0.0.10");
  EXPECT_TRUE(Button("ButtonOkay").isEnabled()) << "an empty choice adds nothing";
  EXPECT_FALSE(Button("ButtonAdd").isEnabled());
  EXPECT_FALSE(Button("ButtonRemove").isEnabled());
  SelectRows({2, 0});
  EXPECT_TRUE(Button("ButtonAdd").isEnabled());
  QTest::mouseClick(&Button("ButtonAdd"), Qt::LeftButton);
  // The selection survives the first click, and addresses already in the grid are not filtered
  // out, so two clicks on two rows give four entries.
  QTest::mouseClick(&Button("ButtonAdd"), Qt::LeftButton);
  ASSERT_EQ(Grid().rowCount(), 4);
  EXPECT_EQ(Grid().key(0), "10.0.0.2") << "in the order the rows were selected";
  EXPECT_FALSE(Button("ButtonOkay").isEnabled());
  for (int row = 0; row < 4; ++row) Grid().setValue(row, QStringLiteral("192.168.0.%1").arg(row + 1));
  EXPECT_TRUE(Button("ButtonOkay").isEnabled());
  // Three parts do not make an IPv4 address. One bad row among four is enough to disable the
  // button, and its value turns red.
  Grid().setValue(3, QStringLiteral("192.168.0"));
  EXPECT_FALSE(Button("ButtonOkay").isEnabled());
  EXPECT_EQ(Grid().item(3, 1)->foreground().color(), QColor(Qt::red));
  Grid().setValue(3, QStringLiteral("192.168.0.4"));
  // Pairs follow the grid order and keep repeated originals, each with its own replacement.
  EXPECT_EQ(picker_.getReplacementPairs(),
            (Pairs{{"10.0.0.2", "192.168.0.1"}, {"10.0.0.1", "192.168.0.2"}, {"10.0.0.2", "192.168.0.3"},
                   {"10.0.0.1", "192.168.0.4"}}));
}

TEST_F(AddressPicker, TypingSearchesAndTheStatusClearsOnTheTimer) {
  picker_.PrepareValues(IPv4Endpoints({"192.168.1.1", "10.0.0.1", "172.16.0.1"}));
  picker_.show();
  QApplication::processEvents();
  List().setFocus();
  QTest::keyClicks(&List(), "17");
  EXPECT_EQ(List().currentIndex().data().toString(), "172.16.0.1");
  auto& status = *test::Find<QLabel>(&picker_, "StatusPanelSearch");
  EXPECT_EQ(status.text(), "Searching for: 17");
  EXPECT_TRUE(picker_.TimerClearSearchStatus().isActive());
  // Calls the timeout handler directly instead of waiting for it; the handler has to stop the
  // timer as well as empty the label.
  picker_.onTimeClearSearchStatus();
  EXPECT_EQ(status.text(), "");
  EXPECT_FALSE(picker_.TimerClearSearchStatus().isActive());
}

TEST_F(AddressPicker, LookupAppendsTheChosenPairsSkippingListedAddresses) {
  tConversationStorage store;
  for (const auto& endpoint : IPv4Endpoints({"10.0.0.1", "10.0.0.2"})) store.AddIPv4Endpoint(endpoint);
  QObject owner;
  tIPv4ListModel model(tAnonList::IPv4Address, &owner);
  // Already listed before the lookup, so the pair chosen for this address below must be dropped.
  model.Append(ReadIPv4Row("10.0.0.2", "1.1.1.1"));
  // The callback takes the place of running the form. As the form is not shown here, it fills the
  // list itself, then adds both rows, types the replacements and returns true to accept.
  LookupIPv4Addresses(model, picker_, store, [this](TFormSelectAddresses& picker) {
    picker.FillList();
    SelectRows({0, 1});
    QTest::mouseClick(&Button("ButtonAdd"), Qt::LeftButton);
    Grid().setValue(0, QStringLiteral("192.168.0.1"));
    Grid().setValue(1, QStringLiteral("192.168.0.2"));
    return true;
  });
  EXPECT_EQ(picker_.windowTitle(), "Select IPv4 Addresses");
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(RowTexts(model.At(1)), (std::pair<std::string, std::string>{"10.0.0.1", "192.168.0.1"}));
  EXPECT_FALSE(model.At(1).DefinedBy);

  // Two IPv4 endpoints enable both entries. With no IPv6 endpoint in the store, lookup is off for
  // that list, and a null store is accepted and also turns it off.
  const tAddMenuEnabling two = AddMenuEnabling(tAnonList::IPv4Address, &store);
  EXPECT_TRUE(two.lookup);
  EXPECT_TRUE(two.autoFill);
  EXPECT_FALSE(AddMenuEnabling(tAnonList::IPv6Address, &store).lookup);
  EXPECT_FALSE(AddMenuEnabling(tAnonList::IPv4Address, nullptr).lookup);
}

TEST(AddressListMenus, EnablingFollowsRowsAndTheScannedEndpoints) {
  tConversationStorage store;
  for (const auto& endpoint : IPv4Endpoints({"10.0.0.5"})) store.AddIPv4Endpoint(endpoint);
  // With no rows there is nothing to clear or export, while both imports stay available: one needs
  // no rows, and the store holds an endpoint.
  const tListMenuEnabling empty = ListMenuEnabling(tAnonList::IPv4Address, 0, &store);
  EXPECT_FALSE(empty.clear);
  EXPECT_FALSE(empty.exportList);
  EXPECT_TRUE(empty.importFromFile);
  EXPECT_TRUE(empty.importFromConversationStore);
  EXPECT_FALSE(AddMenuEnabling(tAnonList::IPv4Address, &store).autoFill) << "Auto needs exactly two";
  // These four lists do not offer the import from the store even though it holds an endpoint;
  // three rows are enough to enable Clear.
  for (const auto list : {tAnonList::IPv4Subnet, tAnonList::TCPPort, tAnonList::TCPSocket, tAnonList::VLAN}) {
    EXPECT_FALSE(ListMenuEnabling(list, 3, &store).importFromConversationStore);
    EXPECT_TRUE(ListMenuEnabling(list, 3, &store).clear);
  }
}

TEST(AddressListAutoMode, FillsTheIPv4ListFromAClientAndAServer) {
  tConversationStorage store;
  auto endpoints = IPv4Endpoints({"10.0.0.5", "10.0.1.9"});
  // Both endpoints get the same TTL, so the client count alone tells them apart: 1 for the first,
  // the default for the second.
  endpoints[0].TTL = endpoints[1].TTL = 64;
  endpoints[0].ClientCount = 1;
  for (const auto& endpoint : endpoints) store.AddIPv4Endpoint(endpoint);
  QObject owner;
  tIPv4ListModel ipv4(tAnonList::IPv4Address, &owner);
  tIPv6ListModel ipv6(tAnonList::IPv6Address, &owner);
  // The first flag switches IPv4 and the second IPv6. The store has two suitable IPv4 endpoints,
  // so an empty list here can only come from the flag.
  RunAutoMode(false, true, store, ipv4, ipv6);
  EXPECT_EQ(ipv4.rowCount(), 0) << "auto mode off for IPv4";
  RunAutoMode(true, true, store, ipv4, ipv6);
  ASSERT_EQ(ipv4.rowCount(), 2);
  EXPECT_EQ(ipv4.data(ipv4.index(1, 1), Qt::DisplayRole).toString(), "192.168.0.101");
  EXPECT_EQ(ipv4.data(ipv4.index(1, 2), Qt::DisplayRole).toString(), "Automatic");
  // IPv6 was switched on, but the store has no IPv6 endpoints to fill its list from.
  EXPECT_EQ(ipv6.rowCount(), 0);
  RunAutoMode(true, false, store, ipv4, ipv6);
  EXPECT_EQ(ipv4.rowCount(), 2) << "listed addresses are skipped";
}

TEST(ICMPv4TypeModel, CheckingAGroupChecksItsChildrenOnly) {
  tICMPv4TypeModel model;
  QTreeView view;
  view.setModel(&model);
  view.expandAll();
  ASSERT_EQ(model.rowCount(), 16);
  const QModelIndex redirect = model.index(3, 0);
  EXPECT_EQ(model.index(3, 2).data().toString(), "Redirect");
  ASSERT_EQ(model.rowCount(redirect), 4);
  EXPECT_TRUE(model.setData(redirect, Qt::Checked, Qt::CheckStateRole));
  // Each entry is a type and a code, with -1 standing for the group row itself. Checking the group
  // passes down to codes 0 to 3.
  EXPECT_EQ(model.CheckedTypeCodes(), (std::vector<tICMPv4TypeCode>{{5, -1}, {5, 0}, {5, 1}, {5, 2}, {5, 3}}));
  // Unchecking does not pass upwards: code 0 goes, while {5, -1} remains.
  EXPECT_TRUE(model.setData(model.index(0, 0, redirect), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(model.CheckedTypeCodes(), (std::vector<tICMPv4TypeCode>{{5, -1}, {5, 1}, {5, 2}, {5, 3}}))
      << "the group row keeps its own check";
  // Child rows leave the first column blank and show their code in the second.
  EXPECT_EQ(model.index(0, 0, redirect).data().toString(), "");
  EXPECT_EQ(model.index(0, 1, redirect).data().toString(), "0");
  EXPECT_EQ(model.parent(model.index(0, 0, redirect)), redirect);
}

TEST(AnonTaskStorage, ListsAndChecksRoundTripThroughATaskFile) {
  test::ScopedHome home;
  test::TempDir dir;
  const std::string path = (dir / "anon.task").string();
  QWidget form;
  form.setObjectName(QStringLiteral("FormTaskAnonymize"));
  QObject owner;
  tAnonListSet lists(&owner);
  tICMPv4TypeModel icmp;
  lists.TCPSocket.Append(ReadSocketRow("[2001:db8:1234::1]:80", "[::1]:81"));
  lists.MAC.Append(ReadMACRow("0a:0b:0c:0d:0e:0f", "01:02:03:04:05:06"));
  // These two bytes are an incomplete UTF-8 sequence, so they survive the round trip only if the
  // payload is stored as bytes and not decoded as text.
  lists.Payload.Append(MakeStringRow("\xE9\x80", "x"));
  // This top-level row reports {0, 0}, a code of its own instead of the -1 of a group row.
  icmp.setData(icmp.index(0, 0), Qt::Checked, Qt::CheckStateRole);
  {
    tAnonTaskFormStorageManager store(form, lists, icmp);
    ASSERT_TRUE(store.storeFormToDB(path, "TaskAnonymize"));
  }
  // Loading into a second, empty set means that the values checked below can have come only from
  // the file.
  QObject otherOwner;
  tAnonListSet loaded(&otherOwner);
  tICMPv4TypeModel loadedICMP;
  {
    tAnonTaskFormStorageManager store(form, loaded, loadedICMP);
    ASSERT_TRUE(store.retrieveFormFromDB(path));
  }
  ASSERT_EQ(loaded.TCPSocket.rowCount(), 1);
  EXPECT_EQ(RowTexts(loaded.TCPSocket.At(0)).first, "[2001:db8:1234::1]:80");
  EXPECT_EQ(RowTexts(loaded.MAC.At(0)).first, "0A:0B:0C:0D:0E:0F");
  EXPECT_EQ(loaded.Payload.At(0).Strings.original, "\xE9\x80");
  EXPECT_EQ(loadedICMP.CheckedTypeCodes(), (std::vector<tICMPv4TypeCode>{{0, 0}}));
  {
    // Opens the task file directly to check that the IP version is kept in a column of its own,
    // then plants a row whose original "x" cannot be converted.
    db::Connection database(path);
    EXPECT_EQ(database.queryInt64("SELECT ipversion FROM formAnonPairs WHERE elementid = 110;"), 6);
    database.execute("INSERT INTO formAnonPairs (elementid, original, replacement) VALUES (107, 'x', '1');");
  }
  {
    tAnonTaskFormStorageManager store(form, loaded, loadedICMP);
    EXPECT_THROW(store.retrieveFormFromDB(path), ConversionError);
  }
  // Still the one row from the earlier load. Clearing or appending before every row had been
  // converted would leave a different count.
  EXPECT_EQ(loaded.TCPSocket.rowCount(), 1) << "a refused row leaves the lists as they were";
}

}  // namespace
}  // namespace vvd::desktop::anon

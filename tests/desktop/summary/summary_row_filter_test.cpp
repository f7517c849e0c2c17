// Summary rows as frame filters: per list the part filled, its type, scope and addresses, the
// port part of TCP and UDP rows, the row's locations and index; and the filter picker adding
// the selected rows' filters in selection order, emptied by the next showing.
#include "desktop/summary/summary_row_filter.h"

#include <QApplication>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/summary/form_conversation_summary.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "desktop/support/summary_fixture.h"

namespace vvd::desktop {
namespace {

// Rows are built by hand with known addresses, ports and locations, turned into a tFrameFilter by
// FrameFilterOf and compared part by part. Located stamps the values the row types have in common,
// and ExpectLocated looks for them in the result. The picker tests work through a window instead:
// selected rows and a triggered menu action lead to a callback that appends each filter to
// received_, while the window keeps its own set in FilterList. The two are checked separately
// because they count differently: a row added twice reaches the callback twice but is in the set
// once.
tIPAddress IP(std::string_view text) {
  tIPAddress address;
  address.setValueFromString(text, 0);
  return address;
}

// Works for each row type that has these three fields. The row is taken by value, so the caller's
// row keeps its own values and can still be copied for another case.
template <class Row>
Row Located(Row row) {
  row.index = 17;
  // The values are file index, frame index within the file and file offset. They differ from those
  // of HelpLastSeen, so a mix-up of the first and last location shows up.
  row.HelpFirstSeen = {2, 10, 4096};
  row.HelpLastSeen = {3, 99, 8192};
  return row;
}

// The TCP part must stay inactive even for TCP conversation rows, because their protocol and ports
// go into PortFilter.
void ExpectLocated(const tFrameFilter& filter) {
  EXPECT_EQ(filter.HelpConversationIndex, 17);
  EXPECT_EQ(filter.HelpFirstSeen.FileIndex, 2);
  EXPECT_EQ(filter.HelpFirstSeen.FileFrameIndex, 10);
  EXPECT_EQ(filter.HelpLastSeen.FileIndex, 3);
  EXPECT_EQ(filter.HelpLastSeen.FileOffset, 8192);
  EXPECT_TRUE(filter.FilterLabel.empty());
  EXPECT_FALSE(filter.ICMPFilter.isActive());
  EXPECT_FALSE(filter.TCPFilter.isActive());
}

TEST(SummaryRowFilter, EndpointsGiveOneAddressInAnyDirection) {
  tMACEndpointTreeEntry mac;
  mac.Address = test::MacAddress(7);
  const tFrameFilter macFilter = FrameFilterOf(Located(mac));
  ExpectLocated(macFilter);
  // A count of one proves that no part besides the address was filled.
  EXPECT_EQ(macFilter.SectionCount(), 1);
  EXPECT_EQ(macFilter.MACFilter.AddressFilterType, ftSingle);
  EXPECT_EQ(macFilter.MACFilter.AddressScope, fsAny);
  // MacAddress(7) gives the address ending in 07, which ties this text to the row above.
  EXPECT_EQ(macFilter.MACFilter.SingleAddress.asString(), "00:1B:21:3A:4C:07");

  tIPv4EndpointTreeEntry ipv4;
  ipv4.Address = test::IPv4("10.1.2.3");
  const tFrameFilter ipv4Filter = FrameFilterOf(Located(ipv4));
  ExpectLocated(ipv4Filter);
  EXPECT_EQ(ipv4Filter.SectionCount(), 1);
  EXPECT_EQ(ipv4Filter.IPv4Filter.AddressScope, fsAny);
  EXPECT_EQ(ipv4Filter.IPv4Filter.SingleAddress.ValueAsString(), "10.1.2.3");

  tIPv6EndpointTreeEntry ipv6;
  ipv6.Address = test::IPv6("2001:db8::5");
  const tFrameFilter ipv6Filter = FrameFilterOf(Located(ipv6));
  EXPECT_EQ(ipv6Filter.SectionCount(), 1);
  EXPECT_EQ(ipv6Filter.IPv6Filter.AddressFilterType, ftSingle);
  EXPECT_EQ(ipv6Filter.IPv6Filter.AddressScope, fsAny);
  EXPECT_EQ(ipv6Filter.IPv6Filter.SingleAddress.ValueAsString(), "2001:db8::5");
}

TEST(SummaryRowFilter, ConversationsGiveAToBBothWaysAndTCPAndUDPTheirPorts) {
  tMACConversationTreeEntry mac;
  mac.AddressA = test::MacAddress(1);
  mac.AddressB = test::MacAddress(2);
  const tFrameFilter macFilter = FrameFilterOf(Located(mac));
  ExpectLocated(macFilter);
  EXPECT_EQ(macFilter.SectionCount(), 1);
  // With both directions matched, A as source and B as destination only fixes which field holds
  // which address.
  EXPECT_EQ(macFilter.MACFilter.AddressScope, fsBoth);
  EXPECT_EQ(macFilter.MACFilter.SourceAddress.asString(), "00:1B:21:3A:4C:01");
  EXPECT_EQ(macFilter.MACFilter.DestinationAddress.asString(), "00:1B:21:3A:4C:02");

  struct SocketCase {
    tFrameFilter filter;
    // Selects which of the two IP parts must be filled; the other has to be inactive.
    int version;
    tLayer4Protocol protocol;
    std::string a;
    std::string b;
  };
  tTCPConversationTreeEntry tcp4;
  tcp4.AddressA = IP("10.0.0.1");
  tcp4.AddressB = IP("10.0.0.2");
  tcp4.PortA = 40000;
  tcp4.PortB = 80;
  // The copy keeps ports 40000 and 80 and only the addresses change, so any difference in the
  // filter comes from the address family.
  tTCPConversationTreeEntry tcp6 = tcp4;
  tcp6.AddressA = IP("2001:db8::1");
  tcp6.AddressB = IP("2001:db8::2");
  tUDPConversationTreeEntry udp;
  udp.AddressA = IP("10.0.0.1");
  udp.AddressB = IP("10.0.0.2");
  udp.PortA = 40000;
  udp.PortB = 80;
  const SocketCase cases[] = {
      {FrameFilterOf(Located(tcp4)), 4, l4TCP, "10.0.0.1", "10.0.0.2"},
      {FrameFilterOf(Located(tcp6)), 6, l4TCP, "2001:db8::1", "2001:db8::2"},
      {FrameFilterOf(Located(udp)), 4, l4UDP, "10.0.0.1", "10.0.0.2"},
  };
  for (const SocketCase& c : cases) {
    ExpectLocated(c.filter);
    // One section for the address pair and one for the ports.
    EXPECT_EQ(c.filter.SectionCount(), 2);
    EXPECT_FALSE(c.filter.MACFilter.isActive());
    if (c.version == 4) {
      EXPECT_FALSE(c.filter.IPv6Filter.isActive());
      EXPECT_EQ(c.filter.IPv4Filter.AddressScope, fsBoth);
      EXPECT_EQ(c.filter.IPv4Filter.SourceAddress.ValueAsString(), c.a);
      EXPECT_EQ(c.filter.IPv4Filter.DestinationAddress.ValueAsString(), c.b);
    } else {
      EXPECT_FALSE(c.filter.IPv4Filter.isActive());
      EXPECT_EQ(c.filter.IPv6Filter.AddressScope, fsBoth);
      EXPECT_EQ(c.filter.IPv6Filter.SourceAddress.ValueAsString(), c.a);
      EXPECT_EQ(c.filter.IPv6Filter.DestinationAddress.ValueAsString(), c.b);
    }
    EXPECT_EQ(c.filter.PortFilter.Layer4Protocol, c.protocol);
    EXPECT_EQ(c.filter.PortFilter.PortFilterType, ftSingle);
    EXPECT_EQ(c.filter.PortFilter.PortScope, fsBoth);
    EXPECT_EQ(c.filter.PortFilter.SourcePort, 40000);
    EXPECT_EQ(c.filter.PortFilter.DestinationPort, 80);
  }
}

// Holds a window in extract mode over a small storage and records what it hands out. Members are
// destroyed in reverse order, so storage_, declared before window_, outlives the window that was
// given its address.
class SummaryFilterPicker : public testing::Test {
protected:
  // The callback and the storage are set before Show, which displays that storage at once.
  void SetUp() override {
    test::FillSummaryStorage(storage_, 8, 4);
    window_.SetMode(cmmExtractForm);
    window_.SetOnAddFilterToList([this](const tFrameFilter& filter) { received_.push_back(filter); });
    window_.SetConversationStore(&storage_);
    Show();
  }
  // Also used for a second showing within a test. The timer is stopped after the pending events
  // have run, so the list is filled by the direct call below and not by a later timeout. The enum
  // value of the page serves as its tab index.
  void Show() {
    window_.show();
    QApplication::processEvents();
    window_.TimerDisplayAll().stop();
    window_.DisplayConversationStore();
    test::Find<QTabWidget>(&window_, "PageControlSummary")->setCurrentIndex(static_cast<int>(SummaryPage::TCPConversations));
  }
  QTreeView& List() { return window_.List(SummaryPage::TCPConversations); }
  // Rows are selected one call at a time, so the order of the list is the order of selection: {2,
  // 0} selects row 2 first. Clearing first keeps an earlier selection from mixing in.
  void SelectRows(std::initializer_list<int> rows) {
    List().clearSelection();
    for (const int row : rows)
      List().selectionModel()->select(window_.TCPModel().IndexOfRow(row), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Takes the menu's path: the menu is prepared for a position, then its action is triggered. The
  // position is the centre of row 0 whatever is selected; what is handed over depends on the
  // selection.
  void AddToFilterlist() {
    window_.PrepareListMenu(SummaryPage::TCPConversations, List().visualRect(window_.TCPModel().IndexOfRow(0)).center());
    window_.MenuAction(SummaryMenuItem::AddAsMergeFilter).trigger();
  }

  test::ScopedHome home_;
  test::ScriptedDialogs dialogs_;
  tConversationStorage storage_;
  TFormConversationSummary window_;
  std::vector<tFrameFilter> received_;
};

TEST_F(SummaryFilterPicker, AddToFilterlistHandsOverTheSelectedRowsInSelectionOrder) {
  // Row 2 has to exist for the selection below.
  ASSERT_GE(window_.TCPModel().ShownCount(), 3);
  SelectRows({2, 0});
  AddToFilterlist();
  // Fatal on a mismatch, because the next lines index into received_.
  ASSERT_EQ(received_.size(), 2u);
  // The filter carries the row's number in the list, not its position on screen.
  EXPECT_EQ(received_[0].HelpConversationIndex, window_.TCPModel().RowIndex(2));
  EXPECT_EQ(received_[1].HelpConversationIndex, window_.TCPModel().RowIndex(0));
  EXPECT_EQ(received_[0].PortFilter.Layer4Protocol, l4TCP);
  EXPECT_EQ(window_.FilterList().count(), 2);
  EXPECT_FALSE(window_.InterfaceMapList().empty());
  // The same row again: handed over again, but the set holds it once; the set is not emptied.
  SelectRows({0, 1});
  AddToFilterlist();
  // received_ is not reset in between: two filters from before plus two now make four.
  EXPECT_EQ(received_.size(), 4u);
  // Rows 2 and 0 were in the set already, so only row 1 is new, which makes three.
  EXPECT_EQ(window_.FilterList().count(), 3);
  // The next showing starts with an empty set.
  window_.hide();
  Show();
  EXPECT_EQ(window_.FilterList().count(), 0);
}

TEST_F(SummaryFilterPicker, ParentRowsOfTheGroupedListGiveNoFilter) {
  window_.ToggleAggregatedMode();
  ASSERT_TRUE(window_.TCPModel().Aggregated());
  // Without a parent, index(0, 0) below would not be a parent row.
  ASSERT_GT(window_.TCPModel().ParentCount(), 0);
  // selectAll in a QTreeView covers only rows that are laid out, so sessions under a collapsed
  // parent would be missed.
  List().expandAll();
  List().clearSelection();
  // A parent row alone.
  List().selectionModel()->select(window_.TCPModel().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  AddToFilterlist();
  EXPECT_TRUE(received_.empty());
  EXPECT_EQ(window_.FilterList().count(), 0);
  // Everything: one filter per session, none for the parents.
  List().selectAll();
  AddToFilterlist();
  // received_ was still empty after the parent alone, so this count comes from the second call
  // only. ShownCount counts sessions and leaves the parents out.
  EXPECT_EQ(received_.size(), static_cast<std::size_t>(window_.TCPModel().ShownCount()));
  for (const tFrameFilter& filter : received_) EXPECT_EQ(filter.SectionCount(), 2);
}

}  // namespace
}  // namespace vvd::desktop

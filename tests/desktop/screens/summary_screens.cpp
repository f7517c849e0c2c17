// Pictures of the endpoint and conversation summary over a fixture storage with several pages
// of rows.
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <string_view>
#include <utility>

#include "desktop/shell/window_label.h"
#include "desktop/summary/form_conversation_summary.h"
#include "desktop/support/screen_registry.h"
#include "desktop/support/summary_fixture.h"

namespace {

using vvd::desktop::SummaryPage;

// The window shown and its lists built (the 100 ms deferral skipped).
void Display(vvd::desktop::TFormConversationSummary& window) {
  // As a user widens it on a desktop, so that the eight page tabs fit (a picture is taken at the
  // window's smallest size).
  window.setMinimumSize(1240, 600);
  window.show();
  window.TimerDisplayAll().stop();
  window.DisplayConversationStore();
}

void SelectRows(vvd::desktop::TFormConversationSummary& window, SummaryPage page, std::initializer_list<int> rows) {
  QTreeView& list = window.List(page);
  for (const int row : rows)
    list.selectionModel()->select(list.model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

}  // namespace

VVD_SCREEN(SummaryWindow) {
  vvd::tConversationStorage storage;
  vvd::test::FillSummaryStorage(storage, 240, 90);
  vvd::desktop::SetWindowLabel("site A");
  vvd::desktop::TFormConversationSummary window;
  window.SetConversationStore(&storage);
  Display(window);
  vvd::desktop::SetWindowLabel("");
  auto* tabs = window.findChild<QTabWidget*>("PageControlSummary");

  tabs->setCurrentIndex(static_cast<int>(SummaryPage::TCPConversations));
  SelectRows(window, SummaryPage::TCPConversations, {2, 3, 4});
  screen.Save(window, "tcp");

  // Sorted by bytes, most first (two clicks), with a column hidden.
  QTreeView& tcp = window.List(SummaryPage::TCPConversations);
  tcp.header()->setSectionHidden(2, true);
  window.UpdateHiddenColumnCount();
  window.SortListByColumn(SummaryPage::TCPConversations, 6);
  window.SortListByColumn(SummaryPage::TCPConversations, 6);
  screen.Save(window, "tcp-sorted");

  tabs->setCurrentIndex(static_cast<int>(SummaryPage::UDPConversations));
  screen.Save(window, "udp");
  tabs->setCurrentIndex(static_cast<int>(SummaryPage::IPv4Conversations));
  SelectRows(window, SummaryPage::IPv4Conversations, {1});
  screen.Save(window, "ipv4-conversations");
  tabs->setCurrentIndex(static_cast<int>(SummaryPage::MACEndpoints));
  screen.Save(window, "mac-endpoints");

  // A filter typed on the IPv4 page: the caption counts shown of all.
  tabs->setCurrentIndex(static_cast<int>(SummaryPage::IPv4Endpoints));
  window.FilterBox().setText("192.168");
  window.ApplyFilterTick();
  screen.Save(window, "ipv4-filtered");
}

// The window at the size it opens with (1180 x 640), narrower than its eight page tabs, and at
// its smallest: the tabs scroll with the arrows at their right and start at the left whichever
// page was chosen before (UDP, TCP, the first, then MAC conversations). A long IPv6 address shows
// whole in its column.
VVD_SCREEN(SummaryWindowDefaultSize) {
  vvd::tConversationStorage storage;
  vvd::test::FillSummaryStorage(storage, 240, 90);
  constexpr std::string_view kLongAddress = "2001:db8:8888:4444:2222:1111:abcd:ef01";
  vvd::tIPv6Endpoint endpoint;
  endpoint.initialize(1);
  endpoint.IPv6Address = vvd::test::IPv6(kLongAddress);
  endpoint.Markers.include(vvd::mFoundByIPv6);
  endpoint.FramesSent = 4;
  storage.AddIPv6Endpoint(endpoint);
  storage.AddTCPConversation(vvd::test::TCPSessionRecord({.addressA = kLongAddress, .portA = 51000,
                                                          .addressB = "2001:db8::1", .portB = 443, .frame = 900}));
  vvd::desktop::TFormConversationSummary window;
  window.SetConversationStore(&storage);
  window.setMinimumSize(window.size());  // pictures are taken at the smallest size
  window.show();
  window.TimerDisplayAll().stop();
  window.DisplayConversationStore();
  auto* tabs = window.findChild<QTabWidget*>("PageControlSummary");
  const auto choose = [tabs](SummaryPage page) { tabs->setCurrentIndex(static_cast<int>(page)); };
  choose(SummaryPage::UDPConversations);
  screen.Save(window, "default-size-udp");
  choose(SummaryPage::TCPConversations);
  choose(SummaryPage::MACEndpoints);
  choose(SummaryPage::MACConversations);
  screen.Save(window, "default-size-tabs");
  choose(SummaryPage::IPv6Endpoints);
  screen.Save(window, "default-size-ipv6");
  window.setMinimumSize(960, 540);
  window.resize(960, 540);
  choose(SummaryPage::UDPConversations);
  screen.Save(window, "smallest-udp");
  choose(SummaryPage::TCPConversations);
  screen.Save(window, "smallest-tcp");
}

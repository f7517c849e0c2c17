// The summary's list models over a storage: which entries they list and number, the filter,
// the TCP list's sessions as the storage's TCP list gives them, and sorting that keeps the
// selection.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "desktop/summary/summary_list_model.h"
#include "desktop/summary/summary_texts.h"
#include "desktop/support/summary_fixture.h"
#include "fileset/tracefile_list.h"

namespace vvd::desktop {
namespace {

using test::FillSummaryStorage;
using test::IPv4EndpointRecord;

std::vector<std::string> Column(const SummaryListModel& model, int column) {
  std::vector<std::string> texts;
  for (int row = 0; row < model.ShownCount(); ++row) texts.push_back(model.CellText(row, column));
  return texts;
}

std::string Caption(const SummaryListModel& model) {
  return PageCaption(DescribePage(model.Page()).CaptionStem, model.ShownCount(), model.TotalCount());
}

std::unique_ptr<SummaryListModel> Built(SummaryPage page, const tConversationStorage& storage, const PageFilter& filter = {}) {
  auto model = CreateSummaryListModel(page);
  model->SetStorage(&storage);
  model->Fetch();
  model->Rebuild(filter);
  return model;
}

PageFilter Filter(const char* text, const char* socket = "") {
  PageFilter filter{text, {}};
  filter.CurrentSocketFilter.initialize(socket);
  return filter;
}

// Four IPv4 addresses, the second only known from a name resolution: it is neither listed nor
// counted, and a filter keeps the numbers of the entries it shows.
TEST(SummaryModels, EndpointsFoundInFramesAreNumberedAndFilteredWithGaps) {
  tConversationStorage storage;
  storage.AddIPv4Endpoint(IPv4EndpointRecord("10.0.0.1", mFoundByIPv4, 3, 4));
  storage.AddIPv4Endpoint(IPv4EndpointRecord("10.0.0.9", mFoundByDNS, 0, 0));
  storage.AddIPv4Endpoint(IPv4EndpointRecord("192.168.0.2", mFoundByIPv4, 5, 6));
  storage.AddIPv4Endpoint(IPv4EndpointRecord("10.0.0.3", mFoundByIPv4, 7, 8));

  const auto all = Built(SummaryPage::IPv4Endpoints, storage);
  EXPECT_EQ(Column(*all, 0), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Column(*all, 1), (std::vector<std::string>{"10.0.0.1", "192.168.0.2", "10.0.0.3"}));
  EXPECT_EQ(Caption(*all), "IPv4 Addresses (3)");
  EXPECT_EQ(all->Totals(1).Frames, 11);
  EXPECT_EQ(all->Totals(1).Bytes, 5 * 120 + 6 * 800);

  const auto filtered = Built(SummaryPage::IPv4Endpoints, storage, Filter("10.0"));
  EXPECT_EQ(Column(*filtered, 0), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(Caption(*filtered), "IPv4 Addresses (2/3)");
  const auto negated = Built(SummaryPage::IPv4Endpoints, storage, Filter("!10.0"));
  EXPECT_EQ(Column(*negated, 1), (std::vector<std::string>{"192.168.0.2"}));

  const tConversationStorage empty;
  for (int page = 0; page < kSummaryListPageCount; ++page) {
    const auto model = Built(static_cast<SummaryPage>(page), empty);
    EXPECT_EQ(model->ShownCount(), 0);
    EXPECT_EQ(Caption(*model), std::string(DescribePage(static_cast<SummaryPage>(page)).CaptionStem) + "0)");
  }
  // Without a storage nothing is listed either.
  const auto none = CreateSummaryListModel(SummaryPage::TCPConversations);
  none->Fetch();
  none->Rebuild(Filter("x"));
  EXPECT_EQ(none->rowCount(), 0);
}

// The lists show what the storage's list getters give, row for row, with the pairs of flipped
// records read from their first frame's side.
TEST(SummaryModels, ListsShowTheStoragesListsInTheirOrder) {
  tConversationStorage storage;
  FillSummaryStorage(storage, 80, 40);
  const NumberFormat format;

  const auto tcp = Built(SummaryPage::TCPConversations, storage);
  const tTCPConversationList sessions = storage.GetTCPConversationList(csmStandard);
  ASSERT_EQ(tcp->ShownCount(), static_cast<int>(sessions.size()));
  auto& tcpModel = static_cast<TCPConversationListModel&>(*tcp);
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    tTCPConversationTreeEntry expected;
    expected.CopyFrom(sessions[i], static_cast<std::int32_t>(i + 1));
    for (int column = 0; column < tcp->ColumnTotal(); ++column)
      ASSERT_EQ(tcp->CellText(static_cast<int>(i), column), CellText(expected, column, format)) << i << "/" << column;
    EXPECT_EQ(tcpModel.SessionMatchText(static_cast<std::int32_t>(i + 1)), sessions[i].FilterMatchText) << i;
    EXPECT_EQ(tcpModel.SessionMarked(static_cast<std::int32_t>(i + 1)), sessions[i].Marked) << i;
    EXPECT_EQ(tcpModel.RowOfIndex(static_cast<std::int32_t>(i + 1)), static_cast<int>(i));
  }

  const auto udp = Built(SummaryPage::UDPConversations, storage);
  const tUDPConversationList flows = storage.getUDPConversationList();
  ASSERT_EQ(udp->ShownCount(), static_cast<int>(flows.size()));
  for (std::size_t i = 0; i < flows.size(); ++i) {
    tUDPConversationTreeEntry expected;
    expected.CopyFrom(flows[i]);
    expected.index = static_cast<std::int32_t>(i + 1);
    for (int column = 0; column < udp->ColumnTotal(); ++column)
      ASSERT_EQ(udp->CellText(static_cast<int>(i), column), CellText(expected, column, format)) << i << "/" << column;
  }

  const auto ipv4 = Built(SummaryPage::IPv4Conversations, storage);
  const tIPv4ConversationList conversations = storage.GetIPv4ConversationList();
  ASSERT_EQ(ipv4->ShownCount(), static_cast<int>(conversations.size()));
  bool sawFlipped = false;
  for (std::size_t i = 0; i < conversations.size(); ++i) {
    tIPv4ConversationTreeEntry expected;
    expected.CopyFrom(conversations[i]);
    expected.index = static_cast<std::int32_t>(i + 1);
    sawFlipped = sawFlipped || conversations[i].Attributes.contains(caAddressPairFlipped);
    for (int column = 0; column < ipv4->ColumnTotal(); ++column)
      ASSERT_EQ(ipv4->CellText(static_cast<int>(i), column), CellText(expected, column, format)) << i << "/" << column;
  }
  EXPECT_TRUE(sawFlipped);
  // The pair of a flipped conversation is matched as shown.
  const auto flippedOnly = Built(SummaryPage::IPv4Conversations, storage, Filter("10.0.0.9-10.0.0.1"));
  EXPECT_EQ(flippedOnly->ShownCount(), 1);
}

TEST(SummaryModels, TCPFilterMatchesTextsSocketsAndKeepsMarkedSessions) {
  tConversationStorage storage;
  FillSummaryStorage(storage, 80, 4);
  const tTCPConversationList sessions = storage.GetTCPConversationList(csmStandard);
  const auto shownIndexes = [&](const PageFilter& filter) {
    const auto model = Built(SummaryPage::TCPConversations, storage, filter);
    std::vector<std::int32_t> indexes;
    for (int row = 0; row < model->ShownCount(); ++row) indexes.push_back(model->RowIndex(row));
    return indexes;
  };
  const auto expectedIndexes = [&](auto&& shown) {
    std::vector<std::int32_t> indexes;
    for (std::size_t i = 0; i < sessions.size(); ++i)
      if (shown(sessions[i])) indexes.push_back(static_cast<std::int32_t>(i + 1));
    return indexes;
  };
  const auto hasSocket = [](const tTCPConversation& s, const char* text) {
    tIPSocket socket;
    socket.initialize(text);
    return s.SocketPair.Source == socket || s.SocketPair.Destination == socket;
  };
  const auto marked = expectedIndexes([](const tTCPConversation& s) { return s.Marked; });
  ASSERT_FALSE(marked.empty());

  // A text: the match texts that hold it, and every marked session.
  const auto rejected = shownIndexes(Filter("syn rejected"));
  EXPECT_EQ(rejected, expectedIndexes([](const tTCPConversation& s) {
              return s.Marked || s.FilterMatchText.find("syn rejected") != std::string::npos;
            }));
  EXPECT_LT(marked.size(), rejected.size());
  EXPECT_EQ(shownIndexes(Filter("!syn rejected")), expectedIndexes([](const tTCPConversation& s) {
              return s.Marked || s.FilterMatchText.find("syn rejected") == std::string::npos;
            }));
  // A socket: every session with it on either side (and the marked ones); after "!" none of
  // them, marked or not.
  const auto withSocket = shownIndexes(Filter("10.0.0.1:443", "10.0.0.1:443"));
  EXPECT_EQ(withSocket, expectedIndexes([&](const tTCPConversation& s) { return s.Marked || hasSocket(s, "10.0.0.1:443"); }));
  EXPECT_GT(withSocket.size(), marked.size());
  EXPECT_EQ(shownIndexes(Filter("!10.0.0.1:443", "10.0.0.1:443")), expectedIndexes([&](const tTCPConversation& s) {
              return !hasSocket(s, "10.0.0.1:443") &&
                     (s.Marked || s.FilterMatchText.find("10.0.0.1:443") == std::string::npos);
            }));
  // The Index column keeps the numbers of the unfiltered list.
  const auto model = Built(SummaryPage::TCPConversations, storage, Filter("syn rejected"));
  EXPECT_EQ(model->TotalCount(), static_cast<int>(sessions.size()));
  EXPECT_EQ(model->CellText(0, 0), std::to_string(rejected.front()));
  auto& tcp = static_cast<TCPConversationListModel&>(*model);
  EXPECT_EQ(tcp.RowOfIndex(rejected.front()), 0);
  EXPECT_EQ(tcp.MarkedRowIndexes(), marked);
  // Marks are the window's own from the fetch on; a new fetch takes the storage's again.
  tcp.SetSessionMarked(marked.front(), false);
  model->Rebuild(Filter("syn rejected"));
  EXPECT_EQ(tcp.MarkedRowIndexes().size(), marked.size() - 1);
  model->Fetch();
  model->Rebuild(Filter("syn rejected"));
  EXPECT_EQ(tcp.MarkedRowIndexes(), marked);
}

// After a sort every neighbouring pair of rows is in the column's order, equal rows keep the
// order they had (numbers ascending from the list order), and the selected rows stay selected.
TEST(SummaryModels, SortingOrdersByTheColumnAndKeepsTheSelection) {
  tConversationStorage storage;
  FillSummaryStorage(storage, 96, 30);
  for (const SummaryPage page : {SummaryPage::TCPConversations, SummaryPage::UDPConversations, SummaryPage::IPv4Conversations,
                                 SummaryPage::MACEndpoints}) {
    const auto model = Built(page, storage);
    auto* tcp = page == SummaryPage::TCPConversations ? static_cast<TCPConversationListModel*>(model.get()) : nullptr;
    for (int column = 0; column < model->ColumnTotal(); ++column) {
      for (const bool ascending : {true, false}) {
        model->Rebuild({});
        model->SortByColumn(column, ascending);
        for (int row = 1; row < model->ShownCount(); ++row) {
          const int order = model->CompareShownRows(row - 1, row, column);
          ASSERT_LE(ascending ? order : -order, 0) << static_cast<int>(page) << " column " << column << " row " << row;
          if (order == 0) {
            ASSERT_LT(model->RowIndex(row - 1), model->RowIndex(row)) << column << " row " << row;
          }
          if (tcp != nullptr) {
            ASSERT_EQ(tcp->RowOfIndex(tcp->RowIndex(row)), row);
          }
        }
      }
    }
  }

  // The selection survives a sort.
  const auto model = Built(SummaryPage::TCPConversations, storage);
  QItemSelectionModel selection(model.get());
  std::set<std::int32_t> chosen;
  for (const int row : {3, 4, 5, 40, 77}) {
    selection.select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    chosen.insert(model->RowIndex(row));
  }
  model->SortByColumn(1, false);
  std::set<std::int32_t> selected;
  for (const QModelIndex& index : selection.selectedRows()) selected.insert(model->RowIndex(index.row()));
  EXPECT_EQ(selected, chosen);
  EXPECT_NE(model->RowIndex(3), 4);  // the order did change
}

// Sorting is stable from the order shown: after a sort by address, a sort by port keeps the
// rows of one port in address order (and equal addresses in index order), either way round.
TEST(SummaryModels, ASecondSortKeepsTheFirstOrderAmongEqualRows) {
  tConversationStorage storage;
  FillSummaryStorage(storage, 96, 30);
  for (const SummaryPage page : {SummaryPage::TCPConversations, SummaryPage::UDPConversations}) {
    const auto model = Built(page, storage);
    constexpr int kAddressA = 1;
    constexpr int kPortB = 4;
    for (const bool firstAscending : {true, false}) {
      for (const bool secondAscending : {true, false}) {
        model->Rebuild({});
        model->SortByColumn(kAddressA, firstAscending);
        model->SortByColumn(kPortB, secondAscending);
        int ties = 0;
        for (int row = 1; row < model->ShownCount(); ++row) {
          const int byPort = model->CompareShownRows(row - 1, row, kPortB);
          ASSERT_LE(secondAscending ? byPort : -byPort, 0) << row;
          if (byPort != 0) continue;
          ++ties;
          const int byAddress = model->CompareShownRows(row - 1, row, kAddressA);
          ASSERT_LE(firstAscending ? byAddress : -byAddress, 0) << static_cast<int>(page) << " row " << row;
          if (byAddress == 0) {
            ASSERT_LT(model->RowIndex(row - 1), model->RowIndex(row)) << row;
          }
        }
        EXPECT_GT(ties, model->ShownCount() / 2);
      }
    }
  }
}

// The hint of a row names the capture files from its first to its last one that the file list
// holds; a TCP session only those of its interfaces.
TEST(SummaryModels, RowHintsNameTheFilesOfTheRow) {
  tTracefileList files;
  for (const char* name : {"/c/one.pcap", "/c/two.pcap", "/c/three.pcapng"})
    files.addFile(std::make_unique<tTracefileEntry>(name, 0));
  tConversationStorage storage;
  tIPv4Endpoint endpoint = IPv4EndpointRecord("10.0.0.1", mFoundByIPv4, 1, 1);
  endpoint.FirstFileID = 2;
  endpoint.LastFileID = 7;  // a file the list does not hold
  storage.AddIPv4Endpoint(endpoint);
  tTCPConversation session = test::TCPSessionRecord({.addressA = "10.0.0.1", .portA = 50000, .addressB = "10.0.0.2", .portB = 80});
  session.LastFileID = 3;
  tInterfaceFileIDEntry third;
  third.initialize(3, 0);
  AddInterfaceFileID(session.InterfaceList, third);  // files 1 and 3, not 2
  storage.AddTCPConversation(session);

  const auto endpoints = Built(SummaryPage::IPv4Endpoints, storage);
  EXPECT_EQ(endpoints->RowHint(files, 0), "/c/two.pcap\r\n/c/three.pcapng");
  const auto tcp = Built(SummaryPage::TCPConversations, storage);
  EXPECT_EQ(tcp->RowHint(files, 0), "/c/one.pcap\r\n/c/three.pcapng");
  const auto names = Built(SummaryPage::NameResolution, storage);
  EXPECT_EQ(names->RowHint(files, 0), "");
}

}  // namespace
}  // namespace vvd::desktop

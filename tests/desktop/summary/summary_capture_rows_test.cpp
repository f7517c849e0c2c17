// The summary's rows over captures made here, read as the window reads them.
//
// "A->B" is what Address A sent, in every conversation list, whichever way round the storage
// filed the pair: a server at the higher addresses sends most of the bytes to a client at the
// lower ones, and speaks first in some conversations (the storage files those with the pair
// turned round, the lists show them from the first frame's side) and last in others. Checked on
// the lists' cells, the CSV fields, the selection totals and the grouped TCP view.
//
// Frames without a time stamp (time 0) count towards no first seen, last seen or duration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/summary/summary_csv_export.h"
#include "desktop/summary/number_format.h"
#include "desktop/summary/summary_list_model.h"
#include "desktop/support/summary_lists.h"
#include "frameprocessors/capture_file_support.h"
#include "parser/frame_builder.h"
#include "support/test_support.h"
#include "tasks/set_storage.h"

namespace vvd::desktop {
namespace {

using test::FrameBuilder;

constexpr test::MacBytes kClientMac{0x00, 0x10, 0x00, 0x00, 0x00, 0x05};
constexpr test::MacBytes kServerMac{0x00, 0x10, 0x00, 0x00, 0x00, 0xC8};
constexpr test::IPv4Bytes kClient{10, 0, 0, 5};
constexpr test::IPv4Bytes kServer{10, 0, 0, 200};
constexpr test::IPv6Bytes kClient6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05};
constexpr test::IPv6Bytes kServer6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC8};

// One frame: from the server or from the client, TCP or UDP, over IPv4 or IPv6.
struct Frame {
  bool fromServer;
  bool udp;
  bool ipv6;
  std::uint16_t clientPort;
  std::uint16_t serverPort;
  std::size_t payload;
};

std::string Build(const Frame& f) {
  FrameBuilder builder;
  builder.ethernet({.destination = f.fromServer ? kClientMac : kServerMac, .source = f.fromServer ? kServerMac : kClientMac});
  if (f.ipv6)
    builder.ipv6({.source = f.fromServer ? kServer6 : kClient6, .destination = f.fromServer ? kClient6 : kServer6});
  else
    builder.ipv4({.source = f.fromServer ? kServer : kClient, .destination = f.fromServer ? kClient : kServer});
  const std::uint16_t source = f.fromServer ? f.serverPort : f.clientPort;
  const std::uint16_t destination = f.fromServer ? f.clientPort : f.serverPort;
  if (f.udp)
    builder.udp({.sourcePort = source, .destinationPort = destination});
  else
    builder.tcp({.sourcePort = source, .destinationPort = destination});
  const test::Bytes bytes = builder.payload(f.payload, 0x41).build();
  return {bytes.begin(), bytes.end()};
}

// The server speaks first on TCP 443 (filed turned round) and UDP over IPv6; the client speaks
// first on TCP 80 (filed as it came), and still the server sends most there too.
const std::vector<Frame> kFrames = {
    {true, false, false, 50000, 443, 1400},  {true, false, false, 50000, 443, 1400}, {false, false, false, 50000, 443, 0},
    {false, false, false, 50001, 80, 0},     {true, false, false, 50001, 80, 900},   {true, false, false, 50001, 80, 900},
    {true, false, false, 50001, 80, 900},    {true, true, true, 40000, 53, 300},     {true, true, true, 40000, 53, 300},
    {false, true, true, 40000, 53, 20},
};

// What one side sent in the frames that match.
struct Sent {
  std::int64_t frames = 0;
  std::int64_t bytes = 0;
};

template <class Match>
Sent SentBy(bool server, Match&& match) {
  Sent sent;
  for (const Frame& frame : kFrames)
    if (frame.fromServer == server && match(frame)) {
      ++sent.frames;
      sent.bytes += static_cast<std::int64_t>(Build(frame).size());
    }
  return sent;
}

constexpr std::uint64_t kStart = 1'700'000'000'000'000;  // microseconds

class SummaryCaptureRows : public testing::Test {
protected:
  // The frames written at the times given (microseconds; by default from kStart, half a second
  // apart, so that the conversations last over a second and their rates are not 0) and read.
  void Load(const std::vector<Frame>& frames, std::vector<std::uint64_t> times = {}) {
    std::vector<test::PacketSpec> packets;
    for (std::size_t i = 0; i < frames.size(); ++i)
      packets.push_back({0, i < times.size() ? times[i] : kStart + i * 500'000, Build(frames[i])});
    files_.addFile(test::ListEntry(dir_.writeFile("capture.pcapng", test::NamedInterfacePcapng({{"eth0"}}, packets))));
    test::FillStorageFromSet(files_, storage_);
  }

  static int Column(const SummaryListModel& model, std::string_view header) {
    for (int column = 0; column < model.ColumnTotal(); ++column)
      if (model.ColumnHeader(column) == header) return column;
    ADD_FAILURE() << "no column " << header;
    return 0;
  }

  // The row whose Address A (and Port A) read as given.
  static int RowOf(const SummaryListModel& model, const std::string& addressA, const std::string& portA = "") {
    const int address = Column(model, "Address A");
    const bool ports = !portA.empty();
    for (int row = 0; row < model.ShownCount(); ++row)
      if (model.CellText(row, address) == addressA && (!ports || model.CellText(row, Column(model, "Port A")) == portA))
        return row;
    ADD_FAILURE() << "no row from " << addressA << " " << portA;
    return 0;
  }

  // The row's direction cells read what A and B sent; the CSV fields too.
  static void ExpectDirections(const SummaryListModel& model, int row, const char* packets, Sent a, Sent b) {
    const std::string stem = packets;
    const auto cell = [&](const std::string& header) { return model.CellText(row, Column(model, header)); };
    EXPECT_EQ(cell(stem + " A->B"), std::to_string(a.frames));
    EXPECT_EQ(cell(stem + " B->A"), std::to_string(b.frames));
    EXPECT_EQ(cell("Bytes A->B"), GroupedNumberText(a.bytes, NumberFormat()));
    EXPECT_EQ(cell("Bytes B->A"), GroupedNumberText(b.bytes, NumberFormat()));
    std::vector<std::string> fields;
    model.ExportFields(model.IndexOfRow(row), CsvNumberFormat(NumberFormat()), fields);
    ASSERT_EQ(static_cast<int>(fields.size()), model.ColumnTotal());
    EXPECT_EQ(fields[static_cast<std::size_t>(Column(model, stem + " A->B"))], std::to_string(a.frames));
    EXPECT_EQ(fields[static_cast<std::size_t>(Column(model, "Bytes A->B"))], std::to_string(a.bytes));
    EXPECT_EQ(fields[static_cast<std::size_t>(Column(model, "Bytes B->A"))], std::to_string(b.bytes));
    // The selection totals add both ways.
    EXPECT_EQ(model.Totals(row).Frames, a.frames + b.frames);
    EXPECT_EQ(model.Totals(row).Bytes, a.bytes + b.bytes);
  }

  test::TempDir dir_;
  tTracefileList files_;
  tConversationStorage storage_;
};

TEST_F(SummaryCaptureRows, AToBIsWhatAddressASentInEveryList) {
  Load(kFrames);
  const auto tcp443 = [](const Frame& f) { return !f.udp && f.serverPort == 443; };
  const auto tcp80 = [](const Frame& f) { return !f.udp && f.serverPort == 80; };
  const auto udp = [](const Frame& f) { return f.udp; };
  const auto ipv4 = [](const Frame& f) { return !f.ipv6; };
  const auto any = [](const Frame&) { return true; };

  // TCP: the server's session shown from the server (it spoke first), the client's from the client.
  const auto tcpList = test::Listed(SummaryPage::TCPConversations, storage_);
  ASSERT_EQ(tcpList->ShownCount(), 2);
  int row = RowOf(*tcpList, "10.0.0.200", "443");
  EXPECT_EQ(tcpList->CellText(row, Column(*tcpList, "Address B")), "10.0.0.5");
  ExpectDirections(*tcpList, row, "Packets", SentBy(true, tcp443), SentBy(false, tcp443));
  EXPECT_EQ(tcpList->CellText(row, Column(*tcpList, "Packet Ratio")), "66% / 34%");
  const auto& tcpModel = static_cast<const TCPConversationListModel&>(*tcpList);
  EXPECT_GT(tcpModel.Entry(row).MBpSAtoB, tcpModel.Entry(row).MBpSBtoA);
  row = RowOf(*tcpList, "10.0.0.5", "50001");
  ExpectDirections(*tcpList, row, "Packets", SentBy(false, tcp80), SentBy(true, tcp80));
  EXPECT_EQ(tcpList->CellText(row, Column(*tcpList, "Packet Ratio")), "25% / 75%");

  // UDP over IPv6, the server first.
  const auto udpList = test::Listed(SummaryPage::UDPConversations, storage_);
  ASSERT_EQ(udpList->ShownCount(), 1);
  row = RowOf(*udpList, "2001:db8::c8", "53");
  ExpectDirections(*udpList, row, "Packets", SentBy(true, udp), SentBy(false, udp));
  EXPECT_EQ(udpList->CellText(row, Column(*udpList, "Pkts/s A->B")), "2");
  EXPECT_EQ(udpList->CellText(row, Column(*udpList, "Pkts/s B->A")), "1");

  // The IP conversations: the server spoke first to the client in both families.
  const auto ipv4List = test::Listed(SummaryPage::IPv4Conversations, storage_);
  ASSERT_EQ(ipv4List->ShownCount(), 1);
  ExpectDirections(*ipv4List, RowOf(*ipv4List, "10.0.0.200"), "Packets", SentBy(true, ipv4), SentBy(false, ipv4));
  const auto ipv6List = test::Listed(SummaryPage::IPv6Conversations, storage_);
  ASSERT_EQ(ipv6List->ShownCount(), 1);
  ExpectDirections(*ipv6List, RowOf(*ipv6List, "2001:db8::c8"), "Packets", SentBy(true, udp), SentBy(false, udp));

  // MAC: one pair over everything, from the server too (the first frame is the server's),
  // though its address is the higher one.
  const auto macList = test::Listed(SummaryPage::MACConversations, storage_);
  ASSERT_EQ(macList->ShownCount(), 1);
  row = RowOf(*macList, "00:10:00:00:00:c8");
  EXPECT_EQ(macList->CellText(row, Column(*macList, "Address B")), "00:10:00:00:00:05");
  ExpectDirections(*macList, row, "Frames", SentBy(true, any), SentBy(false, any));
  // The filter reads the pair as shown.
  auto filtered = CreateSummaryListModel(SummaryPage::MACConversations);
  filtered->SetStorage(&storage_);
  filtered->Fetch();
  filtered->Rebuild(PageFilter{.CurrentFilterStr = "00:c8-00:10"});
  EXPECT_EQ(filtered->ShownCount(), 1);
}

TEST_F(SummaryCaptureRows, GroupedTCPViewKeepsTheDirections) {
  Load(kFrames);
  auto list = CreateSummaryListModel(SummaryPage::TCPConversations);
  auto& model = static_cast<TCPConversationListModel&>(*list);
  model.SetStorage(&storage_);
  model.FetchInOrder(csmIPPair);
  model.SetAggregated(true);
  model.Rebuild(PageFilter{});
  ASSERT_EQ(model.ParentCount(), 1);
  ASSERT_EQ(model.ShownCount(), 2);
  const auto tcp443 = [](const Frame& f) { return !f.udp && f.serverPort == 443; };
  ExpectDirections(model, RowOf(model, "10.0.0.200", "443"), "Packets", SentBy(true, tcp443), SentBy(false, tcp443));
}

// The first frame of each conversation has no time; the others are two seconds apart.
TEST_F(SummaryCaptureRows, FramesWithoutTimeCountTowardsNoTimes) {
  const std::vector<Frame> frames = {{true, false, false, 50000, 443, 100}, {false, false, false, 50000, 443, 0},
                                     {true, false, false, 50000, 443, 100}, {true, true, true, 40000, 53, 30},
                                     {false, true, true, 40000, 53, 30},    {true, true, true, 40000, 53, 30}};
  Load(frames, {0, kStart, kStart + 2'000'000, 0, kStart + 1'000'000, kStart + 3'000'000});
  const NumberFormat format;
  const std::string firstSeen = DateTimeText(DateTime{static_cast<std::int64_t>(kStart / 1'000'000)}, format);
  const std::pair<SummaryPage, std::string> lists[] = {{SummaryPage::TCPConversations, "10.0.0.200"},
                                                       {SummaryPage::IPv4Conversations, "10.0.0.200"},
                                                       {SummaryPage::UDPConversations, "2001:db8::c8"},
                                                       {SummaryPage::IPv6Conversations, "2001:db8::c8"}};
  for (const auto& [page, addressA] : lists) {
    SCOPED_TRACE(static_cast<int>(page));
    const auto list = test::Listed(page, storage_);
    const int row = RowOf(*list, addressA);
    EXPECT_EQ(list->CellText(row, Column(*list, "Duration")), "00:00:02.000000000");
    if (page == SummaryPage::TCPConversations) {
      EXPECT_EQ(list->CellText(row, Column(*list, "First Seen")), firstSeen);
    }
  }
  // Ethernet holds every frame: from the first timed one to the last.
  const auto mac = test::Listed(SummaryPage::MACConversations, storage_);
  EXPECT_EQ(mac->CellText(0, Column(*mac, "Duration")), "00:00:03.000000000");
}

// Three ARP requests: the storage keeps what they say of addresses (records without frames),
// the lists hold only what frames carried: the Ethernet pair that carried them, no MAC pair of
// the sender with the zero target, no IPv4 pair, no endpoint without frames. The export holds
// what the lists hold.
TEST_F(SummaryCaptureRows, ListsHoldNoRowsLearntOnlyFromARP) {
  constexpr test::MacBytes kSender{0x18, 0x60, 0x24, 0x8d, 0x97, 0xba};
  std::vector<test::PacketSpec> packets;
  for (std::uint64_t i = 0; i < 3; ++i) {
    const test::Bytes arp = FrameBuilder()
                                .ethernet({.destination = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, .source = kSender, .type = 0x0806})
                                .raw(test::Bytes{0, 1, 8, 0, 6, 4, 0, 1, 0x18, 0x60, 0x24, 0x8d, 0x97, 0xba, 10, 204, 1, 5,
                                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                                .build();
    packets.push_back({0, kStart + i * 1'000'000, std::string(arp.begin(), arp.end())});
  }
  files_.addFile(test::ListEntry(dir_.writeFile("arp.pcapng", test::NamedInterfacePcapng({{"eth0"}}, packets))));
  test::FillStorageFromSet(files_, storage_);
  ASSERT_EQ(storage_.IPv4Conversations().size(), 1U);  // kept, as the databases keep it
  ASSERT_EQ(storage_.MACConversations().size(), 2U);

  const auto ipv4 = test::Listed(SummaryPage::IPv4Conversations, storage_);
  EXPECT_EQ(ipv4->ShownCount(), 0);
  EXPECT_EQ(ipv4->TotalCount(), 0);
  EXPECT_EQ(CsvRowCount(*ipv4), 0);
  const auto mac = test::Listed(SummaryPage::MACConversations, storage_);
  ASSERT_EQ(mac->ShownCount(), 1);
  EXPECT_EQ(mac->TotalCount(), 1);
  EXPECT_EQ(mac->CellText(0, Column(*mac, "Address A")), "18:60:24:8d:97:ba");
  EXPECT_EQ(mac->CellText(0, Column(*mac, "Address B")), "ff:ff:ff:ff:ff:ff");
  EXPECT_EQ(mac->CellText(0, Column(*mac, "Frames A->B")), "3");
  EXPECT_EQ(mac->CellText(0, Column(*mac, "Duration")), "00:00:02.000000000");
  EXPECT_EQ(CsvRowCount(*mac), 1);
  EXPECT_EQ(test::Listed(SummaryPage::MACEndpoints, storage_)->ShownCount(), 2);
  EXPECT_EQ(test::Listed(SummaryPage::IPv4Endpoints, storage_)->ShownCount(), 0);
}

// ARP between the two hosts long before their first frame and long after their last: a
// conversation counts no ARP frame, so none of them stretches its duration or decides which
// side it reads from (the server asked first, the client sent the first frame).
TEST_F(SummaryCaptureRows, ARPAroundAConversationNeitherStretchesNorTurnsIt) {
  const auto arp = [](bool fromServer) {
    const test::MacBytes mac = fromServer ? kServerMac : kClientMac;
    const test::IPv4Bytes sender = fromServer ? kServer : kClient;
    const test::IPv4Bytes target = fromServer ? kClient : kServer;
    const test::Bytes bytes =
        FrameBuilder()
            .ethernet({.destination = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, .source = mac, .type = 0x0806})
            .raw(test::Bytes{0, 1, 8, 0, 6, 4, 0, 1, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], sender[0], sender[1],
                             sender[2], sender[3], 0, 0, 0, 0, 0, 0, target[0], target[1], target[2], target[3]})
            .build();
    return std::string(bytes.begin(), bytes.end());
  };
  const std::vector<test::PacketSpec> packets = {
      {0, kStart, arp(true)},
      {0, kStart + 100'000'000, Build({false, false, false, 50000, 443, 0})},
      {0, kStart + 101'000'000, Build({true, false, false, 50000, 443, 100})},
      {0, kStart + 3'000'000'000, arp(false)}};
  files_.addFile(test::ListEntry(dir_.writeFile("arp.pcapng", test::NamedInterfacePcapng({{"eth0"}}, packets))));
  test::FillStorageFromSet(files_, storage_);
  const auto ipv4 = test::Listed(SummaryPage::IPv4Conversations, storage_);
  ASSERT_EQ(ipv4->ShownCount(), 1);
  EXPECT_EQ(ipv4->CellText(0, Column(*ipv4, "Address A")), "10.0.0.5");
  EXPECT_EQ(ipv4->CellText(0, Column(*ipv4, "Packets A->B")), "1");
  EXPECT_EQ(ipv4->CellText(0, Column(*ipv4, "Duration")), "00:00:01.000000000");
  const auto mac = test::Listed(SummaryPage::MACConversations, storage_);
  const int row = RowOf(*mac, "00:10:00:00:00:05");
  EXPECT_EQ(mac->CellText(row, Column(*mac, "Address B")), "00:10:00:00:00:c8");
  EXPECT_EQ(mac->CellText(row, Column(*mac, "Duration")), "00:00:01.000000000");
  const auto endpoints = test::Listed(SummaryPage::IPv4Endpoints, storage_);
  EXPECT_EQ(endpoints->ShownCount(), 2);
}

// Two captures of one link that overlap in time (two taps): the conversations of the set last
// from the earliest frame of either file to the latest, whichever file is listed first.
TEST_F(SummaryCaptureRows, ConversationsOfOverlappingCapturesLastFromEarliestToLatest) {
  const Frame request{false, false, false, 50000, 443, 100};
  const Frame answer{true, false, false, 50000, 443, 100};
  const auto write = [this](const std::string& name, const std::vector<std::pair<Frame, std::uint64_t>>& frames) {
    std::vector<test::PacketSpec> packets;
    for (const auto& [frame, time] : frames) packets.push_back({0, time, Build(frame)});
    files_.addFile(test::ListEntry(dir_.writeFile(name, test::NamedInterfacePcapng({{"eth0"}}, packets))));
  };
  write("tap1.pcapng", {{request, kStart}, {answer, kStart + 10'000'000}});
  write("tap2.pcapng", {{request, kStart + 1'000'000}, {answer, kStart + 5'000'000}});
  test::FillStorageFromSet(files_, storage_);
  for (const SummaryPage page : {SummaryPage::MACConversations, SummaryPage::IPv4Conversations, SummaryPage::TCPConversations}) {
    SCOPED_TRACE(static_cast<int>(page));
    const auto list = test::Listed(page, storage_);
    ASSERT_EQ(list->ShownCount(), 1);
    EXPECT_EQ(list->CellText(0, Column(*list, "Duration")), "00:00:10.000000000");
  }
}

}  // namespace
}  // namespace vvd::desktop

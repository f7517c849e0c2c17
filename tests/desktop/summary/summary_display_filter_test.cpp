// The display-filter texts the summary copies: per list and kind from tables, the joining of
// several rows, and (where tshark is installed) that the analyser accepts every conversation
// expression and, for "A <-> B", selects exactly the conversation's frames, as many as our own
// extraction of the row writes.
#include "desktop/summary/display_filter_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/summary/extract_runner.h"
#include "desktop/summary/summary_list_model.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/loader_factory.h"
#include "loader/loader_test_helpers.h"
#include "parser/frame_builder.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "tasks/set_storage.h"

namespace vvd::desktop {
namespace {

using enum DisplayFilterKind;

// Parses either family into one tIPAddress: the TCP and UDP rows take the whole value, while the
// single-family entries pick out IPv4Address or IPv6Address. The outcome of the parsing is not
// looked at here, so a mistyped literal shows up only as a mismatch in a later expectation.
tIPAddress IP(std::string_view text) {
  tIPAddress address;
  address.setValueFromString(text, 0);
  return address;
}

// The copy has no length check, so the list must not hold more bytes than RangeBytes has room for.
// The callers pass six.
tMACAddress MAC(std::initializer_list<std::uint8_t> bytes) {
  tMACAddress address;
  std::copy(bytes.begin(), bytes.end(), address.RangeBytes.begin());
  return address;
}

// Sets only the two sockets. A and B stay in the order given, with no sorting, because the
// expected texts depend on which side is A.
tTCPConversationTreeEntry TCPRow(std::string_view a, std::uint16_t pa, std::string_view b, std::uint16_t pb) {
  tTCPConversationTreeEntry row;
  row.AddressA = IP(a);
  row.AddressB = IP(b);
  row.PortA = pa;
  row.PortB = pb;
  return row;
}

tUDPConversationTreeEntry UDPRow(std::string_view a, std::uint16_t pa, std::string_view b, std::uint16_t pb) {
  tUDPConversationTreeEntry row;
  row.AddressA = IP(a);
  row.AddressB = IP(b);
  row.PortA = pa;
  row.PortB = pb;
  return row;
}

// Goes through the same function as a multiple selection, so it also pins that a lone row gets no
// parentheses.
std::string One(SummaryPage list, DisplayFilterKind kind, const DisplayFilterRow& row) {
  return DisplayFilterText(list, kind, std::vector<DisplayFilterRow>{row});
}

struct KindCase {
  DisplayFilterKind Kind;
  std::string Expected;
};

TEST(DisplayFilterText, EachConversationListAndKind) {
  tMACConversationTreeEntry mac;
  mac.AddressA = MAC({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  mac.AddressB = MAC({0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA});
  tIPv4ConversationTreeEntry ipv4;
  ipv4.AddressA = IP("10.0.0.1").IPv4Address;
  ipv4.AddressB = IP("192.168.1.20").IPv4Address;
  tIPv6ConversationTreeEntry ipv6;
  ipv6.AddressA = IP("2001:db8:0:0:0:0:0:1").IPv6Address;
  ipv6.AddressB = IP("fe80:0:0:0:0:0:0:2").IPv6Address;

  // Row is already reduced to a DisplayFilterRow, which lets MAC, IP, TCP and UDP entries share
  // one table.
  struct ListCase {
    SummaryPage List;
    DisplayFilterRow Row;
    std::vector<KindCase> Kinds;
  };
  // TCP appears once per address family, because the list alone does not decide between ip and
  // ipv6 fields. The IPv6 inputs are spelled with full or partly shortened groups, and the output
  // must be the short form. In 2001:db8:0:0:a:0:0:2 both zero runs are two groups long, and the
  // first is the one shortened: 2001:db8::a:0:0:2.
  const std::vector<ListCase> cases = {
      {SummaryPage::MACConversations,
       DisplayFilterRowOf(mac),
       {{AToFromB, "eth.addr==00:1a:2b:3c:4d:5e and eth.addr==ff:ee:dd:cc:bb:aa"},
        {AToB, "eth.src==00:1a:2b:3c:4d:5e and eth.dst==ff:ee:dd:cc:bb:aa"},
        {BToA, "eth.src==ff:ee:dd:cc:bb:aa and eth.dst==00:1a:2b:3c:4d:5e"},
        {AToAny, "eth.addr==00:1a:2b:3c:4d:5e"},
        {BToAny, "eth.addr==ff:ee:dd:cc:bb:aa"}}},
      {SummaryPage::IPv4Conversations,
       DisplayFilterRowOf(ipv4),
       {{AToFromB, "ip.addr==10.0.0.1 and ip.addr==192.168.1.20"},
        {AToB, "ip.src==10.0.0.1 and ip.dst==192.168.1.20"},
        {BToA, "ip.src==192.168.1.20 and ip.dst==10.0.0.1"},
        {AToAny, "ip.addr==10.0.0.1"},
        {BToAny, "ip.addr==192.168.1.20"}}},
      {SummaryPage::IPv6Conversations,
       DisplayFilterRowOf(ipv6),
       {{AToFromB, "ipv6.addr==2001:db8::1 and ipv6.addr==fe80::2"},
        {AToB, "ipv6.src==2001:db8::1 and ipv6.dst==fe80::2"},
        {BToA, "ipv6.src==fe80::2 and ipv6.dst==2001:db8::1"},
        {AToAny, "ipv6.addr==2001:db8::1"},
        {BToAny, "ipv6.addr==fe80::2"}}},
      {SummaryPage::TCPConversations,
       DisplayFilterRowOf(TCPRow("10.0.0.1", 40000, "10.0.0.2", 80)),
       {{AToFromB, "ip.addr==10.0.0.1 and ip.addr==10.0.0.2 and tcp.port==40000 and tcp.port==80"},
        {AToB, "ip.src==10.0.0.1 and ip.dst==10.0.0.2 and tcp.srcport==40000 and tcp.dstport==80"},
        {BToA, "ip.src==10.0.0.2 and ip.dst==10.0.0.1 and tcp.srcport==80 and tcp.dstport==40000"},
        {AToAny, "ip.addr==10.0.0.1 and tcp.port==40000"},
        {BToAny, "ip.addr==10.0.0.2 and tcp.port==80"}}},
      {SummaryPage::TCPConversations,
       DisplayFilterRowOf(TCPRow("2001:0db8:0000:0000:0000:0000:0000:0001", 443, "2001:db8::a:0:0:2", 51000)),
       {{AToFromB, "ipv6.addr==2001:db8::1 and ipv6.addr==2001:db8::a:0:0:2 and tcp.port==443 and tcp.port==51000"},
        {AToB, "ipv6.src==2001:db8::1 and ipv6.dst==2001:db8::a:0:0:2 and tcp.srcport==443 and tcp.dstport==51000"},
        {BToA, "ipv6.src==2001:db8::a:0:0:2 and ipv6.dst==2001:db8::1 and tcp.srcport==51000 and tcp.dstport==443"},
        {AToAny, "ipv6.addr==2001:db8::1 and tcp.port==443"},
        {BToAny, "ipv6.addr==2001:db8::a:0:0:2 and tcp.port==51000"}}},
      {SummaryPage::UDPConversations,
       DisplayFilterRowOf(UDPRow("10.1.1.1", 5353, "10.1.1.2", 53)),
       {{AToFromB, "ip.addr==10.1.1.1 and ip.addr==10.1.1.2 and udp.port==5353 and udp.port==53"},
        {AToB, "ip.src==10.1.1.1 and ip.dst==10.1.1.2 and udp.srcport==5353 and udp.dstport==53"},
        {BToA, "ip.src==10.1.1.2 and ip.dst==10.1.1.1 and udp.srcport==53 and udp.dstport==5353"},
        {AToAny, "ip.addr==10.1.1.1 and udp.port==5353"},
        {BToAny, "ip.addr==10.1.1.2 and udp.port==53"}}},
  };
  for (const ListCase& list : cases)
    for (const KindCase& kind : list.Kinds)
      EXPECT_EQ(One(list.List, kind.Kind, list.Row), kind.Expected)
          << "list " << static_cast<int>(list.List) << " kind " << static_cast<int>(kind.Kind);
}

// The two kinds checked each name a single address, so the same row must give an ip field for side
// A and an ipv6 field for side B, each with its own side's port.
TEST(DisplayFilterText, MixedFamiliesTakeAForMostKindsAndBForBToAny) {
  // A row whose sides differ in family (a tunnel's inner and outer view): the field names follow
  // the address the kind names first.
  const DisplayFilterRow row = DisplayFilterRowOf(TCPRow("10.0.0.1", 1, "fe80::2", 2));
  EXPECT_EQ(One(SummaryPage::TCPConversations, AToAny, row), "ip.addr==10.0.0.1 and tcp.port==1");
  EXPECT_EQ(One(SummaryPage::TCPConversations, BToAny, row), "ipv6.addr==fe80::2 and tcp.port==2");
}

// One row stays bare. From two rows on, each row's expression is put in parentheses so that its
// "and" terms stay together between the "or"s.
TEST(DisplayFilterText, RowsAreJoinedInSelectionOrder) {
  tIPv4ConversationTreeEntry first;
  first.AddressA = IP("10.0.0.1").IPv4Address;
  first.AddressB = IP("10.0.0.2").IPv4Address;
  // The second row differs from the first only in A and the third only in B, so the first and
  // third give the same text once a kind names A alone.
  tIPv4ConversationTreeEntry second = first;
  second.AddressA = IP("10.0.0.3").IPv4Address;
  tIPv4ConversationTreeEntry third = first;
  third.AddressB = IP("10.0.0.9").IPv4Address;
  std::vector<DisplayFilterRow> rows = {DisplayFilterRowOf(first)};
  EXPECT_EQ(DisplayFilterText(SummaryPage::IPv4Conversations, AToFromB, rows), "ip.addr==10.0.0.1 and ip.addr==10.0.0.2");
  rows.push_back(DisplayFilterRowOf(second));
  EXPECT_EQ(DisplayFilterText(SummaryPage::IPv4Conversations, AToFromB, rows),
            "(ip.addr==10.0.0.1 and ip.addr==10.0.0.2) or (ip.addr==10.0.0.3 and ip.addr==10.0.0.2)");
  rows.push_back(DisplayFilterRowOf(third));
  EXPECT_EQ(DisplayFilterText(SummaryPage::IPv4Conversations, AToFromB, rows),
            "(ip.addr==10.0.0.1 and ip.addr==10.0.0.2) or (ip.addr==10.0.0.3 and ip.addr==10.0.0.2) or "
            "(ip.addr==10.0.0.1 and ip.addr==10.0.0.9)");
  // Selection order, not address order.
  std::swap(rows[0], rows[1]);
  EXPECT_EQ(DisplayFilterText(SummaryPage::IPv4Conversations, AToAny, rows),
            "(ip.addr==10.0.0.3) or (ip.addr==10.0.0.1) or (ip.addr==10.0.0.1)");
}

TEST(DisplayFilterText, EndpointsAreJoinedByOrWithoutParentheses) {
  tMACEndpointTreeEntry mac;
  mac.Address = MAC({0xAA, 0xBB, 0xCC, 0x00, 0x01, 0x02});
  tIPv4EndpointTreeEntry ipv4;
  ipv4.Address = IP("172.16.0.1").IPv4Address;
  tIPv4EndpointTreeEntry ipv4b;
  ipv4b.Address = IP("172.16.0.2").IPv4Address;
  tIPv6EndpointTreeEntry ipv6;
  // Two zero runs of equal length again: the first is shortened and the second written out, giving
  // 2001:db8::1:0:0:1.
  ipv6.Address = IP("2001:db8:0:0:1:0:0:1").IPv6Address;
  const std::vector<DisplayFilterRow> macs = {DisplayFilterRowOf(mac)};
  const std::vector<DisplayFilterRow> ipv4s = {DisplayFilterRowOf(ipv4), DisplayFilterRowOf(ipv4b)};
  const std::vector<DisplayFilterRow> ipv6s = {DisplayFilterRowOf(ipv6)};
  // The kind does not matter for endpoints.
  for (const DisplayFilterKind kind : {AToFromB, BToAny}) {
    EXPECT_EQ(DisplayFilterText(SummaryPage::MACEndpoints, kind, macs), "eth.addr==aa:bb:cc:00:01:02");
    EXPECT_EQ(DisplayFilterText(SummaryPage::IPv4Endpoints, kind, ipv4s), "ip.addr==172.16.0.1 or ip.addr==172.16.0.2");
    EXPECT_EQ(DisplayFilterText(SummaryPage::IPv6Endpoints, kind, ipv6s), "ipv6.addr==2001:db8::1:0:0:1");
  }
}

TEST(DisplayFilterText, NothingSelectedOrNoExpressionGivesEmptyText) {
  // Walks the pages by number, which relies on their values running from 0 up to kSummaryPageCount
  // - 1.
  for (int page = 0; page < kSummaryPageCount; ++page)
    EXPECT_EQ(DisplayFilterText(static_cast<SummaryPage>(page), AToFromB, {}), "") << page;
  // The row is a valid one, so the empty texts below come from the list or the kind, not from
  // missing data.
  const std::vector<DisplayFilterRow> rows = {DisplayFilterRowOf(TCPRow("10.0.0.1", 1, "10.0.0.2", 2))};
  EXPECT_EQ(DisplayFilterText(SummaryPage::NameResolution, AToFromB, rows), "");
  // The casts produce kind values that stand for no expression. They must give empty text and not
  // fall through to one of the real kinds.
  EXPECT_EQ(DisplayFilterText(SummaryPage::TCPConversations, static_cast<DisplayFilterKind>(0), rows), "");
  EXPECT_EQ(DisplayFilterText(SummaryPage::TCPConversations, static_cast<DisplayFilterKind>(6), rows), "");
}

// ---- Agreement with tshark ----

std::string Bytes(const test::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// How many frames tshark shows of the file under the display filter; -1 when it rejects it.
int TsharkCount(const std::filesystem::path& file, const std::string& expression) {
  // Printing only frame.number gives one line per matching frame, which is what makes the line
  // count below a frame count. -n turns name resolution off.
  const test::ProgramRun run = test::RunProgram("/usr/bin/tshark", {"-n", "-r", file.string(), "-Y", expression, "-T", "fields", "-e", "frame.number"});
  // ADD_FAILURE records tshark's error text without ending the test, so the caller can go on to
  // the remaining expressions.
  if (run.exitCode != 0) {
    ADD_FAILURE() << "tshark: " << run.err;
    return -1;
  }
  int lines = 0;
  // Adds 1 for each newline. A valid filter that matches nothing gives empty output and 0, which
  // stays distinct from the -1 of a rejected one.
  for (const char c : run.out) lines += c == '\n';
  return lines;
}

TEST(DisplayFilterTextTshark, TsharkAcceptsEveryConversationExpressionAndCountsTheConversation) {
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  // Two TCP conversations (one over IPv6) and one UDP flow; frames each way.
  const test::IPv6Bytes v6a{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // The bytes of 2001:db8::a:2. They must agree with the text used for this conversation's row
  // further down.
  const test::IPv6Bytes v6b{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0, 0x02};
  std::vector<test::PacketSpec> packets;
  std::uint64_t time = 1'600'000'000'000'000;
  // Advances the time by one per frame, so the timestamps rise in the order the frames are added.
  const auto add = [&](const test::Bytes& frame) { packets.push_back({0, time++, Bytes(frame)}); };
  // Three rounds with one frame each way make the 6 frames expected of this conversation. The two
  // IPv6 rounds after it make 4.
  for (int i = 0; i < 3; ++i) {
    add(test::FrameBuilder().ethernet().ipv4({.source = {10, 0, 0, 1}, .destination = {10, 0, 0, 2}}).tcp({.sourcePort = 40000, .destinationPort = 80}).build());
    add(test::FrameBuilder().ethernet().ipv4({.source = {10, 0, 0, 2}, .destination = {10, 0, 0, 1}}).tcp({.sourcePort = 80, .destinationPort = 40000}).build());
  }
  for (int i = 0; i < 2; ++i) {
    add(test::FrameBuilder().ethernet().ipv6({.source = v6a, .destination = v6b}).tcp({.sourcePort = 51000, .destinationPort = 443}).build());
    add(test::FrameBuilder().ethernet().ipv6({.source = v6b, .destination = v6a}).tcp({.sourcePort = 443, .destinationPort = 51000}).build());
  }
  add(test::FrameBuilder().ethernet().ipv4({.source = {10, 0, 0, 1}, .destination = {10, 0, 0, 3}}).udp({.sourcePort = 5353, .destinationPort = 53}).build());
  add(test::FrameBuilder().ethernet().ipv4({.source = {10, 0, 0, 3}, .destination = {10, 0, 0, 1}}).udp({.sourcePort = 53, .destinationPort = 5353}).build());
  const test::TempDir dir;
  const std::filesystem::path file = dir.writeFile("flows.pcapng", test::NamedInterfacePcapng({{"eth0"}}, packets));

  // Frames counts both directions together. It has to be even and equally split, since each
  // directed kind is expected to select half of it.
  struct Conversation {
    SummaryPage List;
    DisplayFilterRow Row;
    int Frames;
  };
  // Side A is the sender of each conversation's first frame above. A change to the packets must be
  // carried over to the sockets and counts here.
  const std::vector<Conversation> conversations = {
      {SummaryPage::TCPConversations, DisplayFilterRowOf(TCPRow("10.0.0.1", 40000, "10.0.0.2", 80)), 6},
      {SummaryPage::TCPConversations, DisplayFilterRowOf(TCPRow("2001:db8::1", 51000, "2001:db8::a:2", 443)), 4},
      {SummaryPage::UDPConversations, DisplayFilterRowOf(UDPRow("10.0.0.1", 5353, "10.0.0.3", 53)), 2},
  };
  // Our own extraction of a row, to compare with what tshark selects.
  tTracefileList files;
  files.addFile(test::ListEntry(file));
  tConversationStorage storage;
  // Has to run before the list models fetch, as they take their rows from this storage.
  test::FillStorageFromSet(files, storage);
  // Finds the conversation's row in a freshly built list, extracts it to a file and counts the
  // frames read back from that file. Returns -1 when no row matches or the written file cannot be
  // loaded, which then fails the comparison with tshark's count.
  const auto extractedFrames = [&](const Conversation& conversation) {
    auto model = CreateSummaryListModel(conversation.List);
    model->SetStorage(&storage);
    model->Fetch();
    model->Rebuild(PageFilter{});
    for (int row = 0; row < model->ShownCount(); ++row) {
      const DisplayFilterRow shown = model->FilterRow(row);
      // The storage may hold the conversation with its sides the other way round, so both
      // orientations count as the same. Address and port are swapped as a pair, never one without
      // the other.
      const bool same = (shown.AddressA == conversation.Row.AddressA && shown.PortA == conversation.Row.PortA &&
                         shown.AddressB == conversation.Row.AddressB && shown.PortB == conversation.Row.PortB) ||
                        (shown.AddressA == conversation.Row.AddressB && shown.PortA == conversation.Row.PortB &&
                         shown.AddressB == conversation.Row.AddressA && shown.PortB == conversation.Row.PortA);
      if (!same) continue;
      tFilterSet filters;
      ExtractSelection selection{&files, &storage, &filters, {}, conversation.List, 0};
      // The selection holds a pointer to filters, so a filter added now is still seen by Run. The
      // call is also handed selection.Interfaces, so it has to come before the selection is used.
      filters.AddFilter(model->RowFrameFilter(row, selection.Interfaces));
      const auto target = dir / "row.pcapng";
      const ExtractOutcome outcome = ExtractRunner().Run(selection, SingleFileParameters(selection, target.string(), true));
      // An ASSERT macro cannot be used here, because it needs a function returning void and this
      // lambda returns a count.
      EXPECT_EQ(outcome.Error, "");
      auto loader = CreateTraceLoader(target.string(), 0, cfUnknown);
      return loader ? static_cast<int>(test::ReadAllFrames(*loader).frames.size()) : -1;
    }
    ADD_FAILURE() << "no row of " << conversation.Row.AddressA << " and " << conversation.Row.AddressB;
    return -1;
  };
  for (const Conversation& conversation : conversations) {
    // The two "to any" kinds are checked only for being accepted, since they may also match frames
    // of other conversations.
    for (const DisplayFilterKind kind : {AToFromB, AToB, BToA, AToAny, BToAny}) {
      const std::string expression = One(conversation.List, kind, conversation.Row);
      const int count = TsharkCount(file, expression);
      EXPECT_GE(count, 0) << "tshark rejects " << expression;
      if (kind == AToFromB) {
        EXPECT_EQ(count, conversation.Frames) << expression;
        // Sits in the "A <-> B" branch, so the extraction runs once per conversation and not once
        // per kind.
        EXPECT_EQ(extractedFrames(conversation), count) << expression;
      } else if (kind == AToB || kind == BToA) {
        // Each direction has half the frames: 3 of 6, 2 of 4 and 1 of 2.
        EXPECT_EQ(count, conversation.Frames / 2) << expression;
      }
    }
  }
  // Several rows joined.
  std::vector<DisplayFilterRow> both = {conversations[0].Row, conversations[1].Row};
  // The two conversations share no frames, so the joined filter selects 6 + 4 = 10. It also shows
  // that tshark takes IPv4 and IPv6 terms in one expression.
  EXPECT_EQ(TsharkCount(file, DisplayFilterText(SummaryPage::TCPConversations, AToFromB, both)), 10);
}

}  // namespace
}  // namespace vvd::desktop

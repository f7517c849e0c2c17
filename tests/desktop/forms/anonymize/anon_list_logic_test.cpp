// The replacement lists as plain values: list-file lines, export and import of every kind, the
// payload strings file, the one-row-per-original rule, automatic filling, the ICMPv4 message
// tree from the real resource and the task-file tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "base/windows1252.h"
#include "database/sqlite.h"
#include "desktop/forms/anonymize/anon_task_tables.h"
#include "desktop/forms/anonymize/auto_fill.h"
#include "desktop/forms/anonymize/icmpv4_type_tree.h"
#include "desktop/forms/anonymize/list_texts.h"
#include "desktop/forms/anonymize/replacement_list.h"
#include "support/test_support.h"

namespace vvd::desktop::anon {
namespace {

// ---- List-file lines --------------------------------------------------------------------------

TEST(AnonListLines, PortAndVLANLinesNeedWholeValuesInTheKindsRange) {
  // The two numbers are compared only when the line is taken; for refused lines they are fillers.
  struct Case { tAnonList list; const char* line; bool taken; int original; int replacement; };
  // Number reading is lenient about text after the digits, so "80abc" gives 80, and it accepts
  // hexadecimal, so "0x10" gives 16. Range checks are strict: ports run from 1 to 65535 and VLAN
  // ids from 1 to 4095 in the cases shown, so 0, 70000 and 4096 are refused. A line without a
  // second value is refused too.
  const Case cases[] = {
      {tAnonList::TCPPort, "80abc,81", true, 80, 81},
      {tAnonList::TCPPort, "0x10,5", true, 16, 5},
      {tAnonList::UDPPort, "65535,1", true, 65535, 1},
      {tAnonList::TCPPort, "0,5", false, 0, 0},
      {tAnonList::TCPPort, "70000,80", false, 0, 0},
      {tAnonList::TCPPort, "80", false, 0, 0},
      {tAnonList::UDPPort, "80,-1", false, 0, 0},
      {tAnonList::VLAN, "4095,1", true, 4095, 1},
      {tAnonList::VLAN, "4096,1", false, 0, 0},
      {tAnonList::VLAN, "10,0", false, 0, 0},
  };
  for (const auto& c : cases) {
    tWordPair row;
    // The null argument means that no scanned files are given to compare with.
    EXPECT_EQ(ImportListLine(c.list, c.line, nullptr, row), c.taken) << c.line;
    if (c.taken) {
      EXPECT_EQ(row.Value1, c.original) << c.line;
      EXPECT_EQ(row.Value2, c.replacement) << c.line;
    }
  }
}

TEST(AnonListLines, SocketLinesTakeBothVersionsAndRefuseMalformedOnes) {
  struct Case { const char* line; bool taken; const char* original; const char* replacement; };
  // The first field is the address version and both addresses must match it, so 4 with an IPv6
  // replacement is refused, as is the version 0. Exactly five fields are needed. Unlike in port
  // lines, "80x" is refused here, while a replacement port of 0 is taken.
  const Case cases[] = {
      {"4,10.0.0.1,80,192.168.0.1,8080", true, "10.0.0.1:80", "192.168.0.1:8080"},
      {"6,2001:db8::1,443,::1,0", true, "[2001:db8::1]:443", "[::1]:0"},
      {"6,fe80::1,22,a::b,22", true, "[fe80::1]:22", "[a::b]:22"},
      {"4,10.0.0.1,80,2001:db8::1,80", false, "", ""},
      {"6,10.0.0.1,80,10.0.0.2,80", false, "", ""},
      {"0,10.0.0.1,80,10.0.0.2,80", false, "", ""},
      {"4,10.0.0.1,65536,10.0.0.2,80", false, "", ""},
      {"4,10.0.0.1,80x,10.0.0.2,80", false, "", ""},
      {"4,10.0.0.1,80,10.0.0.2", false, "", ""},
      {"4,10.0.0.1,80,10.0.0.2,80,9", false, "", ""},
  };
  for (const auto& c : cases) {
    tSocketReplacementNode row;
    EXPECT_EQ(ImportListLine(tAnonList::UDPSocket, c.line, nullptr, row), c.taken) << c.line;
    // After a refused line the row's content has no promised value, so it is not looked at.
    if (!c.taken) continue;
    // Source holds the socket to look for and Destination its replacement. IPv6 addresses are
    // written in brackets to keep the port apart from the address.
    EXPECT_EQ(SocketText(row.Sockets.Source), c.original);
    EXPECT_EQ(SocketText(row.Sockets.Destination), c.replacement);
    // Without scanned files a UDP socket stays unseen, the opposite of the TCP socket checked
    // below.
    EXPECT_FALSE(row.SeenInCapture);
  }
  tSocketReplacementNode tcp;
  ASSERT_TRUE(ImportListLine(tAnonList::TCPSocket, "4,10.0.0.1,80,10.0.0.2,80", nullptr, tcp));
  EXPECT_TRUE(tcp.SeenInCapture) << "without scanned files a TCP socket counts as seen";
}

TEST(AnonListLines, AddressLinesAreCheckedByKind) {
  tMACReplacementNode mac;
  EXPECT_TRUE(ImportListLine(tAnonList::MAC, "01-02-03-04-05-06,aa:bb:cc:dd:ee:ff", nullptr, mac));
  // Dashes and colons are both read, but the text form always uses colons and capitals, whatever
  // the line contained.
  EXPECT_EQ(MACText(mac.Original), "01:02:03:04:05:06");
  EXPECT_EQ(MACText(mac.Replacement), "AA:BB:CC:DD:EE:FF");
  // Groups of four digits are not accepted as a MAC address.
  EXPECT_FALSE(ImportListLine(tAnonList::MAC, "0102:0304:0506,01:02:03:04:05:06", nullptr, mac));
  tIPv4SubnetReplacementNode subnet;
  EXPECT_TRUE(ImportListLine(tAnonList::IPv4Subnet, "10.0.0.0/8,11.0.0.0/8", nullptr, subnet));
  // In a subnet line both sides need a prefix length; none is assumed for the bare 10.0.0.0.
  EXPECT_FALSE(ImportListLine(tAnonList::IPv4Subnet, "10.0.0.0,11.0.0.0/8", nullptr, subnet));
  tIPv6ReplacementNode ipv6;
  EXPECT_TRUE(ImportListLine(tAnonList::IPv6Address, "2001:db8::1,2001:db8::2", nullptr, ipv6));
  // An IPv6 address line has no prefix length, and the row gets 64.
  EXPECT_EQ(ipv6.Original.MaskBitCount, 64);
  EXPECT_FALSE(ImportListLine(tAnonList::IPv6Address, "2001:db8::1", nullptr, ipv6));
}

TEST(AnonListLines, AFileStopsAtItsFirstRefusedLineKeepingTheRowsBefore) {
  const auto read = ReadListFile<tWordPair>(tAnonList::TCPPort, "# Original,Replacement\r\n80,81\r\n0,5\r\n90,91\r\n", nullptr);
  // Line numbers start at 1 and include the header: the header is 1, "80,81" is 2 and the refused
  // "0,5" is 3. Reading stops there, so 90,91 is not returned.
  EXPECT_EQ(read.refusedLine, 3u);
  ASSERT_EQ(read.rows.size(), 1u);
  EXPECT_EQ(read.rows[0].Value1, 80);
  EXPECT_EQ(ImportLineErrorText(2), "Error: cannot parse line #2,aborting");

  // The same holds for a file with bare line feeds and no header.
  const auto early = ReadListFile<tWordPair>(tAnonList::UDPPort, "80,81\n0,5\n", nullptr);
  EXPECT_EQ(early.refusedLine, 2u);
  EXPECT_EQ(early.rows.size(), 1u);
  const auto commented = ReadListFile<tWordPair>(tAnonList::UDPPort, "80,81 # web\n53,53", nullptr);
  // 0 means that no line was refused. The commented line is left out without stopping the file, so
  // the row after it is still read, even without a final line break.
  EXPECT_EQ(commented.refusedLine, 0u);
  ASSERT_EQ(commented.rows.size(), 1u) << "a comment after the values drops its line";
  EXPECT_EQ(commented.rows[0].Value1, 53);
}

// Every kind: what Export writes, Import takes back as the same rows.
template <typename Row>
void ExpectRoundTrip(tAnonList list, const std::vector<Row>& rows) {
  // The written file is the only thing handed to the import, so a value lost in writing shows up
  // as a difference in the rows.
  const std::string file = WriteListFile(list, rows);
  // The header is written as a line of its own, which the import must pass over.
  EXPECT_EQ(file.substr(0, file.find("\r\n")), GetListExportHeader(list));
  const auto read = ReadListFile<Row>(list, file, nullptr);
  EXPECT_EQ(read.refusedLine, 0u) << file;
  // This has to stop the function, because the loop below indexes the rows that were read.
  ASSERT_EQ(read.rows.size(), rows.size()) << file;
  // Rows are compared by their two texts; fields that do not appear in the text are not covered.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(RowTexts(read.rows[i]), RowTexts(rows[i])) << file;
}

TEST(AnonListLines, ExportThenImportGivesTheSameRowsForEveryKind) {
  ExpectRoundTrip(tAnonList::MAC, std::vector{ReadMACRow("01:02:03:04:05:06", "f2:00:00:01:01:01")});
  ExpectRoundTrip(tAnonList::VLAN, std::vector{ReadNumberRow("4095", "1")});
  ExpectRoundTrip(tAnonList::IPv4Address, std::vector{ReadIPv4Row("10.0.0.1", "192.168.0.1")});
  ExpectRoundTrip(tAnonList::IPv4Subnet, std::vector{ReadIPv4SubnetRow("10.0.0.0/8", "11.0.0.0/8")});
  ExpectRoundTrip(tAnonList::IPv6Address, std::vector{ReadIPv6Row("2001:db8::1", "fd00::1")});
  ExpectRoundTrip(tAnonList::IPv6Subnet, std::vector{ReadIPv6SubnetRow("2001:db8::/48", "fd00::/48")});
  ExpectRoundTrip(tAnonList::TCPPort, std::vector{ReadNumberRow("80", "8080")});
  ExpectRoundTrip(tAnonList::UDPPort, std::vector{ReadNumberRow("53", "5353")});
  // The two rows mix address versions in one list, and the replacement port 0 must come back too.
  ExpectRoundTrip(tAnonList::TCPSocket, std::vector{ReadSocketRow("10.0.0.1:80", "10.0.0.2:0"),
                                                    ReadSocketRow("[2001:db8::1]:443", "[::1]:8443")});
  ExpectRoundTrip(tAnonList::UDPSocket, std::vector{ReadSocketRow("[fe80::1]:53", "[fe80::2]:53")});
}

TEST(AnonListLines, PayloadStringsKeepCommasAndLeaveTheBlankRowOut) {
  const std::vector<tStringReplacementNode> rows = {
      MakeStringRow("a,b", "c,,d"), MakeStringRow("\xE9\x80", "x"), MakeStringRow("", "")};
  const std::string file = WriteStringsFile(rows);
  // A comma inside a value is written with a backslash before it, which leaves the bare comma as
  // the separator. The bytes E9 80 go out unchanged although they are not valid UTF-8, and the
  // blank row is not written.
  EXPECT_EQ(file, "# Original,Replacement\r\na\\,b,c\\,\\,d\r\n\xE9\x80,x\r\n");
  const auto read = ReadStringsFile(file);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].Strings.original, "a,b");
  EXPECT_EQ(read[0].Strings.replacement, "c,,d");
  // The delta is original length minus replacement length: "a,b" has 3 bytes and "c,,d" has 4,
  // giving -1.
  EXPECT_EQ(read[0].LengthDelta, -1);
  EXPECT_EQ(read[1].Strings.original, "\xE9\x80");
  // Bare line feeds are accepted, and a line without a comma becomes an original with an empty
  // replacement instead of being refused.
  const auto lf = ReadStringsFile("one,two\nthree\n");
  ASSERT_EQ(lf.size(), 2u);
  EXPECT_EQ(lf[1].Strings.original, "three");
  EXPECT_EQ(lf[1].Strings.replacement, "");
}

// ---- One row per original -------------------------------------------------------------------

TEST(AnonListOriginals, AnAddressIsListedOnceWhateverItsSpellingOrPrefix) {
  tReplacementList<tMACReplacementNode> macs;
  macs.Append(ReadMACRow("01:02:03:04:05:06", "AA:AA:AA:AA:AA:AA"));
  // The comparison uses the parsed address, so dashes against colons make no difference, and
  // neither does another replacement.
  EXPECT_TRUE(macs.HasOriginal(ReadMACRow("01-02-03-04-05-06", "BB:BB:BB:BB:BB:BB")));

  tReplacementList<tIPv6ReplacementNode> ipv6;
  tIPv6ReplacementNode loaded;
  // The two rows hold the same address with different prefix lengths, 64 here and 128 below.
  loaded.Original.setValueFromString("2001:db8::1", 64);
  ipv6.Assign({loaded});
  tIPv6ReplacementNode typed = ReadIPv6Row("2001:db8::1", "fd00::1");
  typed.Original.MaskBitCount = 128;
  EXPECT_TRUE(ipv6.HasOriginal(typed)) << "the prefix length is not part of the original";

  tReplacementList<tIPv4ReplacementNode> ipv4;
  const std::vector rows = {ReadIPv4Row("10.0.0.1", "1.1.1.1"), ReadIPv4Row("10.0.0.2", "1.1.1.2"),
                            ReadIPv4Row("10.0.0.1", "1.1.1.3")};
  EXPECT_EQ(ipv4.CountNewOriginals(rows), 2u);
  EXPECT_EQ(ipv4.AppendSkippingRepeats(rows), 2u);
  // A second append of the same rows finds all originals listed and adds none.
  EXPECT_EQ(ipv4.AppendSkippingRepeats(rows), 0u);
  EXPECT_FALSE(ipv4.CanReplace(1, ReadIPv4Row("10.0.0.1", "9.9.9.9"))) << "onto another row's original";
  EXPECT_TRUE(ipv4.CanReplace(0, ReadIPv4Row("10.0.0.1", "9.9.9.9"))) << "onto its own original";
  ipv4.Replace(0, ReadIPv4Row("10.0.0.3", "9.9.9.9"));
  EXPECT_FALSE(ipv4.HasOriginal(ReadIPv4Row("10.0.0.1", "0.0.0.0")));
  ipv4.RemoveRange(0, 1);
  EXPECT_FALSE(ipv4.HasOriginal(ReadIPv4Row("10.0.0.3", "0.0.0.0")));
  EXPECT_TRUE(ipv4.HasOriginal(ReadIPv4Row("10.0.0.2", "0.0.0.0")));
}

TEST(AnonListOriginals, RemovalRangesRunFromTheLastRowBackwards) {
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  // Each pair is a first row and a count. Sorted and without the repeated 2, the selection is 1,
  // 2, 4, 7; rows 1 and 2 join into {1, 2}. Removing from the end keeps the indexes of the ranges
  // still to come valid.
  EXPECT_EQ(RemovalRanges({4, 1, 2, 7, 2}), (Ranges{{7, 1}, {4, 1}, {1, 2}}));
  EXPECT_EQ(RemovalRanges({}), Ranges{});
}

// ---- Automatic filling ------------------------------------------------------------------------

tIPv4Endpoint IPv4Endpoint(const char* address, std::uint8_t ttl, int clients) {
  tIPv4Endpoint endpoint;
  // 32 makes this a single host address, not a subnet.
  endpoint.IPv4Address.setValueFromString(address, 32);
  endpoint.TTL = ttl;
  endpoint.ClientCount = clients;
  return endpoint;
}

std::vector<std::pair<std::string, std::string>> Texts(const auto& rows) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto& row : rows) {
    // Checked for each generated row along with its texts. ASSERT_TRUE would not compile here, as
    // it returns without a value.
    EXPECT_TRUE(row.DefinedBy);
    texts.push_back(RowTexts(row));
  }
  return texts;
}

TEST(AnonAutoFill, AClientAndAServerGetDocumentationAddresses) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const tReplacementList<tIPv4ReplacementNode> empty;
  // An endpoint with clients counted is the server's peer only if the other has a count of 0. With
  // equal TTLs the two share one network: the one with a count of 1 gets .1 and the other .101,
  // although their own addresses differ in the third octet.
  EXPECT_EQ(Texts(AutoFillIPv4Rows({IPv4Endpoint("10.0.0.5", 64, 1), IPv4Endpoint("10.0.1.9", 64, 0)}, empty)),
            (Pairs{{"10.0.0.5", "192.168.0.1"}, {"10.0.1.9", "192.168.0.101"}}));
  // TTL 57 against 64 puts the second endpoint into another network, 10.10.10.x.
  EXPECT_EQ(Texts(AutoFillIPv4Rows({IPv4Endpoint("10.0.0.5", 64, 1), IPv4Endpoint("10.0.1.9", 57, 0)}, empty)),
            (Pairs{{"10.0.0.5", "192.168.0.1"}, {"10.0.1.9", "10.10.10.1"}}));
  // Two endpoints with counts above 0, or two with 0 as in the next line, do not tell the roles
  // apart, so nothing is filled in.
  EXPECT_TRUE(AutoFillIPv4Rows({IPv4Endpoint("10.0.0.5", 64, 1), IPv4Endpoint("10.0.1.9", 64, 2)}, empty).empty());
  EXPECT_TRUE(AutoFillIPv4Rows({IPv4Endpoint("10.0.0.5", 64, 0), IPv4Endpoint("10.0.1.9", 64, 0)}, empty).empty());
  tReplacementList<tIPv4ReplacementNode> listed;
  // A listed original gets no new row, but the other endpoint still gets .101, the same address as
  // without the list.
  listed.Append(ReadIPv4Row("10.0.0.5", "1.2.3.4"));
  EXPECT_EQ(Texts(AutoFillIPv4Rows({IPv4Endpoint("10.0.0.5", 64, 1), IPv4Endpoint("10.0.1.9", 64, 0)}, listed)),
            (Pairs{{"10.0.1.9", "192.168.0.101"}}));

  tIPv6Endpoint client;
  client.IPv6Address.setValueFromString("2001:db8:5::1", 64);
  client.HopLimit = 64;
  // A count above 1 has the same effect as 1.
  client.ClientCount = 3;
  tIPv6Endpoint server = client;
  server.IPv6Address.setValueFromString("2001:db8:5::99", 64);
  server.ClientCount = 0;
  const tReplacementList<tIPv6ReplacementNode> none;
  // Both addresses lie in 2001:db8:5::/64 and so receive replacements in one network, ending in 1
  // and 101.
  EXPECT_EQ(Texts(AutoFillIPv6Rows({client, server}, none)),
            (Pairs{{"2001:db8:5::1", "2001:db8:1::1"}, {"2001:db8:5::99", "2001:db8:1::101"}}));
  // Only the address changes, not the hop limit: a different /64 is enough for a replacement in
  // another network.
  server.IPv6Address.setValueFromString("2001:db8:6::99", 64);
  EXPECT_EQ(Texts(AutoFillIPv6Rows({client, server}, none)),
            (Pairs{{"2001:db8:5::1", "2001:db8:1::1"}, {"2001:db8:6::99", "2001:db8:200::1"}}));
}

TEST(AnonAutoFill, MACEndpointsSkipBroadcastAndMulticast) {
  // The three addresses to skip have an odd first octet (ff, 01, 33), which marks a group address
  // in Ethernet; the two at indexes 1 and 4 are ordinary ones.
  tMACEndpointList endpoints(5);
  endpoints[0].MACAddress = ReadMACText("ff:ff:ff:ff:ff:ff");
  endpoints[1].MACAddress = ReadMACText("00:11:22:33:44:55");
  endpoints[2].MACAddress = ReadMACText("01:00:5e:00:00:01");
  endpoints[3].MACAddress = ReadMACText("33:33:00:00:00:01");
  endpoints[4].MACAddress = ReadMACText("00:11:22:33:44:66");
  const tReplacementList<tMACReplacementNode> empty;
  // Numbering follows the rows produced, not the position in the list: the fifth endpoint is the
  // second one used and gets 02:02:02.
  EXPECT_EQ(Texts(AutoFillMACRows(endpoints, empty)),
            (std::vector<std::pair<std::string, std::string>>{{"00:11:22:33:44:55", "F2:00:00:01:01:01"},
                                                              {"00:11:22:33:44:66", "F2:00:00:02:02:02"}}));
}

// ---- ICMPv4 message tree ----------------------------------------------------------------------

TEST(AnonICMPv4Tree, TheResourceGivesEveryMessageItsRow) {
  const std::string resource = ICMPv4TypesResourceText();
  ASSERT_EQ(resource.size(), 1289u);
  auto tree = LoadICMPv4TypeTree(resource);
  // This counts top-level rows only; children belong to their group's row.
  ASSERT_EQ(tree.size(), 16u);
  std::vector<std::size_t> groupSizes;
  for (const auto& row : tree) {
    if (!row.children.empty()) groupSizes.push_back(row.children.size());
  }
  // The groups hold 22 children, which together with the 16 top-level rows make 38 messages.
  EXPECT_EQ(groupSizes, (std::vector<std::size_t>{16, 4, 2}));
  std::vector<std::string> type12;
  for (const auto& row : tree) {
    if (row.node.ICMPType == 12) type12.push_back(ICMPv4CellText(row.node, 1) + " " + row.node.Description);
  }
  // Type 12 has no group: its two codes are separate top-level rows, each with its own type and
  // code.
  EXPECT_EQ(type12, (std::vector<std::string>{"0 IP header bad (catchall error)", "1 Required options missing"}));

  // This has to be a reference, because checking the row below must change the tree that is read
  // afterwards.
  auto& redirect = tree[3];
  EXPECT_EQ(ICMPv4CellText(redirect.node, 2), "Redirect");
  // Column 0 is the type, 1 the code and 2 the description. A group leaves its code empty and a
  // child leaves its type empty, so the type is not repeated below the group.
  EXPECT_EQ(ICMPv4CellText(redirect.node, 0), "5");
  EXPECT_EQ(ICMPv4CellText(redirect.node, 1), "");
  EXPECT_EQ(ICMPv4CellText(redirect.children[1], 0), "");
  EXPECT_EQ(ICMPv4CellText(redirect.children[1], 1), "1");
  // Checking a group through this call also checks its four children; the code -1 in the result
  // stands for the group itself.
  SetRowChecked(redirect, true);
  EXPECT_EQ(CheckedTypeCodes(tree), (std::vector<tICMPv4TypeCode>{{5, -1}, {5, 0}, {5, 1}, {5, 2}, {5, 3}}));

  // Applying a list replaces the earlier checks, so the type 5 entries are gone, and the pair {99,
  // 0}, which matches no row, is ignored.
  ApplyCheckedTypeCodes(tree, {{3, -1}, {12, 1}, {99, 0}});
  EXPECT_EQ(CheckedTypeCodes(tree), (std::vector<tICMPv4TypeCode>{{3, -1}, {12, 1}}))
      << "a checked group in a file checks the group alone";
}

// ---- Task-file tables -------------------------------------------------------------------------

class AnonTaskTables : public ::testing::Test {
protected:
  void SetUp() override {
    // Each test gets its own database file in its own temporary directory, so no rows carry over.
    database_ = std::make_unique<db::Connection>((dir_ / "anon.task").string());
    database_->execute(AnonTaskTablesSchema());
  }
  // Declared before the connection and therefore destroyed after it: the file is closed before its
  // directory goes.
  test::TempDir dir_;
  std::unique_ptr<db::Connection> database_;
};

TEST_F(AnonTaskTables, EveryListAndTheICMPv4ChecksComeBack) {
  tAnonListRows lists;
  lists.MAC = {ReadMACRow("0a:0b:0c:0d:0e:0f", "01:02:03:04:05:06")};
  lists.VLAN = {ReadNumberRow("4095", "7")};
  lists.IPv4Address = {ReadIPv4Row("10.0.0.1", "192.168.0.1")};
  lists.IPv4Subnet = {ReadIPv4SubnetRow("10.0.0.0/8", "11.0.0.0/8")};
  lists.IPv6Address = {ReadIPv6Row("2001:db8::1", "fd00::1")};
  lists.IPv6Subnet = {ReadIPv6SubnetRow("2001:db8::/48", "fd00::/48")};
  lists.TCPPort = {ReadNumberRow("80", "8080")};
  lists.UDPPort = {ReadNumberRow("53", "5353")};
  lists.TCPSocket = {ReadSocketRow("10.0.0.1:80", "10.0.0.2:81")};
  lists.UDPSocket = {ReadSocketRow("[2001:db8:1234::1]:80", "[::1]:81")};
  // The text becomes the two bytes E9 80 in Windows-1252. The blank row is there to show that it
  // does not come back.
  lists.Payload = {MakeStringRow(UTF8ToWindows1252("é€"), "ab"), MakeStringRow("", "")};
  lists.SSID = {MakeStringRow("home", "work")};
  auto tree = LoadICMPv4TypeTree(ICMPv4TypesResourceText());
  // Checks a group with its children, while the next line checks a single row directly; both kinds
  // must survive storing.
  SetRowChecked(tree[3], true);
  tree[0].node.Checked = true;
  {
    db::Transaction transaction(*database_);
    StoreAnonTaskTables(*database_, lists, tree);
    transaction.commit();
  }
  EXPECT_EQ(database_->queryInt64("SELECT count(*) FROM formAnonPairs WHERE elementid = 109;"), 1);
  EXPECT_EQ(database_->queryInt64("SELECT ipversion FROM formAnonPairs WHERE elementid = 111;"), 6);
  EXPECT_EQ(database_->queryInt64("SELECT ipversion FROM formAnonPairs WHERE elementid = 105;"), 4);
  // Unchecked messages are stored as well: 16 top-level rows and 22 children give 38, though just
  // a few are checked.
  EXPECT_EQ(database_->queryInt64("SELECT count(*) FROM formAnonIMCPv4Types;"), 38);

  const tAnonListRows loaded = LoadAnonListRows(*database_);
  const auto same = [](const auto& a, const auto& b) {
    // A failed assertion leaves only this lambda, so the remaining lists are still compared.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(RowTexts(a[i]), RowTexts(b[i]));
  };
  same(loaded.MAC, lists.MAC);
  same(loaded.VLAN, lists.VLAN);
  same(loaded.IPv4Address, lists.IPv4Address);
  same(loaded.IPv4Subnet, lists.IPv4Subnet);
  same(loaded.IPv6Address, lists.IPv6Address);
  same(loaded.IPv6Subnet, lists.IPv6Subnet);
  same(loaded.TCPPort, lists.TCPPort);
  same(loaded.UDPPort, lists.UDPPort);
  same(loaded.TCPSocket, lists.TCPSocket);
  same(loaded.UDPSocket, lists.UDPSocket);
  same(loaded.SSID, lists.SSID);
  ASSERT_EQ(loaded.Payload.size(), 1u);
  EXPECT_EQ(loaded.Payload[0].Strings.original, "\xE9\x80");
  // Lengths count stored bytes: E9 80 and "ab" are 2 each, so the delta is 0. In UTF-8 the
  // original would have 5.
  EXPECT_EQ(loaded.Payload[0].LengthDelta, 0);
  EXPECT_TRUE(loaded.TCPSocket[0].SeenInCapture);

  // The stored checks go onto a newly loaded tree. Since a group's entry does not check its
  // children, equality here needs the children to have been stored as checked themselves.
  auto fresh = LoadICMPv4TypeTree(ICMPv4TypesResourceText());
  ApplyCheckedTypeCodes(fresh, LoadICMPv4TypeList(*database_));
  EXPECT_EQ(CheckedTypeCodes(fresh), CheckedTypeCodes(tree));
}

TEST_F(AnonTaskTables, RowsLoadByTheirOwnElementIdWithTheStoredConversions) {
  // The rows test the assignment by id: 110 is a TCP socket, 102 belongs to no list, 100 is a MAC
  // address and 101 a VLAN with a value too large for 16 bits.
  database_->execute(
      "INSERT INTO formAnonPairs (elementid, original, replacement) VALUES (110, '10.0.0.1:80', '10.0.0.2:80');"
      "INSERT INTO formAnonPairs (elementid, original, replacement) VALUES (102, '1', '2');"
      "INSERT INTO formAnonPairs (elementid, original, replacement) VALUES (100, '0a:0b:0c:0d:0e:0f', 'ff:ff:ff:ff:ff:ff');"
      "INSERT INTO formAnonPairs (elementid, original, replacement) VALUES (101, '70000', '1');");
  const tAnonListRows loaded = LoadAnonListRows(*database_);
  EXPECT_EQ(loaded.TCPSocket.size(), 1u);
  // The socket row must not also turn up in the UDP list, whose rows have the same shape.
  EXPECT_TRUE(loaded.UDPSocket.empty());
  ASSERT_EQ(loaded.MAC.size(), 1u);
  EXPECT_EQ(RowTexts(loaded.MAC[0]).first, "0A:0B:0C:0D:0E:0F");
  ASSERT_EQ(loaded.VLAN.size(), 1u);
  // 70000 - 65536 = 4464. Loading a task keeps such a value, whereas importing a list file would
  // refuse the line.
  EXPECT_EQ(loaded.VLAN[0].Value1, 4464) << "an older file's out-of-range value keeps its low bits";
  for (const auto list : kAllAnonLists) {
    // These three lists are left out because the rows loaded above already show that their ids are
    // 110, 100 and 101.
    if (list != tAnonList::TCPSocket && list != tAnonList::MAC && list != tAnonList::VLAN) {
      EXPECT_NE(AnonListElementId(list), 102);
    }
  }
}

TEST_F(AnonTaskTables, ANonNumberOrBadAddressStopsTheLoadWithItsError) {
  database_->execute("INSERT INTO formAnonPairs (elementid, original, replacement) VALUES (107, '80abc', '81');");
  // Loading a task is stricter about number text than importing a list file, where "80abc" is read
  // as 80.
  EXPECT_THROW(LoadAnonListRows(*database_), ConversionError);
  // The earlier row has to go first, or the load could stop at it again and not reach the bad
  // address.
  database_->execute("DELETE FROM formAnonPairs;"
                     "INSERT INTO formAnonPairs (elementid, original, replacement) VALUES (105, 'nope', '::1');");
  EXPECT_THROW(LoadAnonListRows(*database_), IOError);
}

TEST_F(AnonTaskTables, AnOlderFileWithoutTheICMPv4TableLoadsNoneCheckedAndGainsTheTableOnlyWhenStored) {
  // Imitates an older task file by removing the table that the schema has just created.
  database_->execute("DROP TABLE formAnonIMCPv4Types;");
  EXPECT_TRUE(LoadICMPv4TypeList(*database_).empty());
  // Loading must not change the file, so the missing table stays missing.
  EXPECT_FALSE(database_->tableExists("formAnonIMCPv4Types"));
  // Storing creates the table even when there are no lists and no messages to put into it.
  StoreAnonTaskTables(*database_, {}, {});
  EXPECT_TRUE(database_->tableExists("formAnonIMCPv4Types"));
}

}  // namespace
}  // namespace vvd::desktop::anon

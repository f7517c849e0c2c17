// CSV filter files as people and spreadsheets write them: which lines give which filters, what is
// skipped, how the format is detected from the first line, and that nothing raises.
#include "filters/csv_filter_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vvd {
namespace {

using test::TempDir;
using Keys = std::set<std::string>;

// Collects keys into a set, so order and repeats drop out of the comparison. A filter that two
// lines both give shows up once here, and only the Filters count tells them apart.
Keys KeysOf(const tFilterSet& set) {
  Keys keys;
  set.forEach([&](const std::string& key, const tFrameFilter&) { keys.insert(key); });
  return keys;
}

tIPv4Address V4(std::string_view text) {
  tIPv4Address address;
  address.setValueFromString(text, 32);
  return address;
}

// Takes 64 as the length, not the full 128 bits of an address. Expected keys are compared as whole
// texts with the reader's, so change this only together with what the parser gives an IPv6
// address.
tIPv6Address V6(std::string_view text) {
  tIPv6Address address;
  address.setValueFromString(text, 64);
  return address;
}

// The filters the formats make, built from the model's own initialisers.
std::string SingleV4(std::string_view a) {
  // Only the address part is initialised. The other parts keep their defaults, and these must
  // equal what the reader leaves in a filter made from a one-address line.
  tFrameFilter filter;
  filter.IPv4Filter.initialize(V4(a));
  return filter.DictionaryKey();
}
std::string SingleV6(std::string_view a) {
  tFrameFilter filter;
  filter.IPv6Filter.initialize(V6(a));
  return filter.DictionaryKey();
}
std::string PairV4(std::string_view a, std::string_view b) {
  tFrameFilter filter;
  filter.IPv4Filter.initialize(tIPv4AddressPair{V4(a), V4(b)});
  return filter.DictionaryKey();
}
std::string SocketV4(std::string_view a, std::int32_t port) {
  tFrameFilter filter;
  filter.IPv4Filter.initialize(V4(a));
  // The address and the port go into separate parts of one filter, so a socket line counts as one
  // filter and not two.
  filter.PortFilter.initialize(port);
  return filter.DictionaryKey();
}
std::string SocketPairV4(std::string_view a, std::uint16_t pa, std::string_view b, std::uint16_t pb,
                         tLayer4Protocol protocol = l4Any) {
  // One pair feeds both parts: the IPv4 part takes its addresses, the port part its ports and the
  // protocol. The default l4Any stands for four-field lines, which name no protocol; 5-tuple cases
  // pass their own.
  tIPv4SocketPair pair;
  pair.Source.IPAddress = V4(a);
  pair.Source.Port = pa;
  pair.Destination.IPAddress = V4(b);
  pair.Destination.Port = pb;
  tFrameFilter filter;
  filter.IPv4Filter.initialize(pair);
  filter.PortFilter.initialize(pair, protocol);
  return filter.DictionaryKey();
}
std::string SocketPairV6(std::string_view a, std::uint16_t pa, std::string_view b, std::uint16_t pb) {
  tIPv6SocketPair pair;
  pair.Source.IPAddress = V6(a);
  pair.Source.Port = pa;
  pair.Destination.IPAddress = V6(b);
  pair.Destination.Port = pb;
  tFrameFilter filter;
  filter.IPv6Filter.initialize(pair);
  filter.PortFilter.initialize(pair, l4Any);
  return filter.DictionaryKey();
}

struct FileCase {
  const char* name;
  std::string bytes;
  tCSVFilterParseMode mode;
  const char* separator;
  Keys keys;
  // Filters counts the lines that gave a filter, repeats included, so it can exceed the number of
  // keys. Blank and comment lines count in lines but in neither of the others: the hand-written
  // case has 7 lines, 3 filters from 2 distinct addresses and 0 skipped, which leaves 4 such
  // lines.
  std::int64_t lines, filters, skipped;
};

TEST(CSVFilterFile, RealShapedFiles) {
  // Each case runs with a fixed mode, so a header is just a line that does not parse and counts as
  // skipped. In the 5-tuple case "UDP" and "udp" give the same key, hence 4 filters but 3 keys;
  // "gre" and the line without a protocol make the 2 skipped. In the address-pair case the
  // trailing comma adds a third, empty field, which is enough to refuse the line.
  const FileCase cases[] = {
      {"spreadsheet export: mark, CR LF, header, empty last line",
       "\xEF\xBB\xBFIPAddress1,Port,IPAddress2,Port\r\n10.0.0.1,1025,10.0.0.2,80\r\n10.0.0.3,40000,10.0.0.4,443\r\n\r\n",
       cpmSocketPair, ",",
       {SocketPairV4("10.0.0.1", 1025, "10.0.0.2", 80), SocketPairV4("10.0.0.3", 40000, "10.0.0.4", 443)}, 4, 2, 1},
      {"hand-written with comments and blanks",
       "# hosts seen in the incident\n\n   10.1.1.1   \n#10.9.9.9\n\t2001:db8::1\n  # indented comment\n10.1.1.1\n",
       cpmSingleIP, ",", {SingleV4("10.1.1.1"), SingleV6("2001:db8::1")}, 7, 3, 0},
      {"\";\"-separated socket pairs", "10.0.0.1;1025;10.0.0.2;80\n10.0.0.1,1025,10.0.0.2,81\n", cpmSocketPair, ";",
       {SocketPairV4("10.0.0.1", 1025, "10.0.0.2", 80)}, 2, 1, 1},
      {"\", \" after the commas", "10.0.0.1, 1025, 10.0.0.2, 80\n10.0.0.1,1025, 10.0.0.2,80\n", cpmSocketPair, ",",
       {}, 2, 0, 2},
      {"IPv6 pairs and a mixed-family pair",
       "2001:db8::1,1025,2001:db8::2,53\n10.0.0.1,1025,2001:db8::2,80\n", cpmSocketPair, ",",
       {SocketPairV6("2001:db8::1", 1025, "2001:db8::2", 53)}, 2, 1, 1},
      {"ports 0, 1, 65,535, 65,536, 65,537 (the last two would be 0 and 1 in 16 bits), no ports",
       "10.0.0.1,0\n10.0.0.1,1\n10.0.0.1,65535\n10.0.0.1,65536\n10.0.0.1,65537\n10.0.0.1,99999999999999999999\n"
       "10.0.0.1,10.0.0.2\n10.0.0.1,2001:db8::2\n10.0.0.1,+80\n10.0.0.1,\t443 \n",
       cpmSingleSocket, ",", {SocketV4("10.0.0.1", 1), SocketV4("10.0.0.1", 65535), SocketV4("10.0.0.1", 443)}, 10, 3, 7},
      {"5-tuples", "10.0.0.1,1025,10.0.0.2,53,UDP\n10.0.0.1,1025,10.0.0.2,53,udp\n10.0.0.1,1025,10.0.0.2,7,icmp\n"
                   "10.0.0.1,1025,10.0.0.2,80,Tcp/Udp\n10.0.0.1,1025,10.0.0.2,47,gre\n10.0.0.1,1025,10.0.0.2,80\n",
       cpm5Tuple, ",",
       {SocketPairV4("10.0.0.1", 1025, "10.0.0.2", 53, l4UDP), SocketPairV4("10.0.0.1", 1025, "10.0.0.2", 7, l4ICMP),
        SocketPairV4("10.0.0.1", 1025, "10.0.0.2", 80, l4TCPUDP)},
       6, 4, 2},
      {"\"IP Address\" lines ignore the separator", "10.0.0.1,x\n10.0.0.2\n", cpmSingleIP, ",", {SingleV4("10.0.0.2")},
       2, 1, 1},
      {"address pairs, header skipped", "IPAddress1,IPAddress2\n192.168.0.1,10.0.0.10\n2001:db8::1,2001:db8::2\n"
                                        "192.168.0.1,2001:db8::2\n192.168.0.1,10.0.0.10,\n",
       cpmIPPair, ",", {PairV4("192.168.0.1", "10.0.0.10"), [] {
                          // Built in place by a lambda called at once, as the helpers above cover
                          // address pairs for IPv4 only.
                          tFrameFilter filter;
                          filter.IPv6Filter.initialize(tIPv6AddressPair{V6("2001:db8::1"), V6("2001:db8::2")});
                          return filter.DictionaryKey();
                        }()},
       5, 2, 3},
      {"no format: every line skipped", "10.0.0.1\n", cpmNone, ",", {}, 1, 0, 1},
      {"a last line without a line break", "10.0.0.1\r\n10.0.0.2", cpmSingleIP, ",",
       {SingleV4("10.0.0.1"), SingleV4("10.0.0.2")}, 2, 2, 0},
  };
  const TempDir dir;
  for (const FileCase& c : cases) {
    // Every case writes the same file name, so each must be read to its end before the next one
    // replaces it.
    const std::string path = dir.writeFile("filters.csv", c.bytes).string();
    tCSVFilterFile reader(path, c.mode, c.separator);
    const tCSVReadResult result = reader.execute();
    // Skipped lines are not a failure: even the case where no line gives a filter has to succeed.
    EXPECT_TRUE(result.Succeeded()) << c.name << ": " << result.ErrorText;
    EXPECT_EQ(KeysOf(reader.FilterList()), c.keys) << c.name;
    EXPECT_EQ(result.Lines, c.lines) << c.name;
    EXPECT_EQ(result.Filters, c.filters) << c.name;
    EXPECT_EQ(result.Skipped, c.skipped) << c.name;
  }
}

// The key a task file keeps for a socket-pair line of the format's own example.
TEST(CSVFilterFile, SocketPairLineGivesTheStoredFilterText) {
  tFrameFilter filter;
  ASSERT_TRUE(ParseCSVFilterLine("10.0.0.1,1025,10.0.0.2,80", cpmSocketPair, ",", filter));
  EXPECT_EQ(filter.DictionaryKey(),
            "{\"FilterVersion\":\"1.0\",\"IPv4Filter\":{\"FilterType\":\"Single\",\"Scope\":\"Both\","
            "\"SingleAddress\":\"0.0.0.0/32\",\"SourceAddress\":\"10.0.0.1/32\",\"DestinationAddress\":\"10.0.0.2/32\","
            "\"FirstAddress\":\"0.0.0.0/32\",\"LastAddress\":\"0.0.0.0/32\"},\"PortFilter\":{\"Layer4Protocol\":\"Any\","
            "\"FilterType\":\"Single\",\"Scope\":\"Both\",\"SinglePort\":0,\"SourcePort\":1025,\"DestinationPort\":80,"
            "\"FirstPort\":0,\"LastPort\":0}}");
  EXPECT_EQ(filter.FilterLabel, "");
  // Reuses the filter filled above on purpose: a refused line must leave it unspecified, not
  // holding the earlier pair.
  EXPECT_FALSE(ParseCSVFilterLine("10.0.0.1,1025,2001:db8::2,80", cpmSocketPair, ",", filter));
  EXPECT_TRUE(filter.isUnspecified());
}

TEST(CSVFilterFile, DetectionFromTheFirstLine) {
  struct Row {
    const char* line;
    tCSVFilterParseMode mode;
  };
  // The number of fields narrows the format and every field must then fit it. With two fields the
  // second decides: an address of the same family gives a pair, a port from 1 to 65535 gives a
  // socket. Three or six fields fit no format, even when each field is valid.
  const Row rows[] = {
      {"", cpmNone},
      {"   ", cpmNone},
      {",", cpmNone},
      // one field
      {"192.168.0.1", cpmSingleIP},
      {"  2001:db8::1\r", cpmSingleIP},
      {"IPAddress", cpmNone},
      {"# 10.0.0.1", cpmNone},
      {"10.0.0", cpmNone},
      // two fields
      {"192.168.0.1,10.0.0.10", cpmIPPair},
      {"2001:db8::1,2001:db8::2", cpmIPPair},
      {"192.168.0.1,1025", cpmSingleSocket},
      {"2001:db8::1,1025", cpmSingleSocket},
      {"192.168.0.1,2001:db8::2", cpmNone},
      {"192.168.0.1,0", cpmNone},
      {"192.168.0.1,65536", cpmNone},
      {"192.168.0.1,x", cpmNone},
      {"192.168.0.1,80x", cpmNone},
      {"192.168.0.1,0x50", cpmNone},
      {"192.168.0.1, 80 ", cpmSingleSocket},
      {"IPAddress,Port", cpmNone},
      // three fields
      {"10.0.0.1,1025,10.0.0.2", cpmNone},
      // four fields
      {"192.168.0.1,1025,10.0.0.10,80", cpmSocketPair},
      {"2001:db8::1,1025,2001:db8::2,80", cpmSocketPair},
      {"192.168.0.1,1025,2001:db8::2,80", cpmNone},
      {"192.168.0.1,1025,10.0.0.10,0", cpmNone},
      {"192.168.0.1, 1025,10.0.0.10,80", cpmSocketPair},  // blanks before a port are read over
      {"192.168.0.1,1025, 10.0.0.10,80", cpmNone},       // not before an address
      {"IPAddress1,Port,IPAddress2,Port", cpmNone},
      // five fields
      {"192.168.0.1,1025,10.0.0.10,80,udp", cpm5Tuple},
      {"2001:db8::1,1025,2001:db8::2,80,TCP", cpm5Tuple},
      {"192.168.0.1,1025,10.0.0.10,80,tcp/udp", cpm5Tuple},
      {"192.168.0.1,1025,10.0.0.10,80,gre", cpmNone},
      {"IPAddress1,Port,IPAddress2,Port,Protocol", cpmNone},
      // six fields
      {"192.168.0.1,1025,10.0.0.10,80,udp,x", cpmNone},
  };
  for (const Row& row : rows) EXPECT_EQ(DetectCSVFilterParseMode(row.line, ","), row.mode) << row.line;
  EXPECT_EQ(DetectCSVFilterParseMode("192.168.0.1;1025", ";"), cpmSingleSocket);
  EXPECT_EQ(DetectCSVFilterParseMode("192.168.0.1;1025", ","), cpmNone);
}

// Detection reads the file's first line after a byte-order mark, always with ",".
TEST(CSVFilterFile, AutoDetectsWithCommaFromTheFile) {
  const TempDir dir;
  // The literal is split after the mark because a hex escape takes in every hex digit that
  // follows, so "\xBF10" would be read as one escape.
  const std::string exported = dir.writeFile("a.csv", "\xEF\xBB\xBF" "10.0.0.1,1025,10.0.0.2,80\r\n10.0.0.3,1,10.0.0.4,2\r\n").string();
  EXPECT_EQ(tCSVFilterFile::getFilterParseMode(exported, ","), cpmSocketPair);
  tCSVFilterFile reader(exported, cpmAuto, ",");
  // The mode is already settled by the constructor, before execute() runs.
  EXPECT_EQ(reader.ParseMode(), cpmSocketPair);
  EXPECT_EQ(reader.execute().Filters, 2);

  const std::string header = dir.writeFile("b.csv", "IPAddress1,IPAddress2\n10.0.0.1,10.0.0.2\n").string();
  tCSVFilterFile headed(header, cpmAuto, ",");
  EXPECT_EQ(headed.ParseMode(), cpmNone);
  // Only the first line is consulted. A header there leaves no format, so the valid pair below it
  // gives no filter either.
  EXPECT_EQ(headed.execute().Filters, 0);

  const std::string semicolons = dir.writeFile("c.csv", "10.0.0.1;10.0.0.2\n").string();
  // The ";" passed here does not reach detection: read with "," the line is one field that is no
  // address.
  EXPECT_EQ(tCSVFilterFile(semicolons, cpmAuto, ";").ParseMode(), cpmNone);
  // A file that cannot be read gives no format instead of raising; the error is left to execute().
  EXPECT_EQ(tCSVFilterFile::getFilterParseMode(dir.path() / "missing.csv", ","), cpmNone);
}

TEST(CSVFilterFile, UnreadableFilesGiveAnErrorNamingThem) {
  const TempDir dir;
  const std::string missing = (dir / "missing.csv").string();
  tCSVFilterFile reader(missing, cpmSingleIP, ",");
  const tCSVReadResult result = reader.execute();
  EXPECT_FALSE(result.Succeeded());
  EXPECT_NE(result.ErrorText.find(missing), std::string::npos) << result.ErrorText;
  EXPECT_EQ(reader.FilterList().count(), 0);

  // A folder exists but cannot be read as a file, so the failure must be reported even where
  // opening it succeeds.
  tCSVFilterFile folder(dir.path().string(), cpmSingleIP, ",");
  EXPECT_FALSE(folder.execute().Succeeded());

  tCSVFilterFile empty(dir.writeFile("empty.csv", "").string(), cpmSingleIP, ",");
  // An empty file is a success with no lines, which keeps it distinct from an unreadable one.
  const tCSVReadResult none = empty.execute();
  EXPECT_TRUE(none.Succeeded());
  EXPECT_EQ(none.Lines, 0);
}

// A file read in pieces gives what its bytes give at once, whatever line a piece ends in; an
// endless line is skipped without stopping the lines after it.
TEST(CSVFilterFile, LargeFilesAndEndlessLines) {
  std::string bytes;
  for (int i = 0; i < 60'000; ++i) {
    bytes += "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) +
             "," + std::to_string(1 + i % 60000) + (i % 7 == 0 ? "\r\n" : "\n");
    // Runs for i = 0, 1000, up to 59000, which adds 60 comment lines.
    if (i % 1000 == 0) bytes += "# a comment line to move the line ends around\n";
  }
  // 3 << 20 is 3,145,728 digits without a break. The good line after them lies outside the
  // generated addresses, so its key is new and shows that reading went on.
  bytes += std::string(3 << 20, '1') + "\n10.200.0.1,80\n";
  const TempDir dir;
  tCSVFilterFile reader(dir.writeFile("large.csv", bytes).string(), cpmSingleSocket, ",");
  const tCSVReadResult result = reader.execute();
  tCSVFilterFile inMemory("", cpmSingleSocket, ",");
  // The same bytes parsed from memory serve as the reference for the reading from disk.
  const tCSVReadResult expected = inMemory.executeOnBytes(bytes);
  EXPECT_TRUE(result.Succeeded());
  // 60,062 lines: the generated ones, the 60 comments, the long line and the last one. Comments
  // are not skipped lines, so the long line is the only one counted there.
  EXPECT_EQ(result.Lines, 60'000 + 60 + 2);
  EXPECT_EQ(result.Filters, 60'001);
  EXPECT_EQ(result.Skipped, 1);
  EXPECT_EQ(expected.Lines, result.Lines);
  EXPECT_EQ(expected.Filters, result.Filters);
  EXPECT_EQ(expected.Skipped, result.Skipped);
  EXPECT_EQ(KeysOf(reader.FilterList()), KeysOf(inMemory.FilterList()));
  EXPECT_EQ(reader.FilterList().count(), 60'001);
}

}  // namespace
}  // namespace vvd

// Snort text alert logs read line by line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/errors.h"
#include "filters/snort_alert_readers.h"

namespace vvd {
namespace {

// Splits at '\n' and drops it, so a final newline adds no empty line, while blank lines in between
// stay as empty strings. The line counts and the line number the tests expect depend on both.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// For text that must be read to its end: the reader returns true then, and false when its progress
// callback stops it. EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that
// returns a value.
tSnortAlertList ReadText(const std::string& text) {
  tSnortAlertList alerts;
  EXPECT_TRUE(ReadSnortTextAlerts(Lines(text), alerts));
  return alerts;
}

// The position of a line in its block decides how it is read: header, classification and priority,
// time and addresses, IP header, TCP header, reference. The closing newline lets other tests
// append text to the block as new lines.
const std::string kTcpAlert =
    "[**] [1:2010935:3] ET POLICY Suspicious inbound to MSSQL port 1433 [**]\n"
    "[Classification: Potentially Bad Traffic] [Priority: 2]\n"
    "08/12-14:31:22.123456 192.168.1.10:49152 -> 10.1.2.3:1433\n"
    "TCP TTL:64 TOS:0x0 ID:54321 IpLen:20 DgmLen:60 DF\n"
    "******S* Seq: 0x1A2B3C4D  Ack: 0x0  Win: 0x16D0  TcpLen: 40\n"
    "[Xref => http://doc.emergingthreats.net/2010935]\n";

const std::string kUdpAlert =
    "[**] [1:2003:8] MS-SQL Worm propagation attempt [**]\n"
    "[Classification: Misc Attack] [Priority: 2]\n"
    "01/14-11:11:11.000001 10.0.0.1:1234 -> 10.0.0.2:1434\n"
    "UDP TTL:113 TOS:0x0 ID:24837 IpLen:20 DgmLen:404\n"
    "Len: 376\n"
    "[Xref => http://www.securityfocus.com/bid/5310]\n";

// Five lines with no reference, and addresses without ports.
const std::string kIcmpAlert =
    "[**] [1:384:5] ICMP PING [**]\n"
    "[Classification: Misc activity] [Priority: 3]\n"
    "02/01-00:00:01.500000 10.0.0.5 -> 10.0.0.6\n"
    "ICMP TTL:128 TOS:0x0 ID:100 IpLen:20 DgmLen:60\n"
    "Type:8  Code:0  ID:512   Seq:7  ECHO\n";

TEST(SnortTextAlerts, EveryFieldOfATcpAlert) {
  const tSnortAlertList alerts = ReadText(kTcpAlert);
  ASSERT_EQ(alerts.size(), 1u);
  const tSnortAlert& a = alerts[0];
  EXPECT_EQ(a.gid, 1);
  EXPECT_EQ(a.sid, 2010935);
  EXPECT_EQ(a.revision, 3);
  EXPECT_EQ(a.rulename, "ET POLICY Suspicious inbound to MSSQL port 1433");
  // The text between the brackets is kept whole, label included.
  EXPECT_EQ(a.classification, "Classification: Potentially Bad Traffic");
  EXPECT_EQ(a.priority, 2);
  // The log line has no year, so the date falls in 1970.
  EXPECT_EQ(a.timestamp.datetime, MakeDateTime(1970, 8, 12, 14, 31, 22));
  // The six digits after the point are microseconds: 123456 * 1000 = 123,456,000 ns.
  EXPECT_EQ(a.timestamp.nanoseconds, 123'456'000);
  EXPECT_EQ(a.IPVersion, 4);
  EXPECT_EQ(a.IPv4SocketPair.ValueAsString(true), "192.168.1.10:49152-10.1.2.3:1433");
  EXPECT_EQ(a.Layer4Protocol, l4TCP);
  EXPECT_EQ(a.TTL, 64);
  EXPECT_EQ(a.IPID, 54321);
  EXPECT_EQ(a.IPHdrLen, 20);
  EXPECT_EQ(a.IPTotalLen, 60);
  // The asterisks in "******S*" stand for flags that are not set, which leaves SYN alone.
  EXPECT_EQ(a.TCPFlags, tTCPFlagSet{tcpSYN});
  EXPECT_EQ(a.TCPSequenceNo, 0x1A2B3C4Du);
  EXPECT_EQ(a.TCPAcknowledge, 0u);
  EXPECT_EQ(a.TCPWindow, 0x16D0u);
  EXPECT_EQ(a.Reference, "http://doc.emergingthreats.net/2010935");
}

TEST(SnortTextAlerts, BlocksSeparatedByBlankLinesAreAlerts) {
  // Text before the first header is skipped, and a line of spaces separates blocks as an empty one
  // does.
  const tSnortAlertList alerts = ReadText("preamble line\n\n" + kTcpAlert + "\n   \n" + kUdpAlert + "\n" + kIcmpAlert);
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[0].sid, 2010935);
  // UDP: line 5 ("Len: 376") is not read; line 6 is the reference.
  EXPECT_EQ(alerts[1].Layer4Protocol, l4UDP);
  EXPECT_EQ(alerts[1].TCPSequenceNo, 0u);
  EXPECT_TRUE(alerts[1].TCPFlags.empty());
  EXPECT_EQ(alerts[1].Reference, "http://www.securityfocus.com/bid/5310");
  // ICMP at the end of the lines, without a blank line after it.
  EXPECT_EQ(alerts[2].Layer4Protocol, l4ICMP);
  EXPECT_EQ(alerts[2].ICMPType, 8);
  EXPECT_EQ(alerts[2].ICMPCode, 0);
  EXPECT_EQ(alerts[2].ICMPSequence, 7);
  // Addresses without ports give port 0 on both sides.
  EXPECT_EQ(alerts[2].IPv4SocketPair.ValueAsString(true), "10.0.0.5:0-10.0.0.6:0");
}

TEST(SnortTextAlerts, ASecondHeaderBeforeTheBlankLineReplacesTheFirst) {
  const tSnortAlertList alerts = ReadText("[**] [1:1:1] first [**]\n[Classification: A] [Priority: 1]\n" + kUdpAlert);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].sid, 2003);
  EXPECT_EQ(alerts[0].classification, "Classification: Misc Attack");
}

TEST(SnortTextAlerts, SecondLinesWithOneBracket) {
  const tSnortAlertList alerts = ReadText(
      "[**] [1:10:1] only priority [**]\n[Priority: 3]\n\n"
      "[**] [1:11:1] only classification [**]\n[Classification: Attempted Information Leak]\n");
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].classification, "Priority: 3");
  EXPECT_EQ(alerts[0].priority, 0);
  EXPECT_EQ(alerts[1].classification, "Classification: Attempted Information Leak");
  EXPECT_EQ(alerts[1].priority, 0);
}

TEST(SnortTextAlerts, AddressForms) {
  struct Case {
    const char* line3;
    std::uint8_t version;
    std::string pair;
  };
  // An unbracketed IPv6 address with nine groups has its port in the last one:
  // "2001:db8:0:0:0:0:0:1:80" is 2001:db8::1, port 80. A shortened address such as "fe80::1" is
  // taken whole, with port 0. Text that is no address still leaves an alert, with version 4 and
  // zero addresses.
  const std::vector<Case> cases = {
      {"01/01-00:00:00.0 10.0.0.1:1 -> 10.0.0.2:2", 4, "10.0.0.1:1-10.0.0.2:2"},
      {"01/01-00:00:00.0 10.0.0.1 -> 10.0.0.2", 4, "10.0.0.1:0-10.0.0.2:0"},
      {"01/01-00:00:00.0 2001:db8:0:0:0:0:0:1:80 -> 2001:db8:0:0:0:0:0:2:1024", 6, "[2001:db8::1]:80-[2001:db8::2]:1024"},
      {"01/01-00:00:00.0 [2001:db8::1]:80 -> [2001:db8::2]:1024", 6, "[2001:db8::1]:80-[2001:db8::2]:1024"},
      {"01/01-00:00:00.0 fe80::1 -> fe80::2", 6, "[fe80::1]:0-[fe80::2]:0"},
      {"01/01-00:00:00.0 somehost -> other", 4, "0.0.0.0:0-0.0.0.0:0"},
  };
  for (const Case& c : cases) {
    const tSnortAlertList alerts = ReadText(std::string("[**] [1:1:1] x [**]\n[C] [Priority: 1]\n") + c.line3 + "\n");
    ASSERT_EQ(alerts.size(), 1u) << c.line3;
    EXPECT_EQ(alerts[0].IPVersion, c.version) << c.line3;
    // The alert has a separate pair for each IP version, so the expected version picks the one to
    // compare.
    EXPECT_EQ(c.version == 4 ? alerts[0].IPv4SocketPair.ValueAsString(true) : alerts[0].IPv6SocketPair.ValueAsString(true),
              c.pair)
        << c.line3;
  }
}

TEST(SnortTextAlerts, TimesAndInvalidDates) {
  // With a year the order is month/day/year, so 03/04/23 is 4 March 2023. The fraction .000008 is
  // 8 microseconds, or 8,000 ns.
  const tSnortAlertList withYear = ReadText("[**] [1:1:1] x [**]\n[C]\n03/04/23-05:06:07.000008 1.1.1.1 -> 2.2.2.2\n");
  ASSERT_EQ(withYear.size(), 1u);
  EXPECT_EQ(withYear[0].timestamp.datetime, MakeDateTime(2023, 3, 4, 5, 6, 7));
  EXPECT_EQ(withYear[0].timestamp.nanoseconds, 8'000);

  // Month 13, 30 February, month 0, hour 24, a fraction of seven digits, and text that is no time
  // at all.
  for (const char* time : {"13/01-00:00:00.0", "02/30-00:00:00.0", "00/10-00:00:00.0", "01/01-24:00:00.0",
                           "01/01-00:00:00.1234567", "garbage"}) {
    // Declared outside the try block so that the alerts read before the exception can still be
    // counted.
    tSnortAlertList alerts;
    const std::string text = kUdpAlert + "\n[**] [1:1:1] x [**]\n[C]\n" + time + " 1.1.1.1 -> 2.2.2.2\n";
    try {
      ReadSnortTextAlerts(Lines(text), alerts);
      ADD_FAILURE() << time << " read";
    } catch (const ConversionError& error) {
      EXPECT_EQ(error.what(), std::string("Error: Invalid alert time \"") + time + "\" in line 10 (tSnortAlertParser.ReadTextAlerts)");
    }
    EXPECT_EQ(alerts.size(), 1u) << time;  // the alert before it stays
  }
}

TEST(SnortTextAlerts, LinesAfterTheSixthAreIgnored) {
  const tSnortAlertList alerts = ReadText(kTcpAlert + "[Xref => second]\nTCP TTL:1 TOS:0x0 ID:1 IpLen:1 DgmLen:1\n");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].Reference, "http://doc.emergingthreats.net/2010935");
  EXPECT_EQ(alerts[0].TTL, 64);
}

TEST(SnortTextAlerts, ProgressCountsLinesAndCanStop) {
  std::vector<std::uint64_t> positions;
  tSnortAlertList alerts;
  // 6 + 1 + 6 = 13 lines, which is the total the callback is given.
  const auto lines = Lines(kTcpAlert + "\n" + kUdpAlert);
  const bool done = ReadSnortTextAlerts(lines, alerts, [&](std::uint64_t position, std::uint64_t total) {
    EXPECT_EQ(total, lines.size());
    positions.push_back(position);
    return position < 7;
  });
  EXPECT_FALSE(done);
  EXPECT_EQ(positions.size(), 7u);
  EXPECT_EQ(alerts.size(), 1u);
}

// Snort's one-line "fast" alerts are recognised, to be named when they are refused; the full
// format and other text are not taken for them.
TEST(SnortTextAlerts, TheOneLineFastFormatIsRecognisedByItsFirstLine) {
  // A fast alert needs a two-digit month and day, an optional year, a hyphen before the time, and
  // the "[**]" marker on that same first line. "1/14-..." and "01/14 11:..." each break one of
  // these rules. Text that ends early, even empty text, gives false.
  const struct {
    std::string text;
    bool fast;
  } cases[] = {
      {"01/14-11:11:11.111111  [**] [1:2003:8] MS-SQL Worm [**] [Priority: 2] {UDP} 10.0.0.1:1234 -> 10.0.0.2:1434\n",
       true},
      {"01/14/24-11:11:11.111111  [**] [1:2003:8] \"MS-SQL Worm\" [**] [Priority: 2] {UDP} 10.0.0.1:1 -> 10.0.0.2:2\r\n",
       true},
      {"[**] [1:2003:8] MS-SQL Worm propagation attempt [**]\n01/14-11:11:11.111111 10.0.0.1:1234 -> 10.0.0.2:1434\n",
       false},
      {"01/14-11:11:11.111111 10.0.0.1:1234 -> 10.0.0.2:1434\n[**] [1:2003:8]\n", false},  // marker on no first line
      {"1/14-11:11:11.111111  [**] [1:2003:8] x [**]\n", false},
      {"01/14 11:11:11.111111  [**] [1:2003:8] x [**]\n", false},
      {"01/1", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LooksLikeSnortFastAlerts(std::span<const std::uint8_t>(
                  reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size())),
              c.fast)
        << c.text;
}

}  // namespace
}  // namespace vvd

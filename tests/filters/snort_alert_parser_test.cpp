// The Snort alert import from files: formats, rule files, filters with their labels, metadata
// and progress.
#include "filters/snort_alert_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "filters/unified2_bytes.h"
#include "support/test_support.h"

namespace vvd {
namespace {

using test::TempDir;

// The classification comes last among the parameters because it has a default, but it is written
// as the second line. An alert takes six lines with the closing blank one, or five when line5 is
// empty; the line counts expected further down rest on this.
std::string Alert(const std::string& header, const std::string& line3, const std::string& line4,
                  const std::string& line5 = "", const std::string& classification = "[Classification: Misc] [Priority: 2]") {
  std::string text = header + "\r\n" + classification + "\r\n" + line3 + "\r\n" + line4 + "\r\n";
  if (!line5.empty()) text += line5 + "\r\n";
  return text + "\r\n";
}

// A text log with a byte-order mark and CR LF line breaks: two alerts of one TCP flow (the
// second in the other direction), a SYN, a UDP, an ICMP and an IGMP alert, and an IPv6 one.
std::string SampleLog() {
  // Six alerts of six lines and the IGMP alert of five make 41 lines. The progress and the invalid
  // date tests depend on that number, so an alert added here changes their expectations as well.
  return "\xEF\xBB\xBF" +
         Alert("[**] [1:1000:1] first rule [**]", "01/02-03:04:05.000006 10.0.0.2:80 -> 10.0.0.1:40000",
               "TCP TTL:64 TOS:0x0 ID:1 IpLen:20 DgmLen:60", "***AP*** Seq: 0x10  Ack: 0x20  Win: 0x30  TcpLen: 20") +
         Alert("[**] [1:1001:1] second rule [**]", "01/02-03:04:06.000000 10.0.0.1:40000 -> 10.0.0.2:80",
               "TCP TTL:64 TOS:0x0 ID:2 IpLen:20 DgmLen:60", "***AP*** Seq: 0x11  Ack: 0x21  Win: 0x30  TcpLen: 20") +
         Alert("[**] [1:1002:1] syn rule [**]", "01/02-03:04:07.000000 10.0.0.3:40001 -> 10.0.0.2:443",
               "TCP TTL:64 TOS:0x0 ID:3 IpLen:20 DgmLen:60", "******S* Seq: 0x1  Ack: 0x0  Win: 0x30  TcpLen: 20") +
         Alert("[**] [1:1003:1] udp rule [**]", "01/02-03:04:08.000000 10.0.0.4:5353 -> 10.0.0.2:53",
               "UDP TTL:64 TOS:0x0 ID:4 IpLen:20 DgmLen:60", "Len: 32") +
         Alert("[**] [1:1004:1] icmp rule [**]", "01/02-03:04:09.000000 10.0.0.5 -> 10.0.0.2",
               "ICMP TTL:64 TOS:0x0 ID:5 IpLen:20 DgmLen:60", "Type:8  Code:0  ID:1   Seq:2  ECHO") +
         Alert("[**] [1:1005:1] igmp rule [**]", "01/02-03:04:10.000000 10.0.0.6 -> 224.0.0.1",
               "IGMP TTL:1 TOS:0x0 ID:6 IpLen:24 DgmLen:32") +
         Alert("[**] [1:1006:2] v6 rule [**]", "01/02-03:04:11.000000 [2001:db8::10]:443 -> [2001:db8::]:50000",
               "TCP TTL:64 TOS:0x0 ID:0 IpLen:40 DgmLen:80", "***AP*** Seq: 0x99  Ack: 0x1  Win: 0x30  TcpLen: 20",
               "[Classification: Web Application Attack] [Priority: 1]");
}

// Collects the label of each filter in sorted order, so the tests don't depend on the order in
// which forEach visits the set. Expected lists must therefore be written in alphabetical order.
std::vector<std::string> Labels(tFilterSet set) {
  std::vector<std::string> labels;
  set.forEach([&](const std::string&, const tFrameFilter& filter) { labels.push_back(filter.FilterLabel); });
  std::sort(labels.begin(), labels.end());
  return labels;
}

TEST(SnortAlertParser, TextLogWithMarkAndCrLf) {
  const TempDir dir;
  tSnortAlertParser parser((dir.writeFile("alert.full", SampleLog())).string());
  // The format is already known after construction, before execute reads the alerts.
  ASSERT_EQ(parser.FileFormat(), sfTextAlerts);
  EXPECT_TRUE(parser.isValidFile());
  parser.execute();
  ASSERT_EQ(parser.AlertList().size(), 7u);
  // Alerts and metadata keep the order of the file, so index 6 is the IPv6 alert at the end of the
  // log.
  EXPECT_EQ(parser.AlertList()[0].rulename, "first rule");
  EXPECT_EQ(parser.AlertList()[6].IPVersion, 6);
  ASSERT_EQ(parser.MetaDataList().size(), 7u);  // one entry per alert, also without a filter
  EXPECT_EQ(parser.MetaDataList()[0].RuleDetails.Comment, "1:1000:1 - first rule");
  EXPECT_EQ(parser.MetaDataList()[1].RuleDetails.Comment, "1:1001:1 - second rule");
  // Only the brackets are taken off, so the word "Classification:" stays part of the value. Code
  // that shows or compares it has to reckon with that.
  EXPECT_EQ(parser.MetaDataList()[6].RuleDetails.Classification, "Classification: Web Application Attack");
}

// The second alert runs the other way between the same ends, so it falls on the filter of the
// first and its label is dropped. Seven alerts less this one and the IGMP one leave five filters.
TEST(SnortAlertParser, OneFilterPerFlowLabelledByTheFirstAlert) {
  const TempDir dir;
  tSnortAlertParser parser((dir.writeFile("alert.full", SampleLog())).string());
  parser.execute();
  const tFilterSet filters = parser.GetFilterList();
  // TCP flow (two alerts), SYN, UDP, ICMP, IPv6; IGMP gives none.
  EXPECT_EQ(Labels(filters), (std::vector<std::string>{"first rule", "icmp rule", "syn rule", "udp rule", "v6 rule"}));

  tFrameFilter tcp;
  tcp.IPv4Filter.AddressFilterType = ftSingle;
  tcp.IPv4Filter.AddressScope = fsBoth;
  tcp.IPv4Filter.SourceAddress.setValueFromString("10.0.0.1", 32);
  tcp.IPv4Filter.DestinationAddress.setValueFromString("10.0.0.2", 32);
  // The empty pair sets up the filter for TCP only; the two ports are filled in afterwards.
  tcp.PortFilter.initialize(tIPv4SocketPair{}, l4TCP);
  tcp.PortFilter.SourcePort = 40000;
  tcp.PortFilter.DestinationPort = 80;
  EXPECT_EQ(filters.getFilterByKey(tcp.DictionaryKey()).FilterLabel, "first rule");

  // The IPv6 alert names two hosts: "2001:db8::" must not become the subnet 2001:db8::/64.
  bool sawV6 = false;
  filters.forEach([&](const std::string&, const tFrameFilter& filter) {
    if (!filter.IPv6Filter.isActive()) return;
    sawV6 = true;
    EXPECT_EQ(filter.IPv6Filter.SourceAddress.MaskBitCount, 128);
    EXPECT_EQ(filter.IPv6Filter.DestinationAddress.MaskBitCount, 128);
    // The ends are exchanged against the alert here too: 2001:db8:: sorts before 2001:db8::10, so
    // it comes first together with its port 50000.
    EXPECT_EQ(filter.asDisplayFilter(),
              "(ipv6.addr==2001:db8:: and ipv6.addr==2001:db8::10) and (tcp.port==50000 and tcp.port==443)");
  });
  // Without this check the test would pass with no IPv6 filter at all, because the callback
  // returns early for the others.
  EXPECT_TRUE(sawV6);
}

// Both options are set before execute. They affect filters only: of the five, the ICMP and SYN
// ones go, while the metadata list still has one entry per alert.
TEST(SnortAlertParser, IgnoredAlertsKeepTheirMetadata) {
  const TempDir dir;
  tSnortAlertParser parser((dir.writeFile("alert.full", SampleLog())).string());
  parser.setIgnoreICMP(true);
  parser.setIgnoreSYN(true);
  parser.execute();
  EXPECT_EQ(Labels(parser.GetFilterList()), (std::vector<std::string>{"first rule", "udp rule", "v6 rule"}));
  EXPECT_EQ(parser.MetaDataList().size(), 7u);
}

TEST(SnortAlertParser, LabelTemplates) {
  tSnortAlert alert;
  alert.sid = 2010935;
  alert.rulename = "ET POLICY <sid> in a name";
  alert.classification = "Classification: Misc";
  // Placeholders are found in any letter case, and blanks around the result are cut off. Text that
  // has been put in is not searched again: the "<sid>" inside the rule name stays as it is instead
  // of turning into 2010935.
  EXPECT_EQ(alert.getFilterLabel("  <SID> - <RuleName> (<Classification>)  "),
            "2010935 - ET POLICY <sid> in a name (Classification: Misc)");
  EXPECT_EQ(alert.getFilterLabel("<rulename>"), "ET POLICY <sid> in a name");
  // An unknown name and a placeholder without its closing bracket are kept as plain text.
  EXPECT_EQ(alert.getFilterLabel("<other> <sid"), "<other> <sid");

  const TempDir dir;
  tSnortAlertParser parser((dir.writeFile("alert.full", SampleLog())).string());
  parser.setLabelTemplate(" snort <sid> ");
  parser.execute();
  // Sid 1001 is missing because its alert shares the flow of 1000, whose label came first, and
  // 1005 because IGMP gives no filter.
  EXPECT_EQ(Labels(parser.GetFilterList()),
            (std::vector<std::string>{"snort 1000", "snort 1002", "snort 1003", "snort 1004", "snort 1006"}));
}

TEST(SnortAlertParser, RuleFiles) {
  const TempDir dir;
  const std::string rules =
      "# Emerging threats\n"
      "\n"  // blank and short lines, as every real rule file has them
      "#\n"
      " \n"
      "alert tcp any any -> any 80 (msg:\"active rule\"; sid:2000; rev:1;)\n"
      "# alert tcp any any -> any 80 (msg:\"disabled rule\"; sid:2001; rev:1;)\n"
      "#alert tcp any any -> any 80 (msg:\"disabled too\"; SID:2002; rev:1;)\n"
      " ALERT udp any any -> any 53 (msg:\"indented\"; sid:2003;)\n"
      "   alert udp any any -> any 53 (msg:\"too far in\"; sid:2004;)\n"
      "drop tcp any any -> any any (msg:\"a drop rule\"; sid:2005;)\n"
      "alert tcp any any -> any 80 (msg:\"same sid again\"; sid:2000; rev:2;)\n"
      "alert tcp any any -> any 80 (msg:\"no sid\";)\n";
  const std::string ruleFile = dir.writeFile("local.rules", rules).string();
  const std::string alertFile = dir.writeFile("alert.full", SampleLog()).string();

  // Without disabled rules only 2000 and 2003 count. One blank before "alert" is accepted and
  // three are not; the drop rule and the one without a sid are passed over.
  tSnortAlertParser active(alertFile);
  active.LoadRuleDefinitions(ruleFile, false);
  ASSERT_EQ(active.Rules().size(), 2u);
  // Sid 2000 occurs twice in the file, and the first definition wins: "same sid again" does not
  // replace it.
  EXPECT_EQ(active.Rules().at(2000).RuleName, "active rule");
  EXPECT_EQ(active.Rules().at(2000).Definition, "alert tcp any any -> any 80 (msg:\"active rule\"; sid:2000; rev:1;)");
  EXPECT_EQ(active.Rules().at(2003).RuleName, "indented");

  // A parser of its own, so the count holds nothing from the load above. Reading disabled rules
  // adds 2001 and 2002, whether or not a blank follows the "#", and "SID:" in capitals is
  // understood.
  tSnortAlertParser all(alertFile);
  all.LoadRuleDefinitions(ruleFile, true);
  EXPECT_EQ(all.Rules().size(), 4u);
  EXPECT_EQ(all.Rules().at(2001).RuleName, "disabled rule");
  EXPECT_EQ(all.Rules().at(2002).RuleName, "disabled too");

  try {
    all.LoadRuleDefinitions((dir / "missing.rules").string(), true);
    ADD_FAILURE() << "a missing rule file was read";
  } catch (const InvalidArgumentError& error) {
    EXPECT_STREQ(error.what(), "Rule file does not exist");
  }
}

// A sid that does not fit 32 bits unsigned is no rule (it must not wrap onto another rule's sid).
TEST(SnortRule, SidsOutsideTheirRangeAreNoRule) {
  // 4294967295 is the largest 32-bit value and is still valid. One more would wrap to 0 and two
  // more to 1, which is another rule's sid, so both must be refused. An expected 0 stands for "no
  // rule".
  const struct {
    const char* sid;
    std::uint32_t expected;
  } cases[] = {{"4294967295", 4294967295u}, {"4294967296", 0}, {"4294967297", 0}, {"-5", 0}, {"0", 0}, {"x", 0}};
  for (const auto& c : cases) {
    tSnortRule rule;
    // The return value and SignatureID have to agree: a refused line returns false and leaves the
    // id at 0.
    EXPECT_EQ(rule.ParseFromLine(std::string("alert ip any any -> any any (msg:\"m\"; sid:") + c.sid + ";)"),
              c.expected != 0)
        << c.sid;
    EXPECT_EQ(rule.SignatureID, c.expected) << c.sid;
  }
}

// Unified2 events take their rule names from the rule file.
TEST(SnortAlertParser, Unified2WithRules) {
  const TempDir dir;
  test::U2Event event;
  event.sid = 2000;
  const std::string file = test::Record(110, test::ExtraDataBody(0, 1, "blob")) + test::Record(7, test::EventBody(event)) +
                           test::Record(9, "junk");
  tSnortAlertParser parser(dir.writeFile("snort.u2", file).string());
  ASSERT_EQ(parser.FileFormat(), sfUnified2);
  // The rules are loaded before execute because the events carry a sid but no name. The revision 3
  // in the comment below comes from the event, since this rule line has no rev.
  parser.LoadRuleDefinitions(dir.writeFile("r.rules", "alert tcp any any -> any any (msg:\"named\"; sid:2000;)\n").string(),
                             false);
  parser.execute();
  ASSERT_EQ(parser.AlertList().size(), 1u);  // the extra data before the event adds nothing
  EXPECT_EQ(parser.AlertList()[0].rulename, "named");
  ASSERT_EQ(parser.MetaDataList().size(), 1u);
  EXPECT_EQ(parser.MetaDataList()[0].RuleDetails.Comment, "1:2000:3 - named");
  // A record that cannot be read ends the reading without an exception. The alert before it is
  // kept and still gives its metadata and its filter, so callers must ask for the failure
  // themselves.
  EXPECT_TRUE(parser.UnifiedFileReadFailure());
  EXPECT_EQ(parser.UnifiedFileReadWarning(), "Failed parsing Snort Unified2 alert file after alert #2");
  EXPECT_EQ(Labels(parser.GetFilterList()), std::vector<std::string>{"named"});
}

TEST(SnortAlertParser, UnknownAndUnreadableFiles) {
  const TempDir dir;
  for (const std::string bytes : {"", "abc", "hello world", "\x00\x00\x00\x03 not unified2"}) {
    tSnortAlertParser parser(dir.writeFile("unknown", bytes).string());
    EXPECT_FALSE(parser.isValidFile()) << bytes;
    // Running the parser on an unrecognised file is allowed: it throws nothing and leaves both
    // lists empty, so isValidFile is what tells such a file from an empty result.
    parser.execute();
    EXPECT_TRUE(parser.AlertList().empty());
    EXPECT_TRUE(parser.MetaDataList().empty());
  }
  // A missing file already fails in the constructor, before any format check can be asked for.
  EXPECT_THROW(tSnortAlertParser((dir / "missing").string()), IOError);
}

TEST(SnortAlertParser, InvalidDateAbortsTheImport) {
  const TempDir dir;
  const std::string log = SampleLog() + Alert("[**] [1:1:1] x [**]", "02/31-00:00:00.0 1.1.1.1 -> 2.2.2.2", "TCP TTL:1");
  tSnortAlertParser parser(dir.writeFile("alert.full", log).string());
  try {
    parser.execute();
    ADD_FAILURE() << "read";
  } catch (const ConversionError& error) {
    // One bad time ends the whole import with an exception, although seven good alerts come before
    // it.
    EXPECT_STREQ(error.what(), "Error: Invalid alert time \"02/31-00:00:00.0\" in line 44 (tSnortAlertParser.ReadTextAlerts)");
  }
}

TEST(SnortAlertParser, ProgressGrowsAndAbortStops) {
  const TempDir dir;
  const std::string path = dir.writeFile("alert.full", SampleLog()).string();
  tSnortAlertParser parser(path);
  std::vector<std::int32_t> percentages;
  parser.setOnAdvanceAlertPercentProcessed([&](tSnortAlertParser&, std::uint64_t total, std::int32_t, std::int32_t percentage) {
    EXPECT_EQ(total, 41u);  // lines
    percentages.push_back(percentage);
  });
  parser.execute();
  // This must stop the test on an empty list, because calling back() on one is undefined.
  ASSERT_FALSE(percentages.empty());
  EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end()));
  EXPECT_EQ(percentages.back(), 100);

  tSnortAlertParser stopped(path);
  stopped.setOnAdvanceAlertPercentProcessed([&](tSnortAlertParser& sender, std::uint64_t, std::int32_t alerts, std::int32_t) {
    // The handler receives the running parser and may stop it from inside the call. Stopping at
    // the second alert leaves two alerts and also their two metadata entries, so a partial import
    // stays consistent.
    if (alerts == 2) sender.Abort();
  });
  stopped.execute();
  EXPECT_TRUE(stopped.Aborted());
  EXPECT_EQ(stopped.AlertList().size(), 2u);
  EXPECT_EQ(stopped.MetaDataList().size(), 2u);
}

}  // namespace
}  // namespace vvd

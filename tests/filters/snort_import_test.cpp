// The Snort alert import with the options of the import dialog: rule files (the missing ones
// skipped), SYN and ICMP alerts left out, the label template, metadata on request, and failures
// that come back as a text instead of an exception.
#include "filters/snort_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/comma_text.h"
#include "filters/unified2_bytes.h"
#include "support/test_support.h"

namespace vvd {
namespace {

using test::TempDir;

std::string Alert(const std::string& header, const std::string& sockets, const std::string& ip,
                  const std::string& transport) {
  return header + "\n[Classification: Misc] [Priority: 2]\n" + sockets + "\n" + ip + "\n" + transport + "\n\n";
}

// A TCP alert, a SYN alert, a UDP alert and an ICMP alert, each of its own flow.
std::string TextLog() {
  return Alert("[**] [1:1000:1] data rule [**]", "01/02-03:04:05.000006 10.0.0.2:80 -> 10.0.0.1:40000",
               "TCP TTL:64 TOS:0x0 ID:1 IpLen:20 DgmLen:60", "***AP*** Seq: 0x10  Ack: 0x20  Win: 0x30  TcpLen: 20") +
         Alert("[**] [1:1001:1] syn rule [**]", "01/02-03:04:07.000000 10.0.0.3:40001 -> 10.0.0.2:443",
               "TCP TTL:64 TOS:0x0 ID:3 IpLen:20 DgmLen:60", "******S* Seq: 0x1  Ack: 0x0  Win: 0x30  TcpLen: 20") +
         Alert("[**] [1:1002:1] udp rule [**]", "01/02-03:04:08.000000 10.0.0.4:5353 -> 10.0.0.2:53",
               "UDP TTL:64 TOS:0x0 ID:4 IpLen:20 DgmLen:60", "Len: 32") +
         Alert("[**] [1:1003:1] icmp rule [**]", "01/02-03:04:09.000000 10.0.0.5 -> 10.0.0.2",
               "ICMP TTL:64 TOS:0x0 ID:5 IpLen:20 DgmLen:60", "Type:8  Code:0  ID:1   Seq:2  ECHO");
}

std::vector<std::string> Labels(const tFilterSet& set) {
  std::vector<std::string> labels;
  set.forEach([&](const std::string&, const tFrameFilter& filter) { labels.push_back(filter.FilterLabel); });
  std::sort(labels.begin(), labels.end());
  return labels;
}

TEST(SnortImport, OptionsDecideWhichAlertsGiveFilters) {
  const TempDir dir;
  const std::string log = dir.writeFile("alert.ids", TextLog()).string();
  struct Row {
    bool ignoreSYN, ignoreICMP;
    std::vector<std::string> labels;
  };
  const Row rows[] = {
      {false, false, {"1000: data rule", "1001: syn rule", "1002: udp rule", "1003: icmp rule"}},
      {true, false, {"1000: data rule", "1002: udp rule", "1003: icmp rule"}},
      {false, true, {"1000: data rule", "1001: syn rule", "1002: udp rule"}},
      {true, true, {"1000: data rule", "1002: udp rule"}},
  };
  for (const Row& row : rows) {
    tImportOptionSet options;
    options.IgnoreSYN = row.ignoreSYN;
    options.IgnoreICMP = row.ignoreICMP;
    options.FilterLabel = "<sid>: <rulename>";
    const tSnortImportResult result = ImportSnortAlerts(log, options);
    EXPECT_TRUE(result.Succeeded()) << result.ErrorText;
    EXPECT_EQ(Labels(result.Filters), row.labels) << row.ignoreSYN << row.ignoreICMP;
    EXPECT_EQ(result.AlertCount, 4);
    // Left-out alerts keep their metadata.
    EXPECT_EQ(result.MetaData.size(), 4u);
  }
}

TEST(SnortImport, MetadataOnlyWhenAsked) {
  const TempDir dir;
  tImportOptionSet options;
  options.AutoImportMetaData = false;
  const tSnortImportResult result = ImportSnortAlerts(dir.writeFile("alert.ids", TextLog()).string(), options);
  EXPECT_TRUE(result.Succeeded());
  EXPECT_TRUE(result.MetaData.empty());
  EXPECT_EQ(result.Filters.count(), 4);
  EXPECT_EQ(Labels(result.Filters), (std::vector<std::string>{"data rule", "icmp rule", "syn rule", "udp rule"}));
}

// Unified2 events take their names from the rule files that exist; a missing one is skipped and
// named, a rule file listed under a name with a blank and a comma is found.
TEST(SnortImport, RuleFilesFromTheCommaText) {
  const TempDir dir;
  test::U2Event named;
  named.sid = 2000;
  test::U2Event other;
  other.sid = 2001;
  other.event = 2;
  other.sourcePort = 49153;
  const std::string u2 = dir.writeFile("snort.u2", test::Record(7, test::EventBody(named)) +
                                                       test::Record(7, test::EventBody(other)))
                             .string();
  const std::string rules = dir.writeFile("my rules, local.rules",
                                          "alert tcp any any -> any any (msg:\"named\"; sid:2000;)\n"
                                          "# alert tcp any any -> any any (msg:\"disabled\"; sid:2001;)\n")
                                .string();
  const std::string missing = (dir / "gone.rules").string();
  tImportOptionSet options;
  options.FilterLabel = "<sid>: <rulename>";
  options.SnortRuleFiles = CommaTextOf({missing, rules});
  const tSnortImportResult result = ImportSnortAlerts(u2, options);
  EXPECT_TRUE(result.Succeeded()) << result.ErrorText;
  EXPECT_EQ(result.MissingRuleFiles, std::vector<std::string>{missing});
  EXPECT_EQ(result.AlertCount, 2);
  EXPECT_EQ(Labels(result.Filters), (std::vector<std::string>{"2000: named", "2001: "}));
  ASSERT_EQ(result.MetaData.size(), 2u);
  EXPECT_EQ(result.MetaData[0].RuleDetails.Comment, "1:2000:3 - named");
}

TEST(SnortImport, FailuresComeBackAsText) {
  const TempDir dir;
  const tSnortImportResult vanished = ImportSnortAlerts((dir / "vanished.ids").string(), tImportOptionSet{});
  EXPECT_FALSE(vanished.Succeeded());
  EXPECT_NE(vanished.ErrorText.find("vanished.ids"), std::string::npos) << vanished.ErrorText;
  EXPECT_EQ(vanished.Filters.count(), 0);

  // A text log whose alert time is damaged imports nothing.
  std::string damaged = TextLog();
  damaged.replace(damaged.find("01/02-03:04:08"), 14, "13/45-99:04:08");
  const tSnortImportResult bad = ImportSnortAlerts(dir.writeFile("bad.ids", damaged).string(), tImportOptionSet{});
  EXPECT_FALSE(bad.Succeeded());
  EXPECT_EQ(bad.Filters.count(), 0);
  EXPECT_TRUE(bad.MetaData.empty());

  // A Unified2 file cut in its second record keeps the first alert and says why it stopped.
  test::U2Event event;
  const std::string u2 = test::Record(7, test::EventBody(event)) + test::Record(7, test::EventBody(event)).substr(0, 20);
  const tSnortImportResult cut = ImportSnortAlerts(dir.writeFile("cut.u2", u2).string(), tImportOptionSet{});
  EXPECT_TRUE(cut.Succeeded());
  EXPECT_EQ(cut.AlertCount, 1);
  EXPECT_FALSE(cut.Warning.empty());
}

// A file the parser does not read is refused with a reason, never taken as an empty log.
TEST(SnortImport, AFileOfAnotherFormatIsRefusedByName) {
  const TempDir dir;
  const std::string fastText = " holds Snort alerts in the one-line fast format, which is not recognised: ";
  const std::string otherText = " is not a Snort alert log: ";
  const struct {
    std::string bytes;
    const std::string& why;
  } cases[] = {
      // Snort's one-line "fast" alerts, as its alert_fast output writes them, with and without the year.
      {"01/02-03:04:05.000006  [**] [1:1000:1] data rule [**] [Classification: Misc] [Priority: 2] {TCP} "
       "10.0.0.2:80 -> 10.0.0.1:40000\n"
       "01/02-03:04:07.000000  [**] [1:1001:1] syn rule [**] [Priority: 2] {TCP} 10.0.0.3:40001 -> 10.0.0.2:443\n",
       fastText},
      {"01/02/24-03:04:05.000006  [**] [1:1000:1] data rule [**] [Priority: 2] {UDP} 10.0.0.2:53 -> 10.0.0.1:4000\n",
       fastText},
      {"a plain text\n", otherText},
      {"", otherText},
      {"01/02 is a date [**] [1:1:1]", otherText},
  };
  for (const auto& c : cases) {
    const std::string path = dir.writeFile("alert.fast", c.bytes).string();
    const tSnortImportResult result = ImportSnortAlerts(path, tImportOptionSet{});
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.ErrorText,
              "Error: \"" + path + "\"" + c.why + "alerts are read in the full alert format or as Unified2")
        << c.bytes;
    EXPECT_EQ(result.AlertCount, 0);
    EXPECT_TRUE(result.MetaData.empty());
  }
}

TEST(SnortImport, ProgressHandlerMayAbort) {
  const TempDir dir;
  std::string log;
  for (int i = 0; i < 400; ++i) log += TextLog();
  int calls = 0;
  const tSnortImportResult result =
      ImportSnortAlerts(dir.writeFile("alert.ids", log).string(), tImportOptionSet{},
                        [&](tSnortAlertParser& sender, std::uint64_t, std::int32_t, std::int32_t percentage) {
                          ++calls;
                          if (percentage >= 25) sender.Abort();
                        });
  EXPECT_GT(calls, 0);
  EXPECT_GT(result.AlertCount, 0);
  EXPECT_LT(result.AlertCount, 1600);
}

}  // namespace
}  // namespace vvd

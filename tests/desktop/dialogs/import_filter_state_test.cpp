// The filter import dialog's decisions without its window: the page of each chosen file, the
// CSV format found in it, every choice and typed name classified anew, the option set of each
// page, the example lines, the enabled controls and the Linux file filters.
#include "desktop/dialogs/import_filter_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/comma_text.h"
#include "desktop/shell/dialog_service.h"
#include "filters/beacon_capture.h"
#include "filters/unified2_bytes.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

using test::TempDir;
using ::testing::ElementsAre;

const char* const kTextLog =
    "[**] [1:1000:1] rule [**]\n[Priority: 2]\n01/02-03:04:05.000006 10.0.0.2:80 -> 10.0.0.1:40000\n";

TEST(ImportFilterState, EveryChoiceIsClassifiedAnew) {
  const TempDir dir;
  test::U2Event event;
  struct Row {
    const char* name;
    std::string bytes;
    tImportFileType type;
    ImportPage page;
    int csvFormat;  // -1: not looked at
  };
  const Row rows[] = {
      {"beacon.pcapng", test::BeaconPcapng(test::BeaconFrames()), iftBeacon, ImportPage::BeaconFile, -1},
      {"pairs.csv", "10.0.0.1,10.0.0.2\n", iftCSV, ImportPage::CSV, 1},
      {"sockets.csv", "\xEF\xBB\xBF" "10.0.0.1,443\r\n", iftCSV, ImportPage::CSV, 2},
      {"alert.ids", kTextLog, iftSnortAlert, ImportPage::SnortAlert, -1},
      {"socket-pairs.csv", "2001:db8::1,1025,2001:db8::2,80\n", iftCSV, ImportPage::CSV, 3},
      // An unrecognised file after a CSV file: the CSV page does not stay.
      {"notes.txt", "a plain text\n", iftUnknown, ImportPage::Hint, -1},
      {"tuples.csv", "10.0.0.1,1025,10.0.0.2,80,UDP\n", iftCSV, ImportPage::CSV, 4},
      {"snort.u2.1700000000", test::Record(7, test::EventBody(event)), iftSnortAlert, ImportPage::SnortAlert, -1},
      // A header line detects no format: "IP Address" is shown, the user can change it.
      {"header.csv", "IPAddress1,Port,IPAddress2,Port\n10.0.0.1,1,10.0.0.2,2\n", iftCSV, ImportPage::CSV, 0},
      {"empty", "", iftUnknown, ImportPage::Hint, -1},
  };
  ImportFilterState state;
  state.Show();
  EXPECT_EQ(state.Page(), ImportPage::Hint);
  for (const Row& row : rows) {
    state.Controls().CSVFormat = 3;  // the format of a file chosen before never stays
    const std::string path = dir.writeFile(row.name, row.bytes).string();
    state.ChooseFile(path);
    EXPECT_EQ(state.Controls().FileName, path);
    EXPECT_EQ(state.ImportFileType(), row.type) << row.name;
    EXPECT_EQ(state.Page(), row.page) << row.name;
    if (row.csvFormat >= 0) {
      EXPECT_EQ(state.Controls().CSVFormat, row.csvFormat) << row.name;
    }
  }

  // A file that vanished after a beacon file was chosen.
  state.ChooseFile((dir / "beacon.pcapng").string());
  ASSERT_EQ(state.ImportFileType(), iftBeacon);
  state.ChooseFile((dir / "vanished.ids").string());
  EXPECT_EQ(state.ImportFileType(), iftUnknown);
  EXPECT_EQ(state.Page(), ImportPage::Hint);

  // Showing the dialog again forgets the file.
  state.ChooseFile((dir / "alert.ids").string());
  state.Show();
  EXPECT_EQ(state.Controls().FileName, "");
  EXPECT_EQ(state.ImportFileType(), iftUnknown);
  EXPECT_EQ(state.Page(), ImportPage::Hint);
}

// A name typed into the edit is classified when the edit is left, and at the latest on Okay:
// the type of the file chosen before never carries over to another file.
TEST(ImportFilterState, TypedNamesAreClassifiedAgain) {
  const TempDir dir;
  const std::string beacon = dir.writeFile("beacon.pcapng", test::BeaconPcapng(test::BeaconFrames())).string();
  const std::string csv = dir.writeFile("pairs.csv", "10.0.0.1,10.0.0.2\n").string();
  const std::string alerts = dir.writeFile("alert.ids", kTextLog).string();

  ImportFilterState state;
  state.Show();
  state.ChooseFile(beacon);
  state.Controls().FileName = csv;  // typed, the edit not yet left
  EXPECT_EQ(state.ImportFileType(), iftBeacon);
  EXPECT_TRUE(state.ClassifyTypedName());  // the edit is left
  EXPECT_EQ(state.Page(), ImportPage::CSV);
  EXPECT_EQ(state.Controls().CSVFormat, 1);
  EXPECT_FALSE(state.ClassifyTypedName());  // nothing typed since

  // Typed and Okay pressed at once: the new page is shown instead of importing with the options
  // of a page the user has not seen; the next Okay closes.
  state.Controls().FileName = alerts;
  EXPECT_FALSE(state.Okay());
  EXPECT_EQ(state.Page(), ImportPage::SnortAlert);
  EXPECT_TRUE(state.Okay());
  EXPECT_EQ(state.OptionSet().FilterLabel, "<rulename>");

  // Another file of the same kind closes at once.
  const std::string otherAlerts = dir.writeFile("other.ids", kTextLog).string();
  state.Controls().FileName = otherAlerts;
  EXPECT_TRUE(state.Okay());
  EXPECT_EQ(state.ImportFileType(), iftSnortAlert);

  // A typed name of no known kind gives the "Hint" page; Okay then closes with the defaults,
  // and the caller imports nothing.
  state.Controls().FileName = (dir / "missing.pcap").string();
  EXPECT_FALSE(state.Okay());
  EXPECT_EQ(state.Page(), ImportPage::Hint);
  EXPECT_TRUE(state.Okay());
  EXPECT_EQ(state.ImportFileType(), iftUnknown);
  EXPECT_EQ(state.OptionSet(), tImportOptionSet{});
}

// Each page gives its own options; the controls of the other pages count for nothing. Cancel
// gives the defaults.
TEST(ImportFilterState, OptionSetPerPage) {
  const TempDir dir;
  const std::string beacon = dir.writeFile("beacon.pcapng", test::BeaconPcapng(test::BeaconFrames())).string();
  const std::string csv = dir.writeFile("pairs.csv", "10.0.0.1,10.0.0.2\n").string();
  const std::string alerts = dir.writeFile("alert.ids", kTextLog).string();
  const std::string unknown = dir.writeFile("notes.txt", "text\n").string();

  ImportFilterControls controls;
  controls.BeaconIgnoreSYN = true;
  controls.BeaconIgnoreICMP = true;
  controls.SnortIgnoreSYN = false;
  controls.SnortIgnoreICMP = true;
  controls.FilterLabelTemplate = "<sid>: <rulename>";
  controls.RuleFiles = "a.rules,\"my rules.rules\"";
  controls.CSVFormat = 2;
  controls.CSVSeparator = ";";

  tImportOptionSet beaconOptions;
  beaconOptions.IgnoreSYN = true;
  beaconOptions.IgnoreICMP = true;
  tImportOptionSet snortOptions;
  snortOptions.IgnoreICMP = true;
  snortOptions.FilterLabel = "<sid>: <rulename>";
  snortOptions.SnortRuleFiles = "a.rules,\"my rules.rules\"";
  tImportOptionSet snortWithoutMetadata = snortOptions;
  snortWithoutMetadata.AutoImportMetaData = false;
  snortWithoutMetadata.FilterLabel = "";  // the template is disabled
  tImportOptionSet csvOptions;
  csvOptions.CSVParseMode = cpmIPPair;  // detected from the file; the item is mapped by index
  csvOptions.CSVSeparator = ";";
  tImportOptionSet socketOptions = csvOptions;
  socketOptions.CSVParseMode = cpmSingleSocket;

  struct Row {
    const std::string* file;
    bool autoAddMetaData;
    int csvFormatAfterChoice;  // -1: as detected
    tImportOptionSet expected;
  };
  const Row rows[] = {
      {&beacon, true, -1, beaconOptions},          {&alerts, true, -1, snortOptions},
      {&alerts, false, -1, snortWithoutMetadata},  {&csv, true, -1, csvOptions},
      {&csv, true, 2, socketOptions},              {&unknown, true, -1, tImportOptionSet{}},
  };
  for (const Row& row : rows) {
    ImportFilterState state;
    controls.SnortAutoAddMetaData = row.autoAddMetaData;
    state.setControls(controls);
    state.Show();
    state.ChooseFile(*row.file);
    if (row.csvFormatAfterChoice >= 0) state.Controls().CSVFormat = row.csvFormatAfterChoice;
    EXPECT_EQ(state.FilterLabelTemplateEnabled(), row.autoAddMetaData);
    ASSERT_TRUE(state.Okay()) << *row.file;
    EXPECT_EQ(state.OptionSet(), row.expected) << *row.file << " " << row.autoAddMetaData;
    state.Cancel();
    EXPECT_EQ(state.OptionSet(), tImportOptionSet{});
  }
}

TEST(ImportFilterState, CSVPageExamplesAndSeparator) {
  EXPECT_THAT(CSVExampleLines(0, ";"), ElementsAre("IPAddress", "192.168.0.1", "2001:db8::1"));
  EXPECT_THAT(CSVExampleLines(1, ";"), ElementsAre("IPAddress1;IPAddress2", "192.168.0.1;10.0.0.10",
                                                   "2001:db8::1;2001:db8::2"));
  EXPECT_THAT(CSVExampleLines(2, ";"), ElementsAre("IPAddress;Port", "192.168.0.1;1025", "2001:db8::1;1025"));
  EXPECT_THAT(CSVExampleLines(3, " | "),
              ElementsAre("IPAddress1 | Port | IPAddress2 | Port", "192.168.0.1 | 1025 | 10.0.0.10 | 80",
                          "2001:db8::1 | 1025 | 2001:db8::2 | 80"));
  EXPECT_THAT(CSVExampleLines(4, ","),
              ElementsAre("IPAddress1,Port,IPAddress2,Port,Protocol", "192.168.0.1,1025,10.0.0.10,80,udp",
                          "2001:db8::1,1025,2001:db8::2,80,tcp"));
  EXPECT_THAT(CSVExampleLines(-1, ","), ElementsAre());
  EXPECT_THAT(CSVExampleLines(5, ","), ElementsAre());

  // Items and line formats, "Socket " by its index.
  ASSERT_EQ(kCSVFormatItems[2], "Socket ");
  const tCSVFilterParseMode modes[] = {cpmSingleIP, cpmIPPair, cpmSingleSocket, cpmSocketPair, cpm5Tuple};
  for (int item = 0; item < 5; ++item) {
    EXPECT_EQ(ParseModeOfCSVFormatItem(item), modes[item]);
    EXPECT_EQ(CSVFormatItemOfParseMode(modes[item]), item);
  }
  EXPECT_EQ(ParseModeOfCSVFormatItem(-1), cpmNone);
  EXPECT_EQ(CSVFormatItemOfParseMode(cpmNone), 0);
  EXPECT_EQ(CSVFormatItemOfParseMode(cpmAuto), 0);

  // The separator serves every format but "IP Address"; an empty one keeps Okay disabled where
  // it is used.
  const TempDir dir;
  ImportFilterState state;
  state.ChooseFile(dir.writeFile("pairs.csv", "10.0.0.1,10.0.0.2\n").string());
  EXPECT_TRUE(state.CSVSeparatorEnabled());
  state.Controls().CSVSeparator = "";
  EXPECT_FALSE(state.OkayEnabled());
  EXPECT_THAT(state.Validate(), ElementsAre(FieldProblem{"EditCSVSeparator", "The lines of this format need a separator"}));
  EXPECT_FALSE(state.Okay());
  state.Controls().CSVFormat = 0;
  EXPECT_FALSE(state.CSVSeparatorEnabled());
  EXPECT_TRUE(state.OkayEnabled());
  state.Controls().CSVFormat = 4;
  state.Controls().CSVSeparator = "\t";
  EXPECT_TRUE(state.Okay());
  EXPECT_EQ(state.OptionSet().CSVParseMode, cpm5Tuple);
  EXPECT_EQ(state.OptionSet().CSVSeparator, "\t");
  // Other pages do not look at the separator.
  state.Controls().CSVSeparator = "";
  state.ChooseFile(dir.writeFile("alert.ids", kTextLog).string());
  EXPECT_TRUE(state.OkayEnabled());
}

// Rule files go into the edit as one comma text, which the Snort import splits again: every
// Linux file name comes back.
TEST(ImportFilterState, RuleFilesAndFileFilters) {
  const std::vector<std::string> chosen{"/rules/local.rules", "/my rules/a,b.rules", "/q/\"quoted\".rules"};
  ImportFilterState state;
  state.Controls().RuleFiles = "typed.rules";
  state.ChooseRuleFiles({});  // cancelled
  EXPECT_EQ(state.Controls().RuleFiles, "typed.rules");
  state.ChooseRuleFiles(chosen);
  EXPECT_EQ(state.Controls().RuleFiles,
            "/rules/local.rules,\"/my rules/a,b.rules\",\"/q/\"\"quoted\"\".rules\"");
  EXPECT_EQ(SplitCommaText(state.Controls().RuleFiles), chosen);

  EXPECT_THAT(QtNameFilters(std::string(kImportFileFilter)),
              ElementsAre("All supported File Types (*.pcap *.pcapng *.ids snort* *.csv)",
                          "Beacon File (*.pcap *.pcapng)", "Snort Alert log (*.ids snort*)",
                          "Comma separated List (*.csv)", "Any File (*)"));
  EXPECT_THAT(QtNameFilters(std::string(kSnortRuleFileFilter)),
              ElementsAre("Snort rule files (*.rules)", "Any File (*)"));
}

}  // namespace
}  // namespace vvd::desktop

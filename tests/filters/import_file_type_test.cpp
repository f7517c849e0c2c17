// Which reader a chosen file is for: capture bytes first, then the ".csv" extension exactly, then
// a Snort alert log by its first bytes, else none.
#include "filters/import_file_type.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "filters/beacon_capture.h"
#include "filters/unified2_bytes.h"
#include "support/test_support.h"

namespace vvd {
namespace {

using test::TempDir;

std::string Pcap() {
  const std::string frame = test::AsText(test::FrameBuilder().ethernet().ipv4().udp().payload("x").build());
  std::string file = test::HexToBytes("d4c3b2a1 0200 0400 00000000 00000000 ffff0000 01000000");
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file += static_cast<char>(v >> (8 * i));
  };
  u32(1'700'000'000);
  u32(0);
  u32(static_cast<std::uint32_t>(frame.size()));
  u32(static_cast<std::uint32_t>(frame.size()));
  return file + frame;
}

TEST(ImportFileType, ClassifiedInTheDialogsOrder) {
  const TempDir dir;
  const std::string textLog = "[**] [1:1000:1] rule [**]\n[Priority: 2]\n01/02-03:04:05.000006 10.0.0.2:80 -> 10.0.0.1:40000\n";
  test::U2Event event;
  const std::string unified2 = test::Record(7, test::EventBody(event));
  struct Row {
    const char* name;
    std::string bytes;
    tImportFileType type;
  };
  const Row rows[] = {
      {"alert.ids", textLog, iftSnortAlert},
      {"snort.u2.1700000000", unified2, iftSnortAlert},
      {"beacon.pcap", Pcap(), iftBeacon},
      {"beacon.pcapng", test::BeaconPcapng(test::BeaconFrames()), iftBeacon},
      {"capture-named.csv", Pcap(), iftBeacon},           // the bytes decide before the name
      {"filters.csv", "10.0.0.1,10.0.0.2\n", iftCSV},
      {"alerts-named.csv", textLog, iftCSV},              // the name decides before the alert parser
      {"empty.csv", "", iftCSV},
      {"upper.CSV", "10.0.0.1,10.0.0.2\n", iftUnknown},   // the extension exactly
      {"alert.CSV", textLog, iftSnortAlert},
      {".csv", "10.0.0.1\n", iftCSV},
      {"notes.txt", "a plain text\n", iftUnknown},
      {"empty", "", iftUnknown},
  };
  for (const Row& row : rows)
    EXPECT_EQ(ClassifyImportFile(dir.writeFile(row.name, row.bytes).string()), row.type) << row.name;

  // A file that vanished after it was chosen, and one chosen after a CSV file.
  EXPECT_EQ(ClassifyImportFile((dir / "vanished.ids").string()), iftUnknown);
  EXPECT_EQ(ClassifyImportFile((dir / "vanished.csv").string()), iftCSV);
  EXPECT_EQ(ClassifyImportFile((dir / "filters.csv").string()), iftCSV);
  EXPECT_EQ(ClassifyImportFile((dir / "notes.txt").string()), iftUnknown);
  EXPECT_EQ(ClassifyImportFile(dir.path().string()), iftUnknown);
}

// What the user is told of a file no reader takes: a Snort log in the one-line fast format is
// named as such; any other file with the kinds that can be imported.
TEST(ImportFileType, AFileOfNoKnownKindIsNamedWithTheKindsThatAreRead) {
  const TempDir dir;
  const std::string fast = dir.writeFile("alert",
                                         "01/02-03:04:05.000006  [**] [1:1000:1] rule [**] [Priority: 2] {TCP} "
                                         "10.0.0.2:80 -> 10.0.0.1:40000\n")
                               .string();
  ASSERT_EQ(ClassifyImportFile(fast), iftUnknown);
  EXPECT_EQ(UnknownImportFileText(fast), "Error: \"" + fast +
                                             "\" holds Snort alerts in the one-line fast format, which is not "
                                             "recognised: alerts are read in the full alert format or as Unified2");
  const std::string notes = dir.writeFile("notes.txt", "a plain text\n").string();
  EXPECT_EQ(UnknownImportFileText(notes),
            "Error: \"" + notes +
                "\" cannot be imported: its format is not recognised (capture files, CSV files named \".csv\", "
                "Snort alert logs in the full alert format or as Unified2 are)");
  const std::string gone = (dir / "gone.ids").string();
  EXPECT_EQ(UnknownImportFileText(gone).rfind("Error: \"" + gone + "\" cannot be imported", 0), 0u);
}

}  // namespace
}  // namespace vvd

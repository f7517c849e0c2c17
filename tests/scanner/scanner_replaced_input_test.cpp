// sondrel scans the file it opened: a capture put under the name meanwhile (a capture tool
// rotating its files) is neither read nor described in the database.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "console/console.h"
#include "database/connection.h"
#include "database/statement.h"
#include "loader/pcap_builder.h"
#include "scanner/scanner.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

// Frames are stamped one second apart, so the last one carries firstSecond + frames - 1.
std::string Capture(std::uint32_t firstSecond, unsigned frames, std::size_t frameSize) {
  test::PcapBuilder builder;
  for (unsigned i = 0; i < frames; ++i)
    builder.add(firstSecond + i, 0, test::PcapBuilder::Frame(frameSize, i));
  return builder.bytes();
}

TEST(SondrelReplacedInput, TheDatabaseDescribesTheFileAsItWasWhenOpened) {
  test::ScopedTimeZone zone("UTC");
  test::TempDir dir;
  const fs::path input = dir.writeFile("a.pcap", Capture(1'700'000'000, 3, 60));
  // Measured before the scan, because afterwards the name leads to the replacement.
  const auto size = static_cast<std::int64_t>(fs::file_size(input));
  // Differs from the first capture in frame count, frame size and times, so each value checked
  // below tells the two apart; the sizes are 24 + 3 * (16 + 60) = 252 bytes against 24 + 5 * (16 +
  // 200) = 1104.
  const fs::path replacement = dir.writeFile("b.pcap", Capture(1'800'000'000, 5, 200));
  std::string output;
  std::string errors;
  console::tConsole console(output, errors);
  tScanner scanner(console);
  {
    const test::ReplacedAfterFirstOpen replaced(input, replacement);
    EXPECT_TRUE(scanner.ScanFile(input.string())) << errors;
    EXPECT_TRUE(replaced.Replaced());
    // A second open by name would reach the replacement, so the scan has to do all its work
    // through one open.
    EXPECT_EQ(replaced.Opens(), 1);
  }
  db::Connection database((dir / "a.db").string(), db::OpenMode::ReadOnly);
  db::Statement file = database.prepare("SELECT * FROM filelist;");
  ASSERT_TRUE(file.step());
  EXPECT_EQ(file.getInt64("filesize"), size);
  EXPECT_EQ(file.getDateTime("firstframetimestamp"), (DateTime{1'700'000'000}));
  // Three frames starting at 1'700'000'000 end two seconds later; the replacement's five would end
  // at 1'800'000'004.
  EXPECT_EQ(file.getDateTime("lastframetimestamp"), (DateTime{1'700'000'002}));
  EXPECT_EQ(database.queryInt64("SELECT framecount FROM filestatistics;"), 3);
}

}  // namespace
}  // namespace vvd

// stampel: command lines, file times from first frames (rounded, range-checked, in any zone),
// write-protected files, extension fixes that never replace a file, and error names.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loader/pcap_builder.h"
#include "platform/file_info.h"
#include "support/test_support.h"
#include "timestamp/timestamp_tool.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

// The second frame is five seconds later, so a time taken from the wrong frame shows up. The
// nanosecond format lets a test give the fraction of a second exactly.
std::string PcapWithFirstFrameAt(std::uint32_t seconds, std::uint32_t nanoseconds = 0) {
  test::PcapBuilder builder(test::PcapVariant::Nanosecond);
  builder.add({seconds, nanoseconds, test::PcapBuilder::Frame(60, 1), {}, {}});
  builder.add({seconds + 5, 0, test::PcapBuilder::Frame(60, 2), {}, {}});
  return builder.bytes();
}

struct StampelRun {
  int exitCode = 0;
  std::string output;
};

// Runs the tool inside the test process. Reports and error messages land in the same string, so
// tests can compare their order too.
StampelRun Stampel(const std::vector<std::string>& parameters) {
  StampelRun run;
  console::tConsole console(run.output);
  tTimestampTool tool(console);
  run.exitCode = tool.RunTimestampTool(parameters);
  return run;
}

std::int64_t ModifiedSeconds(const fs::path& path) {
  const auto time = platform::FileModificationTime(path.string());
  // -1 marks a time that could not be read; it equals none of the times the tests expect.
  return time ? time->seconds : -1;
}

const char* const kUsage =
    "stampel [options] <filename>\n"
    "\n"
    "Options:\n"
    "/r         recursive\n"
    "/v         verbose mode\n"
    "/e         fix extension\n"
    "/h         show help\n";

TEST(StampelValues, ErrorNamesFollowTheirMeaning) {
  // Several system errors may share one name, and an error without a name of its own, here EIO,
  // gives an empty text.
  const std::pair<int, const char*> cases[] = {
      {EACCES, "ACCESS_DENIED"},    {EPERM, "ACCESS_DENIED"},          {EROFS, "ACCESS_DENIED"},
      {ENOENT, "FILE_NOT_FOUND"},   {ENOTDIR, "PATH_NOT_FOUND"},       {EMFILE, "TOO_MANY_OPEN_FILES"},
      {EBADF, "INVALID_HANDLE"},    {EINVAL, "INVALID_FUNCTION"},      {EIO, ""},
  };
  for (const auto& [error, name] : cases) EXPECT_EQ(FileErrorName(error), name) << error;
  EXPECT_EQ(ProperExtension(cfPCAP), ".pcap");
  EXPECT_EQ(ProperExtension(cfPCAPng), ".pcapng");
  EXPECT_EQ(ProperExtension(cfCAP), ".cap");
  EXPECT_EQ(ProperExtension(cfENC), ".enc");
}

// The first argument is the frame's time in UTC and the second the same moment in local time. An
// odd second is rounded down, so 1'600'000'001 becomes 1'600'000'000, and a time outside the years
// 1980 to 2107 gives no value.
TEST(StampelValues, FileTimesAreEvenSecondsFrom1980To2107) {
  // local = UTC + 1 hour
  EXPECT_EQ(FileTimeOfFirstFrame(1'600'000'001, 1'600'003'601)->seconds, 1'600'000'000);
  EXPECT_EQ(FileTimeOfFirstFrame(1'600'000'000, 1'600'003'600)->seconds, 1'600'000'000);
  EXPECT_FALSE(FileTimeOfFirstFrame(315'532'799, 315'532'799));  // 1979-12-31 23:59:59
  EXPECT_TRUE(FileTimeOfFirstFrame(315'532'800, 315'532'800));   // 1980-01-01
  // This last second is odd, so it is rounded down to last - 1 and stays in range; one second more
  // is in 2108 and is refused.
  const std::int64_t last = MakeDateTime(2107, 12, 31, 23, 59, 59).seconds;
  EXPECT_EQ(FileTimeOfFirstFrame(last, last)->seconds, last - 1);
  EXPECT_FALSE(FileTimeOfFirstFrame(last + 1, last + 1));
}

TEST(StampelCommandLine, UsageAndArguments) {
  // The same text is printed in both cases, but a call without arguments counts as a failure and a
  // request for help does not.
  EXPECT_EQ(Stampel({}).output, kUsage);
  EXPECT_EQ(Stampel({}).exitCode, 1);
  EXPECT_EQ(Stampel({"/h"}).output, kUsage);
  EXPECT_EQ(Stampel({"/h"}).exitCode, 0);
  // A switch is never a file name: only switches give the usage text.
  EXPECT_EQ(Stampel({"-v", "/R"}).output, kUsage);
  test::TempDir dir;
  const StampelRun none = Stampel({(dir / "nothing*.pcap").string()});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.output, "File not found. \"" + (dir / "nothing*.pcap").string() + "\"\n");
}

TEST(StampelAdjust, SetsTheFirstFramesTimeRoundedDownInTheLocalZone) {
  test::ScopedTimeZone zone("Europe/Berlin");
  test::TempDir dir;
  // Almost a whole second is added as nanoseconds: the time must still go down to 1'600'000'000
  // and not up to the next second.
  const fs::path file = dir.writeFile("a.pcap", PcapWithFirstFrameAt(1'600'000'001, 999'999'999));
  const StampelRun run = Stampel({"/v", file.string()});
  EXPECT_EQ(run.exitCode, 0);
  // 2020-09-13 12:26:41 UTC is 14:26:41 in Berlin.
  EXPECT_EQ(run.output, "Successfully adjusted timestamp for file \"" + file.string() + "\" to 2020-09-13 14:26:40\n");
  const auto time = platform::FileModificationTime(file.string());
  ASSERT_TRUE(time);
  EXPECT_EQ(time->seconds, 1'600'000'000);
  EXPECT_EQ(time->nanoseconds, 0u);

  // The file's time is compared with the rounded frame time, so a second run finds nothing to do.
  // The switch also works after the file name.
  const StampelRun again = Stampel({file.string(), "-V"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.output, "Skipped \"" + file.string() + "\": file timestamp already correct\n");
  // Quiet without /v.
  EXPECT_EQ(Stampel({file.string()}).output, "");

  // A time that differs by a millisecond only is set again.
  ASSERT_TRUE(platform::SetFileModificationTime(file.string(), {1'600'000'000, 1'000'000}));
  // Comparing whole seconds alone would call this file correct and leave the millisecond in place.
  EXPECT_EQ(Stampel({"/v", file.string()}).output.rfind("Successfully adjusted", 0), 0u);
  EXPECT_EQ(platform::FileModificationTime(file.string())->nanoseconds, 0u);
}

TEST(StampelAdjust, TimesInSydneyAcrossTheChangeOfOffset) {
  test::ScopedTimeZone zone("Australia/Sydney");
  test::TempDir dir;
  // 2021-04-03 16:30:01 UTC, half an hour after clocks went back: 02:30:01 local (second time).
  const fs::path file = dir.writeFile("s.pcap", PcapWithFirstFrameAt(1'617'467'401));
  const StampelRun run = Stampel({"/v", file.string()});
  EXPECT_EQ(run.output, "Successfully adjusted timestamp for file \"" + file.string() + "\" to 2021-04-04 02:30:00\n");
  // 02:30:00 occurs twice that night. Going back from local time to UTC could pick the first one,
  // 1'617'463'800, an hour too early.
  EXPECT_EQ(ModifiedSeconds(file), 1'617'467'400);
}

// The digits at the start of the names put the files in the order in which the report is expected
// to list them. The good capture comes last, so its success shows that no earlier failure ended
// the run.
TEST(StampelAdjust, SkipsAndFailuresAreReportedAndTheRunGoesOn) {
  test::ScopedTimeZone zone("UTC");
  test::TempDir dir;
  const fs::path old = dir.writeFile("1old.pcap", PcapWithFirstFrameAt(100'000'000));  // 1973
  const fs::path locked = dir.writeFile("2locked.pcap", PcapWithFirstFrameAt(1'600'000'000));
  ::chmod(locked.c_str(), 0444);
  const fs::path unknown = dir.writeFile("3unknown.pcap", "not a capture at all");
  test::PcapBuilder empty;
  // A file header without any frame: it adds no line to the expected report.
  const fs::path nothing = dir.writeFile("4empty.pcap", empty.bytes());
  // A whole record header whose frame bytes are cut off: damage, not an empty capture.
  const std::string whole = PcapWithFirstFrameAt(1'500'000'000);
  // 24 bytes of file header, 16 of record header and 10 of the 60 frame bytes. This gives the
  // numbers in the message: a record of 16 + 60 = 76 bytes, with 16 + 10 = 26 left.
  const fs::path cut = dir.writeFile("4cut.pcap", whole.substr(0, 24 + 16 + 10));
  const fs::path good = dir.writeFile("5good.pcap", PcapWithFirstFrameAt(1'500'000'000));
  // The owner may set the time even without write permission. A known old time lets the check
  // below show that the tool left it alone.
  ASSERT_TRUE(platform::SetFileModificationTime(locked.string(), {1'000, 0}));

  const StampelRun run = Stampel({"/v", (dir / "*").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output,
            "Could not set time for \"" + old.string() + "\": invalid timestamp of first frame\n"
            "Skipping \"" + locked.string() + "\": file is write protected\n"
            "Error: \"" + unknown.string() + "\" is not a capture file of a known format\n"
            "Could not set time for \"" + cut.string() + "\": first frame cannot be read\n"
            "Error: \"" + cut.string() + "\": frame 1 at offset 24: truncated: record of 76 bytes, 26 bytes left in the "
            "file; reading stopped here\n"
            "Successfully adjusted timestamp for file \"" + good.string() + "\" to 2017-07-14 02:40:00\n");
  EXPECT_EQ(ModifiedSeconds(locked), 1'000);
  EXPECT_NE(ModifiedSeconds(old), 100'000'000);
  EXPECT_EQ(ModifiedSeconds(good), 1'500'000'000);
  (void)nothing;
}

// A capture put under the name after stampel opened the file (a capture tool rotating its
// files) gets neither the time of the frame read nor the extension of the format read: the file
// is named as replaced and the run fails; the file now there keeps its time and its name.
TEST(StampelAdjust, AFileReplacedWhileItIsReadIsLeftAlone) {
  test::ScopedTimeZone zone("UTC");
  test::TempDir dir;
  // The content is PCAP under another extension, so with -e the tool would rename the file to
  // a.pcap if it did not notice the replacement.
  const fs::path input = dir.writeFile("a.dmp", PcapWithFirstFrameAt(1'500'000'000));
  const std::string other = PcapWithFirstFrameAt(1'600'000'000);
  const fs::path replacement = dir.writeFile("b.pcap", other);
  // The time belongs to the file and moves with it to the new name, so 1'000 is expected under
  // input afterwards.
  ASSERT_TRUE(platform::SetFileModificationTime(replacement.string(), {1'000, 0}));
  StampelRun run;
  {
    const test::ReplacedAfterFirstOpen replaced(input, replacement);
    run = Stampel({"-e", "/v", input.string()});
    // Had no replacement taken place, the checks below would say nothing about it.
    EXPECT_TRUE(replaced.Replaced());
    // A second open by name would reach the new file, so everything must be read through the first
    // one.
    EXPECT_EQ(replaced.Opens(), 1);
  }
  EXPECT_EQ(run.exitCode, 1);
  // The exact comparison also shows that no line about the extension follows.
  EXPECT_EQ(run.output, "Could not set time for \"" + input.string() + "\": the file was replaced while it was read\n");
  EXPECT_EQ(ModifiedSeconds(input), 1'000);
  EXPECT_EQ(test::ReadFileBytes(input), other);
  EXPECT_FALSE(fs::exists(dir / "a.pcap"));
}

TEST(StampelExtensions, FixedWithoutEverReplacingAFile) {
  test::ScopedTimeZone zone("UTC");
  test::TempDir dir;
  const fs::path dmp = dir.writeFile("a.dmp", PcapWithFirstFrameAt(1'500'000'000));
  // Differs from the proper extension in case only, and is renamed all the same.
  const fs::path upper = dir.writeFile("b.PCAP", PcapWithFirstFrameAt(1'500'000'000));
  const fs::path taken = dir.writeFile("c.cap", PcapWithFirstFrameAt(1'500'000'000));
  // Already holds the name that c.cap would get, so that fix must fail and both files must stay.
  const fs::path other = dir.writeFile("c.pcap", "keep me");
  const fs::path right = dir.writeFile("d.pcap", PcapWithFirstFrameAt(1'500'000'000));

  const StampelRun run = Stampel({"-e", "/v", dmp.string(), upper.string(), taken.string(), right.string()});
  // One failed fix is enough for exit code 1, although the other files were handled.
  EXPECT_EQ(run.exitCode, 1);
  const std::string folder = dir.path().string() + "/";
  EXPECT_NE(run.output.find("Fixed extension for \"" + folder + "a.dmp\" from .dmp to .pcap\n"), std::string::npos);
  EXPECT_NE(run.output.find("Fixed extension for \"" + folder + "b.PCAP\" from .PCAP to .pcap\n"), std::string::npos);
  EXPECT_NE(run.output.find("Fixing extension for \"" + folder + "c.cap\" failed: FILE_EXISTS (File exists)\n"), std::string::npos);
  // An extension that is already right gives no line about a fix.
  EXPECT_EQ(run.output.find("d.pcap\" from"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder + "a.pcap"));
  EXPECT_FALSE(fs::exists(dmp));
  EXPECT_TRUE(fs::exists(folder + "b.pcap"));
  EXPECT_TRUE(fs::exists(taken));
  EXPECT_EQ(test::ReadFileBytes(other), "keep me");
  // The time is set as well as the name, and the renamed file carries it.
  EXPECT_EQ(ModifiedSeconds(folder + "a.pcap"), 1'500'000'000);
}

TEST(StampelWalk, MasksWalkSubfoldersAndOnlyCaptureExtensions) {
  test::ScopedTimeZone zone("UTC");
  test::TempDir dir;
  fs::create_directory(dir / "sub");
  const fs::path top = dir.writeFile("x.pcap", PcapWithFirstFrameAt(1'500'000'000));
  const fs::path deep = dir.writeFile("sub/x.pcap", PcapWithFirstFrameAt(1'500'000'100));
  // Holds a real capture, so only its extension can be the reason it is passed over.
  const fs::path text = dir.writeFile("sub/x.txt", PcapWithFirstFrameAt(1'500'000'200));
  ASSERT_TRUE(platform::SetFileModificationTime(text.string(), {1'000, 0}));
  // A name that is no file of the folder is a mask: with /r it finds the file below.
  const StampelRun run = Stampel({"/r", (dir / "sub" / ".." / "*").string()});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ModifiedSeconds(top), 1'500'000'000);
  EXPECT_EQ(ModifiedSeconds(deep), 1'500'000'100);
  EXPECT_EQ(ModifiedSeconds(text), 1'000);
  // With the upper file gone, its full name matches no file in that folder and is taken as a mask,
  // which /r also applies to the subfolder.
  fs::remove(top);
  // Set back to an old time, since the first run has already given this file the expected one.
  ASSERT_TRUE(platform::SetFileModificationTime(deep.string(), {1'000, 0}));
  EXPECT_EQ(Stampel({"/r", top.string()}).exitCode, 0);
  EXPECT_EQ(ModifiedSeconds(deep), 1'500'000'100);
}

}  // namespace
}  // namespace vvd

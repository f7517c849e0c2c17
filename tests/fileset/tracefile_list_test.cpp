// The capture-file list and its entries: names, facts, renaming, file times, counters,
// locators and the writable-folder cache.
#include "fileset/tracefile_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "base/errors.h"
#include "fileset/fileset_test_files.h"
#include "fileset/tracefile_entry.h"
#include "platform/file_info.h"
#include "support/test_support.h"

namespace vvd {
namespace {

using test::CaptureFrame;

tIntelDBParameters NoDatabase() {
  tIntelDBParameters params;
  params.DoNotUseIntelDB = true;
  return params;
}

std::unique_ptr<tTracefileEntry> EntryFor(const std::filesystem::path& path, std::int64_t threshold = 0) {
  return std::make_unique<tTracefileEntry>(path.string(), NoDatabase(), threshold);
}

// 2017-03-04 05:06:07 UTC (the tests run in UTC, so local time is the same).
constexpr std::int64_t kMarch4th2017 = 1'488'603'967;

TEST(TracefileEntry, NamesAndFacts) {
  test::TempDir dir;
  const auto path = dir.writeFile("Trace.pcapng", test::PcapngBytes({CaptureFrame{kMarch4th2017, 0, test::TcpFrame(0x02), {}}},
                                                                    {"first line", "second line"}));
  tTracefileEntry entry(path.string(), NoDatabase(), 0);
  EXPECT_EQ(entry.FullName(), path.string());
  EXPECT_EQ(entry.FileName(), "Trace.pcapng");
  EXPECT_EQ(entry.FilePath(), dir.path().string() + "/");
  EXPECT_EQ(entry.getHintText(), path.string());
  EXPECT_EQ(entry.ProcessingStatus(), psNewFile);
  EXPECT_EQ(entry.FileSize(), static_cast<std::int64_t>(std::filesystem::file_size(path)));
  EXPECT_EQ(entry.TracefileType(), cfPCAPng);
  EXPECT_EQ(entry.FirstFrameTimestamp().datetime.seconds, kMarch4th2017);
  EXPECT_EQ(entry.FileComment(), "first line\r\nsecond line");
  EXPECT_EQ(entry.CaptureInterfaces().Count(), 1);
  EXPECT_TRUE(entry.ErrorText().empty());
  EXPECT_EQ(entry.EssentialFileName(), dir.path().string() + "/Trace_essential.pcapng");
  EXPECT_EQ(entry.IntelDBFileName(), dir.path().string() + "/" + LocalIntelDBFileName());
}

TEST(TracefileEntry, AMissingFileSaysSoAndThrowsNothing) {
  test::TempDir dir;
  tTracefileEntry entry((dir / "gone.pcap").string(), NoDatabase(), 0);
  EXPECT_EQ(entry.FileSize(), -1);
  EXPECT_EQ(entry.TracefileType(), cfUnknown);
  EXPECT_EQ(entry.FirstFrameTimestamp(), tFrameTimeStamp{});
  EXPECT_NE(entry.ErrorText().find("gone.pcap"), std::string::npos);
  EXPECT_NO_THROW(entry.ReadFileDetails());
  EXPECT_EQ(entry.ProcessingStatus(), psNoTaskAssigned);
  EXPECT_FALSE(entry.PacketStatisticsRead());
}

TEST(TracefileEntry, TheFormatIsReadOnceUntilTheFileChanges) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.cap", test::PcapBytes(test::AckFrames(2)));
  tTracefileEntry entry(path.string(), NoDatabase(), 0);
  EXPECT_EQ(entry.FileSize(), static_cast<std::int64_t>(std::filesystem::file_size(path)));
  EXPECT_EQ(entry.TracefileType(), cfPCAP);
  dir.writeFile("a.cap", test::PcapngBytes(test::AckFrames(3)));
  EXPECT_EQ(entry.TracefileType(), cfPCAP);  // kept
  EXPECT_TRUE(entry.RefreshFileState());     // another size: forgotten
  EXPECT_EQ(entry.TracefileType(), cfPCAPng);
  EXPECT_FALSE(entry.RefreshFileState());
}

// Looking for the format reads a small capture whole and takes its first frame from those
// bytes; a larger one is opened again for it. Either way the entry learns what a read of the
// first frame on its own learns.
TEST(TracefileEntry, TheFormatsLookTakesTheFirstFrameAsItsOwnReadDoes) {
  struct Case {
    const char* name;
    std::string bytes;
    tCaptureFileType type;
    std::int64_t firstSeconds;  // 0: no frame time
  };
  const std::string pcap = test::PcapBytes(test::AckFrames(3, kMarch4th2017));
  const std::vector<Case> cases{
      {"small PCAP", pcap, cfPCAP, kMarch4th2017},
      {"small PCAPng with comments",
       test::PcapngBytes({CaptureFrame{kMarch4th2017 + 1, 5, test::TcpFrame(0x02), {"x"}}}, {"one", "two"}), cfPCAPng,
       kMarch4th2017 + 1},
      {"PCAPng without frames", test::PcapngBytes({}, {"empty"}), cfPCAPng, 0},
      {"PCAP of more than 64 KiB", test::PcapBytes(test::AckFrames(2000, kMarch4th2017 + 2)), cfPCAP, kMarch4th2017 + 2},
      {"PCAP header cut short", pcap.substr(0, 20), cfPCAP, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto path = dir.writeFile("a.cap", c.bytes);
    tTracefileEntry looked(path.string(), NoDatabase(), 0);  // format first, as a listing asks
    tTracefileEntry read(path.string(), NoDatabase(), 0);    // first frame first
    EXPECT_EQ(looked.TracefileType(), c.type);
    const tFrameTimeStamp first = read.FirstFrameTimestamp();
    EXPECT_EQ(read.TracefileType(), c.type);
    EXPECT_EQ(first.datetime.seconds, c.firstSeconds);
    EXPECT_EQ(looked.FirstFrameTimestamp(), first);
    EXPECT_EQ(looked.GeneralStatistics().FirstFrameOffset, read.GeneralStatistics().FirstFrameOffset);
    EXPECT_EQ(looked.FileComment(), read.FileComment());
    EXPECT_EQ(looked.CaptureInterfaces().Count(), read.CaptureInterfaces().Count());
    EXPECT_EQ(looked.ErrorText(), read.ErrorText());
  }
}

TEST(TracefileEntry, TheFirstFrameTimeIsReadOnceUntilTheFileChanges) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(2, kMarch4th2017)));
  tTracefileEntry entry(path.string(), NoDatabase(), 0);
  EXPECT_EQ(entry.FirstFrameTimestamp().datetime.seconds, kMarch4th2017);
  // Other frame times, same size and modification time: the entry keeps what it read.
  const auto written = std::filesystem::last_write_time(path);
  dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(2, kMarch4th2017 + 100)));
  std::filesystem::last_write_time(path, written);
  EXPECT_FALSE(entry.RefreshFileState());
  EXPECT_EQ(entry.FirstFrameTimestamp().datetime.seconds, kMarch4th2017);
  // A new modification time is a change: the file is read again.
  std::filesystem::last_write_time(path, written + std::chrono::seconds(5));
  EXPECT_TRUE(entry.RefreshFileState());
  EXPECT_EQ(entry.FirstFrameTimestamp().datetime.seconds, kMarch4th2017 + 100);
}

TEST(TracefileEntry, RenamePatterns) {
  test::TempDir dir;
  const auto path =
      dir.writeFile("Trace.pcapng", test::PcapngBytes({CaptureFrame{kMarch4th2017, 0, test::TcpFrame(0x02), {}}}));
  tTracefileEntry entry(path.string(), NoDatabase(), 0);
  struct Case {
    std::string pattern;
    std::int32_t counter;
    std::uint8_t digits;
    tFileTimestampMode mode;
    std::int32_t patternIndex;
    std::string expected;
  };
  const Case cases[] = {
      {"<filename>_<counter>_<timestamp>.<extension>", 7, 3, tsmFirstFrame, 0, "Trace_007_20170403050607.pcapng"},
      {"<filename>_<counter>_<timestamp>.<extension>", 7, 3, tsmFirstFrame, 1, "Trace_007_20170304050607.pcapng"},
      {"<FileName>-<COUNTER>-<TimeStamp>.<Extension>", 12, 1, tsmFirstFrame, 1, "Trace-12-20170304050607.pcapng"},
      {"<filename><timestamp>.<extension>", 1, 1, tsmFirstFrame, 2, "Trace.pcapng"},
      {"x_<counter>_<counter>", 42, 4, tsmNone, 0, "x_0042_0042"},
      {"<timestamp>", 1, 1, tsmNone, 1, "19700101000000"},
      {"<filename>.<extension>.bak", 1, 0, tsmNone, 0, "Trace.pcapng.bak"},
  };
  for (const Case& c : cases) {
    tRenameParams params;
    params.FilePattern = c.pattern;
    params.Counter.Current = c.counter;
    params.Counter.Digits = c.digits;
    params.TimestampMode = c.mode;
    params.TimestampPatternIndex = c.patternIndex;
    EXPECT_EQ(entry.determineRenamedFilename(params), c.expected) << c.pattern << " index " << c.patternIndex;
    EXPECT_EQ(params.Counter.Current, c.counter);
  }
}

TEST(TracefileEntry, RenameNeverReplacesAFile) {
  test::TempDir dir;
  const std::string original = test::PcapBytes(test::AckFrames(1));
  const auto path = dir.writeFile("a.pcap", original);
  dir.writeFile("b.pcap", "keep me");
  tTracefileEntry entry(path.string(), NoDatabase(), 0);
  tRenameParams params;
  params.FilePattern = "b.<extension>";
  EXPECT_FALSE(entry.rename(params));
  EXPECT_EQ(entry.FullName(), path.string());
  EXPECT_EQ(test::ReadFileBytes(dir / "b.pcap"), "keep me");
  EXPECT_EQ(test::ReadFileBytes(path), original);

  params.FilePattern = "c_<counter>.<extension>";
  params.Counter.Current = 3;
  ASSERT_TRUE(entry.rename(params));
  EXPECT_EQ(entry.FullName(), (dir / "c_3.pcap").string());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(test::ReadFileBytes(dir / "c_3.pcap"), original);

  // A pattern that would leave the folder is refused.
  params.FilePattern = "../elsewhere.pcap";
  EXPECT_FALSE(entry.rename(params));
  EXPECT_EQ(entry.FullName(), (dir / "c_3.pcap").string());
}

TEST(TracefileEntry, FileTimesFromFrames) {
  test::TempDir dir;
  const auto empty = dir.writeFile("empty.pcap", test::PcapBytes({}));
  tTracefileEntry none(empty.string(), NoDatabase(), 0);
  EXPECT_EQ(none.FirstFrameTimestamp(), tFrameTimeStamp{});
  EXPECT_EQ(none.SetFiletimeToFirstFrameTime(), tTracefileEntry::kFrameTimeUnknown);
  EXPECT_EQ(none.SetFiletimeToLastFrameTime(), tTracefileEntry::kFrameTimeUnknown);

  const auto path = dir.writeFile("two.pcap", test::PcapBytes(test::AckFrames(2, kMarch4th2017)));
  tTracefileEntry entry(path.string(), NoDatabase(), 1'000'000);
  EXPECT_EQ(entry.SetFiletimeToFirstFrameTime(), 0);
  EXPECT_EQ(platform::FileModificationTime(path.string())->seconds, kMarch4th2017);
  // The last frame needs the full read, which the threshold allows.
  EXPECT_EQ(entry.SetFiletimeToLastFrameTime(), 0);
  EXPECT_EQ(platform::FileModificationTime(path.string())->seconds, kMarch4th2017 + 1);
  EXPECT_EQ(entry.FileDate().seconds, kMarch4th2017 + 1);
  EXPECT_EQ(entry.CaptureDuration(), "00:00:01.000000000");
  // Our own change of the time is no change of the file.
  EXPECT_FALSE(entry.RefreshFileState());
  EXPECT_TRUE(entry.PacketStatisticsRead());
}

TEST(TracefileList, IndexesCountersAndLocators) {
  test::TempDir dir;
  tTracefileList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.AllDirectoriesAreWriteable());
  EXPECT_EQ(list.LastFrameLocation().FileIndex, 0);
  list.addFile(EntryFor(dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(1)))));
  list.addFile(EntryFor(dir.writeFile("b.pcapng", test::PcapngBytes(test::AckFrames(1)))));
  list.addFile(EntryFor(dir.writeFile("c.pcapng", test::PcapngBytes(test::AckFrames(1)))));
  list.addFile(EntryFor(dir.writeFile("d.txt", "not a capture")));
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.PCAPFileCount(), 1);
  EXPECT_EQ(list.PCAPngFileCount(), 2);
  EXPECT_EQ(list.CAPFileCount(), 0);
  EXPECT_EQ(list.ENCFileCount(), 0);
  EXPECT_EQ(list.getFile(1).FileName(), "a.pcap");
  EXPECT_EQ(list.GetFileNameList().back(), (dir / "d.txt").string());

  try {
    list.getFile(0);
    FAIL();
  } catch (const IOError& error) {
    EXPECT_STREQ(error.what(), "Error: file index out of bounds (tTracefileList.getFile).");
  }
  EXPECT_THROW(list.getFile(5), IOError);
  try {
    list.removeFile(5);
    FAIL();
  } catch (const IOError& error) {
    EXPECT_STREQ(error.what(), "Error: file index out of bounds (tTracefileList.removeFile).");
  }

  // The last file's frame count is unknown: the last locator holds the largest value.
  EXPECT_EQ(list.LastFrameLocation().FileIndex, 4);
  EXPECT_EQ(list.LastFrameLocation().FileFrameIndex, INT64_MAX);
  EXPECT_EQ(list.LastFrameLocation().FileOffset, INT64_MAX);
  EXPECT_EQ(list.FirstFrameLocation().FileIndex, 1);
  EXPECT_EQ(list.FirstFrameLocation().FileFrameIndex, 1);

  // Removing hands the entry back; the counters follow.
  std::unique_ptr<tTracefileEntry> taken = list.removeFile(2);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->FileName(), "b.pcapng");
  EXPECT_EQ(list.PCAPngFileCount(), 1);
  EXPECT_EQ(list.Count(), 3);

  // A known frame count gives the last locator.
  tTracefileEntry& last = list.addFile(EntryFor(dir.writeFile("e.pcap", test::PcapBytes(test::AckFrames(3)))));
  last.ForceReadFileDetails();
  list.updateFirstAndLastFrameLocators();
  EXPECT_EQ(list.LastFrameLocation().FileIndex, 4);
  EXPECT_EQ(list.LastFrameLocation().FileFrameIndex, 3);
  EXPECT_EQ(list.LastFrameLocation().FileOffset, 24 + 2 * (16 + 54));

  list.clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.PCAPFileCount(), 0);
  EXPECT_EQ(list.PCAPngFileCount(), 0);
  EXPECT_TRUE(list.AllDirectoriesAreWriteable());
  EXPECT_EQ(list.LastFrameLocation().FileFrameIndex, 0);
}

TEST(TracefileList, WritableFolders) {
  test::TempDir d1;
  test::TempDir d2;
  // A folder nobody may write into; root ignores permissions, so it takes one of the kernel's.
  std::string readOnly = d2.path().string() + "/";
  ::chmod(d2.path().c_str(), 0555);
  if (platform::IsDirectoryWritable(readOnly)) readOnly = "/proc/";
  tTracefileList list;
  list.addFile(EntryFor(d1.writeFile("a.pcap", test::PcapBytes(test::AckFrames(1)))));
  EXPECT_TRUE(list.AllDirectoriesAreWriteable());
  list.addFile(EntryFor(readOnly + "b.pcap"));
  EXPECT_FALSE(list.AllDirectoriesAreWriteable());
  list.addFile(EntryFor(d1.writeFile("c.pcap", test::PcapBytes(test::AckFrames(1)))));
  EXPECT_FALSE(list.AllDirectoriesAreWriteable());
  list.removeFile(2);
  EXPECT_TRUE(list.AllDirectoriesAreWriteable());
  ::chmod(d2.path().c_str(), 0755);
}

TEST(TracefileList, RemovingProbesNoFolderButUpdatingProbesThemAll) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  tTracefileList list;
  list.addFile(EntryFor(dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(1)))));
  list.addFile(EntryFor(dir.writeFile("b.pcap", test::PcapBytes(test::AckFrames(1)))));
  list.addFile(EntryFor(dir.writeFile("sub/c.pcap", test::PcapBytes(test::AckFrames(1)))));
  ASSERT_TRUE(list.AllDirectoriesAreWriteable());
  // The folder goes (no one can write into it any more); removals keep the verdicts taken.
  std::filesystem::remove_all(dir / "sub");
  list.removeFile(1);
  EXPECT_TRUE(list.AllDirectoriesAreWriteable());
  list.updateDirectoryVerdicts();
  EXPECT_FALSE(list.AllDirectoriesAreWriteable());
  // The last file of a folder takes its verdict with it.
  list.removeFile(2);
  EXPECT_TRUE(list.AllDirectoriesAreWriteable());
}

TEST(TracefileList, RemovingManyFilesInOnePass) {
  test::TempDir dir;
  tTracefileList list;
  for (const char* name : {"a.pcap", "b.pcapng", "c.pcap", "d.pcapng", "e.pcap"})
    list.addFile(EntryFor(dir.writeFile(name, std::string(name).ends_with("ng") ? test::PcapngBytes(test::AckFrames(1))
                                                                                : test::PcapBytes(test::AckFrames(1)))));
  try {
    list.removeFiles({2, 6});
    FAIL();
  } catch (const IOError& error) {
    EXPECT_STREQ(error.what(), "Error: file index out of bounds (tTracefileList.removeFile).");
  }
  EXPECT_EQ(list.Count(), 5) << "a refused removal changes nothing";

  const std::vector<std::unique_ptr<tTracefileEntry>> taken = list.removeFiles({5, 2, 5, 1});
  ASSERT_EQ(taken.size(), 3U);
  EXPECT_EQ(taken[0]->FileName(), "a.pcap");
  EXPECT_EQ(taken[1]->FileName(), "b.pcapng");
  EXPECT_EQ(taken[2]->FileName(), "e.pcap");
  EXPECT_EQ(list.GetFileNameList(), (std::vector<std::string>{(dir / "c.pcap").string(), (dir / "d.pcapng").string()}));
  EXPECT_EQ(list.PCAPFileCount(), 1);
  EXPECT_EQ(list.PCAPngFileCount(), 1);
  EXPECT_EQ(list.LastFrameLocation().FileIndex, 2);
  EXPECT_TRUE(list.removeFiles({}).empty());
  EXPECT_EQ(list.Count(), 2);
}

TEST(TracefileList, Sorting) {
  test::TempDir dir;
  tTracefileList list;
  list.addFile(EntryFor(dir.writeFile("b.pcap", test::PcapBytes(test::AckFrames(1, 300)))));
  list.addFile(EntryFor(dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(1, 200)))));
  list.addFile(EntryFor(dir.writeFile("C.pcap", test::PcapBytes(test::AckFrames(1, 100)))));
  list.sort(stFilename);
  EXPECT_EQ(list.GetFileNameList(), (std::vector<std::string>{(dir / "C.pcap").string(), (dir / "a.pcap").string(),
                                                              (dir / "b.pcap").string()}));
  list.sort(stFirstFrameTime);
  EXPECT_EQ(list.getFile(1).FileName(), "C.pcap");
  EXPECT_EQ(list.getFile(2).FileName(), "a.pcap");
  EXPECT_EQ(list.getFile(3).FileName(), "b.pcap");

  // The times known are used, the files are not read again: a file changed since keeps its
  // place until its next scan notices the change.
  dir.writeFile("b.pcap", test::PcapBytes(test::AckFrames(1, 50)));
  list.sort(stFilename);
  list.sort(stFirstFrameTime);
  EXPECT_EQ(list.getFile(3).FileName(), "b.pcap");
  list.getFile(3).ReadFileDetails();
  list.sort(stFirstFrameTime);
  EXPECT_EQ(list.getFile(1).FileName(), "b.pcap");
}

TEST(TracefileList, AFileWithoutAFirstFrameIsLookedAtOnce) {
  test::TempDir dir;
  tTracefileList list;
  list.addFile(EntryFor(dir / "missing.pcap"));
  list.addFile(EntryFor(dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(1, 200)))));
  list.sort(stFirstFrameTime);
  EXPECT_EQ(list.getFile(1).FileName(), "missing.pcap");  // time zero first
  // Appearing later, it is not taken for known until a scan looks at it.
  dir.writeFile("missing.pcap", test::PcapBytes(test::AckFrames(1, 300)));
  list.sort(stFirstFrameTime);
  EXPECT_EQ(list.getFile(1).FileName(), "missing.pcap");
  list.getFile(1).ReadFileDetails();
  list.sort(stFirstFrameTime);
  EXPECT_EQ(list.getFile(2).FileName(), "missing.pcap");
}

}  // namespace
}  // namespace vvd

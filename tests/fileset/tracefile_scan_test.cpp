// Scanning capture-file entries: the quick look, the full read and its threshold, progress and
// abort, the essential-frame side file, the PCAPng structure, and the binding to the
// intelligence database (reuse, replacement of rows, persistent managers).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "database/sqlite.h"
#include "fileset/fileset_test_files.h"
#include "fileset/tracefile_entry.h"
#include "loader/pcapng_loader.h"
#include "support/recorded_file_steps.h"
#include "support/test_support.h"

namespace vvd {
namespace {

using test::CaptureFrame;

tIntelDBParameters NoDatabase() {
  tIntelDBParameters params;
  params.DoNotUseIntelDB = true;
  return params;
}

tIntelDBParameters DiskDatabase() {
  tIntelDBParameters params;
  params.initialize();
  return params;
}

// Counts the full reads and the structure scans an entry starts.
struct ScanCounter {
  int fullReads = 0;
  int structureScans = 0;
  void attach(tTracefileEntry& entry) {
    entry.setOnStartScanOfFile([this](tTracefileEntry&, tProcessingStatus status) {
      if (status == psScanningBasics) ++fullReads;
      if (status == psScanningPCAPngStruct) ++structureScans;
    });
  }
};

std::int64_t Rows(const std::string& dbFile, const std::string& sql) {
  db::Connection connection(dbFile, db::OpenMode::ReadOnly);
  return connection.queryInt64(sql);
}

TEST(TracefileScan, TheThresholdDecidesTheFullRead) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(5)));
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  struct Case {
    std::int64_t threshold;
    bool fullRead;
  };
  for (const Case c : {Case{0, true}, Case{size, true}, Case{size - 1, false}, Case{size + 1, true}}) {
    tTracefileEntry entry(path.string(), NoDatabase(), c.threshold);
    entry.ReadFileDetails();
    EXPECT_EQ(entry.PacketStatisticsRead(), c.fullRead) << c.threshold;
    EXPECT_EQ(entry.ConversationsScanned(), c.fullRead) << c.threshold;
    EXPECT_EQ(entry.FrameCount(), c.fullRead ? 5U : 0U) << c.threshold;
    EXPECT_EQ(entry.FirstFrameTimestamp().datetime.seconds, 1'700'000'000) << c.threshold;
    EXPECT_EQ(entry.Channelcount(), 1);
    EXPECT_EQ(entry.ProcessingStatus(), psNoTaskAssigned);
  }
}

TEST(TracefileScan, AFullReadGathersStatisticsConversationsAndComments) {
  test::TempDir dir;
  std::vector<CaptureFrame> frames = test::AckFrames(4);
  frames[1].comments = {"look here", "and here"};
  frames[3].bytes = test::UdpFrame(5000, 6000);
  const auto path = dir.writeFile("c.pcapng", test::PcapngBytes(frames));
  tTracefileEntry entry(path.string(), NoDatabase(), 0);
  entry.ReadFileDetails();
  ASSERT_TRUE(entry.PacketStatisticsRead());
  EXPECT_EQ(entry.GeneralStatistics().FrameCount, 4);
  EXPECT_EQ(entry.GeneralStatistics().TotalFrameBytes, 3 * 54 + 46);
  EXPECT_EQ(entry.CaptureDuration(), "00:00:03.000000000");
  EXPECT_EQ(entry.ConversationStore().TCPConversations().size(), 1U);
  EXPECT_EQ(entry.ConversationStore().UDPConversations().size(), 1U);
  ASSERT_EQ(entry.PacketCommentList().size(), 2U);
  EXPECT_EQ(entry.PacketCommentList()[0].FrameNo, 2);
  EXPECT_EQ(entry.PacketCommentList()[1].Comment, "and here");
  // The PCAPng structure is known too.
  EXPECT_TRUE(entry.PCAPngStructRead());
  EXPECT_EQ(entry.PCAPngStatistics().SectionCount, 1);
  EXPECT_EQ(entry.FrameCount(), 4U);
  EXPECT_FALSE(entry.BlockChainRoot().empty());
}

// A capture lasts from its earliest to its latest frame, as capinfos says, whatever the order
// of its frames: a PCAPng file whose second section was captured before its first, a PCAP
// file whose frames are out of order. The duration comes the same from the database, and
// statistics stored without the span (before it was kept) are read once more for it.
TEST(TracefileScan, TheDurationIsFromTheEarliestToTheLatestFrame) {
  const auto framesAt = [](std::vector<std::int64_t> seconds) {
    std::vector<CaptureFrame> frames = test::AckFrames(seconds.size());
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i].seconds = seconds[i];
    return frames;
  };
  constexpr std::int64_t t = 1'700'000'000;
  const struct {
    const char* name;
    std::string bytes;
    const char* duration;
  } cases[] = {
      {"sections.pcapng", test::PcapngBytes(framesAt({t + 100, t + 101})) + test::PcapngBytes(framesAt({t, t + 2})),
       "00:01:41.000000000"},
      {"shuffled.pcap", test::PcapBytes(framesAt({t + 100, t + 50, t + 120, t + 110})), "00:01:10.000000000"},
      {"ordered.pcap", test::PcapBytes(framesAt({t, t + 1, t + 3})), "00:00:03.000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto path = dir.writeFile(c.name, c.bytes);
    {
      tTracefileEntry entry(path.string(), NoDatabase(), 0);
      entry.ReadFileDetails();
      EXPECT_EQ(entry.CaptureDuration(), c.duration);
    }
    {
      tTracefileEntry first(path.string(), DiskDatabase(), 0);
      first.ReadFileDetails();
      EXPECT_EQ(first.CaptureDuration(), c.duration);
    }
    const auto readAgain = [&path](int fullReads) {
      tTracefileEntry entry(path.string(), DiskDatabase(), 0);
      ScanCounter counter;
      counter.attach(entry);
      entry.ReadFileDetails();
      EXPECT_EQ(counter.fullReads, fullReads);
      return entry.CaptureDuration();
    };
    EXPECT_EQ(readAgain(0), c.duration);
    {
      // A database of before: statistics without the span.
      db::Connection connection((dir / LocalIntelDBFileName()).string(), db::OpenMode::ReadWrite);
      connection.execute("DROP TABLE IF EXISTS filetimespan;");
    }
    const bool ordered = std::string_view(c.name) == "ordered.pcap";
    EXPECT_EQ(readAgain(ordered ? 0 : 1), c.duration);
    EXPECT_EQ(readAgain(0), c.duration);
  }
}

TEST(TracefileScan, AnEmptyFileHasNoFrameTimes) {
  test::TempDir dir;
  const auto path = dir.writeFile("empty.pcap", test::PcapBytes({}));
  tTracefileEntry entry(path.string(), NoDatabase(), 0);
  entry.ReadFileDetails();
  EXPECT_TRUE(entry.PacketStatisticsRead());
  EXPECT_EQ(entry.FrameCount(), 0U);
  EXPECT_EQ(entry.FirstFrameTimestamp(), tFrameTimeStamp{});
  EXPECT_EQ(entry.LastFrameTimestamp(), tFrameTimeStamp{});
  EXPECT_EQ(entry.SetFiletimeToFirstFrameTime(), tTracefileEntry::kFrameTimeUnknown);
}

TEST(TracefileScan, AScannedUnchangedFileIsNotReadAgainButAChangedOneIs) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(3)));
  tTracefileEntry entry(path.string(), NoDatabase(), 0);
  ScanCounter counter;
  counter.attach(entry);
  entry.ReadFileDetails();
  entry.ReadFileDetails();
  EXPECT_EQ(counter.fullReads, 1);
  EXPECT_EQ(entry.GeneralStatistics().FrameCount, 3);

  dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(7)));
  entry.ReadFileDetails();
  EXPECT_EQ(counter.fullReads, 2);
  EXPECT_EQ(entry.GeneralStatistics().FrameCount, 7);
  EXPECT_EQ(entry.FrameCount(), 7U);
}

TEST(TracefileScan, AForcedReadStartsAfreshAndReplacesTheDatabaseRows) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(6)));
  tTracefileEntry entry(path.string(), DiskDatabase(), 0);
  std::vector<std::int32_t> firstPercentages;
  bool firstOfRead = true;
  entry.setOnStartScanOfFile([&](tTracefileEntry&, tProcessingStatus) { firstOfRead = true; });
  entry.setOnAdvancePercentageScanned([&](tTracefileEntry&, std::int32_t percent, std::int32_t, bool&) {
    if (firstOfRead) firstPercentages.push_back(percent);
    firstOfRead = false;
  });
  entry.ReadFileDetails();
  entry.ForceReadFileDetails();
  entry.ForceReadFileDetails();
  // Each read reports its progress from the start.
  ASSERT_EQ(firstPercentages.size(), 3U);
  EXPECT_EQ(firstPercentages[1], firstPercentages[0]);
  EXPECT_EQ(firstPercentages[2], firstPercentages[0]);

  EXPECT_EQ(entry.GeneralStatistics().FrameCount, 6);
  ASSERT_EQ(entry.ConversationStore().IPv4Endpoints().size(), 2U);
  for (const tIPv4Endpoint& endpoint : entry.ConversationStore().IPv4Endpoints())
    EXPECT_EQ(endpoint.FramesSent + endpoint.FramesReceived, 6);
  const std::string db = entry.IntelDBFileName();
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM filelist"), 1);
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM filestatistics"), 1);
  EXPECT_EQ(Rows(db, "SELECT framecount FROM filestatistics"), 6);
  EXPECT_EQ(Rows(db, "SELECT fullfilescanned FROM filelist"), 1);
  EXPECT_GT(entry.IntelDBFileIndex(), 0);
}

TEST(TracefileScan, StatisticsComeFromTheDatabaseAndConversationsDecideTheRead) {
  test::TempDir dir;
  std::vector<CaptureFrame> frames = test::AckFrames(4);
  frames[2].comments = {"noted"};
  const auto path = dir.writeFile("a.pcapng", test::PcapngBytes(frames));
  {
    tTracefileEntry first(path.string(), DiskDatabase(), 0);
    first.ReadFileDetails();
    ASSERT_TRUE(first.PacketStatisticsRead());
  }
  const std::string db = (dir / LocalIntelDBFileName()).string();
  {
    // The row says the conversations are not stored: the file is read again.
    db::Connection connection(db, db::OpenMode::ReadWrite);
    connection.execute("UPDATE filelist SET conversationsscanned=0;");
  }
  tTracefileEntry second(path.string(), DiskDatabase(), 0);
  ScanCounter counter;
  counter.attach(second);
  second.ReadFileDetails();
  EXPECT_EQ(counter.fullReads, 1);
  EXPECT_EQ(counter.structureScans, 0);  // the structure came from the database
  EXPECT_TRUE(second.PacketStatisticsRead());
  EXPECT_TRUE(second.ConversationsScanned());
  EXPECT_TRUE(second.PCAPngStructRead());
  EXPECT_EQ(second.GeneralStatistics().FrameCount, 4);
  ASSERT_EQ(second.PacketCommentList().size(), 1U);
  EXPECT_EQ(second.PacketCommentList()[0].FrameNo, 3);
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM filelist"), 1);
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM framecomments"), 1);

  // Structure forced: scanned although the database holds it.
  second.ForceReadPCAPngDetails();
  EXPECT_EQ(counter.structureScans, 1);
}

TEST(TracefileScan, AChangedFileIsNeverServedFromItsOldRow) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(3)));
  {
    tTracefileEntry first(path.string(), DiskDatabase(), 0);
    first.ReadFileDetails();
  }
  dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(5, 1'600'000'000)));
  tTracefileEntry second(path.string(), DiskDatabase(), 0);
  second.ReadFileDetails();
  EXPECT_EQ(second.GeneralStatistics().FrameCount, 5);
  const std::string db = second.IntelDBFileName();
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM filelist"), 1);
  EXPECT_EQ(Rows(db, "SELECT framecount FROM filestatistics"), 5);
}

TEST(TracefileScan, AbortAtFortyPercent) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(100)));
  tTracefileEntry entry(path.string(), DiskDatabase(), 0);
  entry.setEssentialPacketSaveMode(true);
  std::int32_t last = 0;
  std::vector<tProcessingStatus> statuses;
  entry.setOnFileStatusChange([&](tTracefileEntry&, tProcessingStatus status) { statuses.push_back(status); });
  entry.setOnAdvancePercentageScanned([&](tTracefileEntry&, std::int32_t percent, std::int32_t, bool& abort) {
    last = percent;
    abort = percent >= 40;
  });
  entry.ForceReadFileDetails();
  EXPECT_GE(last, 40);
  EXPECT_LT(last, 45);
  EXPECT_EQ(entry.ProcessingStatus(), psScanAborted);
  EXPECT_TRUE(statuses.empty());
  EXPECT_FALSE(entry.PacketStatisticsRead());
  EXPECT_FALSE(entry.ConversationsScanned());
  EXPECT_GT(entry.FrameCount(), 30U);
  EXPECT_LT(entry.FrameCount(), 50U);
  EXPECT_EQ(Rows(entry.IntelDBFileName(), "SELECT COUNT(*) FROM filestatistics"), 0);
  EXPECT_EQ(Rows(entry.IntelDBFileName(), "SELECT fullfilescanned FROM filelist"), 0);
  // No half side file either.
  std::vector<std::string> names;
  for (const auto& file : std::filesystem::directory_iterator(dir.path())) names.push_back(file.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.pcap", LocalIntelDBFileName()}));

  // The next read starts over and completes.
  entry.setOnAdvancePercentageScanned({});
  entry.ForceReadFileDetails();
  EXPECT_TRUE(entry.PacketStatisticsRead());
  EXPECT_EQ(entry.FrameCount(), 100U);
}

// Scans Entry; when the scan first reports Percent, a second thread asks for the abort while
// the scan waits, so the request lands in the middle of the scan.
void ScanWithAbortFromAnotherThreadAt(tTracefileEntry& entry, std::int32_t Percent) {
  std::promise<void> reached;
  std::promise<void> requested;
  std::future<void> requestedFuture = requested.get_future();
  bool first = true;
  entry.setOnAdvancePercentageScanned([&](tTracefileEntry&, std::int32_t percent, std::int32_t, bool&) {
    if (!first || percent < Percent) return;
    first = false;
    reached.set_value();
    requestedFuture.wait();  // the other thread asks for the abort meanwhile
  });
  std::thread other([&] {
    reached.get_future().wait();
    entry.RequestAbortScan();
    requested.set_value();
  });
  entry.ForceReadFileDetails();
  other.join();
  entry.setOnAdvancePercentageScanned({});
}

TEST(TracefileScan, AbortFromAnotherThread) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(100)));
  tTracefileEntry entry(path.string(), NoDatabase(), 0);
  ScanWithAbortFromAnotherThreadAt(entry, 20);
  EXPECT_EQ(entry.ProcessingStatus(), psScanAborted);
  EXPECT_LT(entry.FrameCount(), 30U);
}

// A capture with records of every layer (below).
std::vector<CaptureFrame> MixedFrames();

// The names in the folder, sorted.
std::vector<std::string> FolderContents(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& file : std::filesystem::directory_iterator(dir)) names.push_back(file.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A capture of about Megabytes MB of small TCP frames.
std::string SomeMegabytes(std::size_t megabytes) {
  return test::PcapBytes(test::AckFrames(megabytes * 1'000'000 / (16 + 54)));
}

TEST(TracefileScan, AnAbortFromAnotherThreadStopsAScanOfSomeMegabytes) {
  test::TempDir dir;
  const auto path = dir.writeFile("big.pcap", SomeMegabytes(4));
  tTracefileEntry entry(path.string(), DiskDatabase(), 0);
  entry.setEssentialPacketSaveMode(true);
  int ends = 0;
  entry.setOnEndScanOfFile([&](tTracefileEntry&, tProcessingStatus) { ++ends; });
  ScanWithAbortFromAnotherThreadAt(entry, 25);
  EXPECT_EQ(entry.ProcessingStatus(), psScanAborted);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(entry.PacketStatisticsRead());
  EXPECT_FALSE(entry.ConversationsScanned());
  const std::uint64_t frames = 4'000'000 / 70;
  EXPECT_GE(entry.FrameCount(), frames / 4);
  EXPECT_LT(entry.FrameCount(), frames / 3);
  // Nothing of the read in the database, no side file, nothing under a temporary name.
  EXPECT_EQ(Rows(entry.IntelDBFileName(), "SELECT COUNT(*) FROM filestatistics"), 0);
  EXPECT_EQ(Rows(entry.IntelDBFileName(), "SELECT COUNT(*) FROM TCPConversations"), 0);
  EXPECT_EQ(FolderContents(dir.path()), (std::vector<std::string>{"big.pcap", LocalIntelDBFileName()}));
}

// Frames of many UDP flows: more conversation records than a progress interval holds.
std::string ManyFlows() {
  std::vector<CaptureFrame> frames;
  for (std::uint16_t port = 0; port < 12'000; ++port)
    frames.push_back(CaptureFrame{1'700'000'000 + port, 0, test::UdpFrame(static_cast<std::uint16_t>(1024 + port), 9), {}});
  return test::PcapBytes(frames);
}

TEST(TracefileScan, AnAbortAskedForDuringTheDatabaseStepIsNotForgotten) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.pcapng", test::PcapngBytes(test::AckFrames(4)));
  {
    tTracefileEntry first(path.string(), DiskDatabase(), 0);
    first.ReadFileDetails();
  }
  {
    // The conversations are missing: the file would be read.
    db::Connection connection((dir / LocalIntelDBFileName()).string(), db::OpenMode::ReadWrite);
    connection.execute("UPDATE filelist SET conversationsscanned=0, pcapngstructscanned=0;");
  }
  tTracefileEntry entry(path.string(), DiskDatabase(), 0);
  ScanCounter counter;
  counter.attach(entry);
  entry.setOnFileStatusChange([&](tTracefileEntry& sender, tProcessingStatus status) {
    if (status == psReadingDatabase) sender.RequestAbortScan();
  });
  entry.ReadFileDetails();
  EXPECT_EQ(counter.fullReads, 0);
  EXPECT_EQ(counter.structureScans, 0);
  EXPECT_FALSE(entry.ConversationsScanned());
  EXPECT_EQ(entry.ProcessingStatus(), psNoTaskAssigned);
  // The next scan is a new request: it reads.
  entry.setOnFileStatusChange({});
  entry.ReadFileDetails();
  EXPECT_EQ(counter.fullReads, 1);
  EXPECT_TRUE(entry.ConversationsScanned());
}

TEST(TracefileScan, LoadingStoredConversationsReportsProgressAndCanBeAborted) {
  test::TempDir dir;
  const auto path = dir.writeFile("flows.pcap", ManyFlows());
  std::size_t records = 0;
  {
    tTracefileEntry first(path.string(), DiskDatabase(), 0);
    first.ReadFileDetails();
    ASSERT_TRUE(first.ConversationsScanned());
    records = first.ConversationStore().UDPConversations().size();
    ASSERT_EQ(records, 12'000U);
  }
  tTracefileEntry entry(path.string(), DiskDatabase(), 0);
  ScanCounter counter;
  counter.attach(entry);
  std::vector<std::int32_t> percents;
  entry.setOnAdvancePercentageScanned([&](tTracefileEntry&, std::int32_t percent, std::int32_t, bool& abort) {
    percents.push_back(percent);
    abort = true;
  });
  entry.ReadFileDetails();
  ASSERT_EQ(percents.size(), 1U);
  EXPECT_GT(percents[0], 0);
  EXPECT_LT(percents[0], 100);
  EXPECT_EQ(counter.fullReads, 0);
  EXPECT_FALSE(entry.ConversationsScanned());
  EXPECT_FALSE(entry.PacketStatisticsRead()) << "statistics without their conversations";
  EXPECT_FALSE(std::as_const(entry).ConversationStore().HasRecords());
  EXPECT_EQ(entry.ProcessingStatus(), psNoTaskAssigned);

  entry.setOnAdvancePercentageScanned({});
  entry.ReadFileDetails();
  EXPECT_EQ(counter.fullReads, 0);
  EXPECT_TRUE(entry.ConversationsScanned());
  EXPECT_EQ(entry.ConversationStore().UDPConversations().size(), records);
}

TEST(TracefileScan, StoringTheResultsOfAFullReadCanBeAborted) {
  test::TempDir dir;
  const auto path = dir.writeFile("flows.pcap", ManyFlows());
  tTracefileEntry entry(path.string(), DiskDatabase(), 0);
  std::vector<std::int32_t> percents;
  entry.setOnAdvancePercentageScanned([&](tTracefileEntry&, std::int32_t percent, std::int32_t, bool& abort) {
    // While the results are stored the percentage stays where the frames left it.
    abort = !percents.empty() && percents.back() == percent;
    percents.push_back(percent);
  });
  entry.ForceReadFileDetails();
  ASSERT_GE(percents.size(), 2U);
  EXPECT_LT(percents.back(), 100);
  EXPECT_EQ(entry.ProcessingStatus(), psScanAborted);
  EXPECT_FALSE(entry.PacketStatisticsRead());
  const std::string db = entry.IntelDBFileName();
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM filestatistics"), 0);
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM UDPConversations"), 0);
  EXPECT_EQ(Rows(db, "SELECT fullfilescanned + conversationsscanned FROM filelist"), 0);

  // Without the abort the read ends at 100 % and everything is stored.
  percents.clear();
  entry.setOnAdvancePercentageScanned([&](tTracefileEntry&, std::int32_t percent, std::int32_t, bool&) {
    percents.push_back(percent);
  });
  entry.ForceReadFileDetails();
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(entry.PacketStatisticsRead());
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM UDPConversations"), 12'000);
  EXPECT_EQ(Rows(db, "SELECT fullfilescanned + conversationsscanned FROM filelist"), 2);
}

TEST(TracefileScan, AStructureScanReportsProgressByOffsetAndCanBeAborted) {
  test::TempDir dir;
  const auto path = dir.writeFile("many.pcapng", test::PcapngBytes(test::AckFrames(25'000)));
  {
    tTracefileEntry entry(path.string(), NoDatabase(), 0);
    ScanCounter counter;
    counter.attach(entry);
    std::vector<std::int32_t> percents;
    std::vector<tProcessingStatus> ends;
    entry.setOnEndScanOfFile([&](tTracefileEntry&, tProcessingStatus status) { ends.push_back(status); });
    entry.setOnAdvancePercentageScanned(
        [&](tTracefileEntry&, std::int32_t percent, std::int32_t, bool&) { percents.push_back(percent); });
    entry.ForceReadPCAPngDetails();
    EXPECT_EQ(counter.structureScans, 1);
    EXPECT_EQ(ends, std::vector<tProcessingStatus>{psScanningPCAPngStruct});
    ASSERT_GE(percents.size(), 3U);  // two reports on the way and the end
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_GT(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(entry.PCAPngStructRead());
    EXPECT_EQ(entry.FrameCount(), 25'000U);
  }
  tTracefileEntry entry(path.string(), DiskDatabase(), 0);
  entry.setOnAdvancePercentageScanned([&](tTracefileEntry&, std::int32_t, std::int32_t, bool& abort) { abort = true; });
  entry.ForceReadPCAPngDetails();
  EXPECT_FALSE(entry.PCAPngStructRead());
  EXPECT_EQ(entry.ProcessingStatus(), psScanAborted);
  EXPECT_TRUE(entry.BlockChainRoot().empty());
  EXPECT_FALSE(std::filesystem::exists(entry.IntelDBFileName())) << "nothing was stored";
}

// A structure scan that stopped at a damaged block recorded the sections before it. Confirming
// it reads nothing again while the file is as it was (a run of a task confirms it every time);
// a file changed since is read again. A stop asked for by every progress report shows whether a
// read of the structure began.
TEST(TracefileScan, ADamagedFilesStructureIsReadAgainOnlyOnceTheFileChanged) {
  test::TempDir dir;
  const std::string section = test::PcapngBytes(test::AckFrames(25'000));
  // A block whose length runs past the file's end.
  const std::string damaged = std::string("\x06\x00\x00\x00\xF0\xFF\xFF\x0F", 8) + std::string(16, 'x');
  const auto path = dir.writeFile("damaged.pcapng", section + damaged);
  tTracefileEntry entry(path.string(), NoDatabase(), 0);
  entry.ForceReadPCAPngDetails();
  ASSERT_TRUE(entry.PCAPngStructRead());
  ASSERT_EQ(entry.PCAPngStatistics().SectionCount, 1);
  const auto stopAtOnce = [] { return true; };
  EXPECT_TRUE(entry.ConfirmPCAPngStructure(stopAtOnce));
  EXPECT_TRUE(entry.ConfirmPCAPngStructure(stopAtOnce));

  dir.writeFile("damaged.pcapng", section + section + damaged);
  EXPECT_FALSE(entry.ConfirmPCAPngStructure(stopAtOnce));
  EXPECT_EQ(entry.PCAPngStatistics().SectionCount, 1) << "a stopped read keeps the structure";
  EXPECT_TRUE(entry.ConfirmPCAPngStructure());
  EXPECT_EQ(entry.PCAPngStatistics().SectionCount, 2);
}

// A folder whose database cannot be written: a folder in the place of the database file (which
// stops root as well), or a limit on the size of files written (the database is larger).
enum class Obstacle { DatabaseIsAFolder, FileSizeLimit };

TEST(TracefileScan, AFolderWhoseDatabaseCannotBeWrittenIsNoErrorOfTheScan) {
  for (const Obstacle obstacle : {Obstacle::DatabaseIsAFolder, Obstacle::FileSizeLimit}) {
    for (const bool persistent : {false, true}) {
      SCOPED_TRACE(std::string(obstacle == Obstacle::DatabaseIsAFolder ? "folder" : "size limit") +
                   (persistent ? ", persistent" : ""));
      test::TempDir dir;
      const auto a = dir.writeFile("a.pcap", test::PcapBytes(MixedFrames()));
      const auto b = dir.writeFile("b.pcapng", test::PcapngBytes(test::AckFrames(3)));
      if (obstacle == Obstacle::DatabaseIsAFolder) std::filesystem::create_directory(dir / LocalIntelDBFileName());
      std::optional<test::ScopedFileSizeLimit> limit;
      if (obstacle == Obstacle::FileSizeLimit) limit.emplace(4096);
      tIntelDBParameters params = DiskDatabase();
      params.UsePersistentIntelDB = persistent;
      std::vector<std::string> messages;
      const auto listen = [&](tTracefileEntry& entry) {
        entry.setOnScanMessage([&](tTracefileEntry&, const std::string& text, bool& goOn) {
          EXPECT_TRUE(goOn);
          messages.push_back(text);
        });
      };

      tTracefileEntry first(a.string(), params, 0);
      listen(first);
      EXPECT_NO_THROW(first.ReadFileDetails());
      EXPECT_TRUE(first.PacketStatisticsRead());
      EXPECT_TRUE(first.ConversationsScanned());
      EXPECT_EQ(first.FrameCount(), 6U);
      EXPECT_EQ(first.ConversationStore().TCPConversations().size(), 1U);
      EXPECT_EQ(first.ProcessingStatus(), psNoTaskAssigned);
      EXPECT_FALSE(first.IntelDBParameters().IntelDB);
      ASSERT_EQ(messages.size(), 1U) << "one message per scan";
      EXPECT_NE(messages[0].find("\"" + dir.path().string() + "/\""), std::string::npos) << messages[0];

      // The next file of the pending scan, a forced read and a structure scan fare alike.
      tTracefileEntry second(b.string(), first.IntelDBParameters(), 0);
      listen(second);
      EXPECT_NO_THROW(second.ReadFileDetails());
      EXPECT_TRUE(second.PacketStatisticsRead());
      EXPECT_TRUE(second.PCAPngStructRead());
      EXPECT_EQ(second.ProcessingStatus(), psNoTaskAssigned);
      EXPECT_NO_THROW(second.ForceReadFileDetails());
      EXPECT_EQ(second.GeneralStatistics().FrameCount, 3);
      EXPECT_NO_THROW(second.ForceReadPCAPngDetails());
      EXPECT_TRUE(second.PCAPngStructRead());
      // A persistent manager keeps the structure until its holder writes it back; a folder in
      // the database's place is found when connecting.
      EXPECT_EQ(messages.size(), persistent && obstacle == Obstacle::FileSizeLimit ? 3U : 4U);
      limit.reset();
      // Nothing left behind under a temporary name.
      EXPECT_EQ(FolderContents(dir.path()).size(), obstacle == Obstacle::DatabaseIsAFolder ? 3U : 2U);
    }
  }
}

TEST(TracefileScan, AManagerThatCannotWriteBackIsReportedForItsOwnFolder) {
  test::TempDir d1;
  test::TempDir d2;
  tIntelDBParameters params = DiskDatabase();
  params.UsePersistentIntelDB = true;
  params.WriteBackInterval = std::chrono::hours(1);  // the results wait in the manager
  tTracefileEntry a(d1.writeFile("a.pcap", test::PcapBytes(test::AckFrames(2))).string(), params, 0);
  a.ReadFileDetails();
  ASSERT_TRUE(a.IntelDBParameters().IntelDB);
  EXPECT_FALSE(std::filesystem::exists(d1 / LocalIntelDBFileName()));

  tTracefileEntry b(d2.writeFile("b.pcap", test::PcapBytes(test::AckFrames(3))).string(), a.IntelDBParameters(), 0);
  a.setIntelDBParameters(params);  // the pending scan hands the manager on
  std::vector<std::string> messages;
  b.setOnScanMessage([&](tTracefileEntry&, const std::string& text, bool&) { messages.push_back(text); });
  {
    test::ScopedFileSizeLimit limit(4096);
    EXPECT_NO_THROW(b.ReadFileDetails());
  }
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_NE(messages[0].find("\"" + d1.path().string() + "/\""), std::string::npos) << messages[0];
  EXPECT_FALSE(std::filesystem::exists(d1 / LocalIntelDBFileName()));
  // This file's own database was another one: it is used.
  EXPECT_TRUE(b.PacketStatisticsRead());
  ASSERT_TRUE(b.IntelDBParameters().IntelDB);
  EXPECT_EQ(b.IntelDBParameters().IntelDB->IntelDBFileName(), (d2 / LocalIntelDBFileName()).string());
  b.IntelDBParameters().IntelDB->Disconnect();
  EXPECT_EQ(Rows((d2 / LocalIntelDBFileName()).string(), "SELECT framecount FROM filestatistics"), 3);
}

TEST(TracefileScan, ScanMessagesCanStopTheScan) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.pcapng", test::PcapngBytes(test::AckFrames(3)));
  std::filesystem::create_directory(dir / LocalIntelDBFileName());
  tTracefileEntry entry(path.string(), DiskDatabase(), 0);
  ScanCounter counter;
  counter.attach(entry);
  entry.setOnScanMessage([](tTracefileEntry&, const std::string&, bool& goOn) { goOn = false; });
  entry.ReadFileDetails();
  EXPECT_EQ(counter.fullReads + counter.structureScans, 0);
  EXPECT_FALSE(entry.PacketStatisticsRead());
  EXPECT_EQ(entry.ProcessingStatus(), psNoTaskAssigned);
}

// An Ethernet/IPv4/TCP frame whose options hold data after their end mark: a diagnostic.
test::FrameBytes TcpFrameWithDiagnostic() {
  const test::FrameBytes tcp = {0x9C, 0x40, 0, 80, 0, 0, 0, 1, 0, 0, 0, 0, 0x60, 0x10, 0x20, 0x00,
                                0,    0,    0, 0, 0, 1, 1, 1};
  return test::EthernetIPv4(6, tcp);
}

// What an entry reported of its diagnostics, and when.
struct DiagnosticReports {
  std::vector<std::string> events;  // "diagnostics" and "end" in the order they came
  std::vector<tDiagnosticCount> kinds;  // of the last report
  std::vector<std::string> lines;
  void attach(tTracefileEntry& entry) {
    entry.setOnDiagnosticsMessages([this, &entry](tTracefileEntry& sender, const tDiagnosticTally& tally) {
      EXPECT_EQ(&sender, &entry);
      events.push_back("diagnostics");
      kinds = tally.Kinds();
      lines = tally.Lines("a.pcap");
    });
    entry.setOnEndScanOfFile([this](tTracefileEntry&, tProcessingStatus) { events.push_back("end"); });
  }
};

// A large capture whose every frame is damaged the same way is reported once per read, as one
// count with its first frames per kind of message, just before the read's end; frames without
// any give nothing.
TEST(TracefileScan, DiagnosticsAreReportedOncePerReadWithCountsAndFirstFrames) {
  test::TempDir dir;
  std::vector<CaptureFrame> frames = test::AckFrames(4'003);
  for (std::size_t i = 1; i <= 4'000; ++i) frames[i].bytes = test::EthernetIPv6OfVersion(3);  // frames 2 to 4,001
  frames[4'002].bytes = TcpFrameWithDiagnostic();
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(frames));
  tTracefileEntry entry(path.string(), NoDatabase(), 0);
  DiagnosticReports reports;
  reports.attach(entry);
  entry.ReadFileDetails();
  ASSERT_TRUE(entry.PacketStatisticsRead());
  EXPECT_THAT(reports.events, testing::ElementsAre("diagnostics", "end"));
  ASSERT_EQ(reports.kinds.size(), 2U);
  EXPECT_EQ(reports.kinds[0].Message.id, MSG_IP_VERSION_MISMATCH);
  EXPECT_EQ(reports.kinds[0].Frames, 4'000);
  EXPECT_THAT(reports.kinds[0].Listed(), testing::ElementsAre(2, 3, 4, 5, 6));
  EXPECT_EQ(reports.kinds[1].Message.id, MSG_TCP_OPTION_DATA_AFTER_EOL);
  EXPECT_THAT(reports.kinds[1].Listed(), testing::ElementsAre(4'003));
  EXPECT_THAT(reports.lines,
              testing::ElementsAre("IPv6 header at offset 14 carries version 3; the rest of the frame is kept as "
                                   "payload: 4,000 frames (#2, #3, #4, #5, #6, ...) in \"a.pcap\"",
                                   "TCP option following EOL option: 1 frame (#4003) in \"a.pcap\""));

  // A second read counts afresh.
  reports.events.clear();
  entry.ForceReadFileDetails();
  EXPECT_THAT(reports.events, testing::ElementsAre("diagnostics", "end"));
  ASSERT_EQ(reports.kinds.size(), 2U);
  EXPECT_EQ(reports.kinds[0].Frames, 4'000);

  // A clean file reports none.
  tTracefileEntry clean(dir.writeFile("clean.pcap", test::PcapBytes(test::AckFrames(3))).string(), NoDatabase(), 0);
  DiagnosticReports none;
  none.attach(clean);
  clean.ReadFileDetails();
  EXPECT_THAT(none.events, testing::ElementsAre("end"));
}

// The log file (when logging is on) keeps what the report sums up: each frame's own message.
TEST(TracefileScan, TheLogKeepsEveryFramesDiagnostic) {
  test::TempDir dir;
  std::vector<CaptureFrame> frames = test::AckFrames(5);
  frames[1].bytes = test::EthernetIPv6OfVersion(3);
  frames[3].bytes = test::EthernetIPv6OfVersion(3);
  tTracefileEntry entry(dir.writeFile("a.pcap", test::PcapBytes(frames)).string(), NoDatabase(), 0);
  const std::string logFile = (dir / "main.log").string();
  log::Enable(logFile);
  entry.ReadFileDetails();
  log::Disable();
  const std::string text = test::ReadFileBytes(logFile);
  const std::string damage = ": IPv6 header at offset 14 carries version 3; the rest of the frame is kept as payload";
  EXPECT_NE(text.find("Frame #2" + damage), std::string::npos) << text;
  EXPECT_NE(text.find("Frame #4" + damage), std::string::npos) << text;
  EXPECT_EQ(text.find("Frame #3:"), std::string::npos) << text;
}

TEST(TracefileScan, AStoppedReadReportsTheDiagnosticsCountedUntilThen) {
  test::TempDir dir;
  std::vector<CaptureFrame> frames(20'000);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    frames[i].seconds = 1'700'000'000 + static_cast<std::int64_t>(i);
    frames[i].bytes = test::EthernetIPv6OfVersion(5);
  }
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(frames));
  tTracefileEntry entry(path.string(), NoDatabase(), 0);
  DiagnosticReports reports;
  reports.attach(entry);
  entry.setOnAdvancePercentageScanned([](tTracefileEntry&, std::int32_t percent, std::int32_t, bool& abort) {
    if (percent >= 50) abort = true;
  });
  entry.ReadFileDetails();
  ASSERT_FALSE(entry.PacketStatisticsRead());
  EXPECT_THAT(reports.events, testing::ElementsAre("diagnostics", "end"));
  ASSERT_EQ(reports.kinds.size(), 1U);
  EXPECT_GT(reports.kinds[0].Frames, 0);
  EXPECT_LT(reports.kinds[0].Frames, 20'000);
  EXPECT_EQ(static_cast<std::uint64_t>(reports.kinds[0].Frames), entry.FrameCount());
  EXPECT_THAT(reports.kinds[0].Listed(), testing::ElementsAre(1, 2, 3, 4, 5));
}

// A read stopped in the middle tells that it stopped and how far it came: the frames it read
// and the bytes of the file up to the last of them; a read that ends tells the whole file, and
// a structure scan stopped in the middle the bytes of the blocks it walked, without frames.
TEST(TracefileScan, AStoppedReadTellsHowFarItCame) {
  test::TempDir dir;
  constexpr std::size_t kFrames = 20'000;
  const auto pcap = dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(kFrames)));
  const auto pcapng = dir.writeFile("a.pcapng", test::PcapngBytes(test::AckFrames(kFrames)));
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(pcap));
  const auto stopHalfway = [](tTracefileEntry&, std::int32_t percent, std::int32_t, bool& abort) {
    if (percent >= 50) abort = true;
  };
  {
    SCOPED_TRACE("full read stopped at half the file");
    tTracefileEntry entry(pcap.string(), NoDatabase(), 0);
    entry.setOnAdvancePercentageScanned(stopHalfway);
    entry.ReadFileDetails();
    ASSERT_FALSE(entry.PacketStatisticsRead());
    EXPECT_TRUE(entry.LastScanStopped());
    EXPECT_EQ(entry.LastScanFramesRead(), entry.FrameCount());
    EXPECT_GT(entry.LastScanFramesRead(), 0U);
    EXPECT_LT(entry.LastScanFramesRead(), kFrames);
    // The frames are all of one size: the bytes read end with the last frame read, where the
    // next one begins.
    const std::int64_t record = (size - 24) / static_cast<std::int64_t>(kFrames);
    EXPECT_EQ(entry.LastScanBytesRead(), 24 + record * static_cast<std::int64_t>(entry.LastScanFramesRead()));
    EXPECT_GE(entry.LastScanBytesRead() * 100, size * 50);
    EXPECT_LT(entry.LastScanBytesRead() * 100, size * 51);
  }
  {
    SCOPED_TRACE("full read to the end");
    tTracefileEntry entry(pcap.string(), NoDatabase(), 0);
    entry.ReadFileDetails();
    ASSERT_TRUE(entry.PacketStatisticsRead());
    EXPECT_FALSE(entry.LastScanStopped());
    EXPECT_EQ(entry.LastScanFramesRead(), kFrames);
    EXPECT_EQ(entry.LastScanBytesRead(), size);
  }
  {
    SCOPED_TRACE("structure scan stopped at half the file");
    tTracefileEntry entry(pcapng.string(), NoDatabase(), 0);
    const auto ngSize = static_cast<std::int64_t>(std::filesystem::file_size(pcapng));
    entry.setOnAdvancePercentageScanned(stopHalfway);
    entry.ForceReadPCAPngDetails();
    ASSERT_FALSE(entry.PCAPngStructRead());
    EXPECT_TRUE(entry.LastScanStopped());
    EXPECT_EQ(entry.LastScanFramesRead(), 0U);
    EXPECT_GE(entry.LastScanBytesRead() * 100, ngSize * 50);
    EXPECT_LT(entry.LastScanBytesRead(), ngSize);
  }
}

// What an entry reported of the damage its reads met, and when.
struct DamageReports {
  std::vector<std::string> events;  // "damage", "diagnostics" and the ends, in the order they came
  std::vector<std::string> lines;   // of every damage report
  void attach(tTracefileEntry& entry) {
    entry.setOnReadDamage([this, &entry](tTracefileEntry& sender, const std::vector<std::string>& messages) {
      EXPECT_EQ(&sender, &entry);
      events.push_back("damage");
      lines.insert(lines.end(), messages.begin(), messages.end());
    });
    entry.setOnDiagnosticsMessages([this](tTracefileEntry&, const tDiagnosticTally&) { events.push_back("diagnostics"); });
    entry.setOnEndScanOfFile([this](tTracefileEntry&, tProcessingStatus status) {
      events.push_back(status == psScanningPCAPngStruct ? "end of structure" : "end");
    });
  }
  void clear() {
    events.clear();
    lines.clear();
  }
};

// The little-endian 32-bit word at Offset of Bytes set to Value.
void Patch32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Ethernet TCP frames of 54 bytes: PCAP records of 70 bytes after a header of 24; PCAPng packet
// blocks of 88 bytes after a section header of 28 and an interface of 20.
constexpr std::size_t kPcapRecord = 70;
constexpr std::size_t kPcapngBlock = 88;
constexpr std::size_t kPcapngFirstBlock = 28 + 20;

// A scan says what damage its reader met, once per scan operation, in the texts the tasks and the
// console programs give, before the end of its read (and before the diagnostics' report): also a
// stopped read, and a structure scan alone; a structure scan after a full read of the same scan
// meets the same damage and says nothing more. The reads keep what came before the damage.
TEST(TracefileScan, DamageAReadMeetsIsReportedOncePerScanOperation) {
  test::TempDir dir;
  // A record whose length runs past the end of the file.
  std::string past = test::PcapBytes(test::AckFrames(3));
  const std::size_t pastAt = past.size();
  past += std::string(16 + 60, '\0');
  Patch32(past, pastAt + 8, 5'000);
  Patch32(past, pastAt + 12, 5'000);
  const std::string pastFile = dir.writeFile("past.pcap", past).string();
  // The third packet block of six cannot hold its captured length: skipped, the rest read.
  std::string middle = test::PcapngBytes(test::AckFrames(6));
  Patch32(middle, kPcapngFirstBlock + 2 * kPcapngBlock + 20, 300);
  const std::string middleFile = dir.writeFile("middle.pcapng", middle).string();
  // Cut inside its last packet block; its second frame raises a diagnostic.
  std::vector<CaptureFrame> frames = test::AckFrames(4);
  frames[1].bytes = test::EthernetIPv6OfVersion(3);
  std::string cut = test::PcapngBytes(frames);
  cut.resize(cut.size() - 20);
  const std::string cutFile = dir.writeFile("cut.pcapng", cut).string();

  struct Case {
    const char* what;
    std::string file;
    std::function<void(tTracefileEntry&)> scan;
    std::vector<std::string> events;
    std::vector<std::string> lines;
    std::uint64_t frames;
    bool readsAgain;
  };
  const auto read = [](tTracefileEntry& entry) { entry.ReadFileDetails(); };
  const auto forced = [](tTracefileEntry& entry) { entry.ForceReadFileDetails(); };
  const auto structure = [](tTracefileEntry& entry) { entry.ForceReadPCAPngDetails(); };
  const std::string pastLine = "Error: \"" + pastFile +
                               "\": frame 4 at offset 234: truncated: record of 5,016 bytes, 76 bytes left in the file; "
                               "reading stopped here";
  const std::string middleLine = "Error: \"" + middleFile +
                                 "\": frame 3 at offset 224: corrupt: Enhanced Packet Block of 88 bytes cannot hold "
                                 "its captured length of 300 bytes; frame skipped";
  const std::string cutLine = "Error: \"" + cutFile + "\": frame 4 at offset 312: truncated: block reaches past the "
                              "end of the file: type $00000006, length 88 at offset 312, file size 380; reading "
                              "stopped here";
  const Case cases[] = {
      {"a PCAP record past the end", pastFile, read, {"damage", "end"}, {pastLine}, 3, false},
      {"the same, forced", pastFile, forced, {"damage", "end"}, {pastLine}, 3, true},
      {"a PCAPng block in the middle, read and structure",
       middleFile,
       read,
       {"damage", "end", "end of structure"},
       {middleLine},
       5,
       false},
      {"the same, forced", middleFile, forced, {"damage", "end"}, {middleLine}, 5, true},
      {"the same, its structure alone", middleFile, structure, {"damage", "end of structure"}, {middleLine}, 5, true},
      {"a PCAPng file cut in a block, read and structure",
       cutFile,
       read,
       {"damage", "diagnostics", "end", "end of structure"},
       {cutLine},
       3,
       false},
      {"the same, forced", cutFile, forced, {"damage", "diagnostics", "end"}, {cutLine}, 3, true},
      {"the same, its structure alone", cutFile, structure, {"damage", "end of structure"}, {cutLine}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tTracefileEntry entry(c.file, NoDatabase(), 0);
    DamageReports reports;
    reports.attach(entry);
    c.scan(entry);
    EXPECT_THAT(reports.events, testing::ElementsAreArray(c.events));
    EXPECT_EQ(reports.lines, c.lines);
    EXPECT_EQ(entry.FrameCount(), c.frames);
    // Each scan operation that reads the file says it again; the scan of a newly listed file
    // does not read a file read before.
    reports.clear();
    c.scan(entry);
    EXPECT_EQ(reports.lines, c.readsAgain ? c.lines : std::vector<std::string>{});
  }

  // A whole file says nothing.
  tTracefileEntry clean(dir.writeFile("clean.pcapng", test::PcapngBytes(test::AckFrames(3))).string(), NoDatabase(), 0);
  DamageReports none;
  none.attach(clean);
  clean.ReadFileDetails();
  EXPECT_THAT(none.events, testing::ElementsAre("end", "end of structure"));
}

// A PCAPng file's frame count is the frames its reader gives (what a task gets), whichever walk
// counted them: the pending scan (a full read, then the structure), the structure alone (a file
// above the threshold, on request) and the rows the next start takes from the database. A packet
// block the reader skips is counted by none of them; rows an earlier version wrote with it
// counted give way to the count of the full read stored beside them.
TEST(TracefileScan, APCAPngFilesFrameCountIsTheFramesItsReaderGives) {
  test::TempDir dir;
  std::string bytes = test::PcapngBytes(test::AckFrames(6));
  Patch32(bytes, kPcapngFirstBlock + 2 * kPcapngBlock + 20, 300);  // the third block cannot hold it
  const auto path = dir.writeFile("middle.pcapng", bytes);
  const std::string db = (dir / LocalIntelDBFileName()).string();
  {
    tTracefileEntry entry(path.string(), DiskDatabase(), 0);
    entry.ReadFileDetails();
    ASSERT_TRUE(entry.PacketStatisticsRead());
    ASSERT_TRUE(entry.PCAPngStructRead());
    EXPECT_EQ(entry.FrameCount(), 5U);
    EXPECT_EQ(entry.GeneralStatistics().FrameCount, 5);
    EXPECT_EQ(entry.PCAPngStatistics().FilePacketCount, 5);
  }
  EXPECT_EQ(Rows(db, "SELECT framecount FROM filestatistics"), 5);
  EXPECT_EQ(Rows(db, "SELECT filepacketcount FROM pcapngfilestatistics"), 5);
  EXPECT_EQ(Rows(db, "SELECT count FROM blockchainentries WHERE blocktypeid=6"), 6) << "every block of the run";
  const auto fromDatabase = [&] {
    tTracefileEntry next(path.string(), DiskDatabase(), 0);
    ScanCounter counter;
    counter.attach(next);
    next.ReadFileDetails();
    EXPECT_EQ(counter.fullReads + counter.structureScans, 0);
    return next.FrameCount();
  };
  EXPECT_EQ(fromDatabase(), 5U);
  {
    db::Connection connection(db, db::OpenMode::ReadWrite);
    connection.execute("UPDATE pcapngfilestatistics SET filepacketcount=6;");
  }
  EXPECT_EQ(fromDatabase(), 5U);

  // Above the threshold the structure alone is read, on request.
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  tTracefileEntry large(path.string(), NoDatabase(), size - 1);
  large.ReadFileDetails();
  ASSERT_FALSE(large.PacketStatisticsRead());
  ASSERT_FALSE(large.PCAPngStructRead());
  large.ForceReadPCAPngDetails();
  ASSERT_TRUE(large.PCAPngStructRead());
  EXPECT_EQ(large.FrameCount(), 5U);
}

// The readers' cap holds: the first 100 records of damage, the rest counted; damage that cost no
// frame is a warning. A read stopped after the damage says what it met until then.
TEST(TracefileScan, ADamageReportKeepsTheReadersCapAndComesAlsoFromAStoppedRead) {
  test::TempDir dir;
  // 20,000 records whose original length is 0 from the second on 150: each frame kept whole.
  std::string bytes = test::PcapBytes(test::AckFrames(20'000));
  for (std::size_t record = 1; record <= 150; ++record) Patch32(bytes, 24 + record * kPcapRecord + 12, 0);
  const std::string path = dir.writeFile("wire.pcap", bytes).string();
  const std::string first = "Warning: \"" + path +
                            "\": frame 2 at offset 94: corrupt: original length 0 implausible for 54 captured "
                            "bytes; frame kept whole";
  const std::string rest = "Warning: \"" + path + "\": 50 more damaged records not listed";

  tTracefileEntry entry(path, NoDatabase(), 0);
  DamageReports reports;
  reports.attach(entry);
  entry.ReadFileDetails();
  ASSERT_TRUE(entry.PacketStatisticsRead());
  EXPECT_EQ(entry.FrameCount(), 20'000U);
  EXPECT_THAT(reports.events, testing::ElementsAre("damage", "end"));
  ASSERT_EQ(reports.lines.size(), tTraceLoader::kDamageListLimit + 1);
  EXPECT_EQ(reports.lines.front(), first);
  EXPECT_EQ(reports.lines.back(), rest);

  reports.clear();
  entry.setOnAdvancePercentageScanned([](tTracefileEntry&, std::int32_t percent, std::int32_t, bool& abort) {
    if (percent >= 50) abort = true;
  });
  entry.ForceReadFileDetails();
  ASSERT_FALSE(entry.PacketStatisticsRead());
  EXPECT_THAT(reports.events, testing::ElementsAre("damage", "end"));
  ASSERT_FALSE(reports.lines.empty());
  EXPECT_EQ(reports.lines.front(), first);
}

TEST(TracefileScan, TheEssentialSideFileHoldsOnlyEssentialFrames) {
  test::TempDir dir;
  // SYN, ACK, FIN, RST, DNS query, other UDP, ICMP, SYN+ACK, DNS answer from port 53.
  std::vector<test::FrameBytes> kinds = {test::TcpFrame(0x02), test::TcpFrame(0x10), test::TcpFrame(0x11),
                                         test::TcpFrame(0x04), test::UdpFrame(40000, 53), test::UdpFrame(40000, 80),
                                         test::IcmpEchoFrame(), test::TcpFrame(0x12), test::UdpFrame(53, 40000)};
  std::vector<CaptureFrame> frames;
  for (std::size_t i = 0; i < kinds.size(); ++i)
    frames.push_back(CaptureFrame{1'700'000'000 + static_cast<std::int64_t>(i), 250, kinds[i], {}});
  const auto path = dir.writeFile("trace.cap", test::PcapBytes(frames));
  tTracefileEntry entry(path.string(), NoDatabase(), 0);
  entry.setEssentialPacketSaveMode(true);
  test::RecordedFileSteps steps;
  entry.ReadFileDetails();
  ASSERT_TRUE(entry.PacketStatisticsRead());
  const std::string side = (dir / "trace_essential.pcapng").string();
  ASSERT_TRUE(std::filesystem::exists(side));
  // A new side file takes its name at once; one that replaces the file of an earlier read is
  // forced to the disk first, so that a crash leaves one of the two whole.
  EXPECT_TRUE(steps.RenamedWithoutSync(side));

  tPCAPNGLoader loader(side, 1);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  std::vector<std::size_t> kept;
  while (!loader.isEOF()) {
    loader.readBatchFromDisk();
    for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) {
      const tRawFrame* frame = loader.peekRawFrame(i);
      const auto bytes = frame->Bytes();
      const auto index = static_cast<std::size_t>(frame->Timestamp().datetime.seconds - 1'700'000'000);
      ASSERT_LT(index, kinds.size());
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), kinds[index].begin(), kinds[index].end()));
      EXPECT_EQ(frame->Timestamp().nanoseconds, 250'000);
      kept.push_back(index);
    }
  }
  loader.closeFile();
  EXPECT_EQ(kept, (std::vector<std::size_t>{0, 2, 3, 4, 6, 7, 8}));

  // A second read replaces the side file with the same content.
  steps.Clear();
  entry.ForceReadFileDetails();
  EXPECT_TRUE(std::filesystem::exists(side));
  EXPECT_TRUE(steps.SyncedThenReplaced(side));
}

TEST(TracefileScan, FilesOfOneFolderShareAPersistentManager) {
  test::TempDir d1;
  test::TempDir d2;
  tIntelDBParameters params = DiskDatabase();
  params.UsePersistentIntelDB = true;
  tTracefileEntry a(d1.writeFile("a.pcap", test::PcapBytes(test::AckFrames(2))).string(), params, 0);
  a.ReadFileDetails();
  const std::shared_ptr<tIntelDBManager> manager = a.IntelDBParameters().IntelDB;
  ASSERT_TRUE(manager);
  EXPECT_TRUE(manager->isConnected());

  // The pending scan hands the manager on.
  tTracefileEntry b(d1.writeFile("b.pcap", test::PcapBytes(test::AckFrames(3))).string(), a.IntelDBParameters(), 0);
  b.ReadFileDetails();
  EXPECT_EQ(b.IntelDBParameters().IntelDB, manager);
  EXPECT_EQ(manager->CurrentTraceFilename(), b.FullName());
  EXPECT_NE(a.IntelDBFileIndex(), b.IntelDBFileIndex());

  // A file of another folder has another database: the manager is replaced.
  tTracefileEntry c(d2.writeFile("c.pcap", test::PcapBytes(test::AckFrames(1))).string(), b.IntelDBParameters(), 0);
  c.ReadFileDetails();
  ASSERT_TRUE(c.IntelDBParameters().IntelDB);
  EXPECT_NE(c.IntelDBParameters().IntelDB, manager);
  EXPECT_FALSE(manager->isConnected());
  EXPECT_EQ(c.IntelDBParameters().IntelDB->IntelDBFileName(), (d2 / LocalIntelDBFileName()).string());

  // Whoever still holds the old manager gets a fresh one on its next use.
  a.ForceReadFileDetails();
  ASSERT_TRUE(a.IntelDBParameters().IntelDB);
  EXPECT_TRUE(a.IntelDBParameters().IntelDB->isConnected());
  EXPECT_EQ(Rows((d1 / LocalIntelDBFileName()).string(), "SELECT COUNT(*) FROM filelist"), 2);
}

TEST(TracefileScan, RenamingMovesTheDatabaseRow) {
  test::TempDir dir;
  tTracefileEntry entry(dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(2))).string(), DiskDatabase(), 0);
  entry.ReadFileDetails();
  tRenameParams params;
  params.FilePattern = "renamed.<extension>";
  ASSERT_TRUE(entry.rename(params));
  EXPECT_EQ(entry.FullName(), (dir / "renamed.pcap").string());
  const std::string db = entry.IntelDBFileName();
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM filelist"), 1);
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM filelist WHERE filename='renamed.pcap'"), 1);
}

// A capture put under the name while the entry scans its file (a capture tool rotating its
// files) is not mixed in: every step of the scan (format, first and last frame, full read,
// structure, database row) reads the file the scan opened, once, and the entry's size is that
// file's. The other capture holds more frames, later.
TEST(TracefileScan, AFileReplacedWhileItIsScannedIsDescribedAsItWasWhenOpened) {
  for (const bool pcapng : {false, true}) {
    SCOPED_TRACE(pcapng ? "PCAPng" : "PCAP");
    test::TempDir dir;
    const auto bytes = [pcapng](const std::vector<CaptureFrame>& frames) {
      return pcapng ? test::PcapngBytes(frames) : test::PcapBytes(frames);
    };
    const auto path = dir.writeFile(pcapng ? "a.pcapng" : "a.pcap", bytes(test::AckFrames(3)));
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    const auto replacement = dir.writeFile("b", bytes(test::AckFrames(7, 1'800'000'000)));
    tTracefileEntry entry(path.string(), DiskDatabase(), 0);
    {
      const test::ReplacedAfterFirstOpen replaced(path, replacement);
      entry.ReadFileDetails();
      EXPECT_TRUE(replaced.Replaced());
      EXPECT_EQ(replaced.Opens(), 1);
    }
    EXPECT_EQ(entry.ErrorText(), "");
    EXPECT_EQ(entry.FileSize(), size);
    EXPECT_EQ(entry.TracefileType(), pcapng ? cfPCAPng : cfPCAP);
    EXPECT_EQ(entry.FirstFrameTimestamp().datetime.seconds, 1'700'000'000);
    EXPECT_EQ(entry.LastFrameTimestamp().datetime.seconds, 1'700'000'002);
    EXPECT_EQ(entry.GeneralStatistics().FrameCount, 3);
    EXPECT_EQ(entry.FrameCount(), 3U);
    if (pcapng) {
      EXPECT_EQ(entry.PCAPngStatistics().FilePacketCount, 3);
    }
    EXPECT_EQ(Rows(entry.IntelDBFileName(), "SELECT filesize FROM filelist"), size);
    EXPECT_EQ(Rows(entry.IntelDBFileName(), "SELECT framecount FROM filestatistics"), 3);
  }
}

// The quick look of a file too large to be read whole reads its format and first frame through
// one open: another capture put under the name after it (a capture tool rotating its files)
// gives neither.
TEST(TracefileScan, AQuickLookReadsTheFileItOpened) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(2'000)));
  ASSERT_GT(std::filesystem::file_size(path), 64U * 1024);
  const auto replacement = dir.writeFile("b.pcapng", test::PcapngBytes(test::AckFrames(3, 1'800'000'000)));
  tTracefileEntry entry(path.string(), NoDatabase(), 0);
  {
    const test::ReplacedAfterFirstOpen replaced(path, replacement);
    EXPECT_EQ(entry.FirstFrameTime().datetime.seconds, 1'700'000'000);
    EXPECT_TRUE(replaced.Replaced());
    EXPECT_EQ(replaced.Opens(), 1);
  }
  EXPECT_EQ(entry.TracefileType(), cfPCAP);
  EXPECT_EQ(entry.CaptureInterfaces().Count(), 1);
  EXPECT_EQ(entry.ErrorText(), "");
}

TEST(TracefileScan, AFileDeletedAfterListingLeavesAMessage) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(2)));
  tTracefileEntry entry(path.string(), DiskDatabase(), 0);
  EXPECT_EQ(entry.TracefileType(), cfPCAP);
  std::filesystem::remove(path);
  EXPECT_NO_THROW(entry.ReadFileDetails());
  EXPECT_FALSE(entry.PacketStatisticsRead());
  EXPECT_EQ(entry.FileSize(), -1);
  EXPECT_NE(entry.ErrorText().find("a.pcap"), std::string::npos);
  EXPECT_NO_THROW(entry.ForceReadFileDetails());
  EXPECT_FALSE(std::filesystem::exists(dir / LocalIntelDBFileName()));
}


// ---------------------------------------------------------------------------------------------
// Conversations stored in the database

// A DNS query for www.example.org from port 40000 to port 53.
test::FrameBytes DnsQueryFrame() {
  const test::FrameBytes dns = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 3, 'w', 'w', 'w', 7, 'e', 'x',
                                'a',  'm',  'p',  'l',  'e', 3, 'o', 'r', 'g', 0, 0, 1, 0, 1};
  test::FrameBytes udp = {0x9C, 0x40, 0, 53, 0, static_cast<std::uint8_t>(8 + dns.size()), 0, 0};
  udp.insert(udp.end(), dns.begin(), dns.end());
  return test::EthernetIPv4(17, udp);
}

// A capture with a TCP session (SYN first), UDP flows, a DNS query and ICMP: records of every
// layer.
std::vector<CaptureFrame> MixedFrames() {
  std::vector<test::FrameBytes> kinds = {test::TcpFrame(0x02), test::TcpFrame(0x10), DnsQueryFrame(),
                                         test::UdpFrame(5000, 6000), test::IcmpEchoFrame(), test::TcpFrame(0x11)};
  std::vector<CaptureFrame> frames;
  for (std::size_t i = 0; i < kinds.size(); ++i)
    frames.push_back(CaptureFrame{1'700'000'000 + static_cast<std::int64_t>(i), 500, kinds[i], {}});
  return frames;
}

// The facts of the entry's storage that the database keeps, one line a record, sorted.
std::vector<std::string> StoredFacts(const tConversationStorage& storage) {
  std::vector<std::string> facts;
  const auto positions = [](const auto& r) {
    return " " + std::to_string(r.FirstFileID) + "/" + std::to_string(r.LastFileID) + " " +
           r.FirstFrameTime.asFullString() + " " + r.LastFrameTime.asFullString() + " " +
           std::to_string(r.FirstFrameOffset) + " " + std::to_string(r.LastFrameOffset) + " " +
           InterfaceFileIDListToText(r.InterfaceList) + " " + std::to_string(AttributesToLong(r.Attributes));
  };
  for (const tMACEndpoint& r : storage.MACEndpoints())
    facts.push_back("MAC " + r.MACAddress.asString() + " " + std::to_string(r.FramesSent) + " " +
                    std::to_string(r.BytesReceived) + positions(r));
  for (const tIPv4Endpoint& r : storage.IPv4Endpoints())
    facts.push_back("IPv4 " + r.DictionaryKey() + " " + std::to_string(r.FramesSent) + " " +
                    std::to_string(r.FramesReceived) + " " + std::to_string(r.BytesSent) + " TTL " +
                    std::to_string(r.TTL) + positions(r));
  for (const tIPv4Conversation& r : storage.IPv4Conversations())
    facts.push_back("IPv4 pair " + r.DictionaryKey() + " " + std::to_string(r.FramesSrcToDst) + " " +
                    std::to_string(r.FramesDstToSrc) + positions(r));
  for (const tTCPConversation& r : storage.TCPConversations())
    facts.push_back("TCP " + r.DictionaryKey() + " " + std::to_string(r.FramesSrcToDst) + " " +
                    std::to_string(r.BytesDstToSrc) + " state " + std::to_string(r.SessionStatus) + " client " +
                    r.ClientIP.ValueAsString() + " flags " + std::to_string(TCPFlagSetToHeaderFlags(r.Flags)) +
                    positions(r));
  for (const tUDPConversation& r : storage.UDPConversations())
    facts.push_back("UDP " + r.DictionaryKey() + " " + std::to_string(r.FramesSrcToDst) + positions(r));
  // Names keep no attributes in the database.
  for (const tNameResolutionEntry& r : storage.NameResolutions())
    facts.push_back("name " + r.DictionaryKey() + " " + std::to_string(r.FrameCount) + " " +
                    std::to_string(r.FirstFileID) + " " + r.FirstFrameTime.asFullString() + " " +
                    InterfaceFileIDListToText(r.InterfaceList));
  std::sort(facts.begin(), facts.end());
  return facts;
}

TEST(TracefileScan, ASecondReadOfAStoredFileReadsNoFrameAndGivesTheSameConversations) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(MixedFrames()));
  tTracefileEntry first(path.string(), DiskDatabase(), 0);
  first.ReadFileDetails();
  ASSERT_TRUE(first.ConversationsScanned());
  const std::vector<std::string> facts = StoredFacts(first.ConversationStore());
  ASSERT_EQ(facts.size(), 9U);  // MAC and IPv4 endpoints, IPv4 pair, TCP, UDP and DNS flows, name
  const std::string db = first.IntelDBFileName();
  EXPECT_EQ(Rows(db, "SELECT conversationsscanned FROM filelist"), 1);
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM TCPConversations"), 1);
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM UDPConversations"), 2);
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM NameResolution"), 1);

  tTracefileEntry second(path.string(), DiskDatabase(), 0);
  ScanCounter counter;
  counter.attach(second);
  int progressReports = 0;
  second.setOnAdvancePercentageScanned([&](tTracefileEntry&, std::int32_t, std::int32_t, bool&) { ++progressReports; });
  second.ReadFileDetails();
  EXPECT_EQ(counter.fullReads, 0);
  EXPECT_EQ(progressReports, 0);  // no frame was read
  EXPECT_TRUE(second.PacketStatisticsRead());
  EXPECT_TRUE(second.ConversationsScanned());
  EXPECT_EQ(second.FrameCount(), 6U);
  EXPECT_EQ(second.CaptureDuration(), first.CaptureDuration());
  EXPECT_EQ(StoredFacts(second.ConversationStore()), facts);
  EXPECT_EQ(second.IntelDBFileIndex(), first.IntelDBFileIndex());
}

// A capture whose name has capitals finds its row again (stored in lower case, or as spelled by
// an earlier version of the database) and is not read again.
TEST(TracefileScan, AMixedCaseNameFindsItsRowAndIsNotReadAgain) {
  test::TempDir dir;
  const auto path = dir.writeFile("Trace_A.pcap", test::PcapBytes(MixedFrames()));
  tTracefileEntry first(path.string(), DiskDatabase(), 0);
  first.ReadFileDetails();
  ASSERT_TRUE(first.ConversationsScanned());
  const std::vector<std::string> facts = StoredFacts(first.ConversationStore());
  const std::string db = first.IntelDBFileName();
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM filelist WHERE filename='trace_a.pcap'"), 1);

  for (const char* stored : {"trace_a.pcap", "Trace_A.pcap"}) {
    SCOPED_TRACE(stored);
    {
      db::Connection connection(db);
      connection.prepare("UPDATE filelist SET filename=:name;").bind("name", stored).execute();
    }
    tTracefileEntry again(path.string(), DiskDatabase(), 0);
    ScanCounter counter;
    counter.attach(again);
    again.ReadFileDetails();
    EXPECT_EQ(counter.fullReads, 0);
    EXPECT_TRUE(again.ConversationsScanned());
    EXPECT_EQ(again.IntelDBFileIndex(), first.IntelDBFileIndex());
    EXPECT_EQ(StoredFacts(again.ConversationStore()), facts);
    EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM filelist"), 1);
  }
}

TEST(TracefileScan, FilesSharingAPersistentManagerEachLoadTheirOwnConversations) {
  test::TempDir dir;
  tIntelDBParameters params = DiskDatabase();
  params.UsePersistentIntelDB = true;
  const auto a = dir.writeFile("a.pcap", test::PcapBytes(MixedFrames()));
  const auto b = dir.writeFile("b.pcap", test::PcapBytes(test::AckFrames(4)));
  tTracefileEntry firstA(a.string(), params, 0);
  firstA.ReadFileDetails();
  tTracefileEntry firstB(b.string(), firstA.IntelDBParameters(), 0);
  firstB.ReadFileDetails();
  ASSERT_EQ(firstB.IntelDBParameters().IntelDB, firstA.IntelDBParameters().IntelDB);
  ASSERT_NE(firstA.IntelDBFileIndex(), firstB.IntelDBFileIndex());

  // The pending scan of a new list hands one manager from entry to entry.
  tTracefileEntry secondA(a.string(), firstB.IntelDBParameters(), 0);
  tTracefileEntry secondB(b.string(), firstB.IntelDBParameters(), 0);
  ScanCounter counter;
  counter.attach(secondA);
  counter.attach(secondB);
  secondA.ReadFileDetails();
  secondB.ReadFileDetails();
  EXPECT_EQ(counter.fullReads, 0);
  EXPECT_EQ(StoredFacts(secondA.ConversationStore()), StoredFacts(firstA.ConversationStore()));
  EXPECT_EQ(StoredFacts(secondB.ConversationStore()), StoredFacts(firstB.ConversationStore()));
  ASSERT_EQ(secondB.ConversationStore().TCPConversations().size(), 1U);
  EXPECT_EQ(secondB.ConversationStore().TCPConversations().at(0).FirstFileID, firstB.IntelDBFileIndex());
}

TEST(TracefileScan, ForcedReadsReplaceTheStoredConversations) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(6)));
  tTracefileEntry entry(path.string(), DiskDatabase(), 0);
  entry.ReadFileDetails();
  entry.ForceReadFileDetails();
  entry.ForceReadFileDetails();
  const std::string db = entry.IntelDBFileName();
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM TCPConversations"), 1);
  EXPECT_EQ(Rows(db, "SELECT FramesSrcToDst + FramesDstToSrc FROM TCPConversations"), 6);
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM IPv4Endpoints"), 2);
  EXPECT_EQ(Rows(db, "SELECT SUM(FramesSent) FROM IPv4Endpoints"), 6);

  // Loaded again, every frame counts once.
  tTracefileEntry again(path.string(), DiskDatabase(), 0);
  again.ReadFileDetails();
  ASSERT_EQ(again.ConversationStore().IPv4Endpoints().size(), 2U);
  for (const tIPv4Endpoint& endpoint : again.ConversationStore().IPv4Endpoints())
    EXPECT_EQ(endpoint.FramesSent + endpoint.FramesReceived, 6);
  EXPECT_EQ(StoredFacts(again.ConversationStore()), StoredFacts(entry.ConversationStore()));
}

TEST(TracefileScan, AChangedFileIsReadAgainAndItsStoredConversationsReplaced) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(3)));
  {
    tTracefileEntry first(path.string(), DiskDatabase(), 0);
    first.ReadFileDetails();
  }
  // Same first frame time, more frames: the size tells.
  std::vector<CaptureFrame> frames = test::AckFrames(3);
  frames.push_back(CaptureFrame{1'700'000'010, 0, test::UdpFrame(5000, 6000), {}});
  dir.writeFile("a.pcap", test::PcapBytes(frames));
  tTracefileEntry second(path.string(), DiskDatabase(), 0);
  ScanCounter counter;
  counter.attach(second);
  second.ReadFileDetails();
  EXPECT_EQ(counter.fullReads, 1);
  EXPECT_EQ(second.ConversationStore().UDPConversations().size(), 1U);
  const std::string db = second.IntelDBFileName();
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM filelist"), 1);
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM TCPConversations"), 1);
  EXPECT_EQ(Rows(db, "SELECT FramesSrcToDst + FramesDstToSrc FROM TCPConversations"), 3);
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM UDPConversations"), 1);
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM TCPConversations WHERE fileid <> (SELECT id FROM filelist)"), 0);
}

TEST(TracefileScan, DamagedConversationRowsCostANewReadThatRepairsThem) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(MixedFrames()));
  std::vector<std::string> facts;
  {
    tTracefileEntry first(path.string(), DiskDatabase(), 0);
    first.ReadFileDetails();
    facts = StoredFacts(first.ConversationStore());
  }
  const std::string db = (dir / LocalIntelDBFileName()).string();
  {
    db::Connection connection(db, db::OpenMode::ReadWrite);
    connection.execute("UPDATE TCPConversations SET SourcePort=70000;");
  }
  tTracefileEntry second(path.string(), DiskDatabase(), 0);
  ScanCounter counter;
  counter.attach(second);
  second.ReadFileDetails();
  EXPECT_EQ(counter.fullReads, 1);
  EXPECT_EQ(StoredFacts(second.ConversationStore()), facts);
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM TCPConversations WHERE SourcePort > 65535"), 0);
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM TCPConversations"), 1);

  tTracefileEntry third(path.string(), DiskDatabase(), 0);
  counter.attach(third);
  third.ReadFileDetails();
  EXPECT_EQ(counter.fullReads, 1);
  EXPECT_EQ(StoredFacts(third.ConversationStore()), facts);
}


TEST(TracefileScan, AFullReadKeepsTheFilesRowAndWhatHangsOnIt) {
  test::TempDir dir;
  for (const char* name : {"a.pcap", "b.pcapng"}) {
    const auto frames = test::AckFrames(4);
    const auto path = dir.writeFile(name, std::string(name).ends_with("ng") ? test::PcapngBytes(frames)
                                                                            : test::PcapBytes(frames));
    tTracefileEntry entry(path.string(), DiskDatabase(), 0);
    entry.ReadFileDetails();
    entry.ForceReadFileDetails();
    const std::string db = entry.IntelDBFileName();
    const std::string row = "(SELECT id FROM filelist WHERE filename='" + std::string(name) + "')";
    // One row ever made for the file; the records and every table name it.
    EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM filelist"), name[0] == 'a' ? 1 : 2);
    EXPECT_EQ(Rows(db, "SELECT seq FROM sqlite_sequence WHERE name='filelist'"), name[0] == 'a' ? 1 : 2) << name;
    EXPECT_EQ(entry.IntelDBFileIndex(), Rows(db, "SELECT " + row));
    ASSERT_EQ(entry.ConversationStore().TCPConversations().size(), 1U);
    EXPECT_EQ(entry.ConversationStore().TCPConversations().at(0).FirstFileID, entry.IntelDBFileIndex()) << name;
    EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM TCPConversations WHERE fileid=" + row), 1) << name;
    EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM filestatistics WHERE fileid=" + row), 1) << name;
  }
  // The PCAPng structure stored by the first read survives the forced one.
  const std::string db = (dir / LocalIntelDBFileName()).string();
  EXPECT_EQ(Rows(db, "SELECT pcapngstructscanned FROM filelist WHERE filename='b.pcapng'"), 1);
  tTracefileEntry again((dir / "b.pcapng").string(), DiskDatabase(), 0);
  ScanCounter counter;
  counter.attach(again);
  again.ReadFileDetails();
  EXPECT_EQ(counter.fullReads + counter.structureScans, 0);
}

}  // namespace
}  // namespace vvd

// Scanning capture-file entries: the quick look, the full read and its threshold, progress and
// abort, the essential-frame side file, the PCAPng structure, and the binding to the
// intelligence database (reuse, replacement of rows, persistent managers).
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "database/sqlite.h"
#include "fileset/fileset_test_files.h"
#include "fileset/tracefile_entry.h"
#include "loader/pcapng_loader.h"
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

TEST(TracefileScan, AbortFromAnotherThread) {
  test::TempDir dir;
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(100)));
  tTracefileEntry entry(path.string(), NoDatabase(), 0);
  std::promise<void> reached;
  std::promise<void> requested;
  std::future<void> requestedFuture = requested.get_future();
  bool first = true;
  entry.setOnAdvancePercentageScanned([&](tTracefileEntry&, std::int32_t percent, std::int32_t, bool&) {
    if (!first || percent < 20) return;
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
  EXPECT_EQ(entry.ProcessingStatus(), psScanAborted);
  EXPECT_LT(entry.FrameCount(), 30U);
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
  entry.ReadFileDetails();
  ASSERT_TRUE(entry.PacketStatisticsRead());
  const std::string side = (dir / "trace_essential.pcapng").string();
  ASSERT_TRUE(std::filesystem::exists(side));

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
  entry.ForceReadFileDetails();
  EXPECT_TRUE(std::filesystem::exists(side));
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

}  // namespace
}  // namespace vvd

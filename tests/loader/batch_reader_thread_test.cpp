#include "loader/batch_reader_thread.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/errors.h"
#include "loader/pcap_builder.h"
#include "loader/pcap_loader.h"
#include "loader/pcapng_builder.h"
#include "loader/pcapng_loader.h"
#include "support/test_support.h"

namespace vvd {
namespace {

using test::PcapBuilder;

constexpr std::uint32_t kFrames = 50;
constexpr std::int32_t kPerBatch = 7;  // eight batches, the last one short

// A PCAP reader whose reads number FailAt and later raise; Stuck: without reading anything
// (the position stays), else after reading the batch (the position moved).
class FailingPcapLoader : public tPCAPLoader {
public:
  FailingPcapLoader(std::string Name, int FailAt, bool Stuck)
      : tPCAPLoader(std::move(Name), 0), failAt_(FailAt), stuck_(Stuck) {}
  void readBatchFromDisk() override {
    ++calls_;
    if (failAt_ > 0 && calls_ >= failAt_ && stuck_) throw IOError("Error: test read failure (stuck)");
    tPCAPLoader::readBatchFromDisk();
    if (calls_ == failAt_) throw IOError("Error: test read failure");
  }

private:
  int failAt_;
  bool stuck_;
  int calls_ = 0;
};

class BatchReaderThreadTest : public ::testing::Test {
protected:
  BatchReaderThreadTest() {
    PcapBuilder builder;
    for (std::uint32_t i = 0; i < kFrames; ++i) builder.add(1'700'000'000 + i, 0, PcapBuilder::Frame(60 + i, i));
    path_ = (dir_ / "in.pcap").string();
    std::ofstream(path_, std::ios::binary) << builder.bytes();
  }

  std::unique_ptr<FailingPcapLoader> Open(int FailAt = 0, bool Stuck = false) {
    auto loader = std::make_unique<FailingPcapLoader>(path_, FailAt, Stuck);
    EXPECT_TRUE(loader->openFile());
    loader->readTraceFileheader();
    loader->setMaxFramesInMem(kPerBatch);
    loader->setBorrowFrameBytes(true);
    return loader;
  }

  // What each batch held until the End batch: its frame indexes, or -1 for a failed read.
  static std::vector<std::vector<std::int64_t>> Drain(tBatchReaderThread& Reader) {
    std::vector<std::vector<std::int64_t>> batches;
    for (int guard = 0; guard < 100; ++guard) {
      tBatchReaderThread::tBatch batch = Reader.Next();
      std::vector<std::int64_t> indexes;
      if (batch.Failure) {
        EXPECT_TRUE(batch.Frames.empty());
        EXPECT_THROW(std::rethrow_exception(batch.Failure), IOError);
        indexes.push_back(-1);
      }
      for (const auto& frame : batch.Frames) indexes.push_back(static_cast<std::int64_t>(frame->FileFrameID()));
      batches.push_back(indexes);
      Reader.Recycle(std::move(batch.Frames));
      if (batch.End) break;
    }
    // Past the end: empty End batches.
    const tBatchReaderThread::tBatch after = Reader.Next();
    EXPECT_TRUE(after.End);
    EXPECT_TRUE(after.Frames.empty());
    return batches;
  }

  static std::vector<std::int64_t> Range(std::int64_t From, std::int64_t To) {
    std::vector<std::int64_t> indexes;
    for (std::int64_t i = From; i <= To; ++i) indexes.push_back(i);
    return indexes;
  }

  test::TempDir dir_;
  std::string path_;
};

// On its own thread or the caller's, whatever the depth: the batches of the loader in order,
// each frame once, a failed read in its place (what it read is lost, reading goes on after
// it), and a read that neither ends nor moves ends the batches.
TEST_F(BatchReaderThreadTest, BatchesComeInFileOrderWithFailuresInTheirPlace) {
  struct Case {
    const char* name;
    int failAt;
    bool stuck;
    std::vector<std::vector<std::int64_t>> expected;
  };
  std::vector<std::vector<std::int64_t>> whole;
  for (std::int64_t from = 1; from <= kFrames; from += kPerBatch)
    whole.push_back(Range(from, std::min<std::int64_t>(from + kPerBatch - 1, kFrames)));
  auto failed = whole;
  failed[2] = {-1};
  const std::vector<Case> cases = {
      {"every read succeeds", 0, false, whole},
      {"the third read fails after reading", 3, false, failed},
      {"the third read fails without moving", 3, true, {whole[0], whole[1], {-1}}},
  };
  for (const Case& c : cases) {
    for (const bool ownThread : {false, true}) {
      for (const std::size_t depth : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(std::string(c.name) + (ownThread ? ", own thread, depth " : ", caller's thread, depth ") +
                     std::to_string(depth));
        auto loader = Open(c.failAt, c.stuck);
        tBatchReaderThread reader(*loader, ownThread, depth);
        EXPECT_EQ(Drain(reader), c.expected);
      }
    }
  }
}

// Dropped while batches wait and frames come back (an aborted run): it stops without hanging,
// and the loader is its owner's again.
TEST_F(BatchReaderThreadTest, StopsWithBatchesNotTaken) {
  auto loader = Open();
  {
    tBatchReaderThread reader(*loader, true, 2);
    tBatchReaderThread::tBatch first = reader.Next();
    EXPECT_EQ(first.Frames.size(), static_cast<std::size_t>(kPerBatch));
    reader.Recycle(std::move(first.Frames));
  }
  // It read ahead at most Depth whole batches after the one taken.
  loader->readBatchFromDisk();
  ASSERT_GT(loader->FramesAvailable(), 0);
  const std::uint64_t next = loader->peekRawFrame(1)->FileFrameID();
  EXPECT_TRUE(next == 1 + kPerBatch || next == 1 + 2 * kPerBatch || next == 1 + 3 * kPerBatch) << next;
  loader->closeFile();
}

// A PCAPng file declaring interfaces after its first packets: each one comes as a copy with the
// batch whose read met it, once, with its id, link type and name, and none of the header's is
// repeated; on the reader's own thread and the caller's.
TEST_F(BatchReaderThreadTest, InterfacesDeclaredLateComeWithTheirBatch) {
  test::PcapngBuilder builder;
  builder.section();
  builder.interface(1, 65535, {test::PcapngBuilder::Text(2, "eth0")});
  const auto packets = [&builder](std::uint32_t interfaceId, std::uint64_t first) {
    for (std::uint64_t i = 0; i < 3; ++i)
      builder.enhanced(interfaceId, first + i, test::PcapngBuilder::Payload(60, static_cast<std::uint8_t>(first + i)));
  };
  packets(0, 1);  // batch 1 (three frames a batch)
  builder.interface(105, 65535, {test::PcapngBuilder::Text(2, "wlan7")});
  packets(1, 4);  // batch 2
  packets(0, 7);  // batch 3
  builder.interface(113, 65535, {test::PcapngBuilder::Text(2, "sll")});
  packets(2, 10);  // batch 4
  const std::string path = (dir_ / "late.pcapng").string();
  std::ofstream(path, std::ios::binary) << builder.bytes();
  for (const bool ownThread : {false, true}) {
    SCOPED_TRACE(ownThread ? "own thread" : "caller's thread");
    tPCAPNGLoader loader(path, 0);
    ASSERT_TRUE(loader.openFile());
    loader.readTraceFileheader();
    loader.setMaxFramesInMem(3);
    loader.setBorrowFrameBytes(true);
    const std::int32_t inHeader = loader.CaptureInterfaces().Count();
    // "id:link:name" of the interfaces each batch brought, per batch with frames.
    std::vector<std::vector<std::string>> declared;
    std::size_t known = static_cast<std::size_t>(inHeader);
    {
      tBatchReaderThread reader(loader, ownThread, 2);
      for (int guard = 0; guard < 20; ++guard) {
        tBatchReaderThread::tBatch batch = reader.Next();
        ASSERT_FALSE(batch.Failure);
        std::vector<std::string> names;
        for (const auto& interface : batch.Interfaces)
          names.push_back(std::to_string(interface->InterfaceID) + ":" + std::to_string(interface->LinkType) + ":" +
                          interface->Name);
        // Never a frame of an interface the consumer was not given yet.
        known += names.size();
        for (const auto& frame : batch.Frames) EXPECT_LT(frame->InterfaceID(), known);
        if (!batch.Frames.empty() || !names.empty()) declared.push_back(names);
        reader.Recycle(std::move(batch.Frames));
        if (batch.End) break;
      }
    }
    EXPECT_EQ(inHeader, 1);
    const std::vector<std::vector<std::string>> expected = {{}, {"1:105:wlan7"}, {}, {"2:113:sll"}};
    EXPECT_EQ(declared, expected);
    loader.closeFile();
  }
}

}  // namespace
}  // namespace vvd

// The walk over a capture's frames goes on to the end of the file whatever its batches hold: a
// batch without frames (a stretch of blocks that hold none) is no end, and a reader that stops
// before the end without saying so is an error, never a file read whole.
#include "loader/capture_frame_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/errors.h"

namespace vvd {
namespace {

// A reader that gives the batches it is told: each the number of frames it holds and whether
// the read moves on in the file.
class ScriptedLoader : public tTraceLoader {
public:
  struct Batch {
    int frames = 0;
    bool moves = true;
  };
  explicit ScriptedLoader(std::vector<Batch> Batches) : tTraceLoader("scripted.pcapng", 1), batches_(std::move(Batches)) {}

  tCaptureFileType FileFormat() const override { return cfPCAPng; }
  void readTraceFileheader() override {
    setHeaderRead(true);
    setReadOffset(28);
  }
  void readBatchFromDisk() override {
    BeginBatch();
    if (next_ < batches_.size()) {
      const Batch& batch = batches_[next_++];
      for (int i = 0; i < batch.frames; ++i) {
        tTimingDetails timing;
        tWireDetails wire;
        wire.WireSize = wire.CaptureSize = static_cast<std::uint32_t>(bytes_.size());
        tFileFrameLocation location;
        location.FileFrameIndex = ++frames_;
        addRawFrame(tRawFrame::Create(timing, wire, location, bytes_));
      }
      if (batch.moves) setReadOffset(static_cast<std::uint64_t>(Position()) + 100);
    }
    if (next_ == batches_.size()) setEOF(true);
    EndBatch();
  }
  std::unique_ptr<tRawFrame> readSingleFrameFromDisk(std::int64_t) override { return nullptr; }
  std::unique_ptr<tRawFrame> readSingleFrameByOffset(std::int64_t, std::int64_t) override { return nullptr; }

private:
  std::vector<Batch> batches_;
  std::size_t next_ = 0;
  std::int64_t frames_ = 0;
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(60, 0xAB);
};

TEST(CaptureFrameWalk, GoesOnPastBatchesWithoutFramesToTheEndOfTheFile) {
  struct Case {
    const char* what;
    std::vector<ScriptedLoader::Batch> batches;
    int frames;
  };
  const Case cases[] = {
      {"frames in every batch", {{3}, {2}, {4}}, 9},
      {"a batch of blocks without frames between two of frames", {{3}, {0}, {4}}, 7},
      {"several empty batches, a section of interfaces and statistics", {{2}, {0}, {0}, {0}, {5}}, 7},
      {"the first batch empty", {{0}, {6}}, 6},
      {"the last batch empty", {{6}, {0}}, 6},
  };
  for (const Case& c : cases) {
    ScriptedLoader loader(c.batches);
    loader.readTraceFileheader();
    int seen = 0;
    EXPECT_TRUE(ForEachLoaderFrame(loader, [&](const tRawFrame&) { ++seen; })) << c.what;
    EXPECT_EQ(seen, c.frames) << c.what;
    EXPECT_TRUE(loader.isEOF()) << c.what;
  }
}

TEST(CaptureFrameWalk, AReaderThatStopsBeforeTheEndWithoutSayingSoIsAnError) {
  ScriptedLoader loader({{3}, {0, false}, {0, false}, {4}});
  loader.readTraceFileheader();
  int seen = 0;
  EXPECT_THROW(ForEachLoaderFrame(loader, [&](const tRawFrame&) { ++seen; }), IOError);
  EXPECT_EQ(seen, 3);
}

TEST(CaptureFrameWalk, StopsWhereTheCallerAnswersFalse) {
  ScriptedLoader loader({{3}, {0}, {4}});
  loader.readTraceFileheader();
  int seen = 0;
  EXPECT_FALSE(ForEachLoaderFrame(loader, [&](const tRawFrame&) { return ++seen < 5; }));
  EXPECT_EQ(seen, 5);
}

}  // namespace
}  // namespace vvd

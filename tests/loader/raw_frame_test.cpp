#include "loader/raw_frame.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/checksums.h"
#include "loader/frame_block_cache.h"

namespace vvd {
namespace {

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + 5);
  return bytes;
}

std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

tRawFrame MakeFrame(const std::string& bytes, std::uint32_t captureSize, std::int64_t ticks = 0,
                    std::uint16_t nanoTicks = 0, DateTime date = MakeDateTime(2024, 5, 17, 13, 14, 15)) {
  tTimingDetails timing;
  timing.AbsoluteTime = date;
  timing.TraceTicks = ticks;
  timing.NanoTicks = nanoTicks;
  tWireDetails wire;
  wire.CaptureSize = captureSize;
  wire.WireSize = captureSize + 4;
  wire.LinkType = 1;
  wire.InterfaceID = 2;
  wire.FrameType = tftPCAP;
  tFileFrameLocation location;
  location.initialize(4, 9, 1000);
  return tRawFrame(timing, wire, location, Span(bytes));
}

TEST(RawFrame, HoldsExactlyItsCapturedBytes) {
  const std::string bytes = Pattern(270'000);
  const auto frame = MakeFrame(bytes, 270'000);
  EXPECT_EQ(frame.FrameSize(), 262'144u);
  EXPECT_EQ(frame.WireSize(), 270'004u);
  ASSERT_EQ(frame.Bytes().size(), 262'144u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.Data()), 262'144), bytes.substr(0, 262'144));
  EXPECT_EQ(frame.FilePosition().FileIndex, 4);
  EXPECT_EQ(frame.FileFrameID(), 9u);
  EXPECT_EQ(frame.FileOffset(), 1000);
  EXPECT_EQ(frame.OriginalTracefileID(), 4);
  EXPECT_EQ(frame.InterfaceID(), 2u);
  EXPECT_EQ(frame.FrameFileType(), tftPCAP);
  EXPECT_FALSE(frame.UTCOffset());
}

// A joined frame holds its pieces one after the other, clipped to the largest capture size, with
// the other details as Create gives them (the capture size of the wire details is not used).
TEST(RawFrame, JoinedFramesHoldTheirPiecesInOrder) {
  const std::string large = Pattern(262'140);
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"none", {}, ""},
      {"only empty pieces", {"", ""}, ""},
      {"one piece", {"abcdef"}, "abcdef"},
      {"empty pieces between", {"ab", "", "cd", "", "e"}, "abcde"},
      {"exactly the largest size", {large, "wxyz"}, large + "wxyz"},
      {"clipped in the last piece", {large, "0123", "456789"}, large + "0123"},
      {"clipped inside a piece", {large, "012345", "67"}, large + "0123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::span<const std::uint8_t>> pieces;
    for (const std::string& piece : c.pieces) pieces.push_back(Span(piece));
    tTimingDetails timing;
    timing.AbsoluteTime = MakeDateTime(2024, 5, 17, 0, 0, 0);
    timing.TraceTicks = 1'500'000;
    tWireDetails wire;
    wire.CaptureSize = 3;
    wire.WireSize = 300'000;
    wire.LinkType = 1;
    wire.InterfaceID = 2;
    tFileFrameLocation location;
    location.initialize(0, 7, 0);
    const auto frame = tRawFrame::CreateJoined(timing, wire, location, pieces, 60);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FrameSize(), c.expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame->Bytes().data()), frame->Bytes().size()), c.expected);
    EXPECT_FALSE(frame->BorrowsBytes());
    EXPECT_EQ(frame->WireSize(), 300'000u);
    EXPECT_EQ(frame->InterfaceID(), 2u);
    EXPECT_EQ(frame->FileFrameID(), 7u);
    EXPECT_EQ(frame->UTCOffset(), 60);
    EXPECT_EQ(frame->Timestamp().datetime.seconds, MakeDateTime(2024, 5, 17, 0, 0, 1).seconds);
    EXPECT_EQ(frame->Timestamp().nanoseconds, 500'000'000);
  }
}

// A borrowing frame reads its bytes from the shared block and keeps the block alive; bytes
// outside the block, or none, are copied instead; a copy of a borrowing frame has its own bytes.
TEST(RawFrame, BorrowedBytesKeepTheirBlockAlive) {
  const std::string bytes = Pattern(4'000);
  tTimingDetails timing;
  timing.AbsoluteTime = MakeDateTime(2024, 5, 17, 0, 0, 0);
  tWireDetails wire;
  wire.CaptureSize = 1'000;
  wire.WireSize = 1'000;
  tFileFrameLocation location;
  location.initialize(1, 2, 3);

  tSharedBytes block = tSharedBytes::Allocate(bytes.size());
  ASSERT_TRUE(block);
  std::memcpy(block.data(), bytes.data(), bytes.size());
  auto borrowing = tRawFrame::CreateBorrowing(timing, wire, location, {block.data() + 500, 1'000}, block, 60);
  EXPECT_TRUE(borrowing->BorrowsBytes());
  EXPECT_EQ(borrowing->Data(), block.data() + 500);
  EXPECT_FALSE(block.Unshared());
  const tRawFrame copy(*borrowing);
  EXPECT_FALSE(copy.BorrowsBytes());
  EXPECT_TRUE(copy.FrameDataIsEqualTo(*borrowing));
  EXPECT_EQ(borrowing->UTCOffset(), 60);
  block.reset();  // the frame alone holds the block now
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(borrowing->Data()), 1'000), bytes.substr(500, 1'000));
  // A frame that takes its own copy lets the block go and keeps its bytes.
  auto second = tRawFrame::CreateBorrowing(timing, wire, location, {borrowing->Data(), 1'000}, tSharedBytes{}, 0);
  EXPECT_FALSE(second->BorrowsBytes()) << "no holder: copied";
  tSharedBytes held = tSharedBytes::Allocate(1'000);
  std::memcpy(held.data(), borrowing->Data(), 1'000);
  auto owning = tRawFrame::CreateBorrowing(timing, wire, location, {held.data(), 1'000}, held, 0);
  ASSERT_TRUE(owning->BorrowsBytes());
  EXPECT_TRUE(owning->OwnBytes());
  EXPECT_FALSE(owning->BorrowsBytes());
  EXPECT_TRUE(held.Unshared());
  held.reset();
  EXPECT_TRUE(owning->FrameDataIsEqualTo(*borrowing));

  struct Case {
    const char* name;
    std::size_t from;
    std::size_t length;
    std::uint32_t captured;
  };
  const Case copied[] = {{"reaching past the block", 3'500, 1'000, 1'000}, {"no bytes", 0, 0, 0}};
  tSharedBytes other = tSharedBytes::Allocate(bytes.size());
  std::memcpy(other.data(), bytes.data(), bytes.size());
  for (const auto& c : copied) {
    SCOPED_TRACE(c.name);
    wire.CaptureSize = c.captured;
    const std::string outside = bytes.substr(c.from) + std::string(c.length, '\x7F');
    const auto frame = tRawFrame::CreateBorrowing(timing, wire, location, Span(outside).first(c.length), other);
    EXPECT_FALSE(frame->BorrowsBytes());
    EXPECT_EQ(frame->FrameSize(), c.captured);
  }
  // Bytes of another block than the holder's are copied too.
  wire.CaptureSize = 100;
  const auto foreign = tRawFrame::CreateBorrowing(timing, wire, location, Span(bytes).first(100), other);
  EXPECT_FALSE(foreign->BorrowsBytes());
  EXPECT_TRUE(other.Unshared());
  borrowing.reset();
}

TEST(RawFrame, TooFewBytesGiveAFrameWithoutBytes) {
  const std::string bytes = Pattern(10);
  const auto frame = MakeFrame(bytes, 60);
  EXPECT_EQ(frame.FrameSize(), 0u);
  EXPECT_TRUE(frame.Bytes().empty());
  EXPECT_EQ(frame.Data(), nullptr);
  EXPECT_TRUE(frame.FrameDataAsChunk().isEmpty());
  EXPECT_EQ(frame.CRC32(), 0u);
}

TEST(RawFrame, TicksGiveTheTimeOfDay) {
  struct Case {
    std::int64_t ticks;
    std::uint16_t nanoTicks;
    DateTime expected;
    std::int32_t nanoseconds;
  } cases[] = {
      {0, 0, MakeDateTime(2024, 5, 17), 0},
      {(13 * 3600 + 14 * 60 + 15) * 1'000'000LL + 123'456, 789, MakeDateTime(2024, 5, 17, 13, 14, 15), 123'456'789},
      {86'400'000'000LL, 0, MakeDateTime(2024, 5, 18), 0},  // a whole day advances the date
      {3 * 86'400'000'000LL + 1, 0, MakeDateTime(2024, 5, 20), 1'000},
      {-5, 42, MakeDateTime(2024, 5, 17), 42},  // negative ticks: the date at midnight
      {999'999, 65'535, MakeDateTime(2024, 5, 17, 0, 0, 1), 64'535},  // nanoseconds stay below 10^9
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticks);
    const auto frame = MakeFrame(Pattern(4), 4, c.ticks, c.nanoTicks);
    EXPECT_EQ(frame.Timestamp().datetime, c.expected);
    EXPECT_EQ(frame.Timestamp().nanoseconds, c.nanoseconds);
    EXPECT_LT(frame.Timestamp().nanoseconds, 1'000'000'000);
  }
  const auto frame = MakeFrame(Pattern(4), 4, ((25 * 60 + 61) * 60) * 1'000'000LL + 7);
  const auto tick = frame.TickTime();
  EXPECT_EQ(tick.deltaDay, 1);
  EXPECT_EQ(tick.iHour, 2);
  EXPECT_EQ(tick.iMin, 1);
  EXPECT_EQ(tick.iSec, 0);
  EXPECT_EQ(tick.iMicSec, 7);
}

TEST(RawFrame, ChunksAreClippedToTheFrame) {
  const std::string bytes = Pattern(60);
  const auto frame = MakeFrame(bytes, 60);
  struct Case {
    std::int64_t offset, length;
    std::size_t from, count;
  } cases[] = {
      {0, 0, 0, 60}, {10, 0, 10, 50}, {10, 20, 10, 20}, {50, 100, 50, 10}, {59, 1, 59, 1},
      {60, 0, 0, 0}, {61, 5, 0, 0},   {-1, 5, 0, 0},    {5, -1, 0, 0},     {0, std::int64_t{1} << 40, 0, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "," + std::to_string(c.length));
    const auto chunk = frame.FrameDataAsChunk(c.offset, c.length);
    ASSERT_EQ(static_cast<std::size_t>(chunk.Len()), c.count);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.bytes().data()), chunk.bytes().size()),
              bytes.substr(c.from, c.count));
    EXPECT_TRUE(chunk.cutmarkers.empty());
  }
}

TEST(RawFrame, CRC32LeavesOutTheFrameCheckSequence) {
  const std::string bytes = Pattern(60);
  const auto frame = MakeFrame(bytes, 60);
  EXPECT_EQ(frame.CRC32(), __builtin_bswap32(CalcCRC32(Span(bytes).first(56))));
  EXPECT_EQ(MakeFrame(Pattern(4), 4).CRC32(), 0u);
  const std::string known = "123456789abcd";  // CRC-32 of "123456789" is 0xCBF43926
  EXPECT_EQ(MakeFrame(known, 13).CRC32(), 0x2639F4CBu);
}

TEST(RawFrame, MD5TextIsCached) {
  const std::string bytes = "abc";
  const auto frame = MakeFrame(bytes, 3);
  EXPECT_EQ(frame.MD5Hash(), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(&frame.MD5Hash(), &frame.MD5Hash());
}

TEST(RawFrame, CopiesAndComparisons) {
  const std::string bytes = Pattern(100);
  auto frame = MakeFrame(bytes, 100, 5'000'000, 3);
  frame.Commentlist() = {"one", "two"};
  frame.setFilterLabel("label");
  frame.setUTCOffset(60);

  const tRawFrame same(frame);
  EXPECT_TRUE(same.isEqualTo(frame));
  EXPECT_EQ(same.Commentlist(), frame.Commentlist());
  EXPECT_TRUE(same.FilterLabel().empty());
  EXPECT_EQ(same.UTCOffset(), 60);

  const tRawFrame cut(frame, 0, 40);
  EXPECT_EQ(cut.FrameSize(), 40u);
  EXPECT_EQ(cut.WireSize(), frame.WireSize());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cut.Data()), 40), bytes.substr(0, 40));
  EXPECT_FALSE(cut.isEqualTo(frame));

  const tRawFrame larger(frame, 2000, 500);  // a larger capture size keeps the source's
  EXPECT_EQ(larger.FrameSize(), 100u);
  EXPECT_EQ(larger.WireSize(), 2000u);
  EXPECT_TRUE(larger.FrameDataIsEqualTo(frame));
  EXPECT_FALSE(larger.isEqualTo(frame));

  // Link type and comments take no part in the comparison.
  tTimingDetails timing;
  timing.AbsoluteTime = MakeDateTime(2024, 5, 17, 13, 14, 15);
  timing.TraceTicks = 5'000'000;
  timing.NanoTicks = 3;
  tWireDetails wire;
  wire.CaptureSize = 100;
  wire.WireSize = 104;
  wire.LinkType = 113;
  wire.InterfaceID = 2;
  wire.FrameType = tftPCAP;
  tFileFrameLocation location;
  location.initialize(4, 9, 1000);
  const tRawFrame other(timing, wire, location, Span(bytes));
  EXPECT_TRUE(other.isEqualTo(frame));

  auto discarded = tRawFrame(frame);
  discarded.DiscardFrameData();
  EXPECT_EQ(discarded.FrameSize(), 100u);
  EXPECT_TRUE(discarded.Bytes().empty());
  EXPECT_FALSE(discarded.FrameDataIsEqualTo(frame));
  const tRawFrame copyOfDiscarded(discarded);
  EXPECT_TRUE(copyOfDiscarded.Bytes().empty());
  tRawBuffer buffer;
  buffer.fill(0xEE);
  discarded.Buffer(buffer);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_TRUE(frame.Buffer(buffer));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 100), bytes);
  EXPECT_EQ(buffer[100], 0);
}

// Frames above 64 KiB (jumbo segments of large-offload captures) keep all their bytes; the
// 64 KiB buffer refuses them instead of cutting them.
TEST(RawFrame, FramesAboveTheBufferSizeAreKeptWholeAndRefusedByTheBuffer) {
  for (const std::uint32_t size : {65'535u, 65'536u, 80'116u, 262'144u}) {
    SCOPED_TRACE(size);
    const std::string bytes = Pattern(size);
    tWireDetails wire;
    wire.CaptureSize = size;
    wire.WireSize = size;
    const auto frame = tRawFrame::Create(tTimingDetails{}, wire, tFileFrameLocation{}, Span(bytes));
    ASSERT_EQ(frame->FrameSize(), size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame->Data()), size), bytes);
    EXPECT_EQ(frame->FrameDataAsChunk().Len(), static_cast<std::int32_t>(size));
    const tRawFrame copy(*frame);
    EXPECT_TRUE(copy.FrameDataIsEqualTo(*frame));
    tRawBuffer buffer;
    buffer.fill(0xEE);
    EXPECT_EQ(frame->Buffer(buffer), size <= buffer.size());
    EXPECT_EQ(buffer[0], size <= buffer.size() ? static_cast<std::uint8_t>(bytes[0]) : 0);
  }
}

// Many frames alive at once (megabytes of blocks, as in a large batch), half of them freed and
// made again: every frame keeps its own bytes, so no two blocks overlap.
TEST(RawFrame, FramesOfALargeBatchKeepTheirOwnBytes) {
  constexpr std::size_t kFrames = 6'000;
  auto bytesOf = [](std::size_t index, std::size_t round) {
    std::string bytes(index * 7 % 2'400, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + index * 7 + round);
    return bytes;
  };
  auto make = [](const std::string& bytes) {
    tWireDetails wire;
    wire.CaptureSize = wire.WireSize = static_cast<std::uint32_t>(bytes.size());
    return tRawFrame::Create(tTimingDetails{}, wire, tFileFrameLocation{}, Span(bytes));
  };
  auto holds = [](const tRawFrame& frame, const std::string& bytes) {
    return std::string(reinterpret_cast<const char*>(frame.Bytes().data()), frame.Bytes().size()) == bytes;
  };
  std::vector<std::unique_ptr<tRawFrame>> batch;
  for (std::size_t index = 0; index < kFrames; ++index) batch.push_back(make(bytesOf(index, 0)));
  for (std::size_t index = 0; index < kFrames; index += 2) batch[index].reset();
  for (std::size_t index = 0; index < kFrames; index += 2) batch[index] = make(bytesOf(index, 1));
  for (std::size_t index = 0; index < kFrames; ++index)
    ASSERT_TRUE(holds(*batch[index], bytesOf(index, index % 2 == 0 ? 1 : 0))) << index;
}

// Worker threads make frames, hand them to other threads and end. Frames outlive the thread
// that made them with their bytes intact; once they are freed and the threads have ended, the
// cache has given every slab back to the system.
TEST(RawFrame, FrameBlocksGoBackWhenTheirThreadsEndWhereverTheFramesWereFreed) {
  constexpr std::size_t kFrames = 9'000;  // about 9 MB of blocks: several slabs
  auto bytesOf = [](std::size_t index) {
    std::string bytes(600 + index % 900, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + index);
    return bytes;
  };
  const std::size_t before = frame_blocks::Usage().SlabBytes;
  std::vector<std::unique_ptr<tRawFrame>> frames;
  std::thread maker([&] {
    for (std::size_t index = 0; index < kFrames; ++index) {
      const std::string bytes = bytesOf(index);
      tWireDetails wire;
      wire.CaptureSize = wire.WireSize = static_cast<std::uint32_t>(bytes.size());
      frames.push_back(tRawFrame::Create(tTimingDetails{}, wire, tFileFrameLocation{}, Span(bytes)));
    }
    // Half of them freed here: they wait in this thread's cache until it ends.
    for (std::size_t index = 0; index < kFrames; index += 2) frames[index].reset();
  });
  maker.join();
  EXPECT_GT(frame_blocks::Usage().SlabBytes, before);  // the frames still alive hold their slabs
  std::size_t intact = 0;
  std::thread consumer([&] {
    for (std::size_t index = 1; index < kFrames; index += 2) {
      const auto bytes = frames[index]->Bytes();
      intact += std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) == bytesOf(index);
      frames[index].reset();
    }
    EXPECT_GT(frame_blocks::Usage().CachedBytes, 0u);
  });
  consumer.join();
  EXPECT_EQ(intact, kFrames / 2);
  EXPECT_EQ(frame_blocks::Usage().SlabBytes, before);
}

// Blocks of large frames are reused too: a batch after batch of jumbo and offload frames does
// not grow and trim the heap each time.
TEST(RawFrame, BlocksOfLargeFramesAreReused) {
  const std::string bytes = Pattern(80'116);
  tWireDetails wire;
  wire.CaptureSize = wire.WireSize = 80'116;
  auto frame = tRawFrame::Create(tTimingDetails{}, wire, tFileFrameLocation{}, Span(bytes));
  const std::size_t held = frame_blocks::Usage().CachedBytes;
  frame.reset();
  EXPECT_GE(frame_blocks::Usage().CachedBytes, held + 80'116);
  frame = tRawFrame::Create(tTimingDetails{}, wire, tFileFrameLocation{}, Span(bytes));
  EXPECT_EQ(frame_blocks::Usage().CachedBytes, held);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame->Data()), frame->FrameSize()), bytes);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build runs the cache itself: a block held for reuse is poisoned, so reading a
// freed frame's bytes is caught.
TEST(RawFrameDeathTest, ReadingAFreedFrameIsCaughtBySanitizerBuilds) {
  EXPECT_DEATH(
      {
        const std::string bytes = Pattern(100);
        tWireDetails wire;
        wire.CaptureSize = wire.WireSize = 100;
        auto frame = tRawFrame::Create(tTimingDetails{}, wire, tFileFrameLocation{}, Span(bytes));
        const volatile std::uint8_t* data = frame->Data();
        frame.reset();
        std::printf("%d\n", data[10]);
      },
      "use-after-poison");
}
#endif

}  // namespace
}  // namespace vvd

namespace vvd {
namespace {

TEST(RawFrame, CreatedFramesEqualConstructedOnes) {
  // Sizes on both sides of the block classes, made and freed in batches as loaders do.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<tRawFrame>> batch;
    for (std::size_t size : {0u, 1u, 60u, 1514u, 2300u, 2400u, 9000u, 65'535u}) {
      const std::string bytes = Pattern(size);
      tTimingDetails timing;
      timing.TraceTicks = 1'000'000 + static_cast<std::int64_t>(size);
      tWireDetails wire;
      wire.CaptureSize = wire.WireSize = static_cast<std::uint32_t>(size);
      tFileFrameLocation location;
      location.initialize(1, static_cast<std::int64_t>(size), 24);
      auto created = tRawFrame::Create(timing, wire, location, Span(bytes), false, 60);
      const tRawFrame constructed(timing, wire, location, Span(bytes), false, 60);
      ASSERT_TRUE(created);
      EXPECT_TRUE(created->isEqualTo(constructed)) << size;
      EXPECT_EQ(created->UTCOffset(), 60);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(created->Bytes().data()), created->Bytes().size()), bytes);
      batch.push_back(std::move(created));
      batch.push_back(std::make_unique<tRawFrame>(constructed));
    }
    batch.back()->DiscardFrameData();
    batch.front()->DiscardFrameData();
  }
  const std::string few = Pattern(10);
  tWireDetails wire;
  wire.CaptureSize = 60;
  const auto frame = tRawFrame::Create(tTimingDetails{}, wire, tFileFrameLocation{}, Span(few));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->FrameSize(), 0u);
}

// A view shows the bytes it is given, in place, as the captured bytes of its model, with the
// model's details and no file position; a copy of it has bytes of its own.
// Cutting bytes out in place gives every kind of frame the same bytes and sizes: borrowed
// bytes, bytes in the frame's own block, a block of their own (a copy, bytes taken by
// OwnBytes). Neighbouring bytes of a borrowed block stay as they were; a view and a range
// outside the bytes are refused and change nothing.
TEST(RawFrame, ErasingBytesCutsThemOutOfEveryKindOfFrame) {
  const std::string bytes = Pattern(300);
  tTimingDetails timing;
  timing.AbsoluteTime = MakeDateTime(2024, 5, 17, 0, 0, 0);
  timing.TraceTicks = 5'000'000;
  tWireDetails wire;
  wire.CaptureSize = 100;
  wire.WireSize = 103;
  tFileFrameLocation location;
  location.initialize(1, 2, 3);
  const std::span<const std::uint8_t> hundred = Span(bytes).subspan(100, 100);
  // Frames borrow the middle of a block that holds the whole pattern.
  const auto borrowing = [&](tSharedBytes& block) {
    return tRawFrame::CreateBorrowing(timing, wire, location, {block.data() + 100, 100}, block);
  };

  struct Kind {
    const char* name;
    std::function<std::unique_ptr<tRawFrame>(tSharedBytes&)> make;
  };
  const Kind kinds[] = {
      {"borrowed", borrowing},
      {"own block", [&](tSharedBytes&) { return tRawFrame::Create(timing, wire, location, hundred); }},
      {"copy",
       [&](tSharedBytes&) { return std::make_unique<tRawFrame>(*tRawFrame::Create(timing, wire, location, hundred)); }},
      {"taken bytes",
       [&](tSharedBytes& block) {
         auto frame = borrowing(block);
         frame->OwnBytes();
         return frame;
       }},
  };
  struct Cut {
    std::size_t offset, count;
    std::uint32_t wire;
  };
  const Cut cuts[] = {{12, 4, 99}, {0, 30, 73}, {60, 40, 63}, {0, 100, 3}, {50, 0, 103}};
  for (const Kind& kind : kinds) {
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(cut.offset) + " of " + std::to_string(cut.count));
      tSharedBytes block = tSharedBytes::CopyOf(Span(bytes));
      ASSERT_TRUE(block);
      auto frame = kind.make(block);
      frame->Commentlist().push_back("stays");
      (void)frame->MD5Hash();  // a hash of the bytes before the cut
      ASSERT_TRUE(frame->EraseBytes(cut.offset, cut.count));
      const std::string expected = bytes.substr(100, cut.offset) + bytes.substr(100 + cut.offset + cut.count,
                                                                                 100 - cut.offset - cut.count);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame->Bytes().data()), frame->Bytes().size()), expected);
      EXPECT_EQ(frame->FrameSize(), 100 - cut.count);
      EXPECT_EQ(frame->WireSize(), cut.wire);
      EXPECT_EQ(frame->Timestamp().datetime.seconds, MakeDateTime(2024, 5, 17, 0, 0, 5).seconds);
      EXPECT_EQ(frame->Commentlist().size(), 1u);
      EXPECT_EQ(frame->MD5Hash(), tRawFrame(*frame).MD5Hash()) << "the hash of the bytes before is forgotten";
      // Out of range: refused, nothing changes.
      EXPECT_FALSE(frame->EraseBytes(frame->FrameSize(), 1));
      EXPECT_FALSE(frame->EraseBytes(1, frame->FrameSize()));
      EXPECT_EQ(frame->FrameSize(), 100 - cut.count);
      // The bytes around the frame's part of the block are other frames': untouched.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()), 100), bytes.substr(0, 100));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 200, 100), bytes.substr(200, 100));
    }
  }

  // A wire size below the capture size ends at the capture size.
  wire.WireSize = 40;
  auto short_wire = tRawFrame::Create(timing, wire, location, hundred);
  ASSERT_TRUE(short_wire->EraseBytes(0, 10));
  EXPECT_EQ(short_wire->WireSize(), 90u);

  // A view's bytes are its maker's: never written.
  const tRawFrame model(timing, wire, location, hundred);
  const std::string shown = Pattern(50);
  tRawFrame view = tRawFrame::View(model, Span(shown), 50, false);
  EXPECT_FALSE(view.EraseBytes(0, 4));
  EXPECT_EQ(view.FrameSize(), 50u);
  EXPECT_EQ(shown, Pattern(50));
}

// Freeing a batch gives back every reference its frames took on the blocks they borrow from,
// whatever the order of blocks, own bytes and empty places: the blocks end with their holders'
// references alone and stay readable while a frame still borrows them.
TEST(RawFrame, FreeingFramesGivesBackEveryBorrowedReference) {
  const std::string bytes = Pattern(1'000);
  tTimingDetails timing;
  timing.AbsoluteTime = MakeDateTime(2024, 5, 17, 0, 0, 0);
  tWireDetails wire;
  wire.CaptureSize = 10;
  wire.WireSize = 10;
  tFileFrameLocation location;
  tSharedBytes a = tSharedBytes::CopyOf(Span(bytes));
  tSharedBytes b = tSharedBytes::CopyOf(Span(bytes));
  ASSERT_TRUE(a && b);
  std::vector<std::unique_ptr<tRawFrame>> frames;
  const auto borrow = [&](tSharedBytes& block, std::size_t at) {
    frames.push_back(tRawFrame::CreateBorrowing(timing, wire, location, {block.data() + at, 10}, block));
  };
  borrow(a, 0);
  borrow(a, 10);
  borrow(a, 20);
  frames.push_back(tRawFrame::Create(timing, wire, location, Span(bytes).first(10)));
  frames.push_back(nullptr);
  borrow(b, 0);
  borrow(b, 10);
  borrow(a, 30);
  frames.push_back(nullptr);
  borrow(a, 40);
  borrow(b, 20);
  std::vector<std::unique_ptr<tRawFrame>> kept;
  kept.push_back(std::move(frames[1]));  // one of a run stays
  FreeFrames(frames);
  EXPECT_TRUE(frames.empty());
  EXPECT_TRUE(b.Unshared());
  EXPECT_FALSE(a.Unshared());
  a.reset();  // the kept frame alone holds its block now
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept[0]->Data()), 10), bytes.substr(10, 10));
  tSharedBytes again = tSharedBytes::CopyOf(Span(bytes));
  borrow(again, 0);
  borrow(again, 10);
  FreeFrames(kept);
  FreeFrames(frames);
  EXPECT_TRUE(again.Unshared());
}

TEST(RawFrame, AViewShowsOtherBytesAsItsModelsFrame) {
  const std::string original = Pattern(100);
  // Ticks of the time of day, as every reader gives them.
  tTimingDetails timing;
  timing.AbsoluteTime = MakeDateTime(2024, 5, 17, 0, 0, 0);
  timing.TraceTicks = 13LL * 3'600'000'000 + 123'456;
  timing.NanoTicks = 789;
  tWireDetails wire;
  wire.CaptureSize = 100;
  wire.WireSize = 150;
  wire.LinkType = 1;
  wire.InterfaceID = 3;
  wire.LinkID.bytes[0] = 0x12;
  wire.LinkID.bytes[15] = 0x34;
  wire.Dropped = 7;
  wire.FrameFlags.Present = true;
  wire.FrameFlags.Value = 0x21;
  wire.FrameType = tftPCAPngEnhanced;
  tFileFrameLocation location;
  location.initialize(2, 5, 4096);
  tRawFrame model(timing, wire, location, Span(original), false, 120);
  model.Commentlist().push_back("kept with the comments");

  const std::string changed = Pattern(80).replace(0, 4, "view");
  for (const bool withComments : {false, true}) {
    const tRawFrame view = tRawFrame::View(model, Span(changed), 60, withComments);
    EXPECT_EQ(view.Data(), reinterpret_cast<const std::uint8_t*>(changed.data()));
    EXPECT_EQ(view.FrameSize(), 80u);
    EXPECT_EQ(view.WireSize(), 80u);  // raised to the bytes shown
    EXPECT_EQ(view.Timestamp(), model.Timestamp());
    EXPECT_EQ(view.Ticks(), model.Ticks());
    EXPECT_EQ(view.UTCOffset(), 120);
    EXPECT_EQ(view.LinkType(), 1u);
    EXPECT_EQ(view.InterfaceID(), 3u);
    EXPECT_EQ(view.InterfaceLinkID(), model.InterfaceLinkID());
    EXPECT_EQ(view.DropCount(), 7u);
    EXPECT_TRUE(view.FrameFlags().Present);
    EXPECT_EQ(view.FrameFlags().Value, 0x21u);
    EXPECT_EQ(view.FrameFileType(), tftPCAPngEnhanced);
    EXPECT_EQ(view.FileFrameID(), 0u);
    EXPECT_EQ(view.FileOffset(), 0);
    EXPECT_EQ(view.Commentlist().size(), withComments ? 1u : 0u);
    const tRawFrame copy(view);
    EXPECT_NE(copy.Data(), view.Data());
    EXPECT_TRUE(copy.FrameDataIsEqualTo(view));
  }
  EXPECT_EQ(tRawFrame::View(model, Span(changed), 200, false).WireSize(), 200u);
}

}  // namespace
}  // namespace vvd

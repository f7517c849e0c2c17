/*
 * Drives tCAPLoader over Sniffer CAP images that SnifferCapBuilder assembles in memory and the
 * fixture writes to a file, then compares headers, interfaces, frames, messages and status with
 * fixed expectations. The order of calls is openFile, readTraceFileheader, then readBatchFromDisk
 * until isEOF, with getRawFrame fetching the frames of the current batch by an index that starts
 * at 1. Tests that need no access to the loader between those steps go through Read or
 * ReadAllFrames, which gather everything into one result. Single-frame reads take a second path
 * and are held to the same offsets and bytes as the batches. The two corpus tests run the same
 * loader over real captures and skip when none are there.
 */
#include "loader/sniffer_cap_loader.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loader/loader_corpus_rules.h"
#include "loader/loader_test_checks.h"
#include "loader/loader_test_helpers.h"
#include "loader/sniffer_cap_builder.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;
using test::CapHeader;
using test::CapRecord;
using test::SnifferCapBuilder;
using test::TotalNanoseconds;

// Must stay equal to the default startSeconds of CapHeader, because the tests compare with kStart
// without setting the header field. It lies 80,000 seconds into its day (1,700,000,000 % 86,400),
// so a start time and a midnight date are easy to tell apart.
constexpr std::uint32_t kStart = 1'700'000'000;  // 2023-11-14 22:13:20 UTC

class CapLoaderTest : public test::LoaderFileTest<tCAPLoader> {
protected:
  CapLoaderTest() : LoaderFileTest("capture.cap", 4) {}
};

// Leaves both length overrides unset, so the record's original and captured lengths equal size
// until a test changes them. The seed shifts the byte pattern, which lets a comparison notice
// frames that were swapped. Seeds 256 apart give the same bytes, since only the low 8 bits are
// kept.
CapRecord Rec(std::uint64_t timestamp, std::size_t size, unsigned seed = 1) {
  CapRecord record;
  record.timestamp = timestamp;
  record.bytes = SnifferCapBuilder::Frame(size, seed);
  return record;
}

TEST_F(CapLoaderTest, ReadsHeaderInterfaceAndFrames) {
  SnifferCapBuilder builder;
  // Comes back through LineSpeed() alone: the generic interface below is still expected at
  // 1,000,000,000, so the header's speed must not leak into it.
  builder.header().lineSpeed = 100'000'000;
  builder.add(Rec(118'902, 107, 1));
  builder.add(Rec(1'000'000, 60, 2));
  CapRecord sliced = Rec(90'061'000'001, 64, 3);  // a day, an hour, a minute and a second later
  // More bytes on the wire (1,514) than in the record (64) is what makes FrameSlicing() true after
  // the batch. The first two records have equal lengths and would leave it false.
  sliced.originalLength = 1'514;
  sliced.local = 1;
  builder.add(sliced);

  tCAPLoader loader(WriteFile(builder.bytes()), 4);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  EXPECT_EQ(loader.FileFormat(), cfCAP);
  EXPECT_EQ(loader.MajorVersion(), 2);
  EXPECT_EQ(loader.MinorVersion(), 1);
  EXPECT_EQ(loader.FileFormatVersion(), 3);
  EXPECT_EQ(loader.TotalFramesInFile(), 3u);
  EXPECT_EQ(loader.LinkType(), 1u);
  EXPECT_EQ(loader.TicksPerSecond(), 1'000'000u);
  EXPECT_EQ(loader.CaptureModule(), "NDIS");
  EXPECT_EQ(loader.LineSpeed(), 100'000'000u);
  EXPECT_EQ(loader.StartDateTime(), (DateTime{kStart}));
  // Ticks since midnight, not since the epoch: 80,000 s * 1,000,000 = 80,000,000,000. This and the
  // zero UTC offsets below hold for a local zone of UTC; another zone would shift StartDateTime().
  EXPECT_EQ(loader.StartTick(), std::int64_t{kStart % 86'400} * 1'000'000);
  EXPECT_EQ(loader.Position(), 128);
  EXPECT_EQ(loader.MessageCount(), 0);
  ASSERT_EQ(loader.CaptureInterfaces().Count(), 1);
  const tCaptureInterface& generic = *loader.CaptureInterfaces().getInterfaceByIndex(0);
  EXPECT_EQ(generic.Name, "Unknown");
  EXPECT_EQ(generic.Description, "Generic Interface from NAI CAP File");
  EXPECT_EQ(generic.SpeedBPS, 1'000'000'000u);
  EXPECT_EQ(generic.LinkType, 1u);
  EXPECT_EQ(generic.Origin, ioFromFile);
  EXPECT_EQ(generic.TimeStampResolution, 6);

  loader.readBatchFromDisk();
  EXPECT_TRUE(loader.isEOF());
  EXPECT_EQ(loader.Status(), lsSuccess);
  EXPECT_TRUE(loader.FrameSlicing());
  EXPECT_TRUE(loader.LocalFramesCaptured());
  ASSERT_EQ(loader.FramesAvailable(), 3);
  // Each record takes 40 bytes of header plus its captured bytes, so the frames start at 128, 275
  // and 375. FileOffset() is the start of the record, not of the frame's bytes.
  const std::int64_t offsets[] = {128, 128 + 40 + 107, 128 + 40 + 107 + 40 + 60};
  for (int i = 1; i <= 3; ++i) {
    const auto frame = loader.getRawFrame(i);
    EXPECT_EQ(frame->FileOffset(), offsets[i - 1]);
    EXPECT_EQ(frame->FileFrameID(), static_cast<std::uint64_t>(i));
    EXPECT_EQ(frame->TracefileID(), 4);
    EXPECT_EQ(frame->FrameFileType(), tftCAP);
    EXPECT_EQ(frame->LinkType(), 1u);
    EXPECT_EQ(frame->InterfaceID(), 0u);
    EXPECT_EQ(frame->InterfaceLinkID(), generic.PacketLinkID);
    EXPECT_FALSE(frame->FrameFlags().Present);
    EXPECT_EQ(frame->UTCOffset(), 0);
    if (i == 1) {
      EXPECT_EQ(frame->Timestamp().datetime, (DateTime{kStart}));
      EXPECT_EQ(frame->Timestamp().nanoseconds, 118'902'000u);
    }
    if (i == 3) {
      // 90,061,000,001 ticks of a microsecond split into 90,061 whole seconds and one tick, which
      // is the 1,000 ns expected next. A loader that kept the ticks in 32 bits or dropped the day
      // would miss both.
      EXPECT_EQ(frame->Timestamp().datetime, (DateTime{kStart + 90'061}));
      EXPECT_EQ(frame->Timestamp().nanoseconds, 1'000u);
      EXPECT_EQ(frame->FrameSize(), 64u);
      EXPECT_EQ(frame->WireSize(), 1'514u);
      EXPECT_EQ(std::string(frame->Bytes().begin(), frame->Bytes().end()), SnifferCapBuilder::Frame(64, 3));
    }
  }
}

// The record clock by capture module and time unit. A frame's time is its ticks over the
// clock's rate, to the nanosecond (a part below it is cut off); the interfaces declare
// nanoseconds unless every tick is a whole number of microseconds.
TEST_F(CapLoaderTest, RecordTimesFollowTheClockOfTheCaptureModuleToTheNanosecond) {
  // One row per clock: captureType and timeUnit select it, stamp is the record's tick count, and
  // rate is what TicksPerSecond() must report. The resolution is a power of ten, 6 for
  // microseconds and 9 for nanoseconds.
  struct Case {
    const char* name;
    std::uint8_t captureType, timeUnit;
    std::uint64_t stamp;
    std::uint64_t rate;
    std::int64_t nanosecondsAfterStart;
    std::uint8_t resolution;
  };
  // The stamps are picked to expose rounding. In the NDIS unit 1 row, 1,000 ticks beyond three
  // seconds are 838,222.96 ns, so cutting gives 838,222 where rounding would give 838,223. The
  // OtherPod unit 2 clock ticks every 800 ns, finer than a microsecond, and therefore needs
  // resolution 9.
  const Case cases[] = {
      {"NDIS unit 0", 0, 0, 2'500'001, 1'000'000, 2'500'001'000, 6},
      // 1,000 ticks of 838.2229... nanoseconds.
      {"NDIS unit 1", 0, 1, 1'193'000 * 3 + 1'000, 1'193'000, 3'000'838'222, 9},
      // 2,000,000 / 1,193,182 seconds: 1.676190220... s.
      {"NDIS unit 2", 0, 2, 2'000'000, 1'193'182, 1'676'190'220, 9},
      {"GigPod unit 0", 2, 0, 7'123'456'789, 1'000'000'000, 7'123'456'789, 9},
      {"GigPod unit 2", 2, 2, 31'250'000 + 33, 31'250'000, 1'000'001'056, 9},  // 32 ns a tick
      {"OtherPod unit 0", 3, 0, 42, 1'000'000, 42'000, 6},
      {"OtherPod unit 2", 3, 2, 1'250'001, 1'250'000, 1'000'000'800, 9},  // 800 ns a tick
      {"OtherPod2 unit 0", 5, 0, 1, 1'000'000, 1'000, 6},
      {"GE unit 0", 6, 0, 1'000'000'001, 1'000'000'000, 1'000'000'001, 9},
      {"GE unit 2", 6, 2, 20'000'003, 20'000'000, 1'000'000'150, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapHeader header;
    header.captureType = c.captureType;
    header.timeUnit = c.timeUnit;
    SnifferCapBuilder builder(header);
    CapRecord record = Rec(c.stamp, 60);
    // Blades count from 1 in GE10/GE20 files, where blade 1 with channel 0 belongs to the first
    // interface. The same value is set for the other modules to keep one record for all rows.
    record.blade = 1;
    builder.add(record);
    tCAPLoader loader(WriteFile(builder.bytes()), 1);
    const auto result = test::ReadAllFrames(loader);
    // The error is dereferenced only when the assertion fails, because the macro evaluates the
    // streamed text only then. Without an error the optional is empty and is not touched.
    ASSERT_FALSE(result.error) << *result.error;
    ASSERT_EQ(result.frames.size(), 1u);
    // kStart is widened before the multiplication, since the product 1.7e18 fits 64 bits but would
    // wrap in 32. Comparing whole nanoseconds as integers also avoids the loss a double would
    // bring at this size.
    EXPECT_EQ(TotalNanoseconds(result.frames[0]) - std::int64_t{kStart} * 1'000'000'000, c.nanosecondsAfterStart);
    EXPECT_EQ(loader.TicksPerSecond(), c.rate);
    // Guards the loop below, which would check nothing and pass if the loader had made no
    // interface.
    ASSERT_GT(loader.CaptureInterfaces().Count(), 0);
    for (std::int32_t i = 0; i < loader.CaptureInterfaces().Count(); ++i)
      EXPECT_EQ(loader.CaptureInterfaces().Items(i)->TimeStampResolution, c.resolution);
  }
}

TEST_F(CapLoaderTest, FrameTimesAreLocalWithTheOffsetTheyCarry) {
  SnifferCapBuilder builder;
  builder.add(Rec(0, 60));
  {
    // In this POSIX zone string the sign is reversed, so CET-1 means one hour east of UTC. Summer
    // time runs from the last Sunday of March to the last Sunday of October, and kStart falls in
    // November, so the offset is 3,600 seconds, or the 60 minutes that UTCOffset() reports.
    test::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const auto result = Read(builder.bytes());
    ASSERT_EQ(result.frames.size(), 1u);
    // The helper's result is in UTC, so it must not move with the zone. The loader's own
    // StartDateTime() and Timestamp() are local and do move, by 3,600 seconds.
    EXPECT_EQ(result.frames[0].utcSeconds, kStart);
    tCAPLoader loader(WriteFile(builder.bytes()), 1);
    ASSERT_TRUE(loader.openFile());
    loader.readTraceFileheader();
    EXPECT_EQ(loader.StartDateTime(), (DateTime{kStart + 3'600}));
    loader.readBatchFromDisk();
    const auto frame = loader.getRawFrame(1);
    EXPECT_EQ(frame->UTCOffset(), 60);
    EXPECT_EQ(frame->Timestamp().datetime, (DateTime{kStart + 3'600}));
  }
  const auto shifted = Read(builder.bytes(), [](tTraceLoader& loader) { loader.setUTCDelta(-5); });
  ASSERT_EQ(shifted.frames.size(), 1u);
  EXPECT_EQ(shifted.frames[0].utcSeconds, kStart) << "the offset applied is given back";
}

TEST_F(CapLoaderTest, GE10GE20BladesHaveTwoInterfacesEach) {
  CapHeader header;
  header.captureType = 6;
  header.channelCount = 2;  // blades
  SnifferCapBuilder builder(header);
  // Pairs of channel and blade. The interface index is (blade - 1) * 2 + channel, so the first
  // four give 0 to 3. The last pair is the tricky one: channel 2 on blade 1 would compute to 2,
  // which is the valid index of 2-A, so the channel has to be checked by itself and not just the
  // computed index.
  const std::uint8_t channelAndBlade[][2] = {{0, 1}, {1, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 1}};
  for (const auto& cb : channelAndBlade) {
    CapRecord record = Rec(1'000, 60);
    record.channel = cb[0];
    record.blade = cb[1];
    builder.add(record);
  }
  tCAPLoader loader(WriteFile(builder.bytes()), 1);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  EXPECT_EQ(loader.CaptureModule(), "GE10/GE20");
  EXPECT_EQ(loader.BladeCount(), 2);
  EXPECT_EQ(loader.Channels(), 2);
  // Counted before any frame is read, so the detection message comes from the header alone. The
  // two records without an interface later bring the count to 3.
  ASSERT_EQ(loader.MessageCount(), 1);
  EXPECT_EQ(loader.MessageList()[0].MessageText, "GE10/GE20 Device detected, capturing on 2 blades");
  ASSERT_EQ(loader.CaptureInterfaces().Count(), 4);
  const char* names[] = {"1-A", "1-B", "2-A", "2-B"};
  for (int i = 0; i < 4; ++i) {
    const tCaptureInterface* entry = loader.CaptureInterfaces().getInterfaceByIndex(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Name, names[i]);
    EXPECT_EQ(entry->Description, std::string("Network General S6000 GE10/GE20 Interface ") + names[i]);
    EXPECT_EQ(entry->SpeedBPS, 1'000'000'000u);
    EXPECT_EQ(entry->TimeStampResolution, 9);
    EXPECT_EQ(entry->LinkType, 1u);
  }
  loader.readBatchFromDisk();
  ASSERT_EQ(loader.FramesAvailable(), 6);
  // Blade 3 and channel 2 have no interface: interface 0, with a message each.
  const std::uint32_t expected[] = {0, 1, 2, 3, 0, 0};
  for (int i = 1; i <= 6; ++i) {
    const auto frame = loader.getRawFrame(i);
    EXPECT_EQ(frame->InterfaceID(), expected[i - 1]) << i;
    EXPECT_EQ(frame->InterfaceLinkID(), loader.CaptureInterfaces().getInterfaceByIndex(expected[i - 1])->PacketLinkID);
  }
  EXPECT_EQ(loader.MessageCount(), 3);
  // The message list is indexed from 0 and frames from 1: entry 0 is the detection message, so
  // entry 1 belongs to the fifth record, channel 1 on blade 3.
  EXPECT_EQ(loader.MessageList()[1].FrameIndex, 5);
  EXPECT_NE(loader.MessageList()[1].MessageText.find("channel 1 on blade 3"), std::string::npos);
  EXPECT_EQ(loader.Status(), lsGeneralWarning);
}

TEST_F(CapLoaderTest, GE10GE20OnOneBladeUsesItsNumberOnlyInTheMessage) {
  CapHeader header;
  header.captureType = 6;
  header.channelCount = 1;
  // With a single blade its number can be above the blade count. Taking it into the index would
  // give (3 - 1) * 2 = 4, beyond the interfaces of one blade, so records of blade 3 must be placed
  // by their channel.
  header.bladeNumber = 3;
  SnifferCapBuilder builder(header);
  for (const std::uint8_t channel : {std::uint8_t{0}, std::uint8_t{1}}) {
    CapRecord record = Rec(1'000, 60);
    record.channel = channel;
    record.blade = 3;
    builder.add(record);
  }
  tCAPLoader loader(WriteFile(builder.bytes()), 1);
  const auto result = test::ReadAllFrames(loader);
  ASSERT_FALSE(result.error);
  EXPECT_TRUE(result.hasMessage("GE10/GE20 Device detected, capturing on blade 3"));
  // A record without an interface adds a message and a warning status, as the test with two blades
  // shows. Exactly one message and lsSuccess therefore mean that both channels were matched.
  EXPECT_EQ(result.messages.size(), 1u);
  EXPECT_EQ(result.status, lsSuccess);
}

TEST_F(CapLoaderTest, ChannelsOfOtherCaptureModulesHaveAGenericInterfaceEach) {
  CapHeader header;
  header.channelCount = 3;
  SnifferCapBuilder builder(header);
  // Channels count from 0, so a count of 3 covers 0, 1 and 2, and channel 3 is the first one
  // outside. The order 2, 0, 3 differs from the order of arrival, so interfaces handed out by
  // arrival would be caught.
  for (const std::uint8_t channel : {std::uint8_t{2}, std::uint8_t{0}, std::uint8_t{3}}) {
    CapRecord record = Rec(1'000, 60);
    record.channel = channel;
    builder.add(record);
  }
  tCAPLoader loader(WriteFile(builder.bytes()), 1);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  EXPECT_EQ(loader.CaptureInterfaces().Count(), 3);
  EXPECT_EQ(loader.Channels(), 3);
  loader.readBatchFromDisk();
  ASSERT_EQ(loader.FramesAvailable(), 3);
  EXPECT_EQ(loader.getRawFrame(1)->InterfaceID(), 2u);
  EXPECT_EQ(loader.getRawFrame(2)->InterfaceID(), 0u);
  EXPECT_EQ(loader.getRawFrame(3)->InterfaceID(), 0u) << "channel 3 has no interface";
  EXPECT_EQ(loader.Status(), lsGeneralWarning);
}

TEST_F(CapLoaderTest, GigPodRealLengthTrimsTheFrameButNotTheRecord) {
  CapHeader header;
  header.captureType = 2;
  SnifferCapBuilder builder(header);
  CapRecord padded = Rec(1'000, 100, 7);
  // Three lengths disagree here: 100 bytes lie in the file, 64 were on the wire, and the real
  // length of 68 includes 4 bytes of check sequence. The frame must shrink to 64 while the record
  // still occupies 140 bytes.
  padded.originalLength = 64;
  padded.realLength = 68;  // 64 bytes and the frame check sequence
  builder.add(padded);
  CapRecord shortReal = Rec(2'000, 100, 8);
  // Sits just under the lower limit, so the frame keeps its 100 captured bytes. The record after
  // it leaves the field at 0 and is likewise untrimmed.
  shortReal.realLength = 31;  // below 32: not a real length
  builder.add(shortReal);
  builder.add(Rec(3'000, 70, 9));
  const auto result = Read(builder.bytes());
  ASSERT_FALSE(result.error) << *result.error;
  ASSERT_EQ(result.frames.size(), 3u);
  EXPECT_EQ(result.frames[0].captured, 64u);
  EXPECT_EQ(result.frames[0].wire, 64u);
  EXPECT_EQ(result.frames[0].bytes, SnifferCapBuilder::Frame(100, 7).substr(0, 64));
  EXPECT_EQ(result.frames[1].captured, 100u);
  EXPECT_EQ(result.frames[2].captured, 70u);
  EXPECT_EQ(result.frames[2].bytes, SnifferCapBuilder::Frame(70, 9));
  // The third record starts at 408 because each step uses the captured length, 40 + 100. Stepping
  // by the trimmed 64 bytes would land at 232, inside the padding of the first record, and read
  // garbage as a header.
  EXPECT_EQ(result.frames[2].fileOffset, 128 + 140 + 140);

  // The single-frame walk steps by the same records.
  tCAPLoader loader(WriteFile(builder.bytes()), 1);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  const auto third = loader.readSingleFrameFromDisk(3);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->FileOffset(), 128 + 140 + 140);
  EXPECT_EQ(third->FrameSize(), 70u);
}

TEST_F(CapLoaderTest, LineSpeedAboveFourGigabitIsSuspicious) {
  // The two values sit on either side of the limit: exactly 4,000,000,000 is accepted and one more
  // is reported. Both still fit the header's 32-bit field, whose maximum is 4,294,967,295.
  for (std::uint32_t speed : {4'000'000'000u, 4'000'000'001u}) {
    CapHeader header;
    header.lineSpeed = speed;
    SnifferCapBuilder builder(header);
    builder.add(Rec(0, 60));
    const auto result = Read(builder.bytes());
    // Comparing the two booleans checks both directions at once: the message must be there for the
    // second speed and absent for the first. The frame is read in either case.
    EXPECT_EQ(result.hasMessage("trace file has a suspicious linespeed value: 4000000001"), speed == 4'000'000'001u);
    EXPECT_EQ(result.frames.size(), 1u);
  }
}

// --- ring buffers and frame counts ----------------------------------------------------------

std::vector<CapRecord> RingRecords() {
  // With ringBytes(2) the two newest records fill 128 bytes, so the oldest starts at 256, the
  // second at 356, and the file ends at 496. The tests hard-code these offsets, so changing a size
  // here means changing them too.
  std::vector<CapRecord> records;
  // Frames 1 and 2 are the oldest (at the file end), 3 and 4 the newest (from offset 128).
  records.push_back(Rec(1'000, 60, 1));
  records.push_back(Rec(2'000, 100, 2));
  records.push_back(Rec(3'000, 48, 3));  // 40 + 48 + 40 = the first 128 bytes after the header
  // A record without captured bytes is just its 40-byte header. It must still count as a frame and
  // must not be taken for the end of the data.
  records.push_back(Rec(4'000, 0, 4));
  return records;
}

TEST_F(CapLoaderTest, RingBufferWrapsOnceToOffset128AndStopsAtTheFirstRecord) {
  for (const bool countGiven : {true, false}) {
    SCOPED_TRACE(countGiven ? "frame count 4" : "frame count 0");
    SnifferCapBuilder builder;
    // Without a count the loader has just the offsets to go by: after wrapping it must stop when
    // it is back at the first record, at 256. With the count of 4 either rule ends the read at the
    // same place.
    if (!countGiven) builder.header().frameCount = 0;
    for (const auto& record : RingRecords()) builder.add(record);
    const std::string bytes = builder.ringBytes(2);
    // The batch size moves the wrap, which comes after frame 2. At 1 it falls between two batches,
    // at 3 inside the first one, and at 100 everything is in one batch. The read position and the
    // fact of having wrapped must therefore survive from batch to batch.
    for (const std::int64_t batchSize : {1, 3, 100}) {
      const auto result = Read(bytes, [&](tTraceLoader& loader) { loader.setMaxFramesInMem(batchSize); });
      ASSERT_FALSE(result.error) << *result.error;
      EXPECT_EQ(result.status, lsSuccess);
      ASSERT_EQ(result.frames.size(), 4u);
      // In reading order these are 256, 356, 128 and 216, so offsets fall at the wrap while frame
      // indexes and times keep rising.
      const std::int64_t offsets[] = {256, 256 + 100, 128, 128 + 88};
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(result.frames[i].fileOffset, offsets[i]) << i;
        EXPECT_EQ(result.frames[i].frameIndex, i + 1);
        EXPECT_EQ(result.frames[i].nanoseconds, static_cast<std::int32_t>((i + 1) * 1'000'000));
        EXPECT_EQ(result.frames[i].bytes, RingRecords()[i].bytes);
      }
      EXPECT_TRUE(result.hasMessage("shifted CAP File start offset detected (256). Probably a ring buffer trace."));
      EXPECT_TRUE(result.hasMessage("End of File reached, wrapping to read remaining frames."));
    }
  }
}

TEST_F(CapLoaderTest, FrameCountDecidesWhereReadingEnds) {
  // count is what the header announces, frames is what must come back from the four records, and a
  // null message means that no text is checked.
  struct Case {
    const char* name;
    std::uint32_t count;
    bool ring;
    std::size_t frames;
    tLoaderStatus status;
    const char* message;
  };
  // The count can end reading early but cannot extend it. Too high a count gives the four real
  // frames and lsIncompleteFile; in the ring case it must also not send the loader around the ring
  // again. Count 3 in the ring ends after the wrap, one record short of a full circle.
  const Case cases[] = {
      {"count below the records", 2, false, 2, lsSuccess, nullptr},
      {"count 0 reads every record", 0, false, 4, lsSuccess, nullptr},
      {"count above the records", 9, false, 4, lsIncompleteFile,
       "Sniffer CAP file ends after frame #4 although its header announces 9 frames"},
      {"count above the records of a ring buffer", 1'000'000, true, 4, lsIncompleteFile,
       "Sniffer CAP file ends after frame #4 although its header announces 1000000 frames"},
      {"count below the records of a ring buffer", 3, true, 3, lsSuccess, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SnifferCapBuilder builder;
    builder.header().frameCount = c.count;
    for (const auto& record : RingRecords()) builder.add(record);
    const auto result = Read(c.ring ? builder.ringBytes(2) : builder.bytes());
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_TRUE(result.eof);
    // Bounds the work as well as the result: a header that announces 1,000,000 frames must not
    // cause extra batches once the four records are used up.
    EXPECT_LE(result.batches, 2);
    EXPECT_EQ(result.frames.size(), c.frames);
    EXPECT_EQ(result.status, c.status);
    if (c.message) {
      EXPECT_TRUE(result.hasMessage(c.message));
    }
  }
}

TEST_F(CapLoaderTest, SingleFrameReadsMatchTheBatch) {
  SnifferCapBuilder builder;
  for (const auto& record : RingRecords()) builder.add(record);
  const std::string bytes = builder.ringBytes(2);
  const auto batch = Read(bytes);
  ASSERT_EQ(batch.frames.size(), 4u);

  tCAPLoader loader(WriteFile(bytes), 4);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  // Mixes jumps past the wrap (3 and 4), steps backwards and a repeat, so a single read may not
  // depend on where the previous one stopped.
  for (const std::int64_t index : {3, 1, 4, 2, 2}) {
    SCOPED_TRACE(index);
    ASSERT_NO_FATAL_FAILURE(test::ExpectSingleFrameMatchesBatch(loader, batch, index));
  }
  // An index past the last frame is an ordinary miss and returns null. The calls below throw
  // instead, because index 0 is not a frame number, offset 100 is inside the 128-byte header, and
  // 10 bytes before the end there is no room for a 40-byte record header.
  EXPECT_EQ(loader.readSingleFrameFromDisk(5), nullptr);
  EXPECT_THROW(loader.readSingleFrameFromDisk(0), IOError);
  EXPECT_THROW(loader.readSingleFrameByOffset(100, 1), IOError);
  EXPECT_THROW(loader.readSingleFrameByOffset(static_cast<std::int64_t>(bytes.size()) - 10, 1), IOError);
}

// --- refused headers and damaged records ----------------------------------------------------

TEST_F(CapLoaderTest, HeadersItCannotReadAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
    tLoaderStatus status;
  };
  // Each case starts from a header that is readable and changes one thing, or two where the
  // combination matters, so the error can be traced to that change. The image is 228 bytes: the
  // header and one record of 40 + 60.
  auto with = [](auto change) {
    CapHeader header;
    change(header);
    SnifferCapBuilder builder(header);
    builder.add(Rec(0, 60));
    return builder.bytes();
  };
  const std::string good = with([](CapHeader&) {});
  std::string wrongSignature = good;
  wrongSignature[2] = 'Q';
  std::string farFirstRecord = good;
  // Gives 229, one byte past the end of the file. An offset equal to the file size is no error, as
  // the header-only case of the next test shows.
  SnifferCapBuilder::PatchU32(farFirstRecord, 24, static_cast<std::uint32_t>(good.size() + 1));
  std::string earlyFirstRecord = good;
  SnifferCapBuilder::PatchU32(earlyFirstRecord, 24, 127);
  const char* kVersion = "Error: Sniffer CAP file version not supported (tCAPLoader.readTraceFileheader).";
  // The texts are compared with the loader's messages as they stand, including the differing
  // function names inside them. The time unit error has the same NDIS wording for other modules,
  // so the GigPod and unknown capture type rows expect it as well. Unknown and unsupported
  // networks have separate messages: 3 is unknown, 5 is known but refused.
  const Case cases[] = {
      {"3 bytes", good.substr(0, 3), "Error: Sniffer CAP file too short (tCAPLoader.readTraceFileheader).",
       lsIncompleteFile},
      {"127 bytes", good.substr(0, 127), "Error: Sniffer CAP file too short (tCAPLoader.readTraceFileheader).",
       lsIncompleteFile},
      {"wrong signature", wrongSignature, "Error: Not a Sniffer CAP file (tCAPLoader.readTraceFileheader).",
       lsWrongHeader},
      {"version 001.001", with([](CapHeader& h) { h.version = "001.001"; }), kVersion, lsWrongHeader},
      {"version 003.000", with([](CapHeader& h) { h.version = "003.000"; }), kVersion, lsWrongHeader},
      {"version digits not numbers", with([](CapHeader& h) { h.version = "00x.001"; }), kVersion, lsWrongHeader},
      {"minor version not a number", with([](CapHeader& h) { h.version = "002.00-"; }), kVersion, lsWrongHeader},
      {"enhancement 1", with([](CapHeader& h) { h.enhancement = 1; }),
       "Error: Unknown network enhancement type in Sniffer CAP file (tCAPLoader.readTraceFileHeader).", lsWrongHeader},
      {"network 3", with([](CapHeader& h) { h.network = 3; }),
       "Error: Unknown network type in Sniffer CAP file (tCAPLoader.readTraceFileHeader).", lsWrongHeader},
      {"FDDI", with([](CapHeader& h) { h.network = 5; }),
       "Error: Unsupported network topology in Sniffer CAP file (tCAPLoader.readTraceFileHeader).", lsWrongHeader},
      {"enhancement 2, network 0", with([](CapHeader& h) { h.enhancement = 2; }),
       "Error: Unsupported network topology in Sniffer CAP file (tCAPLoader.readTraceFileHeader).", lsWrongHeader},
      {"time unit 3", with([](CapHeader& h) { h.timeUnit = 3; }),
       "Error: Unknown timeunit 3 for Ethernet/CAPTYPE_NDIS version 002.001 Sniffer CAP file "
       "(CAPLoader.readTraceFileHeader).",
       lsWrongHeader},
      {"GigPod time unit 1", with([](CapHeader& h) { h.captureType = 2, h.timeUnit = 1; }),
       "Error: Unknown timeunit 1 for Ethernet/CAPTYPE_NDIS version 002.001 Sniffer CAP file "
       "(CAPLoader.readTraceFileHeader).",
       lsWrongHeader},
      {"unknown capture type", with([](CapHeader& h) { h.captureType = 4; }),
       "Error: Unknown timeunit 0 for Ethernet/CAPTYPE_NDIS version 002.001 Sniffer CAP file "
       "(CAPLoader.readTraceFileHeader).",
       lsWrongHeader},
      {"first record past the end", farFirstRecord,
       "Error: first frame record offset 229 lies outside the Sniffer CAP file (tCAPLoader.readTraceFileheader).",
       lsWrongHeader},
      {"first record inside the header", earlyFirstRecord,
       "Error: first frame record offset 127 lies outside the Sniffer CAP file (tCAPLoader.readTraceFileheader).",
       lsWrongHeader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tCAPLoader loader(WriteFile(c.bytes), 1);
    ASSERT_NO_FATAL_FAILURE(test::ExpectHeaderRefused(loader, c.error, c.status));
    EXPECT_EQ(loader.MessageList().back().Severity, msCritical);
    // A refused header leaves no usable clock or first record, so a batch read after it must throw
    // and not return an empty batch.
    EXPECT_THROW(loader.readBatchFromDisk(), IOError);
  }
}

TEST_F(CapLoaderTest, DamagedRecordsKeepTheFramesBeforeThem) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t frames;
    tLoaderStatus status;
    const char* message;
  };
  SnifferCapBuilder builder;
  // A count of 2 would end reading after the second record and the damaged tail would not be
  // looked at. With 0 the loader goes on until the file ends and meets the damage.
  builder.header().frameCount = 0;
  builder.add(Rec(1'000, 60, 1));
  builder.add(Rec(2'000, 70, 2));
  const std::string two = builder.bytes();
  std::string hugeLength = two + std::string(40, '\0');
  // The captured length is at offset 10 of a record, after 8 bytes of timestamp and 2 of original
  // length. The added record header is complete but claims 65,535 bytes where none follow.
  SnifferCapBuilder::PatchU16(hugeLength, two.size() + 10, 0xFFFF);
  // The cuts are as small as possible: 39 bytes are one short of a record header, and dropping the
  // last byte of the file spoils the second frame alone, leaving one. The header-only file is
  // whole, since it announces no frames, and so ends with lsSuccess.
  const Case cases[] = {
      {"record header cut", two + std::string(39, '\x01'), 2, lsIncompleteFile,
       "Error: unexpected end of Sniffer CAP file when trying to read after frame #2 (CAPLoader.parseframefromoffset)."},
      {"captured bytes cut", two.substr(0, two.size() - 1), 1, lsIncompleteFile,
       "Error: unexpected end of file (CAPLoader.parseframefromoffset)."},
      {"captured length past the end", hugeLength, 2, lsIncompleteFile,
       "Error: unexpected end of file (CAPLoader.parseframefromoffset)."},
      {"header only", two.substr(0, 128), 0, lsSuccess, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = Read(c.bytes);
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_TRUE(result.eof);
    // Damage in the data ends reading like an end of file and is reported by status and message.
    // ReadFailed is a separate outcome and has to stay false here.
    EXPECT_FALSE(result.readFailed);
    EXPECT_EQ(result.frames.size(), c.frames);
    EXPECT_EQ(result.status, c.status);
    if (c.message) {
      EXPECT_TRUE(result.hasMessage(c.message)) << c.message;
    }
  }
}

// Token Ring files take the clock of the same table; where it has none, each frame gets the
// capture date at midnight and a message, never a division by zero.
TEST_F(CapLoaderTest, TokenRingFilesReadWithOrWithoutAClock) {
  for (const bool clock : {true, false}) {
    SCOPED_TRACE(clock ? "NDIS clock" : "no clock");
    CapHeader header;
    header.network = 1;
    // This module and unit have no entry in the clock table. An Ethernet file in that state is
    // refused at the header, but a Token Ring file is still read, with its frame times replaced.
    if (!clock) header.captureType = 5, header.timeUnit = 2;
    SnifferCapBuilder builder(header);
    // Twelve frames exceed the number of messages listed one by one: ten are written out and the
    // remaining two are summed up in the line checked below. Changing the loop count changes that
    // text.
    for (int i = 0; i < 12; ++i) builder.add(Rec(1'000'000, 60));
    tCAPLoader loader(WriteFile(builder.bytes()), 1);
    const auto result = test::ReadAllFrames(loader);
    ASSERT_FALSE(result.error) << *result.error;
    ASSERT_EQ(result.frames.size(), 12u);
    // 6 is the usual link type number for Token Ring, against 1 for Ethernet. Frames and interface
    // have to agree on it.
    EXPECT_EQ(result.frames[0].linkType, 6u);
    EXPECT_EQ(loader.CaptureInterfaces().getInterfaceByIndex(0)->LinkType, 6u);
    if (clock) {
      EXPECT_EQ(result.frames[0].utcSeconds, kStart + 1);
      EXPECT_EQ(result.status, lsSuccess);
    } else {
      // Integer division cuts the time of day: 1,700,000,000 becomes 1,699,920,000, midnight of
      // the capture date.
      EXPECT_EQ(result.frames[0].utcSeconds, kStart / 86'400 * 86'400);
      EXPECT_EQ(result.frames[0].nanoseconds, 0);
      EXPECT_TRUE(result.hasMessage("Error converting NAICAP timestame"));
      EXPECT_TRUE(result.hasMessage("2 more frames with the message above were not listed"));
      EXPECT_EQ(result.status, lsGeneralWarning);
    }
  }
}

TEST_F(CapLoaderTest, TimesBeyondTheYear9999GetTheCaptureDate) {
  SnifferCapBuilder builder;
  // The largest tick count stands for about 584,000 years of microseconds, beyond any date the
  // loader can express. Adding it to the start time without a range check could also overflow.
  builder.add(Rec(~std::uint64_t{0}, 60));
  builder.add(Rec(5, 60));
  const auto result = Read(builder.bytes());
  ASSERT_EQ(result.frames.size(), 2u);
  EXPECT_EQ(result.frames[0].utcSeconds, kStart / 86'400 * 86'400);
  // The frame after the bad one gets its normal time, so the fallback applies per record and does
  // not stick to the loader.
  EXPECT_EQ(result.frames[1].utcSeconds, kStart);
  EXPECT_EQ(result.frames[1].nanoseconds, 5'000);
  EXPECT_TRUE(result.hasMessage("Error converting NAICAP timestame"));
}

// --- the corpus ---------------------------------------------------------------------------

bool IsSnifferCapFile(const fs::path& path) { return test::SnifferCapMajorVersion(test::FileHead(path, 8)).has_value(); }

// Every Sniffer CAP file of version 2 outside the damaged files reads with the frames the
// independent reader saw (the times those of the clock ticks its times stand for). Files are
// known by their header, wherever they lie and whatever their names.
TEST(CapCorpus, EveryCapFileReadsWithTheExpectedFrames) {
  // Fixes the zone because frame times pass through local time. The corpus test for other versions
  // needs no zone, as its files are refused before any frame is read.
  test::ScopedTimeZone utc("UTC");
  const fs::path root = test::CorpusRoot();
  if (!fs::is_directory(root / "expected")) GTEST_SKIP() << "no corpus at " << root;
  int read = 0;
  for (const auto& [path, relative] : test::CorpusCaptureFiles(root, IsSnifferCapFile)) {
    if (test::ReaderFailed(path) || test::SnifferCapMajorVersion(test::FileHead(path, 8)) != 2) continue;
    SCOPED_TRACE(relative.string());
    const fs::path expectedPath = test::ExpectedFramesPath(root, relative);
    // A capture without a list of expected frames fails the test and is not passed over, so a file
    // added to the corpus cannot go unjudged.
    ASSERT_TRUE(fs::exists(expectedPath)) << expectedPath;
    tCAPLoader loader(path.string(), 1);
    const auto result = test::ReadAllFrames(loader);
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(result.status, lsSuccess);
    const auto expected = test::ReadExpectedFrames(expectedPath);
    ASSERT_EQ(result.frames.size(), expected.size());
    test::ExpectFramesAtExpectedTimes(result.frames, expected, loader.TicksPerSecond());
    ++read;
  }
  std::printf("Sniffer CAP corpus: %d intact files of version 2 judged\n", read);
  // Reports a skip when nothing was judged, since an empty loop would otherwise look like a pass.
  if (read == 0) GTEST_SKIP() << "the corpus at " << root << " holds no intact Sniffer CAP file of version 2";
}

// A file cut by another program between two batches ends with the frames before the cut and
// a truncated record, whether the cut falls in a record's header or in its bytes; reading on
// and a single read past the cut find nothing, and nothing faults.
TEST_F(CapLoaderTest, AFileCutBetweenBatchesEndsWithTheFramesBeforeTheCut) {
  constexpr int kFrames = 5'000;
  constexpr std::size_t kFrameSize = 1'500;  // records of 1,540 bytes: 7.7 MB, past one window
  constexpr std::uint64_t kRecord = 40 + kFrameSize;
  // Frames 1 to 4,000 lie before this offset, 128 + 4,000 * 1,540 = 6,160,128. Both cuts fall
  // inside the record that starts here.
  constexpr std::uint64_t kCutRecord = 128 + 4'000 * kRecord;  // frame 4,001
  struct Case {
    const char* name;
    std::uint64_t cut;
    // Bytes of the cut record still in the file, counted from its start. A cut at 700 leaves the
    // 40-byte header and 660 of the 1,500 frame bytes, so the header is readable and the frame is
    // not.
    std::uint64_t found;
    const char* message;
  };
  const Case cases[] = {
      {"in the record header", kCutRecord + 20, 20,
       "Error: unexpected end of Sniffer CAP file when trying to read after frame #4000 (CAPLoader.parseframefromoffset)."},
      {"in the captured bytes", kCutRecord + 700, 700, "Error: unexpected end of file (CAPLoader.parseframefromoffset)."},
  };
  SnifferCapBuilder builder;
  for (int i = 0; i < kFrames; ++i) builder.add(Rec(static_cast<std::uint64_t>(i) * 1'000, kFrameSize, static_cast<unsigned>(i)));
  const std::string bytes = builder.bytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, because the truncation below shortens the file on disk.
    const std::string path = WriteFile(bytes);
    tCAPLoader loader(path, 4);
    loader.setMaxFramesInMem(1'000);
    ASSERT_TRUE(loader.openFile());
    loader.readTraceFileheader();
    std::vector<std::unique_ptr<tRawFrame>> frames;
    loader.readBatchFromDisk();
    for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) frames.push_back(loader.getRawFrame(i));
    ASSERT_EQ(frames.size(), 1'000u);
    // The loader still has the file open and has read one batch of 1,000 frames, so anything it
    // remembers about the file's size is now out of date.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.cut)), 0);
    // The guard turns a loader that does not reach the end into a failed assertion below instead
    // of an endless test. The 4,000 whole frames fill four batches exactly, so a last batch may
    // bring the damage and no frame.
    for (int guard = 0; !loader.isEOF() && guard < 100; ++guard) {
      loader.readBatchFromDisk();
      for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) frames.push_back(loader.getRawFrame(i));
    }
    ASSERT_TRUE(loader.isEOF());
    EXPECT_FALSE(loader.ReadFailed());
    EXPECT_EQ(loader.Status(), lsIncompleteFile);
    EXPECT_TRUE(loader.DamageFailsFile());
    ASSERT_FALSE(loader.DamageList().empty());
    const tLoaderDamage& damage = loader.DamageList().back();
    EXPECT_EQ(damage.Kind, dkTruncated);
    EXPECT_EQ(damage.Effect, deReadingStopped);
    EXPECT_EQ(damage.FrameIndex, 4'001);
    // The damage is placed at the start of the broken record, not at the cut, and Found tells how
    // many bytes follow from there. In the first case that is 6,160,128 with 20 bytes.
    EXPECT_EQ(damage.FileOffset, kCutRecord);
    EXPECT_EQ(damage.Found, c.found);
    ASSERT_EQ(frames.size(), 4'000u);
    // Samples 13 frames, from index 0 to 3,996. Four of them (0, 333, 666 and 999) were fetched
    // before the cut, so their bytes must remain valid after later batches and after the file
    // shrank.
    for (std::size_t i = 0; i < frames.size(); i += 333) {
      SCOPED_TRACE(i);
      EXPECT_EQ(frames[i]->FileOffset(), static_cast<std::int64_t>(128 + i * kRecord));
      const auto expected = SnifferCapBuilder::Frame(kFrameSize, static_cast<unsigned>(i));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(frames[i]->Data()), frames[i]->FrameSize()), expected);
    }
    // Searches the whole list, so the test does not depend on which other messages the loader adds
    // or in what order.
    bool named = false;
    for (const auto& message : loader.MessageList()) named = named || message.MessageText == c.message;
    EXPECT_TRUE(named) << c.message;
    EXPECT_EQ(loader.readSingleFrameFromDisk(4'500), nullptr);
    // The offset is that of the cut record itself, which begins inside the file but is incomplete.
    // Null is expected here, unlike the exceptions for bad offsets in a file that was not changed.
    EXPECT_EQ(loader.readSingleFrameByOffset(static_cast<std::int64_t>(kCutRecord), 4'001), nullptr);
    loader.closeFile();
  }
}

// Sniffer CAP files of a version other than 2 (such as 1.1) are refused by design, wherever
// they lie and whatever their names.
TEST(CapCorpus, EveryFileOfAnotherVersionIsRefused) {
  const fs::path root = test::CorpusRoot();
  if (!fs::is_directory(root / "expected")) GTEST_SKIP() << "no corpus at " << root;
  int refused = 0;
  for (const auto& [path, relative] : test::CorpusCaptureFiles(root, IsSnifferCapFile)) {
    // Skips version 2 alone, so files whose major version is any other number are judged, older
    // and newer alike.
    if (test::SnifferCapMajorVersion(test::FileHead(path, 8)) == 2) continue;
    SCOPED_TRACE(relative.string());
    tCAPLoader loader(path.string(), 1);
    const auto result = test::ReadAllFrames(loader);
    // Stops this test before the next line dereferences the optional, which would be undefined
    // behaviour if the file had been read without an error.
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, "Error: Sniffer CAP file version not supported (tCAPLoader.readTraceFileheader).");
    EXPECT_TRUE(result.frames.empty());
    ++refused;
  }
  std::printf("Sniffer CAP corpus: %d files of other versions judged\n", refused);
  if (refused == 0) GTEST_SKIP() << "the corpus at " << root << " holds no Sniffer CAP file of another version than 2";
}

}  // namespace
}  // namespace vvd

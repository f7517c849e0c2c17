/*
 * Builds Sniffer ENC files in memory, writes them to disk and checks what tENCLoader makes of
 * them, from the header to the last record. Most tests follow one path: a builder adds records,
 * the loader opens the file, reads the header and then reads frames in batches or singly. The
 * order matters, since a refused header makes later frame reads throw. Expected values are worked
 * out from the builder's layout: 17 signature bytes, then records of a 6-byte header plus data,
 * with 14 data bytes before a frame's own bytes. A corpus test compares real captures with another
 * reader's results.
 */
#include "loader/sniffer_enc_loader.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loader/loader_corpus_rules.h"
#include "loader/loader_test_checks.h"
#include "loader/loader_test_helpers.h"
#include "loader/sniffer_enc_builder.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;
using test::EncFrame;
using test::EncVersion;
using test::SnifferEncBuilder;
using test::TotalNanoseconds;

// Midnight of 2017-03-30, the builder's start date.
constexpr std::int64_t kStartDay = 1'490'832'000;

class EncLoaderTest : public test::LoaderFileTest<tENCLoader> {
protected:
  EncLoaderTest() : LoaderFileTest("capture.enc", 2) {}
};

// Makes a frame whose content depends on size and seed alone, so a test can rebuild the expected
// bytes from the same two numbers instead of keeping the frame. Days, status and true length stay
// 0 until the caller sets them.
EncFrame Frame(std::uint64_t ticks, std::size_t size, unsigned seed = 1) {
  EncFrame frame;
  frame.ticks = ticks;
  frame.bytes = SnifferEncBuilder::Frame(size, seed);
  return frame;
}

// Frame times count from midnight of the start date, not from the start time. The first frame's
// ticks alone come to 72,166 seconds, the same as 20:02:46, so adding the start time as well would
// count it twice.
TEST_F(EncLoaderTest, ReadsHeaderInterfaceAndFrames) {
  EncVersion version;
  // DOS time stores seconds in steps of two, which is why 46 seconds is written as 23.
  version.dosTime = 20 << 11 | 2 << 5 | 23;  // 20:02:46
  SnifferEncBuilder builder(version);
  builder.addFrame(Frame(86'107'222'683, 107, 1));  // 20:02:46.118901731 at 838.096 nanoseconds a tick
  EncFrame nextDay = Frame(1'000, 64, 2);
  nextDay.days = 1;
  // A true length above the 64 captured bytes marks the frame as sliced. It must come back as the
  // wire size, and it is what makes FrameSlicing true for the file.
  nextDay.trueLength = 1'514;
  builder.addFrame(nextDay);
  builder.addEnd();

  // The file holds local times: the zone the reader runs in changes nothing.
  for (const char* zone : {"UTC", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0"}) {
    SCOPED_TRACE(zone);
    // The zone is set before the loader exists and holds until the end of this pass, so opening,
    // header reading and frame reading all run under it.
    test::ScopedTimeZone scoped(zone);
    tENCLoader loader(WriteFile(builder.bytes()), 2);
    ASSERT_TRUE(loader.openFile());
    loader.readTraceFileheader();
    EXPECT_EQ(loader.FileFormat(), cfENC);
    EXPECT_EQ(loader.LinkType(), 1u);
    EXPECT_DOUBLE_EQ(loader.TimeUnit(), 0.838096);
    EXPECT_EQ(loader.StartDateTime(), (DateTime{kStartDay + 72'166}));
    // 17 signature bytes, 6 bytes of record header and 18 bytes of version data put the first
    // frame record at 41. Reading the header must also leave the file position there, because the
    // batch goes on from it.
    EXPECT_EQ(loader.FirstRecordOffset(), 41u);
    EXPECT_EQ(loader.Position(), 41);
    EXPECT_EQ(loader.MessageCount(), 0);
    ASSERT_EQ(loader.CaptureInterfaces().Count(), 1);
    const tCaptureInterface& generic = *loader.CaptureInterfaces().getInterfaceByIndex(0);
    EXPECT_EQ(generic.Name, "Unknown");
    EXPECT_EQ(generic.Description, "Generic Interface from ENC File");
    EXPECT_EQ(generic.SpeedBPS, 100'000'000u);
    EXPECT_EQ(generic.LinkType, 1u);
    EXPECT_EQ(generic.Origin, ioFromFile);
    EXPECT_EQ(generic.TimeStampResolution, 9);

    loader.readBatchFromDisk();
    EXPECT_TRUE(loader.isEOF());
    EXPECT_EQ(loader.Status(), lsSuccess);
    EXPECT_TRUE(loader.FrameSlicing());
    ASSERT_EQ(loader.FramesAvailable(), 2);
    const auto first = loader.getRawFrame(1);
    EXPECT_EQ(first->Timestamp().datetime, (DateTime{kStartDay + 72'166}));
    EXPECT_EQ(first->Timestamp().nanoseconds, 118'901'731u);
    EXPECT_EQ(first->FileOffset(), 41);
    EXPECT_EQ(first->FileFrameID(), 1u);
    EXPECT_EQ(first->TracefileID(), 2);
    EXPECT_EQ(first->FrameSize(), 107u);
    EXPECT_EQ(first->WireSize(), 107u);
    EXPECT_EQ(first->FrameFileType(), tftENC);
    EXPECT_EQ(first->InterfaceID(), 0u);
    EXPECT_EQ(first->InterfaceLinkID(), generic.PacketLinkID);
    // The file names no zone, so the frame must report that its UTC offset is unknown rather than
    // an offset of zero.
    EXPECT_FALSE(first->UTCOffset().has_value());
    EXPECT_EQ(std::string(first->Bytes().begin(), first->Bytes().end()), SnifferEncBuilder::Frame(107, 1));
    // 1,000 ticks of 838.096 nanoseconds on day 1: ticks 86,400,000,838 and 96 nanoseconds.
    const auto second = loader.getRawFrame(2);
    EXPECT_EQ(second->Ticks(), 86'400'000'838);
    EXPECT_EQ(second->Timestamp().datetime, (DateTime{kStartDay + 86'400}));
    EXPECT_EQ(second->Timestamp().nanoseconds, 838'096u);
    // The second record starts after the first one's header, 14 data bytes and 107 captured bytes,
    // at offset 168.
    EXPECT_EQ(second->FileOffset(), 41 + 6 + 14 + 107);
    EXPECT_EQ(second->FrameSize(), 64u);
    EXPECT_EQ(second->WireSize(), 1'514u);
  }
}

// A frame's time is its ticks times the unit, to the nanosecond (a part below it is cut off, as
// the unit of 838.096 nanoseconds leaves one); the interface declares nanoseconds where a tick
// is no whole number of microseconds.
TEST_F(EncLoaderTest, TimeUnitsGiveTheTimeOfTheirTicksToTheNanosecond) {
  // One tick count in one unit, with the nanoseconds after the start date's midnight it must give
  // and the decimal digits of a second the interface must declare.
  struct Case {
    std::uint8_t unit;
    std::uint64_t ticks;
    std::int64_t nanoseconds;
    std::uint8_t resolution;
  };
  // Worked example for unit 3: 1,001 ticks of 500 nanoseconds are 500,500 nanoseconds, which needs
  // resolution 9 because of the half microsecond. Unit 4 has ticks of 2 microseconds, so 12 ticks
  // give 24,000 nanoseconds and resolution 6 is enough. The rows with 0xFF'FFFF'FFFF fill the
  // 40-bit time field, so a reader that dropped the high byte would fail them.
  const Case cases[] = {
      {0, 1'000, 15'000'000, 6},
      {0, 0xFF'FFFF'FFFF, 0xFF'FFFF'FFFF * std::int64_t{15'000}, 6},  // the largest time: 190 days
      {1, 1'000'000, 838'096'000, 9},
      {1, 3, 2'514, 9},  // 2,514.288
      {1, 86'107'222'683, 72'166'118'901'731, 9},
      {2, 7, 105'000, 6},
      {3, 1'001, 500'500, 9},
      {4, 12, 24'000, 6},
      {5, 0xFF'FFFF'FFFF, 0xFF'FFFF'FFFF * std::int64_t{1'000}, 6},
      {6, 15, 1'500, 9},
  };
  for (const auto& c : cases) {
    // The braces turn the 8-bit unit into an int; streamed as it is, it would print as a
    // character.
    SCOPED_TRACE(testing::Message() << "unit " << int{c.unit} << ", ticks " << c.ticks);
    EncVersion version;
    version.timeUnit = c.unit;
    SnifferEncBuilder builder(version);
    builder.addFrame(Frame(c.ticks, 60));
    builder.addEnd();
    tENCLoader loader(WriteFile(builder.bytes()), 1);
    const auto result = test::ReadAllFrames(loader);
    ASSERT_FALSE(result.error) << *result.error;
    ASSERT_EQ(result.frames.size(), 1u);
    EXPECT_EQ(TotalNanoseconds(result.frames[0]), kStartDay * 1'000'000'000 + c.nanoseconds);
    ASSERT_EQ(loader.CaptureInterfaces().Count(), 1);
    EXPECT_EQ(loader.CaptureInterfaces().getInterfaceByIndex(0)->TimeStampResolution, c.resolution);
  }
}

TEST_F(EncLoaderTest, StatusByteGivesLinkLayerErrors) {
  struct Case {
    std::uint8_t status;
    tErrorFlagsSet errors;
  };
  // Bits combine, and the combination decides the result. 128 alone is a bad CRC, and 132 (128 +
  // 4) still is. 136 (128 + 8) reports just the short packet, and 144 (128 + 16) reports a bad
  // preamble, although 16 alone means a packet that is too long. Testing bits one by one without
  // regard to the others would fail these rows.
  const Case cases[] = {{0, {}},
                        {1, {}},
                        {2, {efCollision}},
                        {8, {efPacketTooShort}},
                        {136, {efPacketTooShort}},
                        {16, {efPacketTooLong}},
                        {32, {efUnknown}},
                        {64, {efAlignment}},
                        {128, {efBadCRC}},
                        {132, {efBadCRC}},
                        {144, {efBadPreamble}}};
  SnifferEncBuilder builder;
  for (const auto& c : cases) {
    EncFrame frame = Frame(1, 60);
    frame.status = c.status;
    builder.addFrame(frame);
  }
  builder.addEnd();
  tENCLoader loader(WriteFile(builder.bytes()), 1);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  loader.readBatchFromDisk();
  // The frames are fetched by number below, so the count has to match first: case i belongs to
  // frame i + 1.
  ASSERT_EQ(loader.FramesAvailable(), static_cast<std::int32_t>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(int{cases[i].status});
    const auto frame = loader.getRawFrame(static_cast<std::int64_t>(i + 1));
    tFrameFlags expected;
    // The whole flag set is compared, so an extra error flag fails the case just as a lacking one
    // does.
    expected.SetErrorFlags(cases[i].errors);
    EXPECT_EQ(frame->FrameFlags(), expected);
  }
}

TEST_F(EncLoaderTest, InvalidStartDateIsCarriedOverWithAMessage) {
  struct Case {
    const char* name;
    std::uint16_t dosDate, dosTime;
    std::int64_t startDay;  // seconds of the start date's midnight
    const char* message;
  };
  // Out-of-range parts are carried over as on a calendar. Month 0 of 1980 is December 1979, and
  // day 0 of that month is the day before it begins, 1979-11-30. February 30 of 2001 runs two days
  // past the 28th, to March 2. Hour 25 does not move the date: it gives the warning, but the
  // frames still count from the same midnight.
  const Case cases[] = {
      {"date 0", 0, 0, 312'768'000,  // 1979-11-30
       "ENC file header holds an invalid start date or time (year 1980, month 0, day 0, 0:0:0); frame dates are "
       "counted from 1979-11-30"},
      {"month 13", (2000 - 1980) << 9 | 13 << 5 | 1, 0, 978'307'200, "frame dates are counted from 2001-01-01"},
      {"February 30", (2001 - 1980) << 9 | 2 << 5 | 30, 0, 983'491'200, "frame dates are counted from 2001-03-02"},
      {"hour 25", (2017 - 1980) << 9 | 3 << 5 | 30, 25 << 11, kStartDay, "frame dates are counted from 2017-03-30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EncVersion version;
    version.dosDate = c.dosDate;
    version.dosTime = c.dosTime;
    SnifferEncBuilder builder(version);
    // 1,193,182 ticks of 838.096 nanoseconds are about 1.000001 seconds, just past the full
    // second, so the time in whole seconds is the start day plus 1.
    builder.addFrame(Frame(1'193'182, 60));  // about a second after midnight
    builder.addEnd();
    const auto result = Read(builder.bytes());
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_TRUE(result.hasMessage(c.message)) << result.messages.at(0).MessageText;
    // An invalid date is a warning and not a refusal: the frame is still read, and the status
    // tells the two outcomes apart.
    EXPECT_EQ(result.status, lsGeneralWarning);
    ASSERT_EQ(result.frames.size(), 1u);
    EXPECT_EQ(result.frames[0].utcSeconds, c.startDay + 1);
  }
}

TEST_F(EncLoaderTest, HeadersItCannotReadAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
    tLoaderStatus status;
  };
  // Builds a complete file with one frame and an end record from a changed version record, so the
  // header field under test is the one thing wrong with it.
  auto with = [](auto change) {
    EncVersion version;
    change(version);
    SnifferEncBuilder builder(version);
    builder.addFrame(Frame(1, 60));
    builder.addEnd();
    return builder.bytes();
  };
  const std::string good = with([](EncVersion&) {});
  std::string wrongSignature = good;
  // Index 16 is the last of the 17 signature bytes, so a comparison that stopped one byte early
  // would accept this file.
  wrongSignature[16] = ' ';
  SnifferEncBuilder frameFirst;
  std::string frameRecordFirst = frameFirst.bytes().substr(0, 17);
  // In the good file the frame record runs from 41 for 6 + 14 + 60 = 80 bytes. Placed straight
  // after the signature, it is a well-formed record of the wrong type.
  frameRecordFirst += good.substr(41, 6 + 14 + 60);
  const char* kTooShort = "Error: ENC file too short (traceloader).";
  // The cuts fall one byte short of a complete part: 16 of 17 signature bytes, 22 of 23 bytes up
  // to the end of the record header, 40 of 41 up to the end of the version data. Files that end
  // early give lsIncompleteFile, while complete but unusable headers give lsWrongHeader. A version
  // record of 13 bytes is one below the shortest that is accepted, 14.
  const Case cases[] = {
      {"16 bytes", good.substr(0, 16), kTooShort, lsIncompleteFile},
      {"signature only", good.substr(0, 17), kTooShort, lsIncompleteFile},
      {"record header cut", good.substr(0, 22), kTooShort, lsIncompleteFile},
      {"version data cut", good.substr(0, 40), kTooShort, lsIncompleteFile},
      {"wrong signature", wrongSignature, "Error: Not an ENC file (ENCLoader.readTraceFileheader).", lsWrongHeader},
      {"first record a frame", frameRecordFirst,
       "Error: first record is not a version record (ENCLoader.readTraceFileheader).", lsWrongHeader},
      {"short version record", with([](EncVersion& v) { v.dataLength = 13; }),
       "Error: version record of ENC file too short (ENCLoader.readTraceFileheader).", lsWrongHeader},
      {"empty version record", with([](EncVersion& v) { v.dataLength = 0; }),
       "Error: version record of ENC file too short (ENCLoader.readTraceFileheader).", lsWrongHeader},
      {"network 2", with([](EncVersion& v) { v.network = 2; }),
       "Error: capture file link type not supported (ENCLoader.readTraceFileheader).", lsWrongHeader},
      {"network 99", with([](EncVersion& v) { v.network = 99; }),
       "Error: capture file link type not supported (ENCLoader.readTraceFileheader).", lsWrongHeader},
      {"compression version", with([](EncVersion& v) { v.compressionVersion = 1; }),
       "Error: cannot read ENC file containing compressed data (ENCLoader.readTraceFileheader).", lsWrongHeader},
      {"compression level", with([](EncVersion& v) { v.compressionLevel = 3; }),
       "Error: cannot read ENC file containing compressed data (ENCLoader.readTraceFileheader).", lsWrongHeader},
      {"time unit 7", with([](EncVersion& v) { v.timeUnit = 7; }),
       "Error: Unknown timeunit encountered (ENCLoader.readTraceFileheader).", lsWrongHeader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tENCLoader loader(WriteFile(c.bytes), 1);
    // An ASSERT that fails inside a helper leaves the helper only; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(test::ExpectHeaderRefused(loader, c.error, c.status));
    // A loader whose header was refused must throw on both ways of reading frames instead of
    // returning nothing, which would look like an empty capture.
    EXPECT_THROW(loader.readBatchFromDisk(), IOError);
    EXPECT_THROW(loader.readSingleFrameFromDisk(1), IOError);
  }
}

TEST_F(EncLoaderTest, TokenRingAndVersionRecordsOfOtherLengthsRead) {
  // 14 bytes just hold the fields up to the compression level, 18 is the usual length, and 40 adds
  // zero bytes the reader has to step over by the record's own length.
  for (const std::uint16_t length : {std::uint16_t{14}, std::uint16_t{18}, std::uint16_t{40}}) {
    SCOPED_TRACE(length);
    EncVersion version;
    version.network = 0;
    version.dataLength = length;
    SnifferEncBuilder builder(version);
    builder.addFrame(Frame(1, 60, 1));
    builder.addFrame(Frame(2, 61, 2));
    builder.addEnd();
    tENCLoader loader(WriteFile(builder.bytes()), 1);
    ASSERT_TRUE(loader.openFile());
    loader.readTraceFileheader();
    EXPECT_EQ(loader.LinkType(), 6u);
    EXPECT_EQ(loader.FirstRecordOffset(), 17u + 6u + length);
    // Single frames are found from the end of the actual version record.
    const auto second = loader.readSingleFrameFromDisk(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->FrameSize(), 61u);
    EXPECT_EQ(second->LinkType(), 6u);
    // With 14 bytes of version data the second frame lies at 117, with 18 at 121 and with 40 at
    // 143; a fixed start of 41 would be right for 18 alone.
    EXPECT_EQ(second->FileOffset(), static_cast<std::int64_t>(17 + 6 + length + 6 + 14 + 60));
  }
}

TEST_F(EncLoaderTest, RecordsOfOtherTypesAreSteppedOverByTheirLength) {
  SnifferEncBuilder builder;
  builder.addFrame(Frame(1, 60, 1));
  builder.addRecord(7, std::string(30, '\x04'));  // looks like a frame record inside
  builder.addRecord(9, "");                        // an unknown record without data
  builder.addRecord(2, std::string(5, '\x03'));
  builder.addFrame(Frame(2, 0, 2));  // a frame without bytes
  builder.addRecord(7, "");
  builder.addFrame(Frame(3, 70, 3));
  builder.addEnd();
  const std::string withTrailer = builder.bytes() + std::string(9, '\x04');  // after the end: not read

  // Batches of 1 and 2 end between frames that have other records around them, so a new batch has
  // to resume at the right record and keep the frame numbers running on.
  for (const std::int64_t batchSize : {1, 2, 100}) {
    SCOPED_TRACE(batchSize);
    tENCLoader loader(WriteFile(withTrailer), 1);
    const auto result = test::ReadAllFrames(loader, [&](tTraceLoader& l) { l.setMaxFramesInMem(batchSize); });
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(result.status, lsSuccess);
    ASSERT_EQ(result.frames.size(), 3u);
    EXPECT_EQ(result.frames[0].bytes, SnifferEncBuilder::Frame(60, 1));
    EXPECT_EQ(result.frames[1].captured, 0u);
    EXPECT_EQ(result.frames[2].bytes, SnifferEncBuilder::Frame(70, 3));
    EXPECT_EQ(result.frames[2].frameIndex, 3u);
    // The four records that are not frames appear in these two counters and not in
    // TotalFramesRead, and they use up no frame number: the last frame is still number 3.
    EXPECT_EQ(loader.TotalFramesSkipped(), 2);
    EXPECT_EQ(loader.TotalFramesUnknown(), 2);
    EXPECT_EQ(loader.TotalFramesRead(), 3);
  }
}

// Two kinds of damage are kept apart. A file that simply ends gives lsIncompleteFile without
// ReadFailed; a record whose lengths contradict each other gives lsReadFailed with it. Both stop
// the reading, keep the earlier frames and report through messages, not through an exception.
TEST_F(EncLoaderTest, DamagedRecordsKeepTheFramesBeforeThem) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t frames;
    tLoaderStatus status;
    bool readFailed;
    const char* message;
  };
  SnifferEncBuilder builder;
  builder.addFrame(Frame(1, 60, 1));
  builder.addFrame(Frame(2, 70, 2));
  const std::string two = builder.bytes();
  // Puts the frame under test third, after two good ones and before a proper end record, so a stop
  // can come from that frame alone. Its record starts at 41 + 80 + 90 = 211, the offset the
  // messages name.
  auto withFrame = [&](EncFrame frame) {
    SnifferEncBuilder b;
    b.addFrame(Frame(1, 60, 1));
    b.addFrame(Frame(2, 70, 2));
    b.addFrame(frame);
    b.addEnd();
    return b.bytes();
  };
  EncFrame longer = Frame(3, 80);
  // This changes the length field only; the 80 bytes that follow stay as they are.
  longer.recordLength = 14 + 81;  // one byte more than the frame holds
  EncFrame shorter = Frame(3, 80);
  shorter.recordLength = 14 + 79;
  EncFrame empty = Frame(3, 0);
  empty.recordLength = 0;
  EncFrame belowData = Frame(3, 0);
  belowData.recordLength = 7;
  EncFrame trueBelow = Frame(3, 80);
  // A true length below the captured one is no reason to stop: the frame is kept with a warning,
  // and its wire size becomes the captured 80 bytes.
  trueBelow.trueLength = 60;
  const char* kEnd = "Error: unexpected end of file (ENCLoader.readbatchfromdisk).";
  const Case cases[] = {
      {"no end record", two, 2, lsIncompleteFile, false, kEnd},
      {"record header cut", two + std::string(5, '\x03'), 2, lsIncompleteFile, false, kEnd},
      {"record data cut", two.substr(0, two.size() - 1), 1, lsIncompleteFile, false, kEnd},
      {"version record only", two.substr(0, 41), 0, lsIncompleteFile, false, kEnd},
      {"record length above the frame's", withFrame(longer), 2, lsReadFailed, true,
       "Error: frame record of 95 bytes at offset 211 does not hold its 14 data bytes and 80 captured bytes"},
      {"record length below the frame's", withFrame(shorter), 2, lsReadFailed, true,
       "Error: frame record of 93 bytes at offset 211 does not hold its 14 data bytes and 80 captured bytes"},
      {"frame record of length 0", withFrame(empty), 2, lsReadFailed, true,
       "Error: frame record of 0 bytes at offset 211 does not hold its 14 data bytes"},
      {"frame record shorter than its data", withFrame(belowData), 2, lsReadFailed, true,
       "Error: frame record of 7 bytes at offset 211"},
      {"true length below captured", withFrame(trueBelow), 3, lsGeneralWarning, false,
       "true length of 60 bytes below the captured length of 80 bytes in frame #3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = Read(c.bytes);
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_TRUE(result.eof);
    EXPECT_EQ(result.readFailed, c.readFailed);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(result.hasMessage(c.message)) << c.message;
    ASSERT_EQ(result.frames.size(), c.frames);
    for (std::size_t i = 0; i < c.frames && i < 2; ++i)
      EXPECT_EQ(result.frames[i].bytes, SnifferEncBuilder::Frame(i == 0 ? 60 : 70, static_cast<unsigned>(i + 1)));
    if (c.frames == 3) {
      EXPECT_EQ(result.frames[2].wire, 80u);
    }
  }
}

TEST_F(EncLoaderTest, SingleFrameReadsMatchTheBatch) {
  SnifferEncBuilder builder;
  builder.addFrame(Frame(10, 60, 1));
  builder.addRecord(7, std::string(3, '\0'));
  builder.addFrame(Frame(20, 61, 2));
  builder.addRecord(12, "");
  builder.addFrame(Frame(30, 62, 3));
  // A copy taken before the end record is added, so single reads are checked on a file with an end
  // record and on one that just stops.
  const std::string noEnd = builder.bytes();
  builder.addEnd();
  const auto batch = Read(builder.bytes());
  ASSERT_EQ(batch.frames.size(), 3u);

  for (const std::string& bytes : {builder.bytes(), noEnd}) {
    tENCLoader loader(WriteFile(bytes), 2);
    ASSERT_TRUE(loader.openFile());
    loader.readTraceFileheader();
    // The order goes forward, back, to the same frame again and forward once more, so a single
    // read must not depend on where the one before it left off.
    for (const std::int64_t index : {2, 3, 1, 1, 3}) {
      SCOPED_TRACE(index);
      ASSERT_NO_FATAL_FAILURE(test::ExpectSingleFrameMatchesBatch(loader, batch, index));
    }
    // A number past the last frame gives null, with or without an end record, whereas 0 is no
    // valid number and throws.
    EXPECT_EQ(loader.readSingleFrameFromDisk(4), nullptr);
    EXPECT_THROW(loader.readSingleFrameFromDisk(0), IOError);
    // Offset 20 lies inside the version record, before the first record that can be read. Three
    // bytes before the end there is no room for a 6-byte record header. Both offsets throw.
    EXPECT_THROW(loader.readSingleFrameByOffset(20, 1), IOError);
    EXPECT_THROW(loader.readSingleFrameByOffset(static_cast<std::int64_t>(bytes.size()) - 3, 1), IOError);
    // A record that is not a frame gives none.
    EXPECT_EQ(loader.readSingleFrameByOffset(41 + 6 + 14 + 60, 2), nullptr);
  }
}

// --- the corpus ---------------------------------------------------------------------------

bool IsEncFile(const fs::path& path) { return test::EncStartIsValid(test::FileHead(path, 64)).has_value(); }

// Every ENC file outside the damaged files reads with the frames the independent reader saw.
// The files hold local times; the independent reader ran under UTC, and so does this test. A
// header without a real start date and time (a date of 0) reads with the date a calendar carries
// it to, and a warning; every other file reads without one. Files are known by their header,
// wherever they lie and whatever their names.
TEST(EncCorpus, EveryEncFileReadsWithTheExpectedFrames) {
  test::ScopedTimeZone utc("UTC");
  const fs::path root = test::CorpusRoot();
  if (!fs::is_directory(root / "expected")) GTEST_SKIP() << "no corpus at " << root;
  int read = 0;
  for (const auto& [path, relative] : test::CorpusCaptureFiles(root, IsEncFile)) {
    // Files the independent reader failed on have no frames to compare with, so they are left out
    // and not counted.
    if (test::ReaderFailed(path)) continue;
    SCOPED_TRACE(relative.string());
    const fs::path expectedPath = test::ExpectedFramesPath(root, relative);
    ASSERT_TRUE(fs::exists(expectedPath)) << expectedPath;
    tENCLoader loader(path.string(), 1);
    const auto result = test::ReadAllFrames(loader);
    ASSERT_FALSE(result.error) << *result.error;
    // The comparison with true separates a valid start from an invalid one, and the invalid one
    // must show up as a warning.
    EXPECT_EQ(result.status, test::EncStartIsValid(test::FileHead(path, 64)) == true ? lsSuccess : lsGeneralWarning);
    const auto expected = test::ReadExpectedFrames(expectedPath);
    ASSERT_EQ(result.frames.size(), expected.size());
    test::ExpectFramesAtExpectedTimes(result.frames, expected, 0);
    ++read;
  }
  std::printf("ENC corpus: %d intact files judged\n", read);
  // Without this, a corpus lacking ENC files would pass although nothing was checked.
  if (read == 0) GTEST_SKIP() << "the corpus at " << root << " holds no intact ENC file";
}

// A file cut by another program between two batches ends with the frames before the cut and
// a truncated record, whether the cut falls in a record's header or in its bytes; reading on
// and a single read past the cut find nothing, and nothing faults.
TEST_F(EncLoaderTest, AFileCutBetweenBatchesEndsWithTheFramesBeforeTheCut) {
  constexpr int kFrames = 5'000;
  constexpr std::size_t kFrameSize = 1'500;  // records of 1,520 bytes: 7.6 MB, past one window
  SnifferEncBuilder builder;
  std::vector<std::size_t> offsets;
  for (int i = 0; i < kFrames; ++i)
    offsets.push_back(builder.addFrame(Frame(static_cast<std::uint64_t>(i) * 1'000, kFrameSize, static_cast<unsigned>(i))));
  builder.addEnd();
  // The list counts from 0, so this is the start of frame 4,001, at 41 + 4,000 * 1,520 =
  // 6,080,041. Exactly 4,000 frames lie before it.
  const std::uint64_t cutRecord = offsets[4'000];
  struct Case {
    const char* name;
    std::uint64_t found;
  };
  // 3 bytes stop within the 6-byte record header. 700 bytes hold the header, the 14 data bytes and
  // 680 of the 1,500 captured bytes.
  const Case cases[] = {{"in the record header", 3}, {"in the captured bytes", 700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes the whole file again, because the case before it left a shortened one.
    const std::string path = WriteFile(builder.bytes());
    tENCLoader loader(path, 2);
    loader.setMaxFramesInMem(1'000);
    ASSERT_TRUE(loader.openFile());
    loader.readTraceFileheader();
    std::vector<std::unique_ptr<tRawFrame>> frames;
    loader.readBatchFromDisk();
    // Frame numbers here count within the current batch, so they start at 1 again after each read.
    // The frames are taken out before the next batch is read.
    for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) frames.push_back(loader.getRawFrame(i));
    ASSERT_EQ(frames.size(), 1'000u);
    // The file is shortened while the loader has it open and after 1,000 frames were read, so the
    // loader still has to meet the cut in a later batch.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cutRecord + c.found)), 0);
    // The guard turns a loader that never reaches the end into a failed assertion below instead of
    // a test that hangs.
    for (int guard = 0; !loader.isEOF() && guard < 100; ++guard) {
      loader.readBatchFromDisk();
      for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) frames.push_back(loader.getRawFrame(i));
    }
    ASSERT_TRUE(loader.isEOF());
    // A cut file is not a failed read, yet DamageFailsFile is true: the damage record, not
    // ReadFailed, carries the verdict on the file.
    EXPECT_FALSE(loader.ReadFailed());
    EXPECT_EQ(loader.Status(), lsIncompleteFile);
    EXPECT_TRUE(loader.DamageFailsFile());
    ASSERT_FALSE(loader.DamageList().empty());
    const tLoaderDamage& damage = loader.DamageList().back();
    EXPECT_EQ(damage.Kind, dkTruncated);
    EXPECT_EQ(damage.Effect, deReadingStopped);
    EXPECT_EQ(damage.FrameIndex, 4'001);
    EXPECT_EQ(damage.FileOffset, cutRecord);
    // Found is the number of bytes left of the cut record, counted from the start of its header.
    EXPECT_EQ(damage.Found, c.found);
    ASSERT_EQ(frames.size(), 4'000u);
    for (std::size_t i = 0; i < frames.size(); i += 333) {
      SCOPED_TRACE(i);
      // The offset has to be checked besides the bytes, because the builder's pattern repeats for
      // seeds 256 apart: frames 0 and 256 hold the same content.
      EXPECT_EQ(frames[i]->FileOffset(), static_cast<std::int64_t>(offsets[i]));
      const auto expected = SnifferEncBuilder::Frame(kFrameSize, static_cast<unsigned>(i));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(frames[i]->Data()), frames[i]->FrameSize()), expected);
    }
    bool named = false;
    for (const auto& message : loader.MessageList())
      named = named || message.MessageText == "Error: unexpected end of file (ENCLoader.readbatchfromdisk).";
    EXPECT_TRUE(named);
    EXPECT_EQ(loader.readSingleFrameFromDisk(4'500), nullptr);
    // The same kind of offset, with too few bytes behind it, throws on a file that was already
    // short when opened. Here the file shrank afterwards, and the read gives null.
    EXPECT_EQ(loader.readSingleFrameByOffset(static_cast<std::int64_t>(cutRecord), 4'001), nullptr);
    loader.closeFile();
  }
}

}  // namespace
}  // namespace vvd

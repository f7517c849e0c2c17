/*
 * Drives tPCAPLoader over PCAP files made for the purpose and checks the frames, messages, status
 * and damage it gives against numbers fixed here or, in one test, against tshark. PcapBuilder
 * makes the bytes in memory, with fields patched or the end cut off where damage is wanted, and
 * the fixture writes them to a file. Whole reads collect a result to compare; tests that drive the
 * loader themselves call openFile, then readTraceFileheader, then readBatchFromDisk until isEOF,
 * or read single frames by index or offset. Frame indexes start at 1. The trace statistics fed
 * from the frames are checked as well.
 */
#include "loader/pcap_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/formatting.h"
#include "loader/trace_stats.h"
#include "support/test_support.h"
#include "loader/loader_test_checks.h"
#include "loader/loader_test_helpers.h"
#include "loader/pcap_builder.h"
#include "support/child_process.h"

namespace vvd {
namespace {

using test::PcapBuilder;
using test::PcapRecord;
using test::PcapVariant;

// The tests use three things of the base: Read takes file bytes and an optional callback that sets
// up the loader, and returns the collected result; WriteFile gives a path to tests that drive a
// loader of their own; dir_ is the directory for files under other names.
class PcapLoaderTest : public test::LoaderFileTest<tPCAPLoader> {
protected:
  PcapLoaderTest() : LoaderFileTest("capture.pcap", 3) {}
};

// A record lists seconds, nanoseconds, bytes, original length and captured length; an empty length
// is filled in from the bytes. The set covers the largest fraction of a second, a record without
// bytes and a sliced frame. The static vector lets callers keep references into the result.
const std::vector<PcapRecord>& SampleRecords() {
  static const std::vector<PcapRecord> records = {
      {1'700'000'000, 123'456'789, PcapBuilder::Frame(60, 1), {}, {}},
      {1'700'000'000, 999'999'999, PcapBuilder::Frame(1514, 2), {}, {}},
      {1'700'000'001, 0, "", std::uint32_t{0}, {}},
      {1'700'000'002, 500'000'000, PcapBuilder::Frame(96, 3), std::uint32_t{1514}, {}},  // sliced
      {4'294'967'295u, 1'000, PcapBuilder::Frame(64, 4), {}, {}},                       // last second of 32 bits
  };
  return records;
}

// The expected texts stand in the order of kAllPcapVariants, and n moves on once per variant, so a
// variant added or moved there needs the same change in this list.
TEST_F(PcapLoaderTest, EverVariantReadsTheSameFrames) {
  const char* expectedText[] = {"PCAP Format found: Standard",         "PCAP Format found: Standard Byte Swapped",
                                "PCAP Format found: Modified Standard", "PCAP Format found: Modified Byte Swapped",
                                "PCAP Format found: NanoSecond Standard", "PCAP Format found: NanoSecond Byte Swapped"};
  int n = 0;
  for (PcapVariant variant : test::kAllPcapVariants) {
    SCOPED_TRACE(test::PcapVariantName(variant));
    PcapBuilder builder(variant);
    builder.addAll(SampleRecords());
    const auto result = Read(builder.bytes());
    // GoogleTest evaluates the streamed text only when the check fails, so the empty error of a
    // good read is not dereferenced.
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(result.status, lsSuccess);
    EXPECT_TRUE(result.eof);
    EXPECT_FALSE(result.readFailed);
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_EQ(result.messages[0].MessageText, expectedText[n++]);
    EXPECT_EQ(result.messages[0].Severity, msInfo);
    EXPECT_EQ(result.messages[0].CodeLocation, "tPCAPLoader.readTraceFileheader");
    ASSERT_EQ(result.frames.size(), SampleRecords().size());
    // The first record follows the 24-byte file header. The offset then grows by the record header
    // size the builder gives for the variant plus the bytes of the record, so a wrong header size
    // in one variant shows from the second frame on.
    std::int64_t offset = 24;
    for (std::size_t i = 0; i < result.frames.size(); ++i) {
      const auto& record = SampleRecords()[i];
      const auto& frame = result.frames[i];
      // A variant that counts microseconds cannot hold the last three digits: 123,456,789 comes
      // back as 123,456,000, while a nanosecond variant gives it back whole.
      const std::int32_t nanos = static_cast<std::int32_t>(
          builder.nanosecond() ? record.nanoseconds : record.nanoseconds / 1'000 * 1'000);
      EXPECT_EQ(frame.utcSeconds, record.seconds) << i;
      EXPECT_EQ(frame.nanoseconds, nanos) << i;
      EXPECT_EQ(frame.captured, record.bytes.size()) << i;
      EXPECT_EQ(frame.wire, record.wireLength.value_or(static_cast<std::uint32_t>(record.bytes.size()))) << i;
      EXPECT_EQ(frame.bytes, record.bytes) << i;
      EXPECT_EQ(frame.frameIndex, i + 1);
      EXPECT_EQ(frame.fileOffset, offset);
      EXPECT_EQ(frame.linkType, 1u);
      offset += static_cast<std::int64_t>(builder.recordHeaderSize() + record.bytes.size());
    }
  }
}

TEST_F(PcapLoaderTest, FramesCarryTheirPositionInterfaceAndKind) {
  PcapBuilder builder(PcapVariant::StandardSwapped);
  builder.addAll(SampleRecords());
  tPCAPLoader loader(WriteFile(builder.bytes()), 7);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  EXPECT_TRUE(loader.ByteSwappedFile());
  ASSERT_EQ(loader.CaptureInterfaces().Count(), 1);
  const tCaptureInterface& generic = *loader.CaptureInterfaces().getInterfaceByIndex(0);
  EXPECT_EQ(generic.Name, "Unknown");
  EXPECT_EQ(generic.Description, "Generic Interface from PCAP File");
  EXPECT_EQ(generic.SpeedBPS, 100'000'000u);
  EXPECT_EQ(generic.Origin, ioFromFile);
  loader.readBatchFromDisk();
  ASSERT_EQ(loader.FramesAvailable(), 5);
  // The addresses are compared: a frame's interface is the very object in the loader's list, not
  // an equal copy.
  EXPECT_EQ(loader.getInterfaceForFrameByFrameIndex(2), &generic);
  const auto frame = loader.getRawFrame(2);
  EXPECT_EQ(frame->TracefileID(), 7);
  EXPECT_EQ(frame->FrameFileType(), tftPCAP);
  EXPECT_EQ(frame->InterfaceLinkID(), generic.PacketLinkID);
  EXPECT_EQ(frame->UTCOffset(), 0);
  // Taking frame 2 leaves an empty place in the batch: taking or peeking it again gives null
  // rather than an exception, and frame 3 keeps its index.
  EXPECT_EQ(loader.getRawFrame(2), nullptr) << "a frame is handed out once";
  EXPECT_EQ(loader.peekRawFrame(2), nullptr);
  EXPECT_NE(loader.peekRawFrame(3), nullptr);
}

// --- damaged and unusual files -------------------------------------------------------------

struct MalformedCase {
  // The cases fill these fields by position, so a new field belongs at the end or every case has
  // to change. The error text is compared whole, while the message may be a part of what the
  // loader reports, such as "Error: unexpected end of PCAP file" without the location that follows
  // it.
  const char* name;
  std::string bytes;
  // False matters for the old field order of format 2.3, which is then left as it stands. The case
  // of a captured length above the original runs with both values and expects the same frames.
  bool fixLoadErrors = true;
  bool opens = true;
  const char* error = nullptr;  // exception text expected from the header read
  tLoaderStatus status = lsSuccess;
  const char* message = nullptr;  // a message that must be present
  std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;  // captured and wire sizes read
  // The cases all leave this false: damage ends or marks a reading through status and messages,
  // and does not count as a failed read.
  bool readFailed = false;
};

// The builder is taken by value, so one with a special version can serve several calls without
// collecting their records. The result begins with the 24-byte file header; callers that append
// records to another file cut it off with substr(24).
std::string Records(std::initializer_list<PcapRecord> records, PcapBuilder builder = PcapBuilder()) {
  for (const auto& record : records) builder.add(record);
  return builder.bytes();
}

// The size also serves as the second argument of Frame, so a test can make the same bytes again,
// as Frame(100, 100) for Rec(100). The lengths given change just the fields of the record header,
// not the number of bytes written: Rec(60, 60, 100) claims 100 captured bytes and holds 60.
PcapRecord Rec(std::size_t size, std::optional<std::uint32_t> wire = {}, std::optional<std::uint32_t> captured = {}) {
  return PcapRecord{1'600'000'000, 0, PcapBuilder::Frame(size, static_cast<unsigned>(size)), wire, captured};
}

std::vector<MalformedCase> MalformedCases() {
  const std::string header = PcapBuilder().bytes();
  const std::string twoGood = Records({Rec(60), Rec(70)});
  std::vector<MalformedCase> cases;
  // An empty file already fails in openFile, whereas a file of 3 bytes opens and fails in the
  // header read. Both end with the status of an incomplete file.
  cases.push_back({"empty file", "", true, false, nullptr, lsIncompleteFile, "file is empty", {}});
  cases.push_back({"3 bytes", header.substr(0, 3), true, true, "Error: PCAP file too short (PCAPLoader.readTraceFileheader).",
                   lsIncompleteFile, "Error: PCAP file too short", {}});
  cases.push_back({"magic only", header.substr(0, 4), true, true,
                   "Error: PCAP file too short (PCAPLoader.readTraceFileheader).", lsIncompleteFile, nullptr, {}});
  cases.push_back({"23 bytes", header.substr(0, 23), true, true,
                   "Error: PCAP file too short (PCAPLoader.readTraceFileheader).", lsIncompleteFile, nullptr, {}});
  // A file without records is whole: the read succeeds, finds the format and gives no frames.
  cases.push_back({"header only", header, true, true, nullptr, lsSuccess, "PCAP Format found: Standard", {}});
  cases.push_back({"unknown magic", std::string("\x0a\x0b\x0c\x0d", 4) + header.substr(4), true, true,
                   "Error: PCAP file format unknown (PCAPLoader.readTraceFileheader).", lsWrongHeader, nullptr, {}});
  cases.push_back({"major version 1", PcapBuilder(PcapVariant::Standard, 1, 1, 0).bytes(), true, true,
                   "Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader).", lsWrongHeader,
                   "Error: Unsupported PCAP version", {}});
  cases.push_back({"record header past the end", twoGood + std::string(10, '\x01'), true, true, nullptr,
                   lsIncompleteFile, "Error: unexpected end of PCAP file (PCAPLoader.readBatchFromDisk).",
                   {{60, 60}, {70, 70}}});
  {
    // The three records take 76, 86 and 116 bytes after the file header, 302 in all. Cut to 252,
    // the file leaves the third record, which starts at 186, its 16-byte header and 50 of its 100
    // bytes. That frame is dropped, not shortened.
    PcapBuilder builder;
    builder.add(Rec(60));
    builder.add(Rec(70));
    builder.add(Rec(100));
    builder.truncate(builder.size() - 50);
    cases.push_back({"captured length past the end", builder.bytes(), true, true, nullptr, lsIncompleteFile,
                     "Error: unexpected end of PCAP file", {{60, 60}, {70, 70}}});
  }
  // The captured bytes are all there: the frame keeps them and the record's original length.
  for (const bool fix : {true, false})
    cases.push_back({"captured larger than original", Records({Rec(60), Rec(100, 60), Rec(70)}), fix, true, nullptr,
                     lsGeneralWarning,
                     "Implausible wire size of 60 bytes for a capture size of 100 bytes detected for frame #2, frame kept whole",
                     {{60, 60}, {100, 60}, {70, 70}}});
  // An original length of 0 is kept in the frame as the record gives it, with a warning; the
  // captured bytes are not used to fill it in.
  cases.push_back({"original length 0", Records({Rec(60), Rec(40, 0), Rec(70)}), true, true, nullptr, lsGeneralWarning,
                   "Implausible wire size of 0 bytes", {{60, 60}, {40, 0}, {70, 70}}});
  cases.push_back({"original length far above the captured length", Records({Rec(60), Rec(40, 600'000)}), true, true,
                   nullptr, lsGeneralWarning, "Implausible wire size of 600000 bytes", {{60, 60}, {40, 600'000}}});
  // Format 2.3 and before may hold the lengths in the old order (original first).
  const PcapBuilder old(PcapVariant::Standard, 1, 2, 3);
  // The second record holds 100 in its first length field, 60 in the second, and 60 bytes. Taken
  // in the old order it is 60 captured of 100, which leads to the right start of the third record.
  cases.push_back({"old field order", Records({Rec(60), Rec(60, 60, 100), Rec(70)}, old), true, true, nullptr,
                   lsGeneralWarning,
                   "Fixing bad Capture size of 100 bytes larger than wire size (60 bytes) detected for frame #2",
                   {{60, 60}, {60, 100}, {70, 70}}});
  // Without the repair the first field counts as the captured length, so 100 bytes are wanted
  // where 60 remain. No third record may follow here: its 86 bytes would fill the gap, and the
  // reading would go on out of step instead of meeting the end of the file.
  cases.push_back({"old field order, not repaired", Records({Rec(60), Rec(60, 60, 100)}, old), false, true, nullptr,
                   lsIncompleteFile, "Error: unexpected end of PCAP file", {{60, 60}}});
  // A captured length above 65,535 is no damage in itself: the frame of 70,000 bytes is read whole
  // and without a warning.
  cases.push_back({"captured above 65,535", Records({Rec(60), Rec(70'000), Rec(70)}), true, true, nullptr, lsSuccess,
                   nullptr, {{60, 60}, {70'000, 70'000}, {70, 70}}});
  // The frame is cut to 262,144 bytes but the reader steps over all 300,000, or the 70-byte frame
  // after it would not be found. The wire size stays 300,000.
  cases.push_back({"captured above 262,144", Records({Rec(60), Rec(300'000), Rec(70)}), true, true, nullptr,
                   lsGeneralWarning, "capture size of 300,000 bytes exceeds maximum in frame #2, cut to 262,144 bytes",
                   {{60, 60}, {262'144, 300'000}, {70, 70}}});
  // The length is chosen for its sum with the 16-byte record header: 0xFFFFFFF0 + 16 is exactly
  // 2^32, which would be 0 in 32 bits and would seem to fit in the file.
  cases.push_back({"huge captured length", Records({Rec(60)}) + Records({Rec(0, 60, 0xFFFFFFF0u)}).substr(24), true,
                   true, nullptr, lsIncompleteFile, "Error: unexpected end of PCAP file", {{60, 60}}});
  return cases;
}

// The versions a file may give and the order of a record's two length fields in each are read as
// tshark reads them (the files are given to it): a major version below 2 is refused; formats 2.0
// to 2.2 hold the original length first, format 2.3 either way round (the larger first is the
// original length), later formats the captured length first. Each file holds a plain frame, a
// record of 1 captured byte, an original length of 1 MiB and a negative fraction of a second, a
// record whose captured length is above its original length, and a plain frame after them.
TEST_F(PcapLoaderTest, VersionsAndLengthFieldsReadAsTsharkReadsThem) {
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  struct Version {
    std::uint16_t major, minor;
    PcapVariant variant;
  };
  // The versions lie on both sides of the limits at 2.0 and at 2.3, with 65535.65535 as the
  // largest the two fields can hold. Byte-swapped variants are mixed in so that the version itself
  // is also read in the other byte order.
  const Version versions[] = {{0, 4, PcapVariant::Standard}, {1, 0, PcapVariant::StandardSwapped},
                              {2, 0, PcapVariant::Standard}, {2, 2, PcapVariant::Standard},
                              {2, 2, PcapVariant::NanosecondSwapped}, {2, 3, PcapVariant::Standard},
                              {2, 4, PcapVariant::Standard}, {3, 0, PcapVariant::StandardSwapped},
                              {0xFFFF, 0xFFFF, PcapVariant::Standard}};
  for (const Version& version : versions) {
    SCOPED_TRACE(std::to_string(version.major) + "." + std::to_string(version.minor));
    const bool originalFirst = version.major == 2 && version.minor < 3;
    // A record of these captured bytes and original length, its fields in the version's order.
    const auto record = [&](std::uint32_t seconds, std::uint32_t captured, std::uint32_t original) {
      const std::uint32_t first = originalFirst ? original : captured;
      const std::uint32_t second = originalFirst ? captured : original;
      // The last two members of PcapRecord are the original and then the captured length field,
      // while the file holds them the other way round; hence second before first. In version 2.2 a
      // frame of 1 byte out of 1,048,576 is written with 1,048,576 in the first field and 1 in the
      // second.
      return PcapRecord{seconds, 0, PcapBuilder::Frame(captured, seconds), second, first};
    };
    PcapBuilder builder(version.variant, 1, version.major, version.minor);
    builder.add(record(1'600'000'000, 60, 60));
    // The call to add returns the offset of the record in the file, and the fraction field lies
    // four bytes into it, after the seconds. 0xFFF00000 is -1,048,576 as a signed number and above
    // a second as an unsigned one, in microseconds and in nanoseconds.
    const std::size_t negative = builder.add(record(1'600'000'001, 1, 1u << 20));
    builder.patchU32(negative + 4, 0xFFF0'0000u);
    builder.add(record(1'600'000'002, 100, 60));
    builder.add(record(1'600'000'003, 70, 70));
    const std::filesystem::path file = dir_.writeFile("version.pcap", builder.bytes());

    std::vector<std::string> theirs;
    for (const auto& fields : test::TsharkFields(file, {"frame.cap_len", "frame.len"}))
      theirs.push_back(fields[0] + "/" + fields[1]);
    tPCAPLoader loader(file.string(), 1);
    const auto result = test::ReadAllFrames(loader);
    std::vector<std::string> ours;
    for (const auto& frame : result.frames) ours.push_back(std::to_string(frame.captured) + "/" + std::to_string(frame.wire));
    EXPECT_EQ(ours, theirs);
    // Where tshark lists no frame, as for major versions 0 and 1, the loader must raise an error;
    // where tshark lists some, it must not.
    EXPECT_EQ(result.error.has_value(), theirs.empty());
    // (Format 2.3 takes a captured length above the original length for the old order.)
    if (version.major >= 2 && !(version.major == 2 && version.minor == 3)) {
      // Agreement alone would also hold if both went wrong in the same way, so the lengths written
      // are checked too. Format 2.3 is left out because it takes the record of 100 and 60 as 60
      // captured of 100.
      EXPECT_EQ(ours, (std::vector<std::string>{"60/60", "1/1048576", "100/60", "70/70"}));
    }
  }
}

TEST_F(PcapLoaderTest, DamagedFilesKeepTheFramesBeforeTheDamage) {
  for (const auto& c : MalformedCases()) {
    SCOPED_TRACE(c.name);
    // The callback sets the repair option on the loader before the file is read, since the option
    // decides how the records are taken.
    const auto result = Read(c.bytes, [&](tTraceLoader& loader) { loader.setFixLoadErrors(c.fixLoadErrors); });
    EXPECT_EQ(result.opened, c.opens);
    if (c.error) {
      ASSERT_TRUE(result.error);
      EXPECT_EQ(*result.error, c.error);
    } else {
      EXPECT_FALSE(result.error) << *result.error;
    }
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.readFailed, c.readFailed);
    if (c.message) {
      EXPECT_TRUE(result.hasMessage(c.message)) << c.message;
    }
    // A wrong number of frames has to stop the case here, as the loop below indexes both lists.
    ASSERT_EQ(result.frames.size(), c.frames.size());
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(result.frames[i].captured, c.frames[i].first) << i;
      EXPECT_EQ(result.frames[i].wire, c.frames[i].second) << i;
      EXPECT_EQ(result.frames[i].bytes.size(), c.frames[i].first) << i;
    }
  }
}

// A record with more captured bytes than its original length, one above 65,535 bytes and one above
// the maximum are followed by a plain frame. Its bytes are right only if the reader stepped over
// the three before it by the sizes they have in the file.
TEST_F(PcapLoaderTest, FramesKeepTheBytesOfTheirRecordUpToTheMaximum) {
  const auto large = Rec(80'116);
  const auto huge = Rec(300'000);
  const auto result = Read(Records({Rec(100, 60), large, huge, Rec(60)}));
  ASSERT_EQ(result.frames.size(), 4u);
  EXPECT_EQ(result.frames[0].bytes, PcapBuilder::Frame(100, 100));
  EXPECT_EQ(result.frames[1].bytes, large.bytes);
  EXPECT_EQ(result.frames[2].bytes, huge.bytes.substr(0, 262'144));
  EXPECT_EQ(result.frames[3].bytes, PcapBuilder::Frame(60, 60));
}

// Each piece of damage is reported with its kind, frame, offset and numbers; only damage that
// loses or changes frames fails the file.
TEST_F(PcapLoaderTest, DamageReportsCarryKindOffsetAndNumbers) {
  // The claimed number is what the record says or needs, the found number what the reader had or
  // allowed. For the cut last record these are 86 (16 of header and 70 of frame) and 50. The
  // offset is that of the record's header, so a second record after a 60-byte frame is at 24 + 16
  // + 60 = 100.
  struct Expected {
    tDamageKind kind;
    tDamageEffect effect;
    std::int64_t frame;
    std::uint64_t offset, claimed, found;
    const char* text;
  };
  // In these cases kept frames leave the file good, while a frame cut to the maximum or a reading
  // that stopped early fails it.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Expected> damage;
    bool fails;
  };
  // Records: 24-byte file header, then 16 bytes of header and the bytes of each.
  const Case cases[] = {
      {"intact", Records({Rec(60), Rec(70)}), {}, false},
      {"implausible original length", Records({Rec(60), Rec(100, 60)}),
       {{dkCorrupt, deFrameKept, 2, 100, 60, 100,
         "frame 2 at offset 100: corrupt: original length 60 implausible for 100 captured bytes; frame kept whole"}},
       false},
      {"a fraction of a second or more",
       [] {
         PcapBuilder builder;
         builder.add(Rec(60));
         // Offset 28 is the fraction field of the first record: 24 bytes of file header and 4 of
         // seconds. The report gives 999,999 as the found number, the largest fraction a
         // microsecond file can hold.
         builder.patchU32(28, 1'500'000);
         return builder.bytes();
       }(),
       {{dkCorrupt, deFrameKept, 1, 24, 1'500'000, 999'999,
         "frame 1 at offset 24: corrupt: fraction of a second of 1,500,000 microseconds, the frame given its record's "
         "whole second; frame kept whole"}},
       false},
      {"frame above the maximum", Records({Rec(300'000)}),
       {{dkUnsupported, deFrameCut, 1, 24, 300'000, 262'144,
         "frame 1 at offset 24: unsupported: captured length 300,000 above the largest frame of 262,144 bytes, cut to "
         "that size; frame cut"}},
       true},
      {"cut last record", Records({Rec(60), Rec(70)}).substr(0, 24 + 76 + 50),
       {{dkTruncated, deReadingStopped, 2, 100, 86, 50,
         "frame 2 at offset 100: truncated: record of 86 bytes, 50 bytes left in the file; reading stopped here"}},
       true},
      {"cut record header", Records({Rec(60)}) + std::string(10, '\0'),
       {{dkTruncated, deReadingStopped, 2, 100, 16, 10,
         "frame 2 at offset 100: truncated: record header of 16 bytes, 10 bytes left in the file; reading stopped "
         "here"}},
       true},
      {"record claiming 2 GiB", Records({Rec(60)}) + Records({Rec(0, 60, 0x7FFFFFFFu)}).substr(24) + std::string(100, 'x'),
       {{dkTruncated, deReadingStopped, 2, 100, 0x7FFFFFFFu + 16ull, 116,
         "frame 2 at offset 100: truncated: record of 2,147,483,663 bytes, 116 bytes left in the file; reading stopped "
         "here"}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The damage list belongs to the loader, so the case keeps a loader of its own instead of
    // using the result of Read.
    tPCAPLoader loader(WriteFile(c.bytes), 0);
    test::ReadAllFrames(loader);
    ASSERT_EQ(loader.DamageList().size(), c.damage.size());
    EXPECT_EQ(loader.DamageCount(), static_cast<std::int64_t>(c.damage.size()));
    EXPECT_EQ(loader.DamageFailsFile(), c.fails);
    for (std::size_t i = 0; i < c.damage.size(); ++i) {
      const tLoaderDamage& damage = loader.DamageList()[i];
      EXPECT_EQ(damage.Kind, c.damage[i].kind);
      EXPECT_EQ(damage.Effect, c.damage[i].effect);
      EXPECT_EQ(damage.FrameIndex, c.damage[i].frame);
      EXPECT_EQ(damage.FileOffset, c.damage[i].offset);
      EXPECT_EQ(damage.Claimed, c.damage[i].claimed);
      EXPECT_EQ(damage.Found, c.damage[i].found);
      EXPECT_EQ(FormatDamage(damage), c.damage[i].text);
    }
  }
}

// Some link types are mapped by the version of the file. In version 2.2, for which AIXFile is
// true, 6 is read as 1, 7 as 101, 9 as 6 and 15 as 10, while 1 and 105 stay. In 2.4 the 9 stays 9
// and 12 becomes 101. LinkType and the frames give the mapped value, NetworkType the one in the
// header.
TEST_F(PcapLoaderTest, LinkTypes) {
  struct Case {
    std::uint16_t major, minor;
    std::uint32_t header, expected;
  } cases[] = {{2, 4, 1, 1},     {2, 4, 105, 105}, {2, 4, 127, 127}, {2, 4, 101, 101}, {2, 4, 8, 8},   {2, 4, 9, 9},
               {2, 4, 12, 101},  {2, 2, 6, 1},     {2, 2, 7, 101},   {2, 2, 9, 6},     {2, 2, 15, 10}, {2, 2, 1, 1},
               {2, 2, 105, 105}, {3, 0, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " link " + std::to_string(c.header));
    tPCAPLoader loader(WriteFile(Records({Rec(60)}, PcapBuilder(PcapVariant::Standard, c.header, c.major, c.minor))), 0);
    const auto result = test::ReadAllFrames(loader);
    ASSERT_EQ(result.frames.size(), 1u);
    EXPECT_EQ(result.frames[0].linkType, c.expected);
    EXPECT_EQ(loader.LinkType(), c.expected);
    EXPECT_EQ(loader.NetworkType(), c.header);
    EXPECT_EQ(loader.AIXFile(), c.major == 2 && c.minor == 2);
  }
}

// Batches of 7 frames show that the count of repeated messages runs over the whole file and does
// not start again with a batch. Of 30 equal warnings 10 are listed and 20 are summed up in one
// line; with the line naming the format that makes 12 messages.
TEST_F(PcapLoaderTest, FrameMessagesAreCountedNotRepeated) {
  PcapBuilder builder;
  for (int i = 0; i < 30; ++i) builder.add(Rec(100, 60));
  const auto result = Read(builder.bytes(), [](tTraceLoader& loader) { loader.setMaxFramesInMem(7); });
  ASSERT_EQ(result.frames.size(), 30u);
  int fixing = 0;
  for (const auto& message : result.messages)
    if (message.MessageText.starts_with("Implausible wire size")) ++fixing;
  EXPECT_EQ(fixing, tTraceLoader::kRepeatedMessageLimit);
  EXPECT_TRUE(result.hasMessage("20 more frames with the message above were not listed"));
  EXPECT_EQ(result.messages.size(), 1u + 10u + 1u);
}

// --- batches and single frames -------------------------------------------------------------

TEST_F(PcapLoaderTest, BatchesHoldAtMostMaxFramesInMem) {
  PcapBuilder builder;
  for (int i = 0; i < 25; ++i) builder.add(Rec(60 + static_cast<std::size_t>(i)));
  tPCAPLoader loader(WriteFile(builder.bytes()), 0);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  loader.setMaxFramesInMem(10);
  std::vector<int> sizes;
  // The end is known as soon as the last record is read: 25 frames give batches of 10, 10 and 5,
  // with no empty batch after them. One more read at the end is allowed and gives no frames.
  while (!loader.isEOF()) {
    loader.readBatchFromDisk();
    sizes.push_back(loader.FramesAvailable());
  }
  EXPECT_EQ(sizes, (std::vector<int>{10, 10, 5}));
  EXPECT_EQ(loader.TotalFramesRead(), 25);
  EXPECT_EQ(loader.Position(), static_cast<std::int64_t>(builder.size()));
  loader.readBatchFromDisk();
  EXPECT_EQ(loader.FramesAvailable(), 0);

  // The limit is held between 1 and 10,000,000, so a batch can always move forward. The second
  // argument sets a lower ceiling: 200,000 with a ceiling of 100,000 gives 100,000.
  loader.setMaxFramesInMem(0);
  EXPECT_EQ(loader.MaxFramesInMem(), 1);
  loader.setMaxFramesInMem(-5);
  EXPECT_EQ(loader.MaxFramesInMem(), 1);
  loader.setMaxFramesInMem(20'000'000);
  EXPECT_EQ(loader.MaxFramesInMem(), 10'000'000);
  loader.setMaxFramesInMem(200'000, 100'000);
  EXPECT_EQ(loader.MaxFramesInMem(), 100'000);
}

TEST_F(PcapLoaderTest, GetRawFrameOutsideTheBatchRaises) {
  tPCAPLoader loader(WriteFile(Records({Rec(60), Rec(61), Rec(62)})), 0);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  loader.readBatchFromDisk();
  ASSERT_EQ(loader.FramesAvailable(), 3);
  // Indexes 0 and 4 are the nearest ones outside a batch of three. They raise, unlike the index of
  // a frame already taken, which gives null.
  for (std::int64_t index : {std::int64_t{0}, std::int64_t{4}}) {
    try {
      loader.getRawFrame(index);
      ADD_FAILURE() << index;
    } catch (const IOError& error) {
      EXPECT_EQ(std::string(error.what()), "Error: frame index out of bounds: " + std::to_string(index) +
                                               " (max: 3) (traceloader.getRawFrame).");
    }
  }
}

// Neither batches nor single frames can be read before the header, which gives the byte order and
// the form of the records. The loader raises an IOError instead of reading the header on its own.
TEST_F(PcapLoaderTest, BatchReadsNeedTheHeader) {
  tPCAPLoader loader(WriteFile(Records({Rec(60)})), 0);
  ASSERT_TRUE(loader.openFile());
  try {
    loader.readBatchFromDisk();
    ADD_FAILURE();
  } catch (const IOError& error) {
    EXPECT_STREQ(error.what(), "Error: PCAP file header not read before batch load! (PCAPLoader.readBatchFromDisk).");
  }
  EXPECT_THROW(loader.readSingleFrameFromDisk(1), IOError);
}

TEST_F(PcapLoaderTest, SingleFramesByIndexAndOffset) {
  PcapBuilder builder(PcapVariant::ModifiedSwapped);
  std::vector<std::size_t> offsets;
  for (int i = 0; i < 6; ++i) offsets.push_back(builder.add(Rec(40 + static_cast<std::size_t>(i))));
  tPCAPLoader loader(WriteFile(builder.bytes()), 0);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  // The order jumps back and forth, so finding a frame may not rest on where the last read ended.
  // Frame i was written with 39 + i bytes, so the size alone shows which record was read.
  for (std::int64_t index : {4, 2, 6, 1, 5}) {
    const auto frame = loader.readSingleFrameFromDisk(index);
    ASSERT_TRUE(frame) << index;
    EXPECT_EQ(frame->FrameSize(), 39u + static_cast<std::uint32_t>(index));
    EXPECT_EQ(frame->FileFrameID(), static_cast<std::uint64_t>(index));
    EXPECT_EQ(frame->FileOffset(), static_cast<std::int64_t>(offsets[static_cast<std::size_t>(index - 1)]));
  }
  // An index past the last frame gives null, as the file simply has no such frame, whereas 0 can
  // never be an index and raises.
  EXPECT_EQ(loader.readSingleFrameFromDisk(7), nullptr);
  EXPECT_EQ(loader.readSingleFrameFromDisk(100), nullptr);
  try {
    loader.readSingleFrameFromDisk(0);
    ADD_FAILURE();
  } catch (const IOError& error) {
    EXPECT_STREQ(error.what(), "Error: invalid frame index of 0 (PCAPLoader.readSingleFrameFromDisk).");
  }
  // The two 42s are unrelated: the third record has 40 + 2 bytes, and the 42 passed in is the
  // frame number the caller wants on the frame. It is taken over as given, although the record is
  // the third.
  const auto frame = loader.readSingleFrameByOffset(static_cast<std::int64_t>(offsets[2]), 42);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->FrameSize(), 42u);
  EXPECT_EQ(frame->FileFrameID(), 42u);
  // Ten bytes before the end there is no room for a 16-byte record header, and -1 lies before the
  // file. Both offsets raise, while a whole header whose frame is cut gives null, as the next test
  // shows.
  EXPECT_THROW(loader.readSingleFrameByOffset(static_cast<std::int64_t>(builder.size()) - 10, 1), IOError);
  EXPECT_THROW(loader.readSingleFrameByOffset(-1, 1), IOError);
}

TEST_F(PcapLoaderTest, SingleFrameOfACutRecordIsNone) {
  PcapBuilder builder;
  builder.add(Rec(60));
  builder.add(Rec(60));
  // One byte less is enough: the second record keeps its header and 59 of its 60 bytes. Reading it
  // by index or by offset gives null, not a short frame, and marks the file as incomplete.
  builder.truncate(builder.size() - 1);
  tPCAPLoader loader(WriteFile(builder.bytes()), 0);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  EXPECT_TRUE(loader.readSingleFrameFromDisk(1));
  EXPECT_EQ(loader.readSingleFrameFromDisk(2), nullptr);
  EXPECT_EQ(loader.readSingleFrameByOffset(24 + 16 + 60, 2), nullptr);
  EXPECT_EQ(loader.Status(), lsIncompleteFile);
}

// --- files, times and statistics -----------------------------------------------------------

TEST_F(PcapLoaderTest, MissingFileGivesOneCriticalMessage) {
  tPCAPLoader loader((dir_ / "none.pcap").string(), 0);
  int events = 0;
  // The handler is set before openFile, since the message comes during that call. It must arrive
  // once, from this same loader, and also stay in the message list.
  loader.setOnLoadMessage([&](tTraceLoader& sender, const tTraceLoaderMessage& message) {
    EXPECT_EQ(&sender, &loader);
    EXPECT_EQ(message.MessageText, "file not found");
    ++events;
  });
  EXPECT_FALSE(loader.openFile());
  EXPECT_EQ(events, 1);
  ASSERT_EQ(loader.MessageCount(), 1);
  EXPECT_EQ(loader.MessageList()[0].Severity, msCritical);
  EXPECT_EQ(loader.MessageList()[0].CodeLocation, "tTraceLoader.OpenFile");
}

TEST_F(PcapLoaderTest, ReopeningStartsAgain) {
  // The second round opens the file again without closing it. Messages, frames and interfaces of
  // the first round must be gone by then, or the interface count would be 2.
  tPCAPLoader loader(WriteFile(Records({Rec(60), Rec(61)})), 0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(loader.openFile());
    EXPECT_EQ(loader.MessageCount(), 0);
    loader.readTraceFileheader();
    loader.readBatchFromDisk();
    EXPECT_EQ(loader.FramesAvailable(), 2);
    EXPECT_EQ(loader.CaptureInterfaces().Count(), 1);
  }
  // An open file has no header read and no frames, whatever was read before, so the header must be
  // read again after each openFile.
  ASSERT_TRUE(loader.openFile());  // while still mapped
  EXPECT_FALSE(loader.HeaderRead());
  EXPECT_EQ(loader.FramesAvailable(), 0);
  loader.closeFile();
  EXPECT_FALSE(loader.isOpen());
}

// A record whose fraction of a second is a second or more gives no certain time: its frame keeps
// the record's whole second, among its neighbours, instead of moving by what the fraction would
// carry into the seconds (up to 71 minutes), and the damage names the fraction the record holds.
TEST_F(PcapLoaderTest, AFractionOfASecondOrMoreKeepsTheRecordsWholeSecond) {
  struct Case {
    const char* what;
    PcapVariant variant;
    std::uint32_t fraction;
    const char* detail;
  };
  const Case cases[] = {
      {"one second of microseconds", PcapVariant::Standard, 1'000'000,
       "fraction of a second of 1,000,000 microseconds, the frame given its record's whole second"},
      {"microseconds of -2,078,753 written unsigned", PcapVariant::StandardSwapped, 4'292'888'543u,
       "fraction of a second of 4,292,888,543 microseconds, the frame given its record's whole second"},
      {"1.5 seconds of nanoseconds", PcapVariant::Nanosecond, 1'500'000'000u,
       "fraction of a second of 1,500,000,000 nanoseconds, the frame given its record's whole second"},
      {"the largest fraction, modified format", PcapVariant::ModifiedSwapped, 0xFFFFFFFFu,
       "fraction of a second of 4,294,967,295 microseconds, the frame given its record's whole second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PcapBuilder builder(c.variant);
    builder.add({1'600'000'000, 900'000'000, PcapBuilder::Frame(60, 1), {}, {}});
    const std::size_t damaged = builder.add({1'600'000'010, 0, PcapBuilder::Frame(60, 2), {}, {}});
    builder.add({1'600'000'011, 1'000, PcapBuilder::Frame(60, 3), {}, {}});
    // The fraction is written over after the record is added, as add takes a valid time in
    // nanoseconds and could not express these values.
    builder.patchU32(damaged + 4, c.fraction);
    tPCAPLoader loader(WriteFile(builder.bytes()), 0);
    const auto result = test::ReadAllFrames(loader);
    ASSERT_EQ(result.frames.size(), 3u);
    EXPECT_EQ(test::TotalNanoseconds(result.frames[0]), 1'600'000'000'900'000'000);
    // Carried into the seconds, 4,292,888,543 microseconds would move the frame by 4,292 seconds,
    // from 1,600,000,010 to 1,600,004,302, far behind the frame that follows it at 1,600,000,011.
    EXPECT_EQ(test::TotalNanoseconds(result.frames[1]), 1'600'000'010'000'000'000);
    EXPECT_EQ(test::TotalNanoseconds(result.frames[2]), 1'600'000'011'000'001'000);
    ASSERT_EQ(loader.DamageList().size(), 1u);
    const tLoaderDamage& damage = loader.DamageList()[0];
    EXPECT_EQ(damage.Effect, deFrameKept);
    EXPECT_EQ(damage.FrameIndex, 2);
    EXPECT_EQ(damage.Claimed, c.fraction);
    EXPECT_EQ(damage.Detail, c.detail);
    EXPECT_FALSE(loader.DamageFailsFile());
  }
}

TEST_F(PcapLoaderTest, NanosecondFractionAndUTCDelta) {
  PcapBuilder builder(PcapVariant::Nanosecond);
  builder.add(0, 123'456'789, PcapBuilder::Frame(60, 0));
  tPCAPLoader loader(WriteFile(builder.bytes()), 0);
  loader.setUTCDelta(2);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  loader.readBatchFromDisk();
  const auto frame = loader.getRawFrame(1);
  // The delta is given in hours and shows in the frame as 120 minutes. Ticks count microseconds,
  // so 123,456,789 nanoseconds become 123,456 there; the timestamp keeps all nine digits.
  EXPECT_EQ(frame->Ticks(), 2 * 3'600'000'000LL + 123'456);
  EXPECT_EQ(frame->Timestamp().datetime, MakeDateTime(1970, 1, 1, 2, 0, 0));
  EXPECT_EQ(frame->Timestamp().nanoseconds, 123'456'789);
  EXPECT_EQ(frame->UTCOffset(), 120);
}

// UTC file time -> local frame time -> back to the same UTC time, across the changes of
// daylight-saving time in both hemispheres and in a zone with a half-hour offset.
TEST_F(PcapLoaderTest, LocalFrameTimesGiveBackTheirUTCTimes) {
  // The hard cases are the hours at a change of the clock. In Berlin 00:59:59 UTC is 01:59:59 and
  // the next second is 03:00:00. In October 00:30 and 01:30 UTC are both 02:30 local time, so the
  // local time alone cannot lead back: the frame's offset has to tell them apart.
  struct Case {
    const char* zone;
    DateTime utc;
    DateTime local;
  } cases[] = {
      {"Europe/Berlin", MakeDateTime(2024, 3, 31, 0, 59, 59), MakeDateTime(2024, 3, 31, 1, 59, 59)},
      {"Europe/Berlin", MakeDateTime(2024, 3, 31, 1, 0, 0), MakeDateTime(2024, 3, 31, 3, 0, 0)},
      {"Europe/Berlin", MakeDateTime(2024, 10, 27, 0, 30, 0), MakeDateTime(2024, 10, 27, 2, 30, 0)},
      {"Europe/Berlin", MakeDateTime(2024, 10, 27, 0, 59, 59), MakeDateTime(2024, 10, 27, 2, 59, 59)},
      {"Europe/Berlin", MakeDateTime(2024, 10, 27, 1, 0, 0), MakeDateTime(2024, 10, 27, 2, 0, 0)},
      {"Europe/Berlin", MakeDateTime(2024, 10, 27, 1, 30, 0), MakeDateTime(2024, 10, 27, 2, 30, 0)},
      {"Europe/Berlin", MakeDateTime(2024, 7, 1, 12, 0, 0), MakeDateTime(2024, 7, 1, 14, 0, 0)},
      {"Australia/Sydney", MakeDateTime(2024, 4, 6, 15, 59, 59), MakeDateTime(2024, 4, 7, 2, 59, 59)},
      {"Australia/Sydney", MakeDateTime(2024, 4, 6, 16, 0, 0), MakeDateTime(2024, 4, 7, 2, 0, 0)},
      {"Australia/Sydney", MakeDateTime(2024, 10, 5, 15, 59, 59), MakeDateTime(2024, 10, 6, 1, 59, 59)},
      {"Australia/Sydney", MakeDateTime(2024, 10, 5, 16, 0, 0), MakeDateTime(2024, 10, 6, 3, 0, 0)},
      {"Australia/Sydney", MakeDateTime(2024, 1, 1, 0, 0, 0), MakeDateTime(2024, 1, 1, 11, 0, 0)},
      {"Asia/Kolkata", MakeDateTime(2024, 1, 1, 0, 0, 0), MakeDateTime(2024, 1, 1, 5, 30, 0)},
      {"Asia/Kolkata", MakeDateTime(2024, 12, 31, 18, 29, 59), MakeDateTime(2024, 12, 31, 23, 59, 59)},
      {"Asia/Kolkata", MakeDateTime(2024, 12, 31, 18, 30, 0), MakeDateTime(2025, 1, 1, 0, 0, 0)},
      {"UTC", MakeDateTime(2024, 3, 31, 1, 0, 0), MakeDateTime(2024, 3, 31, 1, 0, 0)},
  };
  // The zone is set before any file is read and holds to the end of the round, since the loader
  // works out local times from it. The files are grouped by zone for that reason.
  for (const char* zone : {"Europe/Berlin", "Australia/Sydney", "Asia/Kolkata", "UTC"}) {
    test::ScopedTimeZone scoped(zone);
    PcapBuilder builder(PcapVariant::Nanosecond);
    std::vector<const Case*> used;
    for (const auto& c : cases)
      if (std::string(c.zone) == zone) {
        builder.add(static_cast<std::uint32_t>(c.utc.seconds), 987'654'321, PcapBuilder::Frame(60, 1));
        used.push_back(&c);
      }
    // One frame every 20 minutes through the whole year: each must come back to its UTC time.
    const auto yearStart = MakeDateTime(2024, 1, 1).seconds;
    // The year 2024 has 366 days, and 20-minute steps give 72 frames a day, 26,352 in all. Frames
    // without bytes keep such a file small.
    for (std::int64_t t = yearStart; t < yearStart + 366 * 86'400; t += 1'200)
      builder.add(static_cast<std::uint32_t>(t), 5, "");
    const auto result = Read(builder.bytes());
    SCOPED_TRACE(zone);
    ASSERT_EQ(result.frames.size(), used.size() + 366 * 72);
    // Read gives the times turned back to UTC, so a second loader is needed to see the local times
    // the frames hold. Its batch is limited to the frames of the listed cases, which stand first
    // in the file.
    tPCAPLoader check(WriteFile(builder.bytes()), 0);
    ASSERT_TRUE(check.openFile());
    check.readTraceFileheader();
    check.setMaxFramesInMem(static_cast<std::int64_t>(used.size()));
    check.readBatchFromDisk();
    for (std::size_t i = 0; i < used.size(); ++i) {
      const auto frame = check.getRawFrame(static_cast<std::int64_t>(i + 1));
      EXPECT_EQ(frame->Timestamp().datetime, used[i]->local) << i << " " << FormatDateTimeText(used[i]->utc);
      EXPECT_EQ(frame->Timestamp().nanoseconds, 987'654'321);
    }
    std::int64_t t = yearStart;
    for (std::size_t i = used.size(); i < result.frames.size(); ++i, t += 1'200) {
      EXPECT_EQ(result.frames[i].utcSeconds, t) << FormatDateTimeText(DateTime{t});
      EXPECT_EQ(result.frames[i].nanoseconds, 5);
    }
  }
}

TEST_F(PcapLoaderTest, TraceStatisticsFollowTheFrames) {
  tGeneralTraceStats stats;
  PcapBuilder builder;
  // Two frames are sliced, at 96 and at 128 bytes, so there is no constant slice size and the size
  // is given as 0. The third frame, at second 101 after 102, is the one out of order, and the last
  // time stays 103.
  builder.add({100, 0, PcapBuilder::Frame(96, 1), std::uint32_t{1514}, {}});
  builder.add({102, 0, PcapBuilder::Frame(60, 1), {}, {}});
  builder.add({101, 0, PcapBuilder::Frame(128, 1), std::uint32_t{1514}, {}});  // earlier than the one before
  builder.add({103, 0, PcapBuilder::Frame(80, 1), {}, {}});
  tPCAPLoader loader(WriteFile(builder.bytes()), 0);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  loader.readBatchFromDisk();
  for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) {
    UpdateGeneralTraceStats(stats, *loader.peekRawFrame(i));
    // The caller counts the frames; the update does not. The average rests on this count: 364
    // captured bytes over 4 frames give 91. The largest frame size, 1,514, comes from the wire
    // lengths.
    ++stats.FrameCount;
  }
  FinalizeGeneralTraceStats(stats);
  EXPECT_EQ(stats.FirstFrameOffset, 24u);
  EXPECT_EQ(stats.FirstFrameTime.datetime.seconds, 100);
  EXPECT_EQ(stats.LastFrameTime.datetime.seconds, 103);
  EXPECT_FALSE(stats.TimeOrderCorrect);
  EXPECT_EQ(stats.OutOfTimeFrames, 1);
  EXPECT_TRUE(stats.isSliced);
  EXPECT_FALSE(stats.SliceSizeConstant);
  EXPECT_EQ(stats.SliceSize, 0);
  EXPECT_EQ(stats.MinFrameSize, 60);
  EXPECT_EQ(stats.MaxFrameSize, 1514);
  EXPECT_EQ(stats.TotalFrameBytes, 96 + 60 + 128 + 80);
  EXPECT_EQ(stats.TotalWireBytes, 1514 + 60 + 1514 + 80);
  EXPECT_EQ(stats.AverageFrameSize, (96 + 60 + 128 + 80) / 4);
}

TEST(TraceStatistics, ConstantSliceSizeAndEmptyCapture) {
  tGeneralTraceStats stats;
  // Finishing without a single frame must give an average of 0 and not divide by the frame count.
  FinalizeGeneralTraceStats(stats);
  EXPECT_EQ(stats.AverageFrameSize, 0);
  tWireDetails wire;
  tTimingDetails timing;
  const std::string bytes(100, 'x');
  // The frames share one buffer of 100 bytes, which is at least as long as any captured size used
  // below, and differ in their two sizes and their place in the file.
  auto frame = [&](std::uint64_t index, std::uint32_t captured, std::uint32_t wireSize) {
    wire.CaptureSize = captured;
    wire.WireSize = wireSize;
    tFileFrameLocation location;
    location.initialize(0, static_cast<std::int64_t>(index), 24 + static_cast<std::int64_t>(index) * 100);
    return tRawFrame(timing, wire, location,
                     std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  };
  // Two frames cut at 64 bytes set the slice size. A whole frame of 60 fits under it and changes
  // nothing, but a whole frame of 70 shows that not every frame was limited to 64, so the size no
  // longer counts as constant.
  UpdateGeneralTraceStats(stats, frame(1, 64, 1000));
  UpdateGeneralTraceStats(stats, frame(2, 64, 200));
  UpdateGeneralTraceStats(stats, frame(3, 60, 60));
  EXPECT_TRUE(stats.isSliced);
  EXPECT_TRUE(stats.SliceSizeConstant);
  EXPECT_EQ(stats.SliceSize, 64);
  UpdateGeneralTraceStats(stats, frame(4, 70, 70));  // unsliced but larger than the slice size
  EXPECT_FALSE(stats.SliceSizeConstant);
}

// A sparse file larger than 4 GiB: records on both sides of 2^31 and 2^32. Records with huge
// captured lengths step over the holes (their frames are cut to 262,144 bytes).
TEST_F(PcapLoaderTest, FilesLargerThanFourGiB) {
  const std::string path = (dir_ / "large.pcap").string();
  const std::uint64_t twoGiB = std::uint64_t{1} << 31;
  const std::uint64_t fourGiB = std::uint64_t{1} << 32;
  const std::uint64_t fileSize = fourGiB + (std::uint64_t{1} << 20);
  PcapBuilder builder;
  std::vector<std::uint64_t> offsets;
  std::uint64_t position = 24;
  std::string bytes;
  // A filler record at position claims all bytes up to target, and a real frame is written at
  // target. The first filler claims 2^31 - 20 - 24 - 16 bytes. Just its 16-byte header is written,
  // so the claimed bytes stay a hole that takes no disk space. Both offsets are noted, filler
  // first, which is why the real frames are results 1 and 3.
  auto place = [&](std::uint64_t target, std::size_t frameSize) {
    // The record at position gets a captured length that reaches target.
    const auto length = static_cast<std::uint32_t>(target - position - 16);
    PcapRecord filler{1, 0, "", length, length};
    PcapBuilder part;
    part.add(filler);
    offsets.push_back(position);
    std::string header = part.bytes().substr(24);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, header.data(), header.size(), static_cast<off_t>(position)), 16);
    PcapBuilder framePart;
    framePart.add(2, 0, PcapBuilder::Frame(frameSize, 9));
    const std::string record = framePart.bytes().substr(24);
    ASSERT_EQ(::pwrite(fd, record.data(), record.size(), static_cast<off_t>(target)),
              static_cast<ssize_t>(record.size()));
    ::close(fd);
    offsets.push_back(target);
    position = target + record.size();
  };
  {
    // The file must exist at its full size before records are placed: place opens it without
    // creating it, and the holes and the tail count as present because ftruncate has already
    // extended the file.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, builder.bytes().data(), 24, 0), 24);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(fileSize)), 0);
    ::close(fd);
  }
  // The 16-byte header ends 4 bytes before 2^31, so the frame's bytes lie on both sides of it. At
  // 2^32 - 30 in the next call the header ends 14 bytes before the limit.
  place(twoGiB - 20, 100);  // a record across 2^31
  place(fourGiB - 30, 200);  // a record across 2^32
  // The last record reaches the end of the file.
  {
    // The tail starts at 2^32 + 186 and claims 2^20 - 186 - 16 = 1,048,374 bytes, up to the last
    // byte of the file. The reading thus ends without a cut record, and the status is a warning
    // for the three frames above the maximum, not an incomplete file.
    const auto length = static_cast<std::uint32_t>(fileSize - position - 16);
    PcapRecord tail{3, 0, "", length, length};
    PcapBuilder part;
    part.add(tail);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, part.bytes().data() + 24, 16, static_cast<off_t>(position)), 16);
    ::close(fd);
    offsets.push_back(position);
  }
  tPCAPLoader loader(path, 0);
  const auto result = test::ReadAllFrames(loader);
  EXPECT_EQ(result.status, lsGeneralWarning);
  ASSERT_EQ(result.frames.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(static_cast<std::uint64_t>(result.frames[i].fileOffset), offsets[i]) << i;
  EXPECT_EQ(result.frames[1].bytes, PcapBuilder::Frame(100, 9));
  EXPECT_EQ(result.frames[3].bytes, PcapBuilder::Frame(200, 9));
  EXPECT_EQ(result.frames[0].captured, 262'144u);
  // The wire size keeps the whole length of the filler although the frame holds just 262,144
  // bytes.
  EXPECT_EQ(result.frames[0].wire, twoGiB - 20 - 24 - 16);

  ASSERT_TRUE(loader.openFile());
  EXPECT_EQ(static_cast<std::uint64_t>(loader.Filesize()), fileSize);
  loader.readTraceFileheader();
  // The same places are reached without a batch: the frame across 2^32 by its offset, and frame 5
  // by index, for which four records must be stepped over. Its offset no longer fits in 32 bits.
  const auto beyond = loader.readSingleFrameByOffset(static_cast<std::int64_t>(offsets[3]), 4);
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->FileOffset(), static_cast<std::int64_t>(offsets[3]));
  EXPECT_EQ(beyond->FrameSize(), 200u);
  const auto fifth = loader.readSingleFrameFromDisk(5);
  ASSERT_TRUE(fifth);
  EXPECT_EQ(fifth->FileOffset(), static_cast<std::int64_t>(offsets[4]));
  loader.closeFile();
}

// The file is read through a window of a few MiB: a file cut by another program between two
// batches ends the reading with the damage named, keeps every frame before the cut and never
// faults.
TEST_F(PcapLoaderTest, AFileCutBetweenBatchesEndsWithTheFramesBeforeTheCut) {
  // The file has 24 + 5,000 * 1,516 = 7,580,024 bytes and is cut to 6,064,724. Frame 4,001 starts
  // at 6,064,024, so 700 of its 1,516 bytes remain, and 4,000 frames are whole.
  constexpr int kFrames = 5'000;
  constexpr std::size_t kFrameSize = 1'500;  // records of 1,516 bytes: 7.6 MB, past one window
  PcapBuilder builder;
  for (int i = 0; i < kFrames; ++i)
    builder.add(1'700'000'000u + static_cast<std::uint32_t>(i), 0, PcapBuilder::Frame(kFrameSize, static_cast<std::uint8_t>(i)));
  const std::string path = WriteFile(builder.bytes());
  constexpr std::uint64_t kRecord = 16 + kFrameSize;
  constexpr std::uint64_t kCut = 24 + 4'000 * kRecord + 700;  // inside the body of frame 4,001

  tPCAPLoader loader(path, 3);
  loader.setMaxFramesInMem(1'000);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  std::vector<std::unique_ptr<tRawFrame>> frames;
  loader.readBatchFromDisk();
  for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) frames.push_back(loader.getRawFrame(i));
  ASSERT_EQ(frames.size(), 1'000u);
  // The cut comes after the first batch, when the loader has already seen the old file size. A
  // size remembered from opening would make it read past the new end.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kCut)), 0);
  // The guard ends the loop if the loader never reports the end, so that a fault shows as a failed
  // check and not as a test that hangs.
  for (int guard = 0; !loader.isEOF() && guard < 100; ++guard) {
    loader.readBatchFromDisk();
    for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) frames.push_back(loader.getRawFrame(i));
  }
  ASSERT_TRUE(loader.isEOF());
  EXPECT_EQ(loader.Status(), lsIncompleteFile);
  EXPECT_TRUE(loader.DamageFailsFile());
  ASSERT_FALSE(loader.DamageList().empty());
  const tLoaderDamage& damage = loader.DamageList().back();
  EXPECT_EQ(damage.Kind, dkTruncated);
  EXPECT_EQ(damage.Effect, deReadingStopped);
  EXPECT_EQ(damage.FrameIndex, 4'001);
  EXPECT_EQ(damage.FileOffset, 24 + 4'000 * kRecord);
  ASSERT_EQ(frames.size(), 4'000u);
  for (std::size_t i = 0; i < frames.size(); i += 333) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i]->FileOffset(), static_cast<std::int64_t>(24 + i * kRecord));
    const auto expected = PcapBuilder::Frame(kFrameSize, static_cast<std::uint8_t>(i));
    // The bytes are compared after the file was cut, so the frames taken earlier must still hold
    // what they were read with.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frames[i]->Data()), frames[i]->FrameSize()), expected);
  }
  bool named = false;
  for (const auto& message : loader.MessageList())
    named = named || message.MessageText == "Error: unexpected end of PCAP file (PCAPLoader.readBatchFromDisk).";
  EXPECT_TRUE(named);
  // A single read past the cut finds nothing, without fault.
  EXPECT_EQ(loader.readSingleFrameFromDisk(4'500), nullptr);
  loader.closeFile();
}

// A batch also ends at a number of bytes: every batch but the last passes the limit with its
// last frame and stays below it without that frame.
TEST_F(PcapLoaderTest, BatchesEndAtTheByteLimit) {
  PcapBuilder builder;
  for (int i = 0; i < 100; ++i)
    builder.add(1'700'000'000u, 0, PcapBuilder::Frame(static_cast<std::size_t>(60 + 37 * i), 1));
  tPCAPLoader loader(WriteFile(builder.bytes()), 3);
  loader.setMaxBatchBytes(8'000);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  int total = 0;
  int batches = 0;
  while (!loader.isEOF()) {
    loader.readBatchFromDisk();
    std::int64_t bytes = 0;
    std::int64_t last = 0;
    for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) {
      // The limit counts the frame object together with its bytes, so the sum here has to be made
      // the same way. The frames are peeked at and stay in the batch.
      last = static_cast<std::int64_t>(sizeof(tRawFrame) + loader.peekRawFrame(i)->FrameSize());
      bytes += last;
    }
    total += loader.FramesAvailable();
    ++batches;
    // The last batch may end because the file does and can be of any size, so the limit is checked
    // on the others. Without its last frame a batch must be below 8,000, or it should have ended
    // sooner.
    if (!loader.isEOF()) {
      EXPECT_GE(bytes, 8'000);
      EXPECT_LT(bytes - last, 8'000);
    }
  }
  EXPECT_EQ(total, 100);
  EXPECT_GT(batches, 1);
  loader.closeFile();
}

// Frames that borrow their bytes from the window are the frames a copying read gives, in every
// variant, and keep their bytes after the loader is closed and gone.
TEST_F(PcapLoaderTest, BorrowedFramesAreTheCopiedFramesAndOutliveTheLoader) {
  for (PcapVariant variant : test::kAllPcapVariants) {
    SCOPED_TRACE(test::PcapVariantName(variant));
    PcapBuilder builder(variant);
    // Sizes from 40 to 1,439 bytes place the frames unevenly, and together they pass 4 MB. With
    // batches of about 1 MiB the reading takes several batches, so frames of early ones are held
    // while later ones are read.
    for (int i = 0; i < 6'000; ++i)
      builder.add(1'700'000'000u + static_cast<std::uint32_t>(i), 0, PcapBuilder::Frame(static_cast<std::size_t>(40 + i % 1'400), static_cast<std::uint8_t>(i)));
    const auto copied = Read(builder.bytes());
    // The vector stands outside the block that holds the loader: the frames are compared after the
    // loader is destroyed, so what they borrow from must stay alive for as long as they do.
    std::vector<std::unique_ptr<tRawFrame>> frames;
    {
      tPCAPLoader loader(WriteFile(builder.bytes()), 3);
      // The options are set before the file is opened. Read, which makes the frames to compare
      // with, is called without them.
      loader.setBorrowFrameBytes(true);
      loader.setReadAhead(true);
      loader.setMaxBatchBytes(std::int64_t{1} << 20);
      ASSERT_TRUE(loader.openFile());
      loader.readTraceFileheader();
      while (!loader.isEOF()) {
        loader.readBatchFromDisk();
        for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) frames.push_back(loader.getRawFrame(i));
      }
      EXPECT_EQ(loader.Status(), lsSuccess);
      loader.closeFile();
    }
    ASSERT_EQ(frames.size(), copied.frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // Checked first, because frames that had quietly been copied would pass the comparison below
      // without showing anything about borrowing.
      ASSERT_TRUE(frames[i]->BorrowsBytes()) << i;
      const auto info = test::FrameInfo(*frames[i]);
      ASSERT_EQ(info.bytes, copied.frames[i].bytes) << i;
      ASSERT_EQ(info.fileOffset, copied.frames[i].fileOffset) << i;
      ASSERT_EQ(test::TotalNanoseconds(info), test::TotalNanoseconds(copied.frames[i])) << i;
    }
  }
}

// Batch frames borrow their bytes while they are in the batch; a frame taken from it has bytes
// of its own unless the caller asked to take borrowing frames.
TEST_F(PcapLoaderTest, TakenFramesHaveTheirOwnBytesUnlessAskedToBorrow) {
  PcapBuilder builder;
  for (int i = 0; i < 10; ++i) builder.add(1'700'000'000u, 0, PcapBuilder::Frame(100, static_cast<std::uint8_t>(i)));
  const std::string path = WriteFile(builder.bytes());
  for (bool borrow : {false, true}) {
    SCOPED_TRACE(borrow ? "borrowing" : "copying");
    tPCAPLoader loader(path, 3);
    loader.setBorrowFrameBytes(borrow);
    ASSERT_TRUE(loader.openFile());
    loader.readTraceFileheader();
    loader.readBatchFromDisk();
    ASSERT_EQ(loader.FramesAvailable(), 10);
    // In the batch the frame borrows in both rounds. The option takes effect in getRawFrame, which
    // gives the frame bytes of its own when it is off.
    EXPECT_TRUE(loader.peekRawFrame(1)->BorrowsBytes());
    auto taken = loader.getRawFrame(1);
    EXPECT_EQ(taken->BorrowsBytes(), borrow);
    loader.closeFile();
    // Read after closeFile on purpose: the taken frame must be usable in both rounds, from its own
    // copy or from the bytes it still borrows.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(taken->Data()), taken->FrameSize()), PcapBuilder::Frame(100, 0));
  }
}

}  // namespace
}  // namespace vvd

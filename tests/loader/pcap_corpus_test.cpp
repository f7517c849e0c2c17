// Every PCAP file of the capture corpus reads with the frames an independent reader saw
// (expected/<path>.frames: UTC time with nine decimals, captured length, wire length). Where the
// two read a record otherwise for a reason the record shows, the frame agrees by a rule held to
// the record's bytes (DamagedFractionAgrees, LargeWireLengthAgrees); a file whose link type tshark
// reads with a pseudo-header of its own or not at all is judged by tshark's reading of a copy of
// a link type it reads as the records' bytes (loader_corpus_rules.h). No file is named.
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "loader/loader_corpus_rules.h"
#include "loader/loader_test_checks.h"
#include "loader/loader_test_helpers.h"
#include "loader/pcap_builder.h"
#include "loader/pcap_loader.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

bool IsPcapFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char magic[4] = {};
  if (!in.read(reinterpret_cast<char*>(magic), 4)) return false;
  const std::uint32_t value = std::uint32_t{magic[0]} | std::uint32_t{magic[1]} << 8 |
                              std::uint32_t{magic[2]} << 16 | std::uint32_t{magic[3]} << 24;
  for (std::uint32_t known : {0xA1B2C3D4u, 0xD4C3B2A1u, 0xA1B2CD34u, 0x34CDB2A1u, 0xA1B23C4Du, 0x4D3CB2A1u})
    if (value == known) return true;
  return false;
}

// One rule of ours changes what a frame holds, and the expected lines are adjusted by it: a captured length above 262,144 is cut to 262,144 (the most a frame holds;
// the other reader refuses such files). The record is stepped over whole.
test::ExpectedFrame AsWeReadIt(test::ExpectedFrame frame) {
  if (frame.captured > tRawFrame::kMaxCaptureSize) frame.captured = tRawFrame::kMaxCaptureSize;
  return frame;
}

// ---- A damaged fraction of a second -----------------------------------------------------------
//
// A record whose fraction of a second is a second or more gives no certain time: the reader
// reports it as damage, with the fraction the record holds, and keeps the frame at the record's
// whole second (pcap_loader.cpp). tshark holds such a fraction in nanoseconds as a signed 32-bit
// number (microseconds times 1,000 cut to 32 bits, nanoseconds as they are) and prints the
// record's seconds with it as it is: "1418145370.1000000000" for 1,000,000 microseconds,
// "-1600000010.2078753000" for 4,292,888,543 microseconds (-2,078,753,000 nanoseconds), and a
// line that looks whole where the product wraps below a second (4,294,968 microseconds give
// ".000000704"). The two agree on such a frame when tshark's time is what it prints for the
// record's seconds and fraction, our frame is at those seconds with no fraction, and the reader
// reported the damage.

// What tshark prints as the time of a PCAP record of those seconds and that fraction field.
std::string TsharkTimeOfRecord(std::int64_t seconds, std::uint32_t fraction, bool nanosecondFile) {
  const std::uint32_t held = nanosecondFile ? fraction : fraction * 1'000u;  // cut to 32 bits
  const std::int64_t signedHeld = static_cast<std::int32_t>(held);
  char text[64];
  std::snprintf(text, sizeof text, "%s%" PRId64 ".%09" PRId64, signedHeld < 0 ? "-" : "", seconds,
                signedHeld < 0 ? -signedHeld : signedHeld);
  return text;
}

// A frame's record as the test reads it from the file: its fraction field, and whether the reader
// reported that fraction as damage (its damage record of the frame, or none listed where its list
// of damage is full before the frame).
struct RecordFraction {
  std::uint32_t field = 0;
  bool nanosecondFile = false;
  bool reported = false;
  std::uint32_t firstLength = 0;  // the record's two length fields
  std::uint32_t secondLength = 0;
};

// Whether our frame and tshark's line agree as the frame of a record whose fraction of a second
// is a second or more: tshark's time is what it prints for the record, ours the record's whole
// second, the damage reported, the lengths equal.
bool DamagedFractionAgrees(const test::ReadFrameInfo& ours, const test::ExpectedFrame& theirs,
                           const RecordFraction& record) {
  const std::uint64_t limit = record.nanosecondFile ? 1'000'000'000 : 1'000'000;
  return record.field >= limit && record.reported && ours.nanoseconds == 0 && ours.captured == theirs.captured &&
         ours.wire == theirs.wire && theirs.time == TsharkTimeOfRecord(ours.utcSeconds, record.field, record.nanosecondFile);
}

// The fraction field of the frame's record in the file (four bytes after the record's seconds, in
// the file's byte order), and whether the reader reported it; the record's two length fields.
RecordFraction FractionOfRecord(const fs::path& path, const tPCAPLoader& loader, const test::ReadFrameInfo& frame) {
  RecordFraction record;
  record.nanosecondFile = loader.NanosecondFile();
  std::ifstream in(path, std::ios::binary);
  std::string bytes(16, '\0');
  in.seekg(frame.fileOffset);
  if (!in.read(bytes.data(), 16)) return record;
  record.field = test::FileU32(bytes, 4, loader.ByteSwappedFile());
  record.firstLength = test::FileU32(bytes, 8, loader.ByteSwappedFile());
  record.secondLength = test::FileU32(bytes, 12, loader.ByteSwappedFile());
  const auto& list = loader.DamageList();
  for (const tLoaderDamage& damage : list)
    if (damage.FrameIndex == static_cast<std::int64_t>(frame.frameIndex) && damage.Effect == deFrameKept &&
        damage.Claimed == record.field && damage.Detail.starts_with("fraction of a second"))
      record.reported = true;
  if (loader.DamageCount() > static_cast<std::int64_t>(list.size()) &&
      (list.empty() || list.back().FrameIndex < static_cast<std::int64_t>(frame.frameIndex)))
    record.reported = true;
  return record;
}

TEST(PcapCorpusRules, ADamagedFractionAgreesOnlyAsTheRecordsWholeSecondReported) {
  const auto line = [](const char* time, std::uint32_t captured = 60) {
    test::ExpectedFrame frame;
    frame.time = time;
    frame.captured = frame.wire = captured;
    return frame;
  };
  const auto ours = [](std::int64_t seconds, std::int32_t nanoseconds, std::uint32_t captured = 60) {
    test::ReadFrameInfo frame;
    frame.utcSeconds = seconds;
    frame.nanoseconds = nanoseconds;
    frame.captured = frame.wire = captured;
    return frame;
  };
  const RecordFraction negative{4'292'888'543u, false, true};
  struct Case {
    const char* what;
    test::ReadFrameInfo ours;
    test::ExpectedFrame theirs;
    RecordFraction record;
    bool agrees;
  };
  // tshark's lines as it printed them for such records (checked in
  // TsharkPrintsADamagedFractionAsItHoldsIt).
  const Case cases[] = {
      {"microseconds of -2,078,753 written unsigned", ours(1'600'000'010, 0), line("-1600000010.2078753000"), negative,
       true},
      {"one second of microseconds", ours(1'418'145'370, 0), line("1418145370.1000000000"), {1'000'000, false, true},
       true},
      {"microseconds whose product wraps below a second", ours(1'600'000'010, 0), line("1600000010.000000704"),
       {4'294'968, false, true}, true},
      {"nanoseconds", ours(980'658'802, 0), line("980658802.1882137472"), {1'882'137'472, true, true}, true},
      // Faults the rule must refuse.
      {"the fraction carried into the seconds", ours(1'600'004'302, 888'543'000), line("-1600000010.2078753000"),
       negative, false},
      {"the damage not reported", ours(1'600'000'010, 0), line("-1600000010.2078753000"), {4'292'888'543u, false, false},
       false},
      {"another record's seconds", ours(1'600'000'011, 0), line("-1600000010.2078753000"), negative, false},
      {"a fraction read otherwise than tshark", ours(1'600'000'010, 0), line("-1600000010.2078753000"),
       {4'292'888'544u, false, true}, false},
      {"other lengths", ours(1'600'000'010, 0, 59), line("-1600000010.2078753000"), negative, false},
      {"a fraction below a second", ours(1'600'000'010, 0), line("1600000010.999999000"), {999'999, false, true}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(DamagedFractionAgrees(c.ours, c.theirs, c.record), c.agrees) << c.what;
}

// tshark reads a record of such a fraction as the rule above says: a file of four records, the
// middle two damaged.
TEST(PcapCorpusRules, TsharkPrintsADamagedFractionAsItHoldsIt) {
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  test::PcapBuilder builder;
  // tshark takes the file for another variant when its first records hold such fractions.
  for (std::uint32_t i = 0; i < 4; ++i) builder.add(1'600'000'000 + i, 500'000'000, test::PcapBuilder::Frame(60, 1));
  const std::uint32_t fractions[] = {4'292'888'543u, 1'000'000, 4'294'968};
  for (const std::uint32_t fraction : fractions)
    builder.patchU32(builder.add(1'600'000'010, 0, test::PcapBuilder::Frame(60, 2)) + 4, fraction);
  const test::TempDir dir;
  const fs::path file = dir.writeFile("fraction.pcap", builder.bytes());
  const test::ProgramRun run =
      test::RunProgram("/bin/sh", {"-c", "TZ=UTC tshark -r '" + file.string() + "' -T fields -e frame.time_epoch 2>/dev/null"});
  std::string expected;
  for (std::uint32_t i = 0; i < 4; ++i) expected += std::to_string(1'600'000'000 + i) + ".500000000\n";
  for (const std::uint32_t fraction : fractions) expected += TsharkTimeOfRecord(1'600'000'010, fraction, false) + "\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(TsharkTimeOfRecord(1'600'000'010, 4'292'888'543u, false), "-1600000010.2078753000");
}

// tshark reads the link types of the pseudo-header list with a pseudo-header taken off each frame,
// the plain link type of the copies as the records' bytes, and shows an original length of 2^31
// or more as 2^31 - 1: the rules of loader_corpus_rules.h rest on these.
TEST(PcapCorpusRules, TsharkReadsLinkTypesAndLargeLengthsAsTheRulesSay) {
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  const test::TempDir dir;
  const auto lengths = [&](std::uint32_t linkType, std::uint32_t wire) {
    test::PcapBuilder builder(test::PcapVariant::Standard, linkType);
    builder.add(test::PcapRecord{1'600'000'000, 0, test::PcapBuilder::Frame(60, 1), wire, {}});
    const fs::path file = dir.writeFile("link.pcap", builder.bytes());
    const auto frames = test::TsharkFields(file, {"frame.cap_len", "frame.len"});
    return frames.size() == 1 ? frames[0][0] + "/" + frames[0][1] : "no frame";
  };
  for (const std::uint16_t type : test::kLinkTypesReadWithAPseudoHeader)
    EXPECT_NE(lengths(type, 60), "60/60") << "link type " << type;
  EXPECT_EQ(lengths(test::kPlainLinkType, 60), "60/60");
  EXPECT_EQ(lengths(1, 0x8000'0000u), "60/2147483647");
  EXPECT_EQ(lengths(1, 0xFFFF'FFFFu), "60/2147483647");
  EXPECT_EQ(lengths(1, test::kTsharkLargestWire - 1), "60/2147483646");
}

// tshark's frames of a file as the expected lists give them (time, captured and wire length).
std::vector<test::ExpectedFrame> TsharkExpectedFrames(const fs::path& file, const test::TempDir& dir) {
  std::string lines;
  for (const auto& fields : test::TsharkFields(file, {"frame.time_epoch", "frame.cap_len", "frame.len"}))
    lines += fields[0] + "\t" + fields[1] + "\t" + fields[2] + "\n";
  return test::ReadExpectedFrames(dir.writeFile("tshark.frames", lines));
}

std::string ExpectedMessages(const fs::path& capture) {
  std::error_code error;
  const fs::path err = test::CorpusExpected(capture, "err");
  return fs::is_regular_file(err, error) ? test::ReadFileBytes(err) : std::string();
}

TEST(PcapCorpus, EveryPcapFileReadsWithTheExpectedFrames) {
  test::ScopedTimeZone utc("UTC");
  const fs::path root = test::CorpusRoot();
  if (!fs::is_directory(root / "expected")) GTEST_SKIP() << "no corpus at " << root;
  const test::TempDir copies;
  int files = 0;
  int damagedFractions = 0;
  int largeWires = 0;
  int plainCopies = 0;
  int refusedVersions = 0;
  for (const auto& [path, relative] : test::CorpusCaptureFiles(root, IsPcapFile)) {
    ++files;
    const fs::path expectedPath = test::ExpectedFramesPath(root, relative);
    SCOPED_TRACE(relative.string());
    ASSERT_TRUE(fs::exists(expectedPath));
    const auto header = test::ReadPcapHeader(test::FileHead(path, 24));

    tPCAPLoader loader(path.string(), 1);
    const auto result = test::ReadAllFrames(loader);
    std::vector<test::ExpectedFrame> expected = test::ReadExpectedFrames(expectedPath);
    // A file whose link type tshark reads with a pseudo-header of its own, or not at all: its
    // records are judged by tshark's reading of a copy of link type USER0, which it reads as the
    // records' bytes.
    if (header && test::TsharkReadsNotTheRecordsBytes(*header, ExpectedMessages(path), expected.size())) {
      if (!test::HaveTshark()) {
        ADD_FAILURE() << relative.string() << ": tshark is needed to judge a file of link type " << header->linkType();
        continue;
      }
      expected = TsharkExpectedFrames(
          copies.writeFile("plain.pcap", test::PlainLinkTypeCopy(test::ReadFileBytes(path), *header)), copies);
      ++plainCopies;
    }
    // A version tshark refuses as the reader does (a major version below 2): both read nothing.
    if (header && test::TsharkRefusedTheVersion(*header, ExpectedMessages(path), expected.size())) {
      EXPECT_EQ(result.error.value_or("read"), "Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader).");
      EXPECT_TRUE(result.frames.empty());
      ++refusedVersions;
      continue;
    }
    EXPECT_FALSE(result.error) << relative.string() << ": " << *result.error;
    EXPECT_FALSE(result.readFailed) << relative.string();

    std::vector<std::string> ours, theirs;
    for (const auto& frame : result.frames)
      ours.push_back(test::FrameLine(frame.utcSeconds, frame.nanoseconds, frame.captured, frame.wire));
    for (const auto& original : expected) {
      const auto frame = AsWeReadIt(original);
      // The time as tshark printed it: nine decimals, so that only a time it held as a time
      // equals ours.
      theirs.push_back(frame.time + "\t" + std::to_string(frame.captured) + "\t" + std::to_string(frame.wire));
      // A frame of a record whose fraction or original length the two read otherwise counts as
      // the same where the record shows why.
      const std::size_t i = theirs.size() - 1;
      if (i >= ours.size() || ours[i] == theirs[i]) continue;
      const RecordFraction record = FractionOfRecord(path, loader, result.frames[i]);
      test::ExpectedFrame adjusted = frame;
      if (test::LargeWireLengthAgrees(result.frames[i].wire, frame.wire, record.firstLength, record.secondLength)) {
        adjusted.wire = result.frames[i].wire;
        ++largeWires;
      }
      const std::string line =
          adjusted.time + "\t" + std::to_string(adjusted.captured) + "\t" + std::to_string(adjusted.wire);
      if (line == ours[i] || DamagedFractionAgrees(result.frames[i], adjusted, record)) {
        if (line != ours[i]) ++damagedFractions;
        theirs[i] = ours[i];
      }
    }
    test::ExpectSameFrameLines(relative.string(), ours, theirs);
  }
  std::printf("pcap corpus: %d files judged, %d of them by tshark's reading of a copy of link type %u, %d refused "
              "for their version by both; %d frames of records whose fraction of a second is damaged, %d whose "
              "original length tshark shows as %u\n",
              files, plainCopies, unsigned{test::kPlainLinkType}, refusedVersions, damagedFractions, largeWires,
              test::kTsharkLargestWire);
  if (files == 0) GTEST_SKIP() << "the corpus at " << root << " holds no PCAP file";
}

}  // namespace
}  // namespace vvd

// Every PCAP file of the capture corpus reads with the frames an independent reader saw
// (expected/<path>.frames: UTC time with nine decimals, captured length, wire length). A frame
// whose record holds a fraction of a second of a second or more is read otherwise by the two, for
// a reason held to the record (DamagedFractionAgrees).
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

constexpr const char* kUnknownLinkType = "the other reader does not know the file's link type and reads no frame; we read the records";
constexpr const char* kSunATM = "link type 123 (SunATM): the other reader strips a 4-byte pseudo-header from every frame, we keep the frame's bytes";

const test::ReadDifferently kReadDifferently[] = {
    {"broken/tcpdump/atm-oam-loopback-print-overrun.pcap", 1, kSunATM},
    {"broken/tcpdump/atm-heapoverflow.pcap", 1, kSunATM},
    {"broken/tcpdump/atm-oam-heapoverflow.pcap", 1, kSunATM},
    {"broken/tcpdump/vtp_asan.pcap", 5, kUnknownLinkType},
    {"broken/tcpdump/vtp_asan-2.pcap", 1, kUnknownLinkType},
    {"broken/tcpdump/vtp_asan-3.pcap", 1, kUnknownLinkType},
    {"broken/tcpdump/frf16_magic_ie-oobr.pcap", 1, kUnknownLinkType},
    {"broken/tcpdump/kday6.pcap", 1, kUnknownLinkType},
    {"broken/tcpdump/hoobr_juniper3.pcap", 1, kUnknownLinkType},
    {"broken/tcpdump/juniper_es_oobr.pcap", 1, kUnknownLinkType},
    {"broken/tcpdump/juniper_monitor_invalid_cookie_length.pcap", 1, kUnknownLinkType},
    {"broken/tcpdump/edsa.pcap", 10, kUnknownLinkType},
    {"broken/tcpdump/edsa-high-vid.pcap", 4, kUnknownLinkType},
    {"broken/tcpdump/dsa-high-vid.pcap", 4, kUnknownLinkType},
    {"broken/tcpdump/brcm-tag.pcap", 23, kUnknownLinkType},
    {"broken/tcpdump/brcm-tag-prepend.pcap", 15, kUnknownLinkType},
    {"broken/libpcap/tests__filter__brcm-tag.pcap", 15, kUnknownLinkType},
    {"broken/libpcap/tests__filter__brcm-tag-stp.pcap", 4, kUnknownLinkType},
    {"broken/libpcap/tests__filter__dsa.pcap", 8, kUnknownLinkType},
    {"broken/ndpi/fuzz-2021-06-07-c6c72a0a56.pcap", 1,
     "the record's wire length is 4,093,509,168: the other reader takes the record apart differently"},
};

// Besides those files, one rule of ours changes what a frame holds, and the expected lines are
// adjusted by it: a captured length above 262,144 is cut to 262,144 (the most a frame holds;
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
// the file's byte order), and whether the reader reported it.
RecordFraction FractionOfRecord(const fs::path& path, const tPCAPLoader& loader, const test::ReadFrameInfo& frame) {
  RecordFraction record;
  record.nanosecondFile = loader.NanosecondFile();
  std::ifstream in(path, std::ios::binary);
  unsigned char bytes[4] = {};
  in.seekg(frame.fileOffset + 4);
  if (!in.read(reinterpret_cast<char*>(bytes), 4)) return record;
  record.field = loader.ByteSwappedFile()
                     ? std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3]
                     : std::uint32_t{bytes[3]} << 24 | std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[1]} << 8 | bytes[0];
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

TEST(PcapCorpus, EveryPcapFileReadsWithTheExpectedFrames) {
  test::ScopedTimeZone utc("UTC");
  const fs::path root = test::CorpusRoot();
  if (!fs::is_directory(root / "expected")) GTEST_SKIP() << "no corpus at " << root;
  test::ReadDifferentlyFiles different(root, kReadDifferently);
  int files = 0;
  int damagedFractions = 0;
  for (const auto& [path, relative] : test::CorpusCaptureFiles(root, IsPcapFile)) {
    ++files;
    const fs::path expectedPath = test::ExpectedFramesPath(root, relative);
    SCOPED_TRACE(relative.string());
    ASSERT_TRUE(fs::exists(expectedPath));

    tPCAPLoader loader(path.string(), 1);
    const auto result = test::ReadAllFrames(loader);
    EXPECT_FALSE(result.error) << relative.string() << ": " << *result.error;
    EXPECT_FALSE(result.readFailed) << relative.string();

    if (const auto* entry = different.find(relative.string())) {
      EXPECT_EQ(result.frames.size(), entry->frames) << relative.string() << ": " << entry->reason;
      continue;
    }
    std::vector<std::string> ours, theirs;
    for (const auto& frame : result.frames)
      ours.push_back(test::FrameLine(frame.utcSeconds, frame.nanoseconds, frame.captured, frame.wire));
    for (const auto& original : test::ReadExpectedFrames(expectedPath)) {
      const auto frame = AsWeReadIt(original);
      // The time as tshark printed it: nine decimals, so that only a time it held as a time
      // equals ours.
      theirs.push_back(frame.time + "\t" + std::to_string(frame.captured) + "\t" + std::to_string(frame.wire));
      // A frame of a record whose fraction the two read otherwise counts as the same where the
      // record shows why.
      const std::size_t i = theirs.size() - 1;
      if (i < ours.size() && ours[i] != theirs[i] &&
          DamagedFractionAgrees(result.frames[i], frame, FractionOfRecord(path, loader, result.frames[i]))) {
        theirs[i] = ours[i];
        ++damagedFractions;
      }
    }
    test::ExpectSameFrameLines(relative.string(), ours, theirs);
  }
  std::printf("%d PCAP files; %d frames of records whose fraction of a second is damaged\n", files, damagedFractions);
  different.expectAllSeen();
  std::printf("pcap corpus: %d files judged, %zu of them read differently on purpose\n", files, different.seen());
  if (files == 0) GTEST_SKIP() << "the corpus at " << root << " holds no PCAP file";
}

}  // namespace
}  // namespace vvd

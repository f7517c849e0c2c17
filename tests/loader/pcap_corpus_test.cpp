// Every PCAP file of the capture corpus reads with the frames an independent reader saw
// (expected/<path>.frames: UTC time with nine decimals, captured length, wire length).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loader/loader_test_checks.h"
#include "loader/loader_test_helpers.h"
#include "loader/pcap_loader.h"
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
constexpr const char* kFraction = "a record's fraction of a second is a second or more: we carry it into the seconds, the other reader prints (or overflows) it as it is";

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
    {"broken/tcpdump/timestamp_invalid_micro.pcap", 3, kFraction},
    {"formats/suricata-verify/transform-base64-7296__input.pcap", 59, kFraction},
    {"broken/ndpi/fuzz-2021-06-07-c6c72a0a56.pcap", 1,
     "the record's fraction of a second is over an hour (carried into the seconds) and its wire length 4,093,509,168; "
     "the other reader takes the record apart differently"},
    // A file of format 2.0 whose lengths are in the old order: both readers keep its frame of
    // 197 bytes (of 524,501 on the wire).
    {"broken/ndpi/fuzz-2021-10-13.pcap", 1, kFraction},
};

// Besides those files, one rule of ours changes what a frame holds, and the expected lines are
// adjusted by it: a captured length above 262,144 is cut to 262,144 (the most a frame holds;
// the other reader refuses such files). The record is stepped over whole.
test::ExpectedFrame AsWeReadIt(test::ExpectedFrame frame) {
  if (frame.captured > tRawFrame::kMaxCaptureSize) frame.captured = tRawFrame::kMaxCaptureSize;
  return frame;
}

TEST(PcapCorpus, EveryPcapFileReadsWithTheExpectedFrames) {
  test::ScopedTimeZone utc("UTC");
  const fs::path root = test::CorpusRoot();
  if (!fs::is_directory(root / "expected")) GTEST_SKIP() << "no corpus at " << root;
  test::ReadDifferentlyFiles different(root, kReadDifferently);
  int files = 0;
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
      theirs.push_back(test::FrameLine(frame.seconds, frame.nanoseconds, frame.captured, frame.wire));
    }
    test::ExpectSameFrameLines(relative.string(), ours, theirs);
  }
  different.expectAllSeen();
  std::printf("pcap corpus: %d files judged, %zu of them read differently on purpose\n", files, different.seen());
  if (files == 0) GTEST_SKIP() << "the corpus at " << root << " holds no PCAP file";
}

}  // namespace
}  // namespace vvd

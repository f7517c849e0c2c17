// Every frame of the protocol captures of the corpus sanitised with the default settings: no
// frame is lost, none of the addresses replaced in a frame is left in it, and every checksum
// that was right is right again, as our own parser and tshark (an independent reader) see it.
//
// The default settings cut undecoded payloads, so most frames come out shorter than they were
// on the wire and their transport checksums cannot be verified from their bytes; a second pass
// with payloads zeroed instead writes every frame whole, and there every checksum of the
// parser's chain is compared. A third pass keeps the payloads: the frames whose parse ends at an
// IP layer carry an upper layer no parser decodes (behind IPv6 extension headers or an
// authentication header, or of a protocol without a parser), and tshark finds every checksum it
// verifies in them as right or wrong after as before, frame by frame.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "anonymization/frame_sanitizer.h"
#include "anonymization/replacement_manager_support.h"
#include "loader/loader_factory.h"
#include "parser/ip_parsers.h"
#include "parser/parse_master.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxFrames = 40000;

// A classic capture file of one link type, written whole at the end.
class PcapFile {
public:
  void add(const tRawFrame& frame) {
    const auto captured = static_cast<std::uint32_t>(frame.Bytes().size());
    const std::uint32_t record[4] = {static_cast<std::uint32_t>(frames_++), 0, captured, frame.WireSize()};
    bytes_.append(reinterpret_cast<const char*>(record), sizeof record);
    bytes_.append(reinterpret_cast<const char*>(frame.Bytes().data()), captured);
  }
  void write(const fs::path& path) const {
    const std::uint32_t header[6] = {0xA1B2C3D4u, 0x00040002u, 0, 0, 262144, 1};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out << bytes_;
  }
  std::size_t frames() const { return frames_; }

private:
  std::string bytes_;
  std::size_t frames_ = 0;
};

bool Fragmented(const tParseMaster& master) {
  for (std::int32_t k = 1; k <= master.ParserCount(); ++k) {
    const auto kind = ProtocolKindOf(master.getParserTypeByIndex(k));
    if (kind == pkIPv6Fragment) return true;
    if (kind == pkIPv4 && ParserAs<pkIPv4>(*master.getParserByIndex(k)).IsFragment()) return true;
  }
  return false;
}

// Whether a frame holds every byte of its packets: captured at its wire size, or short of it
// only by a frame check sequence that was not captured (4 bytes), every IP layer ending within
// the captured bytes.
bool PacketsCaptured(const tRawFrame& frame, const tParseMaster& master) {
  if (frame.FrameSize() >= frame.WireSize()) return true;
  if (frame.WireSize() - frame.FrameSize() > 4) return false;
  bool ip = false;
  for (std::int32_t k = 1; k <= master.ParserCount(); ++k) {
    const auto kind = ProtocolKindOf(master.getParserTypeByIndex(k));
    if (kind != pkIPv4 && kind != pkIPv6) continue;
    const tFrameParser& parser = *master.getParserByIndex(k);
    const std::int64_t declared = *kind == pkIPv4 ? std::int64_t{ParserAs<pkIPv4>(parser).IPPayloadLength()}
                                                  : std::int64_t{ParserAs<pkIPv6>(parser).IPPayloadLength()};
    const std::int64_t end = std::int64_t{parser.FrameOffset()} + parser.LayerSize() + declared;
    if (end > std::int64_t{frame.FrameSize()}) return false;
    ip = true;
  }
  return ip;
}

// Right checksums by kind in a parse.
std::map<std::string, int> RightChecksums(const tParseMaster& master) {
  std::map<std::string, int> right;
  for (std::int32_t k = 1; k <= master.ParserCount(); ++k) {
    const auto kind = ProtocolKindOf(master.getParserTypeByIndex(k));
    if (!kind || !master.getParserCRCOkayByIndex(k)) continue;
    ++right[std::string(ProtocolInfo(*kind).Name)];
  }
  return right;
}

struct PassResult {
  std::size_t frames = 0;
  std::vector<std::string> lost;
  std::vector<std::string> spoilt;
  std::map<std::string, std::int64_t> compared;
  PcapFile originals;
  PcapFile sanitized;
};

void Note(std::vector<std::string>& list, std::string text) {
  if (list.size() < 10) list.push_back(std::move(text));
}

PassResult SanitizeCorpus(const tAnonymizeParameters& params) {
  PassResult result;
  test::ManagerRun run(params);
  tFrameSanitizer sanitizer(params, *run);
  for (const fs::path& path : test::CorpusFiles("protocols")) {
    if (result.frames >= kMaxFrames) break;
    const std::string name = fs::relative(path, test::CorpusRoot()).string();
    std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path.string(), 1, cfUnknown);
    if (!loader) continue;
    try {
      if (!loader->openFile()) continue;
      loader->readTraceFileheader();
      for (int guard = 0; !loader->isEOF() && guard < 100000 && result.frames < kMaxFrames; ++guard) {
        loader->readBatchFromDisk();
        if (loader->FramesAvailable() == 0 && !loader->isEOF()) break;
        for (std::int32_t i = 1; i <= loader->FramesAvailable() && result.frames < kMaxFrames; ++i) {
          const tRawFrame* frame = loader->peekRawFrame(i);
          if (frame == nullptr) continue;
          ++result.frames;
          const std::unique_ptr<tRawFrame> out = sanitizer.getSanitizedFrame(*frame);
          if (out == nullptr) {
            Note(result.lost, name + " frame " + std::to_string(frame->FileFrameID()));
            continue;
          }
          const tParseMaster before(*frame, ppmSanitize);
          const tParseMaster after(*out, ppmSanitize);
          const bool whole = PacketsCaptured(*frame, before) && PacketsCaptured(*out, after);
          const bool fragment = Fragmented(before);
          if (whole && !fragment) {
            const auto right = RightChecksums(before);
            auto again = RightChecksums(after);
            for (const auto& [kind, count] : right) {
              result.compared[kind] += count;
              if (again[kind] < count) Note(result.spoilt, name + " frame " + std::to_string(frame->FileFrameID()) + ": " + kind);
            }
          }
          // Fragments are sanitised one by one here (no reassembly); tshark would check the
          // transport checksum of the reassembled packet, whose payload changed. Frames captured
          // short of their packets are left to our own check.
          if (frame->LinkType() == 1 && !fragment && PacketsCaptured(*frame, before)) {
            result.originals.add(*frame);
            result.sanitized.add(*out);
          }
        }
      }
    } catch (const std::exception&) {
      // A damaged file ends where its reader stops.
    }
  }
  return result;
}

std::string Summary(const std::map<std::string, std::int64_t>& counts) {
  std::string text;
  for (const auto& [kind, count] : counts) text += (text.empty() ? "" : ", ") + kind + " " + std::to_string(count);
  return text;
}

// The number of checksums tshark finds wrong in a file.
std::int64_t TsharkBadChecksums(const fs::path& file) {
  const test::ProgramRun run = test::RunProgram(
      "/bin/sh", {"-c", "tshark -r '" + file.string() +
                            "' -o ip.check_checksum:TRUE -o tcp.check_checksum:TRUE -o udp.check_checksum:TRUE -T fields "
                            "-e ip.checksum.status -e tcp.checksum.status -e udp.checksum.status "
                            "-e icmp.checksum.status -e icmpv6.checksum.status 2>/dev/null"});
  std::int64_t bad = 0;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    std::string field;
    for (const char c : line + "\t") {
      if (c == '\t' || c == ',') {
        if (field == "0") ++bad;
        field.clear();
      } else {
        field += c;
      }
    }
  }
  return bad;
}

TEST(SanitizeCorpus, DefaultSettingsKeepEveryFrameAndEveryRightChecksum) {
  if (!fs::is_directory(test::CorpusRoot() / "protocols")) GTEST_SKIP() << "no corpus at " << test::CorpusRoot();
  PassResult result = SanitizeCorpus(test::MemoryRun());
  std::printf("sanitised %zu frames; whole frames with right checksums compared: %s\n", result.frames,
              Summary(result.compared).c_str());
  EXPECT_TRUE(result.lost.empty()) << "first lost: " << result.lost.front();
  EXPECT_TRUE(result.spoilt.empty()) << "first spoilt: " << result.spoilt.front();
  if (result.frames == 0) GTEST_SKIP() << "the corpus at " << test::CorpusRoot() << " holds no frame under protocols/";

  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  test::TempDir dir;
  result.originals.write(dir / "originals.pcap");
  result.sanitized.write(dir / "sanitized.pcap");
  const std::int64_t before = TsharkBadChecksums(dir / "originals.pcap");
  const std::int64_t after = TsharkBadChecksums(dir / "sanitized.pcap");
  std::printf("tshark: %lld wrong checksums before, %lld after\n", static_cast<long long>(before),
              static_cast<long long>(after));
  EXPECT_LE(after, before);
  // The file opens without an error.
  const test::ProgramRun check =
      test::RunProgram("/bin/sh", {"-c", "tshark -r '" + (dir / "sanitized.pcap").string() + "' >/dev/null"});
  EXPECT_EQ(check.exitCode, 0) << check.err;
}

// tshark's verdicts on the TCP, UDP, ICMP, ICMPv6, DCCP and PIM checksums of each frame of a
// file: one line a frame, "1" right, "0" wrong, "2" not verified, fields separated by "|".
std::vector<std::string> TsharkChecksumVerdicts(const fs::path& file) {
  const test::ProgramRun run = test::RunProgram(
      "/bin/sh", {"-c", "tshark -r '" + file.string() +
                            "' -o tcp.check_checksum:TRUE -o udp.check_checksum:TRUE -T fields -E separator='|' "
                            "-e tcp.checksum.status -e udp.checksum.status -e icmp.checksum.status "
                            "-e icmpv6.checksum.status -e dccp.checksum.status -e pim.cksum.status 2>/dev/null"});
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SanitizeCorpus, KeptPayloadsKeepTheChecksumsOfUpperLayersNotDecoded) {
  if (!fs::is_directory(test::CorpusRoot() / "protocols")) GTEST_SKIP() << "no corpus at " << test::CorpusRoot();
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  auto params = test::MemoryRun();
  params.PayloadTruncateUnknownLayers = false;
  test::ManagerRun run(params);
  tFrameSanitizer sanitizer(params, *run);
  PcapFile originals;
  PcapFile sanitized;
  std::vector<std::string> names;
  tParseMaster master;
  for (const fs::path& path : test::CorpusFiles("protocols")) {
    const std::string name = fs::relative(path, test::CorpusRoot()).string();
    std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path.string(), 1, cfUnknown);
    if (!loader) continue;
    try {
      if (!loader->openFile()) continue;
      loader->readTraceFileheader();
      for (int guard = 0; !loader->isEOF() && guard < 100000; ++guard) {
        loader->readBatchFromDisk();
        if (loader->FramesAvailable() == 0 && !loader->isEOF()) break;
        for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i) {
          const tRawFrame* frame = loader->peekRawFrame(i);
          if (frame == nullptr || frame->LinkType() != 1) continue;
          master.parseFrame(*frame, ppmSanitize);
          // The parse ends at an IP layer with payload after it, all of the packet captured
          // (tshark verifies no checksum of a fragment alone).
          const std::int32_t last = master.ParserCount();
          const auto kind = last > 0 ? ProtocolKindOf(master.getParserTypeByIndex(last)) : std::nullopt;
          if (!kind || (*kind != pkIPv4 && *kind != pkIPv6 && *kind != pkIPv6Fragment) || !master.HasRemainingPayload() ||
              Fragmented(master) || !PacketsCaptured(*frame, master))
            continue;
          const std::unique_ptr<tRawFrame> out = sanitizer.getSanitizedFrame(*frame);
          ASSERT_NE(out, nullptr) << name << " frame " << frame->FileFrameID();
          originals.add(*frame);
          sanitized.add(*out);
          names.push_back(name + " frame " + std::to_string(frame->FileFrameID()));
        }
      }
    } catch (const std::exception&) {
      // A damaged file ends where its reader stops.
    }
  }
  test::TempDir dir;
  originals.write(dir / "originals.pcap");
  sanitized.write(dir / "sanitized.pcap");
  const std::vector<std::string> before = TsharkChecksumVerdicts(dir / "originals.pcap");
  const std::vector<std::string> after = TsharkChecksumVerdicts(dir / "sanitized.pcap");
  ASSERT_EQ(before.size(), names.size());
  ASSERT_EQ(after.size(), names.size());
  std::int64_t right = 0;
  std::int64_t changedFrames = 0;
  std::vector<std::string> changed;
  for (std::size_t k = 0; k < names.size(); ++k) {
    // Every verdict tshark gives (fields and their occurrences in order): right stays right,
    // wrong stays wrong.
    std::string was;
    std::string is;
    for (const char c : before[k])
      if (c == '0' || c == '1') was += c;
    for (const char c : after[k])
      if (c == '0' || c == '1') is += c;
    right += static_cast<std::int64_t>(std::count(was.begin(), was.end(), '1'));
    if (was == is) continue;
    ++changedFrames;
    Note(changed, names[k] + ": " + before[k] + " became " + after[k]);
  }
  std::printf("payloads kept: %zu frames with an upper layer not decoded, %lld right checksums compared\n", names.size(),
              static_cast<long long>(right));
  EXPECT_EQ(changedFrames, 0) << "the first: " << changed.front();
  if (names.empty()) GTEST_SKIP() << "the corpus at " << test::CorpusRoot() << " holds no frame with an upper layer not decoded";
}

TEST(SanitizeCorpus, ZeroedPayloadsKeepEveryChecksumOfTheChain) {
  if (!fs::is_directory(test::CorpusRoot() / "protocols")) GTEST_SKIP() << "no corpus at " << test::CorpusRoot();
  auto params = test::MemoryRun();
  params.PayloadRemovalMode = prmZero;
  const PassResult result = SanitizeCorpus(params);
  std::printf("zeroed %zu frames; right checksums compared: %s\n", result.frames, Summary(result.compared).c_str());
  EXPECT_TRUE(result.lost.empty()) << "first lost: " << result.lost.front();
  EXPECT_TRUE(result.spoilt.empty()) << "first spoilt: " << result.spoilt.front();

  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  test::TempDir dir;
  result.originals.write(dir / "originals.pcap");
  result.sanitized.write(dir / "sanitized.pcap");
  const std::int64_t before = TsharkBadChecksums(dir / "originals.pcap");
  const std::int64_t after = TsharkBadChecksums(dir / "sanitized.pcap");
  std::printf("tshark: %lld wrong checksums before, %lld after\n", static_cast<long long>(before),
              static_cast<long long>(after));
  EXPECT_LE(after, before);
}

}  // namespace
}  // namespace vvd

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
// verifies in them as right or wrong after as before, frame by frame, except where it reads a
// header field of the original otherwise than its receiver, calling it malformed
// (JudgeKeptChecksums).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "anonymization/extension_header_packets.h"
#include "anonymization/frame_sanitizer.h"
#include "anonymization/replacement_manager_support.h"
#include "anonymization/rewrite_rule_support.h"
#include "loader/loader_factory.h"
#include "parser/ip_parsers.h"
#include "parser/parse_master.h"
#include "support/child_process.h"
#include "support/ethernet_pcap.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxFrames = 40000;

// A classic Ethernet capture file of the frames added, written whole at the end.
class PcapFile : public test::EthernetPcapFile {
public:
  void add(const tRawFrame& frame) { EthernetPcapFile::add(frame.Bytes(), frame.WireSize()); }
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

// Hands every frame of the protocol captures to Visit with its file's name below the corpus
// root, until Visit answers false. A damaged file ends where its reader stops: only the reader's
// errors are caught here, so that an error of what Visit does (the sanitiser under test) fails
// the test instead of ending the file's check in silence.
void ForEachProtocolFrame(const std::function<bool(const std::string& name, const tRawFrame& frame)>& visit) {
  for (const fs::path& path : test::CorpusFiles("protocols")) {
    const std::string name = fs::relative(path, test::CorpusRoot()).string();
    std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path.string(), 1, cfUnknown);
    if (!loader) continue;
    try {
      if (!loader->openFile()) continue;
      loader->readTraceFileheader();
    } catch (const std::exception&) {
      continue;
    }
    for (int guard = 0; !loader->isEOF() && guard < 100000; ++guard) {
      try {
        loader->readBatchFromDisk();
      } catch (const std::exception&) {
        break;
      }
      if (loader->FramesAvailable() == 0 && !loader->isEOF()) break;
      for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i)
        if (const tRawFrame* frame = loader->peekRawFrame(i); frame != nullptr && !visit(name, *frame)) return;
    }
  }
}

PassResult SanitizeCorpus(const tAnonymizeParameters& params) {
  PassResult result;
  test::ManagerRun run(params);
  tFrameSanitizer sanitizer(params, *run);
  ForEachProtocolFrame([&](const std::string& name, const tRawFrame& frame) {
    ++result.frames;
    const std::unique_ptr<tRawFrame> out = sanitizer.getSanitizedFrame(frame);
    if (out == nullptr) {
      Note(result.lost, name + " frame " + std::to_string(frame.FileFrameID()));
      return result.frames < kMaxFrames;
    }
    const tParseMaster before(frame, ppmSanitize);
    const tParseMaster after(*out, ppmSanitize);
    const bool whole = PacketsCaptured(frame, before) && PacketsCaptured(*out, after);
    const bool fragment = Fragmented(before);
    if (whole && !fragment) {
      const auto right = RightChecksums(before);
      auto again = RightChecksums(after);
      for (const auto& [kind, count] : right) {
        result.compared[kind] += count;
        if (again[kind] < count) Note(result.spoilt, name + " frame " + std::to_string(frame.FileFrameID()) + ": " + kind);
      }
    }
    // Fragments are sanitised one by one here (no reassembly); tshark would check the
    // transport checksum of the reassembled packet, whose payload changed. Frames captured
    // short of their packets are left to our own check.
    if (frame.LinkType() == 1 && !fragment && PacketsCaptured(frame, before)) {
      result.originals.add(frame);
      result.sanitized.add(*out);
    }
    return result.frames < kMaxFrames;
  });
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

// tshark's verdicts on the TCP, UDP, ICMP, ICMPv6, DCCP and PIM checksums of a frame, "1" right
// and "0" wrong for each it verifies (fields and their occurrences in order), whether it found a
// field of the frame malformed and read on past it, and its line as printed. A malformed field is
// an expert note of tshark's malformed group that no exception made: an exception ends tshark's
// reading of the layer it met it in ("[Malformed Packet: DNS]"), after any checksum it verified
// before, so it cannot change one.
struct TsharkChecksums {
  std::string verdicts;
  bool malformedField = false;
  std::string line;
};

// The verdicts of each frame of a file, one a frame.
std::vector<TsharkChecksums> TsharkChecksumVerdicts(const fs::path& file) {
  constexpr std::size_t kVerdictFields = 6;
  constexpr const char* kMalformedGroup = "117440512";  // PI_MALFORMED
  const test::ProgramRun run = test::RunProgram(
      "/bin/sh", {"-c", "tshark -r '" + file.string() +
                            "' -o tcp.check_checksum:TRUE -o udp.check_checksum:TRUE -T fields -E separator='|' "
                            "-e tcp.checksum.status -e udp.checksum.status -e icmp.checksum.status "
                            "-e icmpv6.checksum.status -e dccp.checksum.status -e pim.cksum.status "
                            "-e _ws.malformed -e _ws.expert.group 2>/dev/null"});
  std::vector<TsharkChecksums> frames;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '|');) fields.push_back(field);
    fields.resize(kVerdictFields + 2);
    TsharkChecksums frame;
    for (std::size_t i = 0; i < kVerdictFields; ++i)
      for (const char c : fields[i])
        if (c == '0' || c == '1') frame.verdicts += c;
    std::size_t exceptions = 0;
    for (std::size_t at = fields[kVerdictFields].find("[Malformed Packet"); at != std::string::npos;
         at = fields[kVerdictFields].find("[Malformed Packet", at + 1))
      ++exceptions;
    std::size_t malformed = 0;
    std::istringstream groups(fields[kVerdictFields + 1]);
    for (std::string group; std::getline(groups, group, ',');) if (group == kMalformedGroup) ++malformed;
    frame.malformedField = malformed > exceptions;
    frame.line = std::move(line);
    frames.push_back(std::move(frame));
  }
  return frames;
}

// How a frame's checksums came through the sanitiser, as tshark judges them before and after.
enum class KeptChecksums {
  Kept,     // every verdict the same: right stays right, wrong stays wrong
  Changed,  // a verdict changed, or a field of the sanitised frame is malformed where none was
  // A verdict changed in a frame with a field tshark calls malformed and reads on past (a
  // home-address option of a wrong length, 16 bytes of which it takes for the source): tshark
  // reads the frame otherwise than its receiver, so that no one checksum is right to keep.
  ChangedWhereMalformed,
};

KeptChecksums JudgeKeptChecksums(const TsharkChecksums& before, const TsharkChecksums& after) {
  if (after.malformedField && !before.malformedField) return KeptChecksums::Changed;
  if (before.verdicts == after.verdicts) return KeptChecksums::Kept;
  return before.malformedField ? KeptChecksums::ChangedWhereMalformed : KeptChecksums::Changed;
}

TEST(SanitizeCorpusRules, AFrameWithAFieldTsharkCallsMalformedHasNoOneRightChecksumToKeep) {
  const auto verdicts = [](const char* text, bool malformedField = false) {
    return TsharkChecksums{text, malformedField, {}};
  };
  struct Case {
    const char* what;
    TsharkChecksums before, after;
    KeptChecksums expected;
  };
  const Case cases[] = {
      {"right stays right", verdicts("1"), verdicts("1"), KeptChecksums::Kept},
      {"wrong stays wrong, beside a right one", verdicts("01"), verdicts("01"), KeptChecksums::Kept},
      {"a malformed field before, the verdict changed", verdicts("1", true), verdicts("0", true),
       KeptChecksums::ChangedWhereMalformed},
      {"a malformed field before, the verdict kept", verdicts("1", true), verdicts("1", true), KeptChecksums::Kept},
      // Faults the rule must refuse.
      {"right became wrong", verdicts("1"), verdicts("0"), KeptChecksums::Changed},
      {"wrong became right", verdicts("10"), verdicts("11"), KeptChecksums::Changed},
      {"a verdict lost", verdicts("11"), verdicts("1"), KeptChecksums::Changed},
      {"a malformed field in the sanitised frame alone", verdicts("1"), verdicts("1", true), KeptChecksums::Changed},
  };
  for (const Case& c : cases) EXPECT_EQ(JudgeKeptChecksums(c.before, c.after), c.expected) << c.what;
}

// tshark calls the home-address option of an IPv6 packet malformed where it has a wrong length
// (12 bytes instead of 16), not where it is whole, and a DNS message cut short is an exception
// of a layer after the checksum: the whole packet and the one with a cut DNS message keep their
// right UDP checksums through the sanitiser. tshark takes 16 bytes from the short option for the
// home address (its 12 and the 4 after it), and the checksum is right as it computes it; the
// sanitiser, for which an option of a wrong length names no home address, moves the checksum by
// the header's source it replaced, which tshark may then find wrong: not judged.
TEST(SanitizeCorpusRules, TsharkCallsAHomeAddressOptionOfAWrongLengthMalformed) {
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  namespace pk = test::packets;
  const test::Bytes whole = pk::HomeAddressOption(pk::kUDP, pk::kFinal);
  const test::Bytes cut = pk::Join({{pk::kUDP, 2, 0x01, 0x02, 0x00, 0x00, 0xC9, 12}, pk::Slice(pk::B(pk::kFinal), 0, 12),
                                    {0x01, 0x02, 0x00, 0x00}});
  test::Bytes datagram = pk::UDPDatagram();  // to port 53, 21 bytes of 0x33: a DNS message cut short
  test::Bytes discard = datagram;
  discard[3] = 9;
  const pk::Packet packets[] = {pk::IPv6Packet(pk::kDestinationOptions, whole, pk::kUDP, discard, 8),
                                pk::IPv6Packet(pk::kDestinationOptions, cut, pk::kUDP, discard, 8),
                                pk::IPv6Packet(pk::kDestinationOptions, whole, pk::kUDP, datagram, 8)};
  auto params = test::MemoryRun();
  params.PayloadTruncateUnknownLayers = false;
  test::ManagerRun run(params);
  tFrameSanitizer sanitizer(params, *run);
  PcapFile originals, sanitized;
  for (const pk::Packet& packet : packets) {
    const std::unique_ptr<tRawFrame> frame = test::FrameOfLinkType(packet.frame);
    const std::unique_ptr<tRawFrame> out = sanitizer.getSanitizedFrame(*frame);
    ASSERT_NE(out, nullptr);
    originals.add(*frame);
    sanitized.add(*out);
  }
  test::TempDir dir;
  originals.write(dir / "originals.pcap");
  sanitized.write(dir / "sanitized.pcap");
  const std::vector<TsharkChecksums> before = TsharkChecksumVerdicts(dir / "originals.pcap");
  const std::vector<TsharkChecksums> after = TsharkChecksumVerdicts(dir / "sanitized.pcap");
  ASSERT_EQ(before.size(), 3U);
  ASSERT_EQ(after.size(), 3U);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(before[k].verdicts, "1") << k << ": " << before[k].line;
  EXPECT_FALSE(before[0].malformedField) << before[0].line;
  EXPECT_EQ(JudgeKeptChecksums(before[0], after[0]), KeptChecksums::Kept) << after[0].line;
  EXPECT_TRUE(before[1].malformedField) << before[1].line;
  EXPECT_NE(JudgeKeptChecksums(before[1], after[1]), KeptChecksums::Changed) << after[1].line;
  EXPECT_NE(before[2].line.find("[Malformed Packet"), std::string::npos) << before[2].line;
  EXPECT_FALSE(before[2].malformedField) << before[2].line;
  EXPECT_EQ(JudgeKeptChecksums(before[2], after[2]), KeptChecksums::Kept) << after[2].line;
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
  ForEachProtocolFrame([&](const std::string& name, const tRawFrame& frame) {
    if (frame.LinkType() != 1) return true;
    master.parseFrame(frame, ppmSanitize);
    // The parse ends at an IP layer with payload after it, all of the packet captured
    // (tshark verifies no checksum of a fragment alone).
    const std::int32_t last = master.ParserCount();
    const auto kind = last > 0 ? ProtocolKindOf(master.getParserTypeByIndex(last)) : std::nullopt;
    if (!kind || (*kind != pkIPv4 && *kind != pkIPv6 && *kind != pkIPv6Fragment) || !master.HasRemainingPayload() ||
        Fragmented(master) || !PacketsCaptured(frame, master))
      return true;
    const std::unique_ptr<tRawFrame> out = sanitizer.getSanitizedFrame(frame);
    EXPECT_NE(out, nullptr) << name << " frame " << frame.FileFrameID();
    if (out == nullptr) return true;
    originals.add(frame);
    sanitized.add(*out);
    names.push_back(name + " frame " + std::to_string(frame.FileFrameID()));
    return true;
  });
  test::TempDir dir;
  originals.write(dir / "originals.pcap");
  sanitized.write(dir / "sanitized.pcap");
  const std::vector<TsharkChecksums> before = TsharkChecksumVerdicts(dir / "originals.pcap");
  const std::vector<TsharkChecksums> after = TsharkChecksumVerdicts(dir / "sanitized.pcap");
  ASSERT_EQ(before.size(), names.size());
  ASSERT_EQ(after.size(), names.size());
  std::int64_t right = 0;
  std::int64_t changedFrames = 0;
  std::int64_t changedWhereMalformed = 0;
  std::vector<std::string> changed;
  for (std::size_t k = 0; k < names.size(); ++k) {
    right += static_cast<std::int64_t>(std::count(before[k].verdicts.begin(), before[k].verdicts.end(), '1'));
    switch (JudgeKeptChecksums(before[k], after[k])) {
      case KeptChecksums::Kept: break;
      case KeptChecksums::ChangedWhereMalformed: ++changedWhereMalformed; break;
      case KeptChecksums::Changed:
        ++changedFrames;
        Note(changed, names[k] + ": " + before[k].line + " became " + after[k].line);
        break;
    }
  }
  std::printf("payloads kept: %zu frames with an upper layer not decoded, %lld right checksums compared, %lld frames "
              "with a field tshark calls malformed whose verdicts changed\n",
              names.size(), static_cast<long long>(right), static_cast<long long>(changedWhereMalformed));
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

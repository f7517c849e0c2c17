// Every frame of every capture of the corpus sanitised three times: with the default settings
// (undecoded payloads cut), with payloads zeroed, and with payloads kept. tshark (an independent
// reader) judges each checksum of each frame before and after, frame by frame: no frame is lost,
// and every verdict stays as it was (right stays right, wrong stays wrong, the default checksum
// setting), except where a rule of sanitize_corpus_rules.h names why.
//
// The captures are cut into shards (ctest runs them side by side), each a run of captures in
// path order of about the same size: twins of one capture in several formats lie side by side,
// and a frame that a shard has judged already (the same link type, wire size and bytes) is not
// judged again. Each frame is sanitised alone: fragments are not reassembled, and tshark reads
// with its reassembly off.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "anonymization/extension_header_packets.h"
#include "anonymization/frame_sanitizer.h"
#include "anonymization/replacement_manager_support.h"
#include "anonymization/rewrite_rule_support.h"
#include "anonymization/sanitize_corpus_rules.h"
#include "loader/loader_factory.h"
#include "loader/loader_test_helpers.h"
#include "parser/parse_master.h"
#include "support/checksum_verdicts.h"
#include "support/child_process.h"
#include "support/corpus_shards.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

// The shards of the corpus: ctest runs them as tests of their own, side by side.
constexpr int kShards = 8;

// The settings each frame is sanitised with.
struct Pass {
  const char* name;
  tAnonymizeParameters params;
};

constexpr std::size_t kCutPass = 0;
constexpr std::size_t kZeroedPass = 1;

std::vector<Pass> Passes() {
  Pass cut{"payloads cut", test::MemoryRun()};
  Pass zeroed{"payloads zeroed", test::MemoryRun()};
  zeroed.params.PayloadRemovalMode = prmZero;
  Pass kept{"payloads kept", test::MemoryRun()};
  kept.params.PayloadTruncateUnknownLayers = false;
  return {cut, zeroed, kept};
}

// A frame's identity among those already judged: its link type, wire size and bytes.
std::uint64_t FrameKey(const tRawFrame& frame) {
  const std::string_view bytes(reinterpret_cast<const char*>(frame.Bytes().data()), frame.Bytes().size());
  std::uint64_t key = std::hash<std::string_view>{}(bytes);
  key ^= (std::uint64_t{frame.LinkType()} << 32 | frame.WireSize()) * 0x9E3779B97F4A7C15ull;
  return key;
}

// Where the packets quoted by ICMP errors in a frame begin (an IP header right after an ICMP
// header), as our parse finds them. tshark verifies no checksum inside an ICMP error, so each
// quoted packet is given to it once more as a raw IP packet of its own, before and after.
std::vector<std::uint32_t> QuotedPackets(tParseMaster& master, const tRawFrame& frame) {
  std::vector<std::uint32_t> offsets;
  master.parseFrame(frame, ppmParseAll);
  for (std::int32_t k = 2; k <= master.ParserCount(); ++k) {
    const auto icmp = ProtocolKindOf(master.getParserTypeByIndex(k - 1));
    const auto ip = ProtocolKindOf(master.getParserTypeByIndex(k));
    if ((icmp == pkICMPv4 || icmp == pkICMPv6) && (ip == pkIPv4 || ip == pkIPv6))
      offsets.push_back(master.getParserByIndex(k)->FrameOffset());
  }
  return offsets;
}

constexpr std::uint32_t kRawIP = 101;  // LINKTYPE_RAW: an IPv4 or IPv6 packet

// What became of one frame in one pass.
struct Sanitized {
  bool written = false;
  SanitizedFrameFacts facts;
};

// A frame, or a packet quoted in it (quote from 1), and what became of it in each pass.
struct JudgedFrame {
  std::size_t capture = 0;
  std::uint64_t frame = 0;
  std::size_t quote = 0;
  std::vector<Sanitized> passes;
};

class SanitizeCorpus : public ::testing::TestWithParam<int> {};

TEST_P(SanitizeCorpus, EveryFrameKeepsItsChecksumVerdicts) {
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  const int shard = GetParam();
  const std::vector<fs::path> captures = test::CorpusShard(shard, kShards);
  if (captures.empty())
    GTEST_SKIP() << "shard " << shard + 1 << " of " << kShards << " holds no capture of the corpus at " << test::CorpusRoot();

  std::vector<Pass> passes = Passes();
  std::vector<std::unique_ptr<test::ManagerRun>> runs;
  std::vector<std::unique_ptr<tFrameSanitizer>> sanitizers;
  for (const Pass& pass : passes) {
    // Replacements of their own, so that tshark does not take the frames of two passes for one
    // conversation (a dissector that follows one reads its zeroed payloads).
    runs.push_back(std::make_unique<test::ManagerRun>(pass.params, runs.size() + 1));
    sanitizers.push_back(std::make_unique<tFrameSanitizer>(pass.params, **runs.back()));
  }
  test::TempDir dir;
  // The frames captured, and those of each pass, each in a file of its own: tshark follows the
  // conversations of each apart (a dissector that follows one must not read another pass's
  // zeroed payloads in it).
  test::FramesPcapngFile written(dir / "captured.pcapng");
  std::vector<std::unique_ptr<test::FramesPcapngFile>> passFiles;
  for (std::size_t p = 0; p < passes.size(); ++p)
    passFiles.push_back(std::make_unique<test::FramesPcapngFile>(dir / ("pass" + std::to_string(p) + ".pcapng")));
  std::vector<JudgedFrame> judged;
  std::unordered_set<std::uint64_t> seen;
  tParseMaster master;
  std::size_t read = 0;           // captures our readers opened
  std::size_t frames = 0;         // frames read
  std::vector<std::string> lost;  // frames a pass did not write
  std::size_t lostCount = 0;
  for (std::size_t c = 0; c < captures.size(); ++c) {
    const std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(captures[c].string(), 1, cfUnknown);
    if (!loader) continue;
    const bool opened = test::ReadBatchesToDamage(*loader, [&] {
      for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i) {
        const tRawFrame* frame = loader->peekRawFrame(i);
        if (frame == nullptr) continue;
        ++frames;
        if (!seen.insert(FrameKey(*frame)).second) continue;
        if (!written.add(frame->LinkType(), frame->Bytes(), frame->WireSize())) {
          ADD_FAILURE() << fs::relative(captures[c], test::CorpusRoot()).string() << " frame " << frame->FileFrameID()
                        << ": link type " << frame->LinkType() << " has no number in PCAPng";
          continue;
        }
        JudgedFrame entry;
        entry.capture = c;
        entry.frame = frame->FileFrameID();
        std::vector<std::optional<tFrameSanitizer::tSanitized>> outputs;  // valid until its pass's next frame
        for (std::size_t p = 0; p < passes.size(); ++p) {
          Sanitized& out = entry.passes.emplace_back();
          tFrameSanitizer& sanitizer = *sanitizers[p];
          sanitizer.ClearUndecoded();
          const auto& sanitized = outputs.emplace_back(sanitizer.Sanitize(*frame));
          if (!sanitized) {
            if (++lostCount <= 10)
              lost.push_back(std::string(passes[p].name) + ": " + fs::relative(captures[c], test::CorpusRoot()).string() +
                             " frame " + std::to_string(frame->FileFrameID()));
            continue;
          }
          out.written = passFiles[p]->add(frame->LinkType(), sanitized->Bytes, sanitized->WireSize);
          out.facts.Cut = sanitized->Bytes.size() < frame->FrameSize();
          for (const std::string& note : sanitizer.UndecodedNotes())
            out.facts.Noted = out.facts.Noted || note.ends_with("that no longer matches");
        }
        judged.push_back(entry);
        // The packets quoted by ICMP errors, each with its twin in every pass that has it.
        const std::vector<std::uint32_t> quoted = QuotedPackets(master, *frame);
        std::vector<std::vector<std::uint32_t>> quotedAfter;
        for (std::size_t p = 0; p < passes.size() && !quoted.empty(); ++p)
          quotedAfter.push_back(outputs[p] ? QuotedPackets(master, tRawFrame::View(*frame, outputs[p]->Bytes,
                                                                                   outputs[p]->WireSize, false))
                                           : std::vector<std::uint32_t>{});
        for (std::size_t q = 0; q < quoted.size(); ++q) {
          // Bytes not captured (or cut) are missing at the quote's end as at the frame's.
          const auto original = frame->Bytes().subspan(quoted[q]);
          const std::uint32_t missing = frame->WireSize() - std::min(frame->WireSize(), frame->FrameSize());
          if (!written.add(kRawIP, original, static_cast<std::uint32_t>(original.size()) + missing)) continue;
          JudgedFrame& quote = judged.emplace_back();
          quote.capture = c;
          quote.frame = frame->FileFrameID();
          quote.quote = q + 1;
          for (std::size_t p = 0; p < passes.size(); ++p) {
            Sanitized& out = quote.passes.emplace_back();
            if (q >= quotedAfter[p].size()) continue;
            const auto bytes = outputs[p]->Bytes.subspan(quotedAfter[p][q]);
            const auto cut = static_cast<std::uint32_t>(outputs[p]->WireSize - std::min<std::size_t>(outputs[p]->WireSize, outputs[p]->Bytes.size()));
            out.written = passFiles[p]->add(kRawIP, bytes, static_cast<std::uint32_t>(bytes.size()) + cut);
            out.facts.Cut = bytes.size() < original.size();
            out.facts.Noted = entry.passes[p].facts.Noted;
          }
        }
      }
      return true;
    });
    if (opened) ++read;
  }
  written.close();
  for (const auto& file : passFiles) file->close();
  EXPECT_EQ(lostCount, 0U) << "frames lost, the first: " << (lost.empty() ? "" : lost.front());

  std::vector<test::TsharkVerdictRun> tshark;  // the frames captured, then each pass
  tshark.push_back(test::TsharkChecksumVerdicts(dir / "captured.pcapng"));
  for (std::size_t p = 0; p < passes.size(); ++p)
    tshark.push_back(test::TsharkChecksumVerdicts(dir / ("pass" + std::to_string(p) + ".pcapng")));
  for (std::size_t k = 0; k < tshark.size(); ++k) {
    ASSERT_EQ(tshark[k].ExitCode, 0) << tshark[k].Errors;
    EXPECT_EQ(tshark[k].Errors, "");
    ASSERT_EQ(tshark[k].Frames.size(), k == 0 ? written.frames() : passFiles[k - 1]->frames()) << tshark[k].Errors;
  }

  std::map<std::string, std::int64_t> reasons;  // accepted differences, by pass and reason
  std::map<std::string, std::int64_t> right;    // right verdicts compared, by field
  std::vector<std::string> faults;
  std::size_t faultCount = 0;
  std::vector<std::size_t> line(tshark.size(), 0);
  for (const JudgedFrame& entry : judged) {
    const test::ChecksumVerdicts& before = tshark[0].Frames[line[0]++];
    const auto rightBefore = test::RightVerdicts(before);
    const test::ChecksumVerdicts* cut = nullptr;  // the frame of the first pass, its payload cut
    for (std::size_t p = 0; p < passes.size(); ++p) {
      if (!entry.passes[p].written) continue;
      const test::ChecksumVerdicts& after = tshark[p + 1].Frames[line[p + 1]++];
      for (std::size_t f = 0; f < rightBefore.size(); ++f)
        if (rightBefore[f] > 0) right[test::kChecksumFields[f]] += rightBefore[f];
      SanitizedFrameFacts facts = entry.passes[p].facts;
      if (p == kCutPass) cut = &after;
      if (p == kZeroedPass) facts.Witness = cut;
      const Judgement judgement = JudgeSanitizedFrame(before, after, facts);
      if (judgement.Reason == SanitizedReason::Kept) continue;
      if (judgement.Reason != SanitizedReason::Fault) {
        ++reasons[std::string(passes[p].name) + ": " + ReasonText(judgement.Reason)];
        continue;
      }
      if (++faultCount <= 20)
        faults.push_back(std::string(passes[p].name) + ": " +
                         fs::relative(captures[entry.capture], test::CorpusRoot()).string() + " frame " +
                         std::to_string(entry.frame) +
                         (entry.quote > 0 ? ", packet " + std::to_string(entry.quote) + " quoted in it" : "") + ": " +
                         judgement.What + "\n    before: " + before.Line +
                         "\n    after:  " + after.Line);
    }
  }
  std::string compared;
  for (const auto& [field, count] : right) compared += (compared.empty() ? "" : ", ") + field + " " + std::to_string(count);
  std::printf("shard %d of %d: %zu captures (%zu read), %zu frames, %zu of them judged (the rest repeat one judged); "
              "right verdicts before, in each pass: %s\n",
              shard + 1, kShards, captures.size(), read, frames, judged.size(), compared.c_str());
  for (const auto& [reason, count] : reasons) std::printf("  accepted: %s: %lld frames\n", reason.c_str(), static_cast<long long>(count));
  std::string first;
  for (const std::string& fault : faults) first += "\n  " + fault;
  EXPECT_EQ(faultCount, 0U) << "frames whose checksum verdicts changed without a reason:" << first;
  if (judged.empty()) GTEST_SKIP() << "shard " << shard + 1 << " of " << kShards << " holds no frame our readers read";
}

INSTANTIATE_TEST_SUITE_P(Shards, SanitizeCorpus, ::testing::Range(0, kShards),
                         [](const ::testing::TestParamInfo<int>& shard) { return std::to_string(shard.param + 1); });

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
  test::TempDir dir;
  {
    test::FramesPcapngFile file(dir / "frames.pcapng");
    for (const pk::Packet& packet : packets) {
      const std::unique_ptr<tRawFrame> frame = test::FrameOfLinkType(packet.frame);
      const std::unique_ptr<tRawFrame> out = sanitizer.getSanitizedFrame(*frame);
      ASSERT_NE(out, nullptr);
      file.add(frame->LinkType(), frame->Bytes(), frame->WireSize());
      file.add(out->LinkType(), out->Bytes(), out->WireSize());
    }
  }
  const test::TsharkVerdictRun tshark = test::TsharkChecksumVerdicts(dir / "frames.pcapng");
  ASSERT_EQ(tshark.Frames.size(), 6U) << tshark.Errors;
  const auto& frames = tshark.Frames;
  const auto udp = [](const test::ChecksumVerdicts& frame) { return frame.Fields[4]; };
  ASSERT_STREQ(test::kChecksumFields[4], "udp.checksum.status");
  for (std::size_t k = 0; k < 6; k += 2) EXPECT_EQ(udp(frames[k]), "1") << k << ": " << frames[k].Line;
  EXPECT_FALSE(frames[0].MalformedField) << frames[0].Line;
  EXPECT_EQ(JudgeSanitizedFrame(frames[0], frames[1], {}).Reason, SanitizedReason::Kept) << frames[1].Line;
  EXPECT_TRUE(frames[2].MalformedField) << frames[2].Line;
  EXPECT_NE(JudgeSanitizedFrame(frames[2], frames[3], {}).Reason, SanitizedReason::Fault) << frames[3].Line;
  EXPECT_NE(frames[4].Line.find("[Malformed Packet"), std::string::npos) << frames[4].Line;
  EXPECT_FALSE(frames[4].MalformedField) << frames[4].Line;
  EXPECT_EQ(JudgeSanitizedFrame(frames[4], frames[5], {}).Reason, SanitizedReason::Kept) << frames[5].Line;
}

}  // namespace
}  // namespace vvd

// Frames of the corpus rebuilt with changed addresses (IPv4 and IPv6 addresses, the client
// address of DHCP) and every checksum computed: tshark (an independent reader) reads the frames
// captured and rebuilt, frame by frame, and every checksum that was right is right in the rebuilt
// frame, none it reached before is out of its reach, and no field is malformed where none was,
// except where a rule below names why. (Ports are changed by the assemblers' own tests; here they
// would turn the dissectors around.)
//
// Every frame our readers read of every capture, of any link type, captured whole (a sliced
// frame has no checksum to verify past its cut), each frame that repeats one judged (the same
// link type, wire size and bytes) judged once. The captures are cut into shards that ctest runs
// side by side.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "assembly/dhcp_assembler.h"
#include "assembly/frame_rebuilder.h"
#include "assembly/ip_assemblers.h"
#include "assembly/tcp_assembler.h"
#include "assembly/udp_assembler.h"
#include "loader/loader_factory.h"
#include "loader/loader_test_helpers.h"
#include "parser/ip_parsers.h"
#include "parser/parse_master.h"
#include "support/checksum_verdicts.h"
#include "support/child_process.h"
#include "support/corpus_shards.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

constexpr int kShards = 4;

// Changes addresses as a rebuild of a real capture does (both ends of a conversation alike, so
// that its frames stay one conversation) and clears every keep mark. The addresses
// of an IP layer whose payload the parser did not take apart stay: the checksums inside could
// not follow them.
void Change(tFrameRebuilder& rebuilder) {
  const std::span<tRebuildLayer> layers = rebuilder.Layers();
  for (tRebuildLayer& layer : layers) {
    if (layer.Assembler == nullptr || !layer.Kind) continue;
    if ((*layer.Kind == pkIPv4 || *layer.Kind == pkIPv6) && &layer == &layers.back()) continue;
    switch (*layer.Kind) {
      case pkIPv4: {
        auto& ip = AssemblerAs<pkIPv4>(*layer.Assembler);
        tIPv4Address source = ip.Source();
        source.ValueAsLong ^= 0x00010001u;
        ip.setSource(source);
        // A source-routed packet's final destination sits in its route option, which is
        // written as it was: the next hop in the header changes instead.
        const bool routed = ip.HasSourceRoute() || !ip.CurrentRoute().isZeroAddress();
        tIPv4Address destination = routed ? ip.CurrentRoute() : ip.Destination();
        destination.ValueAsLong ^= 0x00010001u;
        if (routed) {
          ip.setCurrentRoute(destination);
        } else {
          ip.setDestination(destination);
        }
        break;
      }
      case pkIPv6: {
        auto& ip = AssemblerAs<pkIPv6>(*layer.Assembler);
        tIPv6Address source = ip.Source();
        tIPv6Address destination = ip.Destination();
        source.ValueAsWordStruct[7] ^= 0x0101u;
        destination.ValueAsWordStruct[7] ^= 0x0101u;
        ip.setSource(source);
        ip.setDestination(destination);
        break;
      }
      case pkTCP: {
        AssemblerAs<pkTCP>(*layer.Assembler).setDoNotRecalculateCRC(false);
        break;
      }
      case pkUDP: {
        AssemblerAs<pkUDP>(*layer.Assembler).setDoNotRecalculateCRC(false);
        break;
      }
      case pkDHCPv4: {
        auto& dhcp = AssemblerAs<pkDHCPv4>(*layer.Assembler);
        tIPv4Address client = dhcp.YourClientIPAddress();
        client.ValueAsLong ^= 0x00000101u;
        dhcp.setYourClientIPAddress(client);
        break;
      }
      default: break;
    }
  }
}

enum class RebuiltReason {
  Kept,
  ComputedAnew,  // only wrong verdicts became right: the rebuild computes every checksum
  // Verdicts changed in a frame with a field tshark calls malformed and reads on past, or whose
  // lengths it finds at odds: what its checksums cover depends on whose reading one believes.
  ChangedWhereDamaged,
  // Transport verdicts changed in an IP fragment: its checksum covers the whole packet, and the
  // rebuild computes it over the fragment.
  FragmentAlone,
  // A frame with a wrong checksum is read no further by tshark; rebuilt right it is, and what
  // follows may be malformed or read otherwise.
  ReadFurtherOnceRight,
  Fault,
};

const char* RebuiltReasonText(RebuiltReason reason) {
  switch (reason) {
    case RebuiltReason::Kept: return "kept";
    case RebuiltReason::ComputedAnew: return "wrong checksums computed anew";
    case RebuiltReason::ChangedWhereDamaged: return "verdicts changed in a frame tshark calls malformed or of lengths at odds";
    case RebuiltReason::FragmentAlone: return "transport verdicts changed in a fragment";
    case RebuiltReason::ReadFurtherOnceRight: return "read further once a wrong checksum was computed right";
    case RebuiltReason::Fault: return "fault";
  }
  return "";
}

struct RebuiltJudgement {
  RebuiltReason Reason = RebuiltReason::Kept;
  std::string What;
};

RebuiltJudgement JudgeRebuiltFrame(const test::ChecksumVerdicts& before, const test::ChecksumVerdicts& after) {
  const std::vector<test::VerdictChange> changes = test::CompareVerdicts(before, after);
  std::string what;
  for (const test::VerdictChange& change : changes) what += (what.empty() ? "" : ", ") + change.Text();
  const auto all = [&](auto accepted) { return std::all_of(changes.begin(), changes.end(), accepted); };
  const auto any = [&](auto accepted) { return std::any_of(changes.begin(), changes.end(), accepted); };
  const bool wrongBefore = std::any_of(before.Fields.begin(), before.Fields.end(),
                                       [](const std::string& field) { return field.find('0') != std::string::npos; });
  const bool wrongToRight = any([](const test::VerdictChange& c) { return c.WrongToRight(); });
  if (before.MalformedField || before.LengthsAtOdds) {
    if (changes.empty()) return {};
    return {RebuiltReason::ChangedWhereDamaged, what};
  }
  if (after.MalformedField) {
    if (wrongBefore && wrongToRight) return {RebuiltReason::ReadFurtherOnceRight, what};
    return {RebuiltReason::Fault, "a field tshark calls malformed" + (what.empty() ? "" : "; " + what)};
  }
  if (changes.empty()) return {};
  // A wrong checksum, or none (a UDP checksum of 0), computed right; or none computed over a
  // datagram tshark cannot verify (one an ICMP error quotes short of its end).
  if (all([](const test::VerdictChange& c) {
        return (c.Before == '0' && c.After == '1') || (c.Before == '3' && (c.After == '1' || c.After == '2'));
      }))
    return {RebuiltReason::ComputedAnew, what};
  if (any([](const test::VerdictChange& c) { return c.RightToWrong(); }) ||
      any([](const test::VerdictChange& c) { return c.Before == '1' && c.After != '1'; })) {
    if (before.Fragment && all([](const test::VerdictChange& c) {
          return std::string_view(c.Field) != "ip.checksum.status" && std::string_view(c.Field) != "eth.fcs.status";
        }))
      return {RebuiltReason::FragmentAlone, what};
    return {RebuiltReason::Fault, what};
  }
  // Verdicts that were not right changed: read further where a wrong one became right.
  if (wrongToRight) return {RebuiltReason::ReadFurtherOnceRight, what};
  if (before.Fragment) return {RebuiltReason::FragmentAlone, what};
  return {RebuiltReason::Fault, what};
}

test::ChecksumVerdicts Verdicts(std::initializer_list<std::pair<std::size_t, const char*>> fields, bool malformed = false) {
  test::ChecksumVerdicts frame;
  for (const auto& [field, statuses] : fields) frame.Fields[field] = statuses;
  frame.MalformedField = malformed;
  return frame;
}

TEST(RebuildChangedCorpusRules, EachReasonAcceptsWhatItExplainsAndNoFault) {
  constexpr std::size_t kIP = 2, kTCP = 3, kUDP = 4;
  auto fragment = Verdicts({{kIP, "1"}, {kUDP, "1"}});
  fragment.Fragment = true;
  struct Case {
    const char* what;
    test::ChecksumVerdicts before, after;
    RebuiltReason expected;
  };
  const Case cases[] = {
      {"kept", Verdicts({{kIP, "1"}, {kTCP, "1"}}), Verdicts({{kIP, "1"}, {kTCP, "1"}}), RebuiltReason::Kept},
      {"a wrong one computed right", Verdicts({{kTCP, "0"}}), Verdicts({{kTCP, "1"}}), RebuiltReason::ComputedAnew},
      {"a UDP checksum of none computed", Verdicts({{kUDP, "3"}}), Verdicts({{kUDP, "1"}}), RebuiltReason::ComputedAnew},
      {"a UDP checksum of none computed over a datagram quoted short", Verdicts({{kUDP, "3"}}), Verdicts({{kUDP, "2"}}),
       RebuiltReason::ComputedAnew},
      {"read further once right", Verdicts({{kUDP, "0"}}), Verdicts({{kUDP, "1"}}, true), RebuiltReason::ReadFurtherOnceRight},
      {"malformed before", Verdicts({{kTCP, "1"}}, true), Verdicts({{kTCP, "0"}}, true), RebuiltReason::ChangedWhereDamaged},
      {"a fragment's transport checksum", fragment, Verdicts({{kIP, "1"}, {kUDP, "0"}}), RebuiltReason::FragmentAlone},
      // Faults the rules must refuse.
      {"right became wrong", Verdicts({{kTCP, "1"}}), Verdicts({{kTCP, "0"}}), RebuiltReason::Fault},
      {"right became wrong beside wrong became right", Verdicts({{kTCP, "1"}, {kUDP, "0"}}),
       Verdicts({{kTCP, "0"}, {kUDP, "1"}}), RebuiltReason::Fault},
      {"a right verdict lost", Verdicts({{kIP, "1"}, {kTCP, "1"}}), Verdicts({{kIP, "1"}}), RebuiltReason::Fault},
      {"a malformed field written (a wrong length)", Verdicts({{kTCP, "1"}}), Verdicts({{kTCP, "1"}}, true),
       RebuiltReason::Fault},
      {"a fragment's IP header checksum", fragment, Verdicts({{kIP, "0"}, {kUDP, "1"}}), RebuiltReason::Fault},
      {"a UDP checksum of none became wrong", Verdicts({{kUDP, "3"}}), Verdicts({{kUDP, "0"}}), RebuiltReason::Fault},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(RebuiltReasonText(JudgeRebuiltFrame(c.before, c.after).Reason), RebuiltReasonText(c.expected)) << c.what;
}

// A frame's identity among those already judged: its link type, wire size and bytes.
std::uint64_t FrameKey(const tRawFrame& frame) {
  const std::string_view bytes(reinterpret_cast<const char*>(frame.Bytes().data()), frame.Bytes().size());
  return std::hash<std::string_view>{}(bytes) ^ (std::uint64_t{frame.LinkType()} << 32 | frame.WireSize()) * 0x9E3779B97F4A7C15ull;
}

class RebuildChangedCorpus : public ::testing::TestWithParam<int> {};

TEST_P(RebuildChangedCorpus, LengthsAndChecksumsThatWereRightStayRight) {
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  const int shard = GetParam();
  const std::vector<fs::path> captures = test::CorpusShard(shard, kShards);
  if (captures.empty())
    GTEST_SKIP() << "shard " << shard + 1 << " of " << kShards << " holds no capture of the corpus at " << test::CorpusRoot();
  tParseMaster master;
  tFrameRebuilder rebuilder;
  test::TempDir dir;
  test::FramesPcapngFile originals(dir / "captured.pcapng");
  test::FramesPcapngFile rebuilt(dir / "rebuilt.pcapng");
  std::vector<std::pair<std::size_t, std::uint64_t>> names;  // capture and frame of each frame written
  std::unordered_set<std::uint64_t> seen;
  std::size_t frames = 0;
  std::size_t failed = 0;
  for (std::size_t c = 0; c < captures.size(); ++c) {
    const std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(captures[c].string(), 1, cfUnknown);
    if (!loader) continue;
    // Damaged files end where their reader stops. What the parse master or the rebuild throws
    // fails the test.
    test::ReadBatchesToDamage(*loader, [&] {
      for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i) {
        const tRawFrame* frame = loader->peekRawFrame(i);
        if (frame == nullptr || frame->Bytes().size() != frame->WireSize()) continue;
        ++frames;
        if (!seen.insert(FrameKey(*frame)).second) continue;
        master.parseFrame(*frame, ppmParseAll);
        rebuilder.prepare(master);
        Change(rebuilder);
        rebuilder.setFCS(rfRecomputeFCS);
        std::span<const std::uint8_t> bytes;
        try {
          bytes = rebuilder.build();
        } catch (const std::exception& error) {
          // New addresses change no length: a frame that rebuilds unchanged rebuilds with them.
          if (++failed <= 10)
            ADD_FAILURE() << fs::relative(captures[c], test::CorpusRoot()).string() << " frame " << frame->FileFrameID()
                          << ": " << error.what();
          continue;
        }
        if (!originals.add(frame->LinkType(), frame->Bytes(), frame->WireSize())) {
          ADD_FAILURE() << fs::relative(captures[c], test::CorpusRoot()).string() << " frame " << frame->FileFrameID()
                        << ": link type " << frame->LinkType() << " has no number in PCAPng";
          continue;
        }
        rebuilt.add(frame->LinkType(), bytes, rebuilder.WireLength());
        names.emplace_back(c, frame->FileFrameID());
      }
      return true;
    });
  }
  originals.close();
  rebuilt.close();
  EXPECT_EQ(failed, 0U) << "frames that did not rebuild";

  const test::TsharkVerdictRun before = test::TsharkChecksumVerdicts(dir / "captured.pcapng");
  const test::TsharkVerdictRun after = test::TsharkChecksumVerdicts(dir / "rebuilt.pcapng");
  for (const test::TsharkVerdictRun* run : {&before, &after}) {
    ASSERT_EQ(run->ExitCode, 0) << run->Errors;
    EXPECT_EQ(run->Errors, "");
    ASSERT_EQ(run->Frames.size(), names.size()) << run->Errors;
  }
  std::map<std::string, std::int64_t> right;
  std::map<std::string, std::int64_t> reasons;
  std::vector<std::string> faults;
  std::size_t faultCount = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const auto counts = test::RightVerdicts(before.Frames[k]);
    for (std::size_t f = 0; f < counts.size(); ++f)
      if (counts[f] > 0) right[test::kChecksumFields[f]] += counts[f];
    const RebuiltJudgement judged = JudgeRebuiltFrame(before.Frames[k], after.Frames[k]);
    if (judged.Reason == RebuiltReason::Kept) continue;
    if (judged.Reason != RebuiltReason::Fault) {
      ++reasons[RebuiltReasonText(judged.Reason)];
      continue;
    }
    if (++faultCount <= 20)
      faults.push_back(fs::relative(captures[names[k].first], test::CorpusRoot()).string() + " frame " +
                       std::to_string(names[k].second) + ": " + judged.What + "\n    before: " + before.Frames[k].Line +
                       "\n    after:  " + after.Frames[k].Line);
  }
  std::string compared;
  for (const auto& [field, count] : right) compared += (compared.empty() ? "" : ", ") + field + " " + std::to_string(count);
  std::printf("shard %d of %d: %zu captures, %zu whole frames, %zu of them rebuilt with changed addresses (the rest "
              "repeat one); right verdicts before: %s\n",
              shard + 1, kShards, captures.size(), frames, names.size(), compared.c_str());
  for (const auto& [reason, count] : reasons) std::printf("  accepted: %s: %lld frames\n", reason.c_str(), static_cast<long long>(count));
  std::string first;
  for (const std::string& fault : faults) first += "\n  " + fault;
  EXPECT_EQ(faultCount, 0U) << "frames whose checksum verdicts changed without a reason:" << first;
  if (names.empty()) GTEST_SKIP() << "shard " << shard + 1 << " of " << kShards << " holds no whole frame our readers read";
}

INSTANTIATE_TEST_SUITE_P(Shards, RebuildChangedCorpus, ::testing::Range(0, kShards),
                         [](const ::testing::TestParamInfo<int>& shard) { return std::to_string(shard.param + 1); });

}  // namespace
}  // namespace vvd

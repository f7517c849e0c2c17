// Every frame of every capture of the corpus parses (under the sanitizers: without reading
// outside the frame), and the protocols found agree with those an independent reader saw
// (expected/<path>.protos, one chain a frame such as "eth:ethertype:ip:tcp") for the
// protocols both know.
//
// The comparison walks the independent reader's chain from the link layer on and stops at
// the first protocol that this system does not decode: what lies above such a carrier is out
// of reach by design. Frames where the two differ for a reason of design are counted apart
// (see Explain); any other difference fails the test with its file and frame.
//
// Prints one summary line: files, frames, frames compared, frames that agree.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "loader/loader_factory.h"
#include "loader/loader_test_helpers.h"
#include "parser/ip_parsers.h"
#include "parser/parse_master.h"
#include "loader/loader_corpus_rules.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// The one table between the independent reader's protocol names and ours. A name with no
// protocol of ours is a header this system steps over without a protocol bit of its own
// ("ethertype" and "wlan_radio" are no headers at all; our LLC, Juniper, radiotap and 802.11
// parsers have no bit). Every name not in the table
// is a protocol we do not decode.

struct tNameMapping {
  std::string_view theirs;
  std::optional<tParsedProtocols> ours;
};

constexpr tNameMapping kNameTable[] = {
    {"eth", ppEthernet},
    {"sll", ppLinuxCooked},
    {"vlan", ppVLANTag},
    {"arp", ppARP},
    {"mpls", ppMPLS},
    {"ip", ppIPv4},
    {"ipv6", ppIPv6},
    {"icmp", ppICMPv4},
    {"icmpv6", ppICMPv6},
    {"gre", ppGRE},
    {"gtp", ppGTPv1},
    {"ayiya", ppAYIYA},
    {"vxlan", ppVXLAN},
    {"erspan", ppERSPAN},
    {"capwap.data", ppCAPWAP},
    {"geneve", ppGeneve},
    {"tzsp", ppTZSP},
    {"tcp", ppTCP},
    {"udp", ppUDP},
    {"dns", ppDNS},
    {"dhcp", ppDHCPv4},
    {"rtps", ppRTPS},
    {"ieee8021ad", ppVLANTag},
    {"ethertype", std::nullopt},
    {"raw", std::nullopt},
    {"juniper", std::nullopt},
    {"radiotap", std::nullopt},
    {"wlan_radio", std::nullopt},
    {"wlan", std::nullopt},
    {"llc", std::nullopt},
};

const tNameMapping* FindName(std::string_view name) {
  for (const tNameMapping& mapping : kNameTable)
    if (mapping.theirs == name) return &mapping;
  return nullptr;
}

// Every protocol of ours that the table names.
tParsedProtocolSet ComparedProtocols() {
  tParsedProtocolSet set;
  for (const tNameMapping& mapping : kNameTable)
    if (mapping.ours) set.include(*mapping.ours);
  return set;
}

// What the independent reader saw of one frame, in our terms.
struct tTheirChain {
  std::vector<std::string_view> names;  // the whole chain
  tParsedProtocolSet known;             // our protocols up to the first one we do not decode
  std::size_t cut = 0;                  // index of that first unknown name (names.size(): none)
};

tTheirChain ReadChain(std::string_view line) {
  tTheirChain chain;
  while (!line.empty()) {
    const auto colon = line.find(':');
    chain.names.push_back(line.substr(0, colon));
    if (colon == std::string_view::npos) break;
    line.remove_prefix(colon + 1);
  }
  chain.cut = chain.names.size();
  for (std::size_t i = 0; i < chain.names.size(); ++i) {
    const tNameMapping* mapping = FindName(chain.names[i]);
    // "icmp" right after ICMPv6 is the other reader's name for the objects of an extended
    // echo (RFC 8335), not an ICMP message.
    if (chain.names[i] == "icmp" && i > 0 && chain.names[i - 1] == "icmpv6") mapping = nullptr;
    if (mapping == nullptr) {
      chain.cut = i;
      break;
    }
    if (mapping->ours) chain.known.include(*mapping->ours);
  }
  return chain;
}

bool Contains(const tTheirChain& chain, std::string_view name) {
  for (std::string_view n : chain.names)
    if (n == name) return true;
  return false;
}

// The independent reader's protocol right above its first TCP or UDP header, if it is one of
// ours.
std::optional<tParsedProtocols> AboveTransport(const tTheirChain& theirs, bool& isUDP) {
  for (std::size_t i = 0; i + 1 < theirs.names.size(); ++i) {
    if (theirs.names[i] != "udp" && theirs.names[i] != "tcp") continue;
    isUDP = theirs.names[i] == "udp";
    const tNameMapping* mapping = FindName(theirs.names[i + 1]);
    return mapping ? mapping->ours : std::nullopt;
  }
  return std::nullopt;
}

// Codes that have a parser.
bool HasParser(tHeaderType code) {
  switch (code) {
    case htICMPv4: case htIPinIP: case htTCP: case htUDP: case htIPv6inIP: case htIPv6Fragment: case htGRE:
    case htICMPv6: case htEthernet: case htTransparentEthernet: case htLinuxCooked: case htJuniper: case htIPv4:
    case htARP: case htRARP: case htVLAN: case htVLAN88A8: case htVLAN9100: case htVLAN9200: case htVLAN9300:
    case htIPv6: case htMPLSUnicast: case htMPLSMulticast: case htERSPAN: case htDNS: case htDHCPv4:
    case htRadiotap: case htHSRP: case htGTPv1: case htVXLAN: case htAYIYA: case htCAPWAP: case htGeneve:
    case htNetFlow: case htTZSP: case htRTPS: case htNTP: case htLLC: case ht80211Header: case ht80211Management:
    case htDecideByPort: case htNoNextHeader:
      return true;
    default:
      return false;
  }
}

// Why a frame may differ by design; empty when it should not differ.
std::string Explain(const tParseMaster& master, const tTheirChain& theirs, tParsedProtocolSet ours) {
  // Link types without a first header: the whole frame is payload.
  if (tParseMaster::FirstHeaderTypeOfLinkType(master.FrameToParse()->LinkType()) == htUnknownPayload)
    return "link type not decoded";
  // IP fragments: the independent reader reassembles them and shows the upper protocols on the
  // last fragment; this system decodes each fragment on its own.
  if (master.IsFragment() || Contains(theirs, "ipv6.fraghdr") ||
      (theirs.cut < theirs.names.size() && theirs.names[theirs.cut] == "data" && theirs.cut > 0 &&
       (theirs.names[theirs.cut - 1] == "ip" || theirs.names[theirs.cut - 1] == "ipv6")))
    return "IP fragment";
  // A header that is cut short or fails its plausibility test is not a layer here (its bytes
  // are payload); the other reader shows it as a damaged header and may go on after it.
  switch (master.FailedLayerResult()) {
    case prFailUndersize: return "header cut short";
    case prFailPlausibleCheck: return "header refused as implausible";
    case prOptionsTruncated: return "TCP options run past the header";
    case prFailTruncated: return "DNS message without records";
    case prFailInvalidValues: return "header with an impossible value";
    default: break;
  }
  // The chain ends at a carried protocol that has no parser here (GRE carrying WCCP, IPv6
  // extension headers, ...).
  if (master.ParserCount() > 0) {
    const tFrameParser* last = master.getParserByIndex(master.ParserCount());
    if (!HasParser(last->NextAnchor().HeaderType) && (ours - theirs.known).empty())
      return "carried protocol not decoded";
  }
  // The other reader stops at an IPv4 header whose options it finds damaged; the options
  // walk here is lenient and the packet is decoded.
  if (!theirs.names.empty() && theirs.names.back() == "ip" && theirs.cut == theirs.names.size()) {
    const auto* ip = dynamic_cast<const tIPv4Parser*>(master.getParserByProtocol(ppIPv4));
    if (ip != nullptr && ip->HasOptions()) return "other reader stops at IPv4 options";
  }
  // DNS over TCP is not decoded by design.
  if (theirs.known.contains(ppDNS) && theirs.known.contains(ppTCP) && !ours.contains(ppDNS)) return "DNS over TCP";
  // A protocol the independent reader finds on a port (or by a guess) that the port rules do
  // not name.
  bool isUDP = false;
  if (const auto above = AboveTransport(theirs, isUDP); above && !ours.contains(*above)) {
    const std::uint16_t source =
        master.LastIPLayerVersion() == 6 ? master.IPv6SocketPair().Source.Port : master.IPv4SocketPair().Source.Port;
    const std::uint16_t destination = master.LastIPLayerVersion() == 6 ? master.IPv6SocketPair().Destination.Port
                                                                        : master.IPv4SocketPair().Destination.Port;
    if (tParseMaster::PortRuleHeaderType(isUDP, source, destination) == htUnknownPayload)
      return "port not in the port rules";
  }
  return {};
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

struct tFrameVerdict {
  bool agree = false;
  std::string reason;   // a difference by design
  std::string pattern;  // any other difference
};

struct tCorpusTotals {
  std::int64_t files = 0;
  std::int64_t filesNotCompared = 0;
  std::int64_t parseExceptions = 0;
  std::int64_t frames = 0;
  std::int64_t compared = 0;
  std::int64_t agree = 0;
  std::map<std::string, std::int64_t> explained;
  std::map<std::string, std::vector<std::string>> explainedExamples;
  std::map<std::string, std::int64_t> unexplained;  // pattern -> frames
  std::vector<std::string> examples;
  std::vector<std::string> otherLengthExamples;
};

// Reads the queries too, so that they run under the sanitizers on real frames.
void ExerciseQueries(const tParseMaster& master) {
  for (std::int32_t i = 0; i <= master.ParserCount() + 1; ++i) {
    (void)master.getParserTypeByIndex(i);
    (void)master.getParserParseInfoByIndex(i);
  }
  for (std::size_t bit = 0; bit < kEnumCount<tParsedProtocols>; ++bit) {
    const auto protocol = static_cast<tParsedProtocols>(bit);
    if (protocol != ppMPLS) (void)master.getParserByProtocol(protocol, 2);
  }
  (void)master.VLANIDsAsString();
  (void)master.ComplexityRating();
  EXPECT_EQ(master.RemainingPayloadCopy().Len(), std::max(0, master.RemainingPayloadLen()));
  EXPECT_EQ(master.PaddingByteCopy().Len(), master.PaddingByteCount());
  const std::int64_t captured = static_cast<std::int64_t>(master.FrameToParse()->FrameSize());
  EXPECT_LE(std::int64_t{master.RemainingPayloadOffset()} + master.RemainingPayloadLen() + master.PaddingByteCount() +
                (master.HasEthernetFCS() ? 4 : 0),
            captured);
}

void ParseFile(const fs::path& path, tParseMaster& master, tCorpusTotals& totals) {
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path.string(), 1, cfUnknown);
  if (!loader) return;
  const fs::path relative = fs::relative(path, test::CorpusRoot());
  const fs::path protosPath = test::CorpusRoot() / "expected" / (relative.string() + ".protos");
  std::vector<std::string> expected = ReadLines(protosPath);
  // tshark lists a PCAPng custom block as a record of its data; our reader steps over it.
  if (loader->FileFormat() == cfPCAPng) {
    const std::string kinds = test::PcapngRecordKinds(test::ReadFileBytes(path));
    for (std::size_t i = std::min(kinds.size(), expected.size()); i-- > 0;)
      if (kinds[i] == 'c') expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(i));
  }
  const tParsedProtocolSet compared = ComparedProtocols();
  // VVD_CORPUS_TRACE=<part of a path>: one line per frame of the files whose path holds it.
  const char* traceFilter = std::getenv("VVD_CORPUS_TRACE");
  const bool trace = traceFilter != nullptr && relative.string().find(traceFilter) != std::string::npos;
  ++totals.files;
  std::int64_t index = 0;
  std::vector<tFrameVerdict> verdicts;
  // Damaged files end where their reader stops; the frames before were parsed. What the parse
  // master throws fails the test.
  const bool opened = test::ReadBatchesToDamage(*loader, [&] {
    for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i) {
      const tRawFrame* frame = loader->peekRawFrame(i);
      if (frame == nullptr) continue;
      ++index;
      ++totals.frames;
      for (const tParseProcessMode mode : {ppmSanitize, ppmUpToLayer2, ppmUpToLayer3, ppmUpToLayer4, ppmParseAll}) {
        master.parseFrame(*frame, mode);
        totals.parseExceptions += master.ParserErrorCount();
        ExerciseQueries(master);
      }
      if (static_cast<std::size_t>(index) > expected.size()) {
        verdicts.emplace_back();
        continue;
      }
      const tTheirChain theirs = ReadChain(expected[static_cast<std::size_t>(index - 1)]);
      const tParsedProtocolSet ours = master.ParsedProtocols() & compared;
      if (trace)
        std::printf("#%lld link %u size %u/%u: %s  ours: %s (failed %d at %u: %d)\n", static_cast<long long>(index),
                    frame->LinkType(), frame->FrameSize(), frame->WireSize(),
                    expected[static_cast<std::size_t>(index - 1)].c_str(),
                    tParseMaster::ParsedProtocolsToText(master.ParsedProtocols()).c_str(),
                    master.FailedLayer().HeaderType, master.FailedLayer().Offset,
                    static_cast<int>(master.FailedLayerResult()));
      tFrameVerdict& verdict = verdicts.emplace_back();
      if (ours == theirs.known) {
        verdict.agree = true;
        continue;
      }
      verdict.reason = Explain(master, theirs, ours);
      if (verdict.reason.empty())
        verdict.pattern = expected[static_cast<std::size_t>(index - 1)] + "  ours: " +
                          tParseMaster::ParsedProtocolsToText(ours);
    }
    return true;
  });
  if (!opened) return;
  // Frames are matched by position, up to the end of the shorter list: where the two lists differ
  // in length (a damaged file, a section one reader steps over), the frames both read lie at the
  // same places (the readers' corpus tests judge the lists themselves), and those are compared; a
  // file whose frames do not line up fails by its differences.
  if (expected.empty()) return;
  if (verdicts.size() != expected.size()) {
    ++totals.filesNotCompared;
    if (totals.otherLengthExamples.size() < 5)
      totals.otherLengthExamples.push_back(relative.string() + " (" + std::to_string(verdicts.size()) + " frames, the other reader " +
                                           std::to_string(expected.size()) + ")");
    verdicts.resize(std::min(verdicts.size(), expected.size()));
  }
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    const tFrameVerdict& verdict = verdicts[i];
    ++totals.compared;
    if (verdict.agree) {
      ++totals.agree;
    } else if (!verdict.reason.empty()) {
      ++totals.explained[verdict.reason];
      auto& examples = totals.explainedExamples[verdict.reason];
      if (examples.size() < 3) examples.push_back(relative.string() + " #" + std::to_string(i + 1));
    } else if (totals.unexplained[verdict.pattern]++ == 0) {
      totals.examples.push_back(relative.string() + " #" + std::to_string(i + 1) + ": " + verdict.pattern);
    }
  }
}

TEST(ParseCorpus, EveryFrameParsesAndAgreesWithTheIndependentReader) {
  if (!fs::is_directory(test::CorpusRoot())) GTEST_SKIP() << "no corpus at " << test::CorpusRoot();
  tCorpusTotals totals;
  tParseMaster master;
  for (const fs::path& path : test::CorpusCaptures()) ParseFile(path, master, totals);

  std::int64_t explained = 0;
  for (const auto& [reason, count] : totals.explained) explained += count;
  std::printf("parse corpus: %lld files, %lld frames, %lld compared, %lld agree, %lld differ by design\n",
              static_cast<long long>(totals.files), static_cast<long long>(totals.frames),
              static_cast<long long>(totals.compared), static_cast<long long>(totals.agree),
              static_cast<long long>(explained));
  std::printf("  files whose frame list differs in length from the other reader's, compared up to the shorter: %lld\n",
              static_cast<long long>(totals.filesNotCompared));
  for (const std::string& example : totals.otherLengthExamples) std::printf("    e.g. %s\n", example.c_str());
  if (std::getenv("VVD_CORPUS_DETAILS") != nullptr) {
    for (const auto& [reason, count] : totals.explained) {
      std::printf("  by design: %s: %lld\n", reason.c_str(), static_cast<long long>(count));
      for (const std::string& example : totals.explainedExamples[reason]) std::printf("    e.g. %s\n", example.c_str());
    }
    std::vector<std::pair<std::int64_t, std::string>> sorted;
    for (const auto& [pattern, count] : totals.unexplained) sorted.emplace_back(count, pattern);
    std::sort(sorted.rbegin(), sorted.rend());
    for (const auto& [count, pattern] : sorted) std::printf("  %6lld  %s\n", static_cast<long long>(count), pattern.c_str());
    for (const std::string& example : totals.examples) std::printf("  e.g. %s\n", example.c_str());
  }
  EXPECT_EQ(totals.parseExceptions, 0);
  EXPECT_TRUE(totals.unexplained.empty()) << totals.unexplained.size() << " kinds of difference, first: "
                                          << (totals.examples.empty() ? "" : totals.examples.front());
  if (totals.frames == 0) GTEST_SKIP() << "the corpus at " << test::CorpusRoot() << " holds no frame";
}

}  // namespace
}  // namespace vvd

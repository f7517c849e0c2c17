// The endpoints and conversations of real captures agree with an independent reader's:
//   tshark -n -q -z conv,ip -z conv,ipv6 -z conv,tcp -z conv,udp -z endpoints,ip -z endpoints,ipv6
// in frames and bytes per direction, for every IPv4 and IPv6 address, address pair and TCP and
// UDP socket pair.
//
// Captures are chosen by what they hold, never by their names, so the test runs on any captures:
// intact ones the independent reader decoded (test::DecodedIntact) whose every frame is plain
// Ethernet, one IPv4 or IPv6 header and TCP or UDP (or Ethernet and ARP), taken in path order until each
// of IPv4/TCP, IPv4/UDP, IPv6/TCP and IPv6/UDP is covered by kFilesPerKind files
// (VVD_CONVERSATION_CORPUS_FILES=all takes every such file). Where the two readers differ by
// design, the comparison says why (the "Reason" notes); any other difference fails with the
// file and the record.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "loader/loader_factory.h"
#include "parser/ip_parsers.h"
#include "parser/parse_master.h"
#include "storage/conversation_storage.h"
#include "conversation_test_support.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFilesPerKind = 2;
constexpr std::int64_t kMaxFrames = 20'000;  // keeps the test quick

// ---------------------------------------------------------------------------------------------
// Choosing the captures


enum Kind { kIPv4TCP, kIPv4UDP, kIPv6TCP, kIPv6UDP, kKinds };
using KindSet = std::array<bool, kKinds>;

// The kinds of a capture whose every frame is plain Ethernet/IP/TCP-or-UDP or Ethernet/ARP;
// nothing when any frame is not, or the file is not one we read, or it is large.
std::optional<KindSet> PlainKinds(const fs::path& path) {
  KindSet kinds{};
  bool plain = true;
  std::int64_t frames = 0;
  tParseMaster master;
  const bool read = ForEachCaptureFrame(path.string(), [&](const tRawFrame& frame) {
    if (!plain) return;
    if (++frames > kMaxFrames) {
      plain = false;
      return;
    }
    master.parseFrame(frame, ppmParseAll);
    const auto chain = master.ParseChain();
    // ARP is the one other thing allowed: a frame we do not see into might hold IP that the
    // other reader counts (PPPoE, for one).
    if (master.IPLayerCount() == 0) {
      if (chain.size() != 2 || chain[0].Anchor.HeaderType != htEthernet || chain[1].Anchor.HeaderType != htARP)
        plain = false;
      return;
    }
    if (master.IPLayerCount() != 1 || chain.size() < 3 || chain[0].Anchor.HeaderType != htEthernet ||
        master.IsFragment() || master.ParsedProtocols().intersects({ppICMPv4, ppICMPv6})) {
      plain = false;
      return;
    }
    const tHeaderType ip = chain[1].Anchor.HeaderType;
    const tHeaderType layer4 = chain[2].Anchor.HeaderType;
    const bool v4 = ip == htIPv4;
    if ((!v4 && ip != htIPv6) || (layer4 != htTCP && layer4 != htUDP)) {
      plain = false;
      return;
    }
    // Reason: a packet whose IP length field is 0 (segmentation offload, BIG TCP jumbograms)
    // is counted here by its frame, while tshark leaves it out of its conversation tables.
    if (v4 ? static_cast<const tIPv4Parser*>(chain[1].Parser)->SegmentOffloadLenZero()
           : static_cast<const tIPv6Parser*>(chain[1].Parser)->PayloadLengthZero()) {
      plain = false;
      return;
    }
    kinds[(v4 ? 0U : 2U) + (layer4 == htTCP ? 0U : 1U)] = true;
  });
  if (!read || !plain || kinds == KindSet{}) return std::nullopt;
  return kinds;
}

// When the corpus holds what an independent reader saw of the capture (expected/<path>.protos,
// one protocol chain a frame), every chain must show the same: one IP header followed by TCP or
// UDP, or ARP. It sees into tunnels and carriers that this system leaves as payload (Teredo,
// VXLAN-GPE, MPLS over UDP, ...), and it drops frames it finds malformed that this system
// decodes; captures with such frames are not compared.
// Returns false when a chain differs; kinds gets the kinds the chains show (all when there is
// no such file).
bool IndependentReaderAgrees(const fs::path& path, KindSet& kinds) {
  const fs::path root = test::CorpusRoot();
  const fs::path file = (root / "expected" / fs::relative(path, root)).string() + ".protos";
  if (!fs::exists(file)) {
    kinds.fill(true);
    return true;
  }
  kinds = KindSet{};
  std::istringstream lines(test::ReadFileBytes(file));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> names;
    std::istringstream fields(line);
    for (std::string name; std::getline(fields, name, ':');) names.push_back(name);
    if (names.size() == 3 && names[2] == "arp") continue;
    std::size_t ipLayers = 0;
    bool layer4 = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == "icmp" || names[i] == "icmpv6") return false;
      if (names[i] != "ip" && names[i] != "ipv6") continue;
      ++ipLayers;
      layer4 = i + 1 < names.size() && (names[i + 1] == "tcp" || names[i + 1] == "udp");
      if (layer4) kinds[(names[i] == "ip" ? 0U : 2U) + (names[i + 1] == "tcp" ? 0U : 1U)] = true;
    }
    if (ipLayers != 1 || !layer4) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Both sides as plain numbers

// Frames and bytes of a record, A to B and B to A (endpoints: sent and received).
struct Counts {
  std::int64_t framesAB = 0;
  std::int64_t bytesAB = 0;
  std::int64_t framesBA = 0;
  std::int64_t bytesBA = 0;
};

// tshark's bytes: exact ("898 bytes") or in whole units of 1000 ("10 kB": 10,000 to 10,999
// bytes); unit 0 marks a sum of rows shown in units, which is not compared.
struct ShownBytes {
  std::int64_t value = 0;
  std::int64_t unit = 1;

  bool matches(std::int64_t bytes) const {
    if (unit == 0) return true;
    return bytes / unit == value;
  }
};

struct TheirCounts {
  std::int64_t framesAB = 0;
  ShownBytes bytesAB;
  std::int64_t framesBA = 0;
  ShownBytes bytesBA;
};

// Records by a direction-neutral text: the two ends in text order, "a|b" (sockets "address#port");
// the counts turned to match.
using OurTable = std::map<std::string, Counts>;
using TheirTable = std::map<std::string, TheirCounts>;

struct Tables {
  OurTable ipv4Conversations, ipv6Conversations, tcp, udp, ipv4Endpoints, ipv6Endpoints;
};
struct TheirTables {
  TheirTable ipv4Conversations, ipv6Conversations, tcp, udp, ipv4Endpoints, ipv6Endpoints;
};

// An address (or a socket "address:port") as this system writes it.
std::string CanonicalAddress(std::string_view text) {
  tIPAddress address;
  address.setValueFromString(text, 0);
  return address.IPVersion == 0 ? std::string(text) : address.ValueAsString();
}

std::string CanonicalSocket(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::string(text);
  return CanonicalAddress(text.substr(0, colon)) + "#" + std::string(text.substr(colon + 1));
}

template <class C>
void TurnIfNeeded(std::string& key, const std::string& a, const std::string& b, C& counts) {
  if (b < a) {
    std::swap(counts.framesAB, counts.framesBA);
    std::swap(counts.bytesAB, counts.bytesBA);
    key = b + "|" + a;
  } else {
    key = a + "|" + b;
  }
}

void FilePair(OurTable& table, const std::string& a, const std::string& b, Counts counts) {
  std::string key;
  TurnIfNeeded(key, a, b, counts);
  table[key] = counts;
}

Tables OurTables(const fs::path& path) {
  tConversationStorage storage(path.string());
  storage.setCurrentFileIndex(1);
  ForEachCaptureFrame(path.string(), [&](const tRawFrame& frame) { EXPECT_TRUE(storage.AddFrame(frame)); });
  Tables tables;
  const auto socketText = [](const tIPSocket& socket) {
    return socket.IPAddress.ValueAsString() + "#" + std::to_string(socket.Port);
  };
  for (const tIPv4Conversation& c : storage.IPv4Conversations()) {
    // Reason: pairs learnt from ARP alone carry no frames; tshark lists IP traffic only.
    if (c.FramesSrcToDst + c.FramesDstToSrc == 0) continue;
    FilePair(tables.ipv4Conversations, c.IPv4AddressPair.Source.ValueAsString(),
             c.IPv4AddressPair.Destination.ValueAsString(),
             Counts{c.FramesSrcToDst, c.BytesSrcToDst, c.FramesDstToSrc, c.BytesDstToSrc});
  }
  for (const tIPv6Conversation& c : storage.IPv6Conversations())
    FilePair(tables.ipv6Conversations, c.IPv6AddressPair.Source.ValueAsString(),
             c.IPv6AddressPair.Destination.ValueAsString(),
             Counts{c.FramesSrcToDst, c.BytesSrcToDst, c.FramesDstToSrc, c.BytesDstToSrc});
  for (const tTCPConversation& c : storage.TCPConversations())
    FilePair(tables.tcp, socketText(c.SocketPair.Source), socketText(c.SocketPair.Destination),
             Counts{c.FramesSrcToDst, c.BytesSrcToDst, c.FramesDstToSrc, c.BytesDstToSrc});
  for (const tUDPConversation& c : storage.UDPConversations())
    FilePair(tables.udp, socketText(c.SocketPair.Source), socketText(c.SocketPair.Destination),
             Counts{c.FramesSrcToDst, c.BytesSrcToDst, c.FramesDstToSrc, c.BytesDstToSrc});
  for (const tIPv4Endpoint& e : storage.IPv4Endpoints()) {
    if (e.FramesSent + e.FramesReceived == 0) continue;  // Reason: from ARP alone (see above)
    tables.ipv4Endpoints[e.IPv4Address.ValueAsString()] =
        Counts{e.FramesSent, e.BytesSent, e.FramesReceived, e.BytesReceived};
  }
  for (const tIPv6Endpoint& e : storage.IPv6Endpoints())
    tables.ipv6Endpoints[e.IPv6Address.ValueAsString()] =
        Counts{e.FramesSent, e.BytesSent, e.FramesReceived, e.BytesReceived};
  return tables;
}

// ---------------------------------------------------------------------------------------------
// tshark's side

std::string RunAndCapture(const std::string& command) {
  std::string output;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 65536> buffer;
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    pclose(pipe);
  }
  return output;
}

std::optional<ShownBytes> ReadBytes(const std::string& number, const std::string& unit) {
  ShownBytes shown;
  shown.value = std::strtoll(number.c_str(), nullptr, 10);
  if (unit == "bytes")
    shown.unit = 1;
  else if (unit == "kB")
    shown.unit = 1000;
  else if (unit == "MB")
    shown.unit = 1'000'000;
  else if (unit == "GB")
    shown.unit = 1'000'000'000;
  else
    return std::nullopt;
  return shown;
}

TheirTables ParseTShark(const std::string& output, std::string& problems) {
  TheirTables tables;
  TheirTable* section = nullptr;
  bool sockets = false;
  bool endpoints = false;
  const auto enter = [&](TheirTable& table, bool socketTable, bool endpointTable) {
    section = &table;
    sockets = socketTable;
    endpoints = endpointTable;
  };
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("IPv4 Conversations", 0) == 0) enter(tables.ipv4Conversations, false, false);
    if (line.rfind("IPv6 Conversations", 0) == 0) enter(tables.ipv6Conversations, false, false);
    if (line.rfind("TCP Conversations", 0) == 0) enter(tables.tcp, true, false);
    if (line.rfind("UDP Conversations", 0) == 0) enter(tables.udp, true, false);
    if (line.rfind("IPv4 Endpoints", 0) == 0) enter(tables.ipv4Endpoints, false, true);
    if (line.rfind("IPv6 Endpoints", 0) == 0) enter(tables.ipv6Endpoints, false, true);
    if (section == nullptr || line.find('|') != std::string::npos || line.rfind("Filter:", 0) == 0 ||
        line.rfind("====", 0) == 0 || line.find("Conversations") != std::string::npos ||
        line.find("Endpoints") != std::string::npos)
      continue;
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    if (f.empty()) continue;
    if (endpoints) {
      // address, packets, bytes, tx packets, tx bytes, rx packets, rx bytes
      if (f.size() < 7) {
        problems += "unread endpoint line: " + line + "\n";
        continue;
      }
      TheirCounts counts;
      counts.framesAB = std::strtoll(f[3].c_str(), nullptr, 10);
      counts.bytesAB = ShownBytes{std::strtoll(f[4].c_str(), nullptr, 10), 1};
      counts.framesBA = std::strtoll(f[5].c_str(), nullptr, 10);
      counts.bytesBA = ShownBytes{std::strtoll(f[6].c_str(), nullptr, 10), 1};
      (*section)[CanonicalAddress(f[0])] = counts;
      continue;
    }
    // a <-> b, frames and bytes B to A ("<-"), frames and bytes A to B ("->"), totals, times
    if (f.size() < 9 || f[1] != "<->") {
      problems += "unread conversation line: " + line + "\n";
      continue;
    }
    const auto backBytes = ReadBytes(f[4], f[5]);
    const auto forthBytes = ReadBytes(f[7], f[8]);
    if (!backBytes || !forthBytes) {
      problems += "unread byte count: " + line + "\n";
      continue;
    }
    TheirCounts counts;
    counts.framesBA = std::strtoll(f[3].c_str(), nullptr, 10);
    counts.bytesBA = *backBytes;
    counts.framesAB = std::strtoll(f[6].c_str(), nullptr, 10);
    counts.bytesAB = *forthBytes;
    std::string key;
    TurnIfNeeded(key, sockets ? CanonicalSocket(f[0]) : CanonicalAddress(f[0]),
                 sockets ? CanonicalSocket(f[2]) : CanonicalAddress(f[2]), counts);
    const auto found = section->find(key);
    if (found == section->end()) {
      (*section)[key] = counts;
      continue;
    }
    // Reason: tshark starts a new row for a socket pair used again (TCP after its session
    // ended, UDP when call signalling announces it again); the storage keeps one conversation
    // per socket pair. The rows are added; bytes shown in units cannot be, so those are left
    // out of the comparison (frames still count).
    TheirCounts& stored = found->second;
    stored.framesAB += counts.framesAB;
    stored.framesBA += counts.framesBA;
    const auto add = [](ShownBytes& into, const ShownBytes& more) {
      if (into.unit == 1 && more.unit == 1)
        into.value += more.value;
      else
        into.unit = 0;
    };
    add(stored.bytesAB, counts.bytesAB);
    add(stored.bytesBA, counts.bytesBA);
  }
  return tables;
}

// ---------------------------------------------------------------------------------------------
// The comparison

std::string Describe(const Counts& ours) {
  return std::to_string(ours.framesAB) + "/" + std::to_string(ours.bytesAB) + " and " + std::to_string(ours.framesBA) +
         "/" + std::to_string(ours.bytesBA);
}

std::string Describe(const TheirCounts& theirs) {
  const auto bytes = [](const ShownBytes& b) {
    if (b.unit == 0) return std::string("(rows in units)");
    return std::to_string(b.value) + (b.unit == 1 ? "" : b.unit == 1000 ? " kB" : b.unit == 1'000'000 ? " MB" : " GB");
  };
  return std::to_string(theirs.framesAB) + "/" + bytes(theirs.bytesAB) + " and " + std::to_string(theirs.framesBA) +
         "/" + bytes(theirs.bytesBA);
}

// The number of records compared; differences are appended to failures.
std::size_t Compare(const std::string& what, const OurTable& ours, const TheirTable& theirs, std::string& failures) {
  std::size_t compared = 0;
  for (const auto& [key, counts] : theirs) {
    const auto found = ours.find(key);
    if (found == ours.end()) {
      failures += what + " " + key + ": tshark " + Describe(counts) + ", not here\n";
      continue;
    }
    const Counts& mine = found->second;
    if (mine.framesAB != counts.framesAB || mine.framesBA != counts.framesBA || !counts.bytesAB.matches(mine.bytesAB) ||
        !counts.bytesBA.matches(mine.bytesBA))
      failures += what + " " + key + ": tshark " + Describe(counts) + ", here " + Describe(mine) + "\n";
    ++compared;
  }
  for (const auto& [key, counts] : ours)
    if (theirs.count(key) == 0) failures += what + " " + key + ": here " + Describe(counts) + ", not in tshark\n";
  return compared;
}

TEST(ConversationCorpus, AgreesWithTShark) {
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark is not installed";
  const char* all = std::getenv("VVD_CONVERSATION_CORPUS_FILES");
  const bool everyFile = all != nullptr && std::string_view(all) == "all";

  // The captures, chosen by what they hold.
  std::vector<fs::path> chosen;
  std::array<std::size_t, kKinds> covered{};
  for (const fs::path& path : test::CorpusCaptures(test::DecodedIntact)) {
    if (path.string().find('\'') != std::string::npos) continue;  // not quotable for the shell
    const auto wants = [&](const KindSet& kinds) {
      bool wanted = everyFile;
      for (std::size_t k = 0; k < kKinds; ++k) wanted = wanted || (kinds[k] && covered[k] < kFilesPerKind);
      return wanted;
    };
    // The independent reader's chains first: they are quicker to read than the capture.
    KindSet seen{};
    if (!IndependentReaderAgrees(path, seen) || !wants(seen)) continue;
    const auto kinds = PlainKinds(path);
    if (!kinds || !wants(*kinds)) continue;
    for (std::size_t k = 0; k < kKinds; ++k) covered[k] += (*kinds)[k] ? 1U : 0U;
    chosen.push_back(path);
    if (!everyFile && covered == std::array<std::size_t, kKinds>{kFilesPerKind, kFilesPerKind, kFilesPerKind, kFilesPerKind})
      break;
  }
  if (chosen.empty()) GTEST_SKIP() << "the corpus at " << test::CorpusRoot() << " holds no intact plain Ethernet/IP capture";

  // tshark reads the files while we do, a few at a time.
  constexpr std::size_t kParallel = 4;
  const auto runTShark = [](const fs::path& path) {
    return std::async(std::launch::async, [path] {
      return RunAndCapture("tshark -n -q -r '" + path.string() +
                           "' -z conv,ip -z conv,ipv6 -z conv,tcp -z conv,udp -z endpoints,ip -z endpoints,ipv6 "
                           "2>/dev/null");
    });
  };
  std::vector<std::future<std::string>> outputs;
  for (std::size_t i = 0; i < chosen.size() && i < kParallel; ++i) outputs.push_back(runTShark(chosen[i]));

  std::size_t records = 0;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const Tables ours = OurTables(chosen[i]);
    std::string problems;
    const TheirTables theirs = ParseTShark(outputs[i].get(), problems);
    if (i + kParallel < chosen.size()) outputs.push_back(runTShark(chosen[i + kParallel]));
    std::string failures;
    records += Compare("IPv4 conversation", ours.ipv4Conversations, theirs.ipv4Conversations, failures);
    records += Compare("IPv6 conversation", ours.ipv6Conversations, theirs.ipv6Conversations, failures);
    records += Compare("TCP conversation", ours.tcp, theirs.tcp, failures);
    records += Compare("UDP conversation", ours.udp, theirs.udp, failures);
    records += Compare("IPv4 endpoint", ours.ipv4Endpoints, theirs.ipv4Endpoints, failures);
    records += Compare("IPv6 endpoint", ours.ipv6Endpoints, theirs.ipv6Endpoints, failures);
    EXPECT_TRUE(failures.empty()) << chosen[i] << ":\n" << failures << problems;
  }
  std::printf("%zu captures, %zu records compared with tshark\n", chosen.size(), records);
}

}  // namespace
}  // namespace vvd

// The display-filter texts against an independent reader: tshark must accept every text and,
// on plain traffic of real captures, select the frames our matching selects.
//
// Filters are made from the addresses, ports, flags and ICMP types of each capture's own
// frames, so that they select something. One tshark run per capture evaluates them all as
// io,stat columns: the count and the sum of the frame numbers each text selects, compared
// with ours.
//
// Left out, because the two must differ by design:
//   - a TCP part with more than one flag: the text joins the flags with "and", our matching
//     takes a frame with any of them;
//   - a TCP part beside an active port part: the text joins them with "and", our matching
//     passes a frame when either the port or a flag fits;
//   - "tcp.handshake": tshark has no such field (the term is shown, it selects nothing);
//   - a port part of an unknown protocol: its text is empty, it selects no frame;
//   - ICMPv6: tshark's "icmp" is ICMPv4 only, ours counts both. Captures with ICMPv6 are
//     skipped, with tunnels and ICMP-quoted packets (several IP headers) too;
//   - a part of the scope both between an address or a port and itself (a host talking to
//     itself over its loopback): the text "ip.addr==A and ip.addr==A" is met by every frame of
//     A, our matching only by a frame from A to A. Such parts are not made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "filter_test_support.h"
#include "filters/frame_matching.h"
#include "loader/loader_factory.h"
#include "parser/icmp_parsers.h"
#include "parser/parse_master.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

using test::ICMPPart;
using test::MacPart;
using test::PortPart;
using test::TCPPart;
using test::V4Part;
using test::V6Part;

bool HaveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string RunAndCapture(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

// What one frame shows the filters, kept with the values filters are made from.
struct FrameFacts {
  tFilterFrameView view;
  std::int32_t ipLayers = 0;
  std::int32_t etherLayers = 0;
  tParsedProtocolSet protocols;
  tMACAddressPair macs;
  std::uint8_t ipVersion = 0;
  tIPv4SocketPair v4;
  tIPv6SocketPair v6;
  std::uint8_t icmpType = 0;
};

struct Capture {
  fs::path path;
  std::vector<FrameFacts> frames;
};

// The frames of an Ethernet capture whose every frame is plain: one Ethernet header, at most
// one IP header, no tunnel and no ICMPv6. Empty otherwise.
std::vector<FrameFacts> PlainFrames(const fs::path& path) {
  std::vector<FrameFacts> frames;
  auto loader = CreateTraceLoader(path.string(), 0, cfUnknown);
  if (!loader || !loader->openFile()) return {};
  const tParsedProtocolSet excluded{ppICMPv6, ppGRE,    ppGTPv1,   ppAYIYA, ppVXLAN,
                                    ppERSPAN, ppCAPWAP, ppGeneve,  ppTZSP,  ppMPLS};
  tParseMaster parse;
  try {
    loader->readTraceFileheader();
    for (int guard = 0; !loader->isEOF() && guard < 100'000; ++guard) {
      loader->readBatchFromDisk();
      for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i) {
        const auto owned = loader->getRawFrame(i);
        if (!owned) return {};
        const tRawFrame& frame = *owned;
        if (frame.LinkType() != 1) return {};
        parse.parseFrame(frame, ppmParseAll);
        FrameFacts facts;
        facts.view.assign(parse);
        facts.ipLayers = parse.IPLayerCount();
        facts.etherLayers = parse.EtherLayerCount();
        facts.protocols = parse.ParsedProtocols();
        if (facts.ipLayers > 1 || facts.etherLayers != 1 || facts.protocols.intersects(excluded))
          return {};
        facts.macs = parse.MACAddressPair();
        facts.ipVersion = parse.FirstIPLayerVersion();
        facts.v4 = parse.IPv4SocketPair();
        facts.v6 = parse.IPv6SocketPair();
        if (const auto* icmp = dynamic_cast<const tICMPv4Parser*>(parse.getParserByProtocol(ppICMPv4)))
          facts.icmpType = icmp->ICMPType();
        frames.push_back(std::move(facts));
      }
    }
  } catch (const Error&) {
    return {};
  }
  return frames;
}

// Real Ethernet captures of plain traffic with TCP and UDP of at most 128 KiB, wherever the
// corpus holds them: at most three, largest first (the most frames to select from).
std::vector<Capture> FindPlainCaptures() {
  std::vector<fs::path> candidates;
  for (const auto& path : test::CorpusCaptures())
    if (test::DecodedIntact(path) && fs::file_size(path) <= 128 * 1024 && path.string().find('\'') == std::string::npos)
      candidates.push_back(path);
  std::sort(candidates.begin(), candidates.end(),
            [](const fs::path& a, const fs::path& b) { return fs::file_size(a) > fs::file_size(b); });
  std::vector<Capture> captures;
  for (const auto& path : candidates) {
    auto frames = PlainFrames(path);
    bool tcp = false;
    bool udp = false;
    for (const auto& f : frames) {
      tcp = tcp || f.protocols.contains(ppTCP);
      udp = udp || f.protocols.contains(ppUDP);
    }
    if (!tcp || !udp) continue;
    captures.push_back({path, std::move(frames)});
    if (captures.size() == 3) break;
  }
  return captures;
}

const std::vector<Capture>& PlainCaptures() {
  static const std::vector<Capture> captures = FindPlainCaptures();
  return captures;
}

tIPv4Address WithPrefix(tIPv4Address address, std::uint8_t length) {
  address.MaskBitCount = length;
  return address;
}

struct Named {
  std::string name;
  tFrameFilter filter;
};

// Filters over every part and scope the comparison can hold, from the capture's own values.
std::vector<Named> FiltersFor(const Capture& capture) {
  const FrameFacts* tcp4 = nullptr;
  const FrameFacts* udp4 = nullptr;
  const FrameFacts* ip6 = nullptr;
  const FrameFacts* icmp4 = nullptr;
  for (const auto& f : capture.frames) {
    if (!tcp4 && f.ipVersion == 4 && f.protocols.contains(ppTCP)) tcp4 = &f;
    if (!udp4 && f.ipVersion == 4 && f.protocols.contains(ppUDP)) udp4 = &f;
    if (!ip6 && f.ipVersion == 6) ip6 = &f;
    if (!icmp4 && f.protocols.contains(ppICMPv4)) icmp4 = &f;
  }
  std::vector<Named> filters;
  const auto add = [&filters](std::string name, const std::function<void(tFrameFilter&)>& set) {
    tFrameFilter filter;
    set(filter);
    filters.push_back({std::move(name), filter});
  };
  for (const FrameFacts* f : {tcp4, udp4}) {
    if (!f) continue;
    const std::string s = f->macs.Source.asString();
    const std::string d = f->macs.Destination.asString();
    const tIPv4Address a = f->v4.Source.IPAddress;
    const tIPv4Address b = f->v4.Destination.IPAddress;
    const std::int32_t sp = f->v4.Source.Port;
    const std::int32_t dp = f->v4.Destination.Port;
    const tLayer4Protocol l4 = f == tcp4 ? l4TCP : l4UDP;
    add("MAC any", [&](auto& x) { x.MACFilter = MacPart(fsAny, s); });
    add("MAC source", [&](auto& x) { x.MACFilter = MacPart(fsSource, s); });
    add("MAC destination", [&](auto& x) { x.MACFilter = MacPart(fsDestination, d); });
    if (s != d) add("MAC both", [&](auto& x) { x.MACFilter = MacPart(fsBoth, d, s); });
    add("IPv4 any", [&](auto& x) { x.IPv4Filter = V4Part(fsAny, a); });
    add("IPv4 source", [&](auto& x) { x.IPv4Filter = V4Part(fsSource, b); });
    add("IPv4 destination", [&](auto& x) { x.IPv4Filter = V4Part(fsDestination, b); });
    const bool addressesApart = a.ValueAsLong != b.ValueAsLong;
    const bool portsApart = sp != dp;
    if (addressesApart) add("IPv4 both", [&](auto& x) { x.IPv4Filter = V4Part(fsBoth, b, a); });
    add("IPv4 subnet /24", [&](auto& x) { x.IPv4Filter = V4Part(fsAny, WithPrefix(a, 24)); });
    // Only for subnets apart: "ip.addr==S and ip.addr==D" is also met by one address in both.
    if (!IPv4AddressMatchesFilterAddress(b, WithPrefix(a, 24)))
      add("IPv4 subnet pair", [&](auto& x) { x.IPv4Filter = V4Part(fsBoth, WithPrefix(a, 24), b); });
    add("port any", [&](auto& x) { x.PortFilter = PortPart(l4Any, fsAny, dp); });
    add("port TCP/UDP source", [&](auto& x) { x.PortFilter = PortPart(l4TCPUDP, fsSource, sp); });
    add("port any destination", [&](auto& x) { x.PortFilter = PortPart(l4Any, fsDestination, dp); });
    if (portsApart) add("port TCP/UDP both", [&](auto& x) { x.PortFilter = PortPart(l4TCPUDP, fsBoth, dp, sp); });
    add("port own any", [&](auto& x) { x.PortFilter = PortPart(l4, fsAny, sp); });
    add("port own source", [&](auto& x) { x.PortFilter = PortPart(l4, fsSource, sp); });
    add("port own destination", [&](auto& x) { x.PortFilter = PortPart(l4, fsDestination, dp); });
    if (portsApart) add("port own both", [&](auto& x) { x.PortFilter = PortPart(l4, fsBoth, sp, dp); });
    if (addressesApart && portsApart)
      add("conversation", [&](auto& x) {
      x.IPv4Filter = V4Part(fsBoth, a, b);
      x.PortFilter = PortPart(l4, fsBoth, dp, sp);
    });
    add("host and any port", [&](auto& x) {
      x.IPv4Filter = V4Part(fsAny, b);
      x.PortFilter = PortPart(l4Any, fsAny, sp);
    });
    if (portsApart)
      add("host and port pair", [&](auto& x) {
      x.MACFilter = MacPart(fsAny, s);
      x.IPv4Filter = V4Part(fsSource, a);
      x.PortFilter = PortPart(l4TCPUDP, fsBoth, sp, dp);
    });
    add("host without ICMP", [&](auto& x) {
      x.IPv4Filter = V4Part(fsAny, a);
      x.ICMPFilter = ICMPPart(IFTReject);
    });
  }
  for (const tTCPFlags flag : {tcpSYN, tcpACK, tcpFIN, tcpRST, tcpPSH, tcpURG, tcpECN, tcpCWR})
    add(std::string("TCP flag ") + std::string(TCPFlagName(flag)), [&](auto& x) { x.TCPFilter = TCPPart({flag}); });
  if (tcp4)
    add("host and SYN", [&](auto& x) {
      x.IPv4Filter = V4Part(fsAny, tcp4->v4.Source.IPAddress);
      x.TCPFilter = TCPPart({tcpSYN});
    });
  add("ICMP any", [](auto& x) { x.ICMPFilter = ICMPPart(IFTAny); });
  add("ICMP reject", [](auto& x) { x.ICMPFilter = ICMPPart(IFTReject); });
  add("port ICMP", [](auto& x) { x.PortFilter = PortPart(l4ICMP, fsAny, 0); });
  if (icmp4) add("ICMP type", [&](auto& x) { x.ICMPFilter = ICMPPart(IFTType, icmp4->icmpType); });
  if (ip6) {
    tIPv6Address prefix = ip6->v6.Source.IPAddress;
    prefix.CopyPrefixFrom(ip6->v6.Source.IPAddress, 48);
    for (std::size_t w = 3; w < 8; ++w) prefix.ValueAsWordStruct[w] = 0;
    add("IPv6 any", [&](auto& x) { x.IPv6Filter = V6Part(fsAny, ip6->v6.Source.IPAddress); });
    add("IPv6 destination", [&](auto& x) { x.IPv6Filter = V6Part(fsDestination, ip6->v6.Destination.IPAddress); });
    if (ip6->v6.Destination.IPAddress.ValueAsWordStruct != ip6->v6.Source.IPAddress.ValueAsWordStruct)
      add("IPv6 both", [&](auto& x) {
        x.IPv6Filter = V6Part(fsBoth, ip6->v6.Destination.IPAddress, ip6->v6.Source.IPAddress);
      });
    add("IPv6 prefix /48", [&](auto& x) { x.IPv6Filter = V6Part(fsSource, prefix); });
  }
  return filters;
}

// Count and sum of frame numbers of each text in one tshark run; an error text when tshark
// refused.
struct PeerResult {
  std::vector<std::pair<std::int64_t, std::int64_t>> countAndSum;
  std::string error;
};

PeerResult RunPeer(const fs::path& capture, const std::vector<std::string>& texts) {
  std::string stat = "io,stat,0";
  for (const auto& text : texts)
    stat += ",COUNT(frame.number)frame.number && (" + text + "),SUM(frame.number)frame.number && (" + text + ")";
  test::TempDir dir;
  const fs::path errors = dir / "tshark.err";
  const std::string output =
      RunAndCapture("tshark -n -r '" + capture.string() + "' -q -z '" + stat + "' 2>'" + errors.string() + "'");
  PeerResult result;
  // The row of the one interval: "| 0.000 <> 8.172 |  51 | 1329 | ... |".
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("<>") == std::string::npos || line.rfind('|', 0) != 0) continue;
    std::vector<std::int64_t> cells;
    std::istringstream row(line);
    std::string cell;
    std::getline(row, cell, '|');  // before the first bar
    std::getline(row, cell, '|');  // the interval
    while (std::getline(row, cell, '|')) {
      const auto begin = cell.find_first_not_of(' ');
      if (begin == std::string::npos) continue;
      cells.push_back(std::stoll(cell.substr(begin)));
    }
    for (std::size_t i = 0; i + 1 < cells.size(); i += 2) result.countAndSum.emplace_back(cells[i], cells[i + 1]);
  }
  if (result.countAndSum.size() != texts.size()) {
    std::string complaints = test::ReadFileBytes(errors);
    result.error = complaints.empty() ? output.substr(0, 2'000) : complaints.substr(0, 2'000);
  }
  return result;
}

TEST(DisplayFilterPeer, TsharkSelectsTheFramesWeSelect) {
  if (!HaveProgram("tshark")) GTEST_SKIP() << "tshark not installed";
  const auto& captures = PlainCaptures();
  if (captures.empty()) GTEST_SKIP() << "no plain Ethernet capture with TCP and UDP below " << test::CorpusRoot();
  for (const auto& capture : captures) {
    SCOPED_TRACE(capture.path.filename().string());
    const auto filters = FiltersFor(capture);
    std::printf("display filters: %zu texts on %s (%zu frames)\n", filters.size(),
                capture.path.lexically_relative(test::CorpusRoot()).string().c_str(), capture.frames.size());
    std::vector<std::string> texts;
    for (const auto& named : filters) {
      texts.push_back(named.filter.asDisplayFilter());
      ASSERT_FALSE(texts.back().empty()) << named.name;
    }
    const PeerResult peer = RunPeer(capture.path, texts);
    ASSERT_TRUE(peer.error.empty()) << peer.error;
    for (std::size_t i = 0; i < filters.size(); ++i) {
      std::int64_t count = 0;
      std::int64_t sum = 0;
      for (std::size_t n = 0; n < capture.frames.size(); ++n)
        if (capture.frames[n].view.Matches(filters[i].filter)) {
          ++count;
          sum += static_cast<std::int64_t>(n) + 1;
        }
      EXPECT_EQ(peer.countAndSum[i].first, count) << filters[i].name << ": " << texts[i];
      EXPECT_EQ(peer.countAndSum[i].second, sum) << filters[i].name << ": " << texts[i];
    }
  }
}

// Every text the part table produces is accepted, including those left out of the frame
// comparison, but for the handshake term.
TEST(DisplayFilterPeer, TsharkAcceptsEveryText) {
  if (!HaveProgram("tshark")) GTEST_SKIP() << "tshark not installed";
  // Any capture will do: only the texts are judged. One of two frames of 60 zero bytes a second
  // apart (tshark's statistics need a time span).
  test::TempDir dir;
  const std::uint32_t header[6] = {0xA1B2C3D4u, 0x00040002u, 0, 0, 65535, 1};
  std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
  for (const std::uint32_t second : {1'700'000'000u, 1'700'000'001u}) {
    const std::uint32_t record[4] = {second, 0, 60, 60};
    bytes += std::string(reinterpret_cast<const char*>(record), sizeof record) + std::string(60, '\0');
  }
  const fs::path capture = dir.writeFile("frames.pcap", bytes);
  std::vector<std::string> texts;
  for (const auto& scope : {fsAny, fsSource, fsDestination, fsBoth}) {
    for (const auto& protocol : {l4Any, l4TCP, l4UDP, l4ICMP, l4TCPUDP}) {
      tFrameFilter filter;
      filter.PortFilter = PortPart(protocol, scope, 80, 443);
      texts.push_back(filter.asDisplayFilter());
      filter.IPv6Filter = V6Part(scope, test::V6("2001:db8::", 32), test::V6("2001:db8::1", 128));
      filter.TCPFilter = TCPPart(tTCPFlagSet::all());
      texts.push_back(filter.asDisplayFilter());
    }
  }
  const PeerResult peer = RunPeer(capture, texts);
  EXPECT_TRUE(peer.error.empty()) << peer.error;
  // The handshake term is the one tshark does not know.
  tFrameFilter handshake;
  handshake.TCPFilter = TCPPart({tcpSYN}, true);
  EXPECT_FALSE(RunPeer(capture, {handshake.asDisplayFilter()}).error.empty());
}

}  // namespace
}  // namespace vvd

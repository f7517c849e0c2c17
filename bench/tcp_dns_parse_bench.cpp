// Parsing Ethernet/IPv4/TCP frames and Ethernet/IPv4/UDP/DNS frames layer by layer, each
// parser created at the previous one's next anchor with the section length the parse master
// would give it, and the TCP and UDP checksums verified as it does. 4,096 frames per run; the
// time per frame is in the "per_frame" column.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/checksums.h"
#include "bench_support.h"
#include "parse_loops.h"
#include "parser/dns_parser.h"
#include "parser/ip_parsers.h"
#include "parser/link_layer_parsers.h"
#include "parser/tcp_parser.h"
#include "parser/udp_parser.h"

namespace vvd {
namespace {

using bench::Append16;
using bench::Append32;
using bench::Frame;
using bench::ParseEachFrame;
using bench::Set16;

// Ethernet and IPv4 headers for protocol; the IPv4 total length is set by Finish.
Frame EthernetIPv4(std::size_t i, std::uint8_t protocol) {
  Frame f(12);
  bench::SetEthernetAddresses(f, i);
  Append16(f, 0x0800);
  f.push_back(0x45);
  f.push_back(0);
  Append16(f, 0);  // total length
  Append16(f, static_cast<std::uint16_t>(i));
  Append16(f, 0x4000);
  f.push_back(64);
  f.push_back(protocol);
  Append16(f, 0);
  Append32(f, 0x0A000000u | static_cast<std::uint32_t>(i & 0xFFFF));
  Append32(f, 0xC0A80001u);
  return f;
}

void Finish(Frame& f) { Set16(f, 16, static_cast<std::uint16_t>(f.size() - 14)); }

// TCP with time stamps (a 32-byte header) and 0 to 1,400 payload bytes.
const std::vector<Frame>& TCPFrames() {
  static const std::vector<Frame> frames = bench::MakeFrames([](std::size_t i) {
    Frame f = EthernetIPv4(i, 6);
    Append16(f, static_cast<std::uint16_t>(40000 + i));
    Append16(f, 443);
    Append32(f, static_cast<std::uint32_t>(i * 1000));
    Append32(f, 77);
    Append16(f, 0x8018);  // 32-byte header, ACK and PSH
    Append16(f, 512);
    Append16(f, 0);
    Append16(f, 0);
    f.insert(f.end(), {1, 1, 8, 10});
    Append32(f, static_cast<std::uint32_t>(i));
    Append32(f, static_cast<std::uint32_t>(i + 1));
    f.resize(f.size() + (i * 97) % 1401, 0x42);
    Finish(f);
    return f;
  });
  return frames;
}

void PutName(Frame& f, std::initializer_list<std::string_view> labels) {
  for (std::string_view label : labels) {
    f.push_back(static_cast<std::uint8_t>(label.size()));
    f.insert(f.end(), label.begin(), label.end());
  }
  f.push_back(0);
}

// DNS responses: one question, a CNAME and an A answer (names by pointer).
const std::vector<Frame>& DNSFrames() {
  static const std::vector<Frame> frames = bench::MakeFrames([](std::size_t i) {
    Frame f = EthernetIPv4(i, 17);
    const std::size_t udp = f.size();
    Append16(f, 53);
    Append16(f, static_cast<std::uint16_t>(30000 + i));
    Append16(f, 0);
    Append16(f, 0);
    const std::size_t dns = f.size();
    Append16(f, static_cast<std::uint16_t>(i));
    Append16(f, 0x8180);
    Append16(f, 1);
    Append16(f, 2);
    Append16(f, 0);
    Append16(f, 0);
    PutName(f, {"www", (i & 1) ? "example" : "example-site", "com"});
    Append16(f, 1);
    Append16(f, 1);
    Append16(f, 0xC00C);  // CNAME cdn.example.com
    Append16(f, 5);
    Append16(f, 1);
    Append32(f, 300);
    Append16(f, 6);
    f.push_back(3);
    f.insert(f.end(), {'c', 'd', 'n'});
    Append16(f, 0xC010);
    const auto cname = static_cast<std::uint16_t>(f.size() - 6 - dns);
    Append16(f, static_cast<std::uint16_t>(0xC000u | cname));  // A of the CNAME's target
    Append16(f, 1);
    Append16(f, 1);
    Append32(f, 60);
    Append16(f, 4);
    Append32(f, 0x5DB8D822u + static_cast<std::uint32_t>(i));
    Set16(f, udp + 4, static_cast<std::uint16_t>(f.size() - udp));
    Finish(f);
    return f;
  });
  return frames;
}

// Ethernet, then IPv4 at its next anchor; onIPv4(ip, frame size) when the IPv4 header is plausible.
template <class OnIPv4>
void ParseEthernetIPv4(const Frame& f, OnIPv4&& onIPv4) {
  const auto size = static_cast<std::uint32_t>(f.size());
  tEthernetParser ethernet(f, 0, size, 1);
  benchmark::DoNotOptimize(ethernet.parse());
  tIPv4Parser ip(f, ethernet.NextAnchor().Offset, size, 1);
  if (!ip.checkIsPlausible()) return;
  benchmark::DoNotOptimize(ip.parse());
  onIPv4(ip, size);
}

void BM_EthernetIPv4TCP(benchmark::State& state) {
  ParseEachFrame(state, TCPFrames(), [](const Frame& f, std::size_t) {
    ParseEthernetIPv4(f, [&](const tIPv4Parser& ip, std::uint32_t size) {
      tTCPParser tcp(f, ip.NextAnchor().Offset, size, 1, ip.IPPayloadLength());
      benchmark::DoNotOptimize(tcp.parse());
      benchmark::DoNotOptimize(tcp.Checksum() == tcp.CalculatedChecksum(ip.PseudoHeader()));
      benchmark::DoNotOptimize(tcp.GetFlowStateRecord().NextExpectedSeq);
    });
  });
}
BENCHMARK(BM_EthernetIPv4TCP)->Unit(benchmark::kMicrosecond);

// The TCP header alone, without the checksum and the layers before it.
void BM_TCPHeaderOnly(benchmark::State& state) {
  ParseEachFrame(state, TCPFrames(), [](const Frame& f, std::size_t) {
    const auto size = static_cast<std::uint32_t>(f.size());
    tTCPParser tcp(f, 34, size, 1, size - 34);
    benchmark::DoNotOptimize(tcp.parse());
    benchmark::DoNotOptimize(tcp.Timestamp());
  });
}
BENCHMARK(BM_TCPHeaderOnly)->Unit(benchmark::kMicrosecond);

void BM_EthernetIPv4UDPDNS(benchmark::State& state) {
  ParseEachFrame(state, DNSFrames(), [](const Frame& f, std::size_t) {
    ParseEthernetIPv4(f, [&](const tIPv4Parser& ip, std::uint32_t size) {
      tUDPParser udp(f, ip.NextAnchor().Offset, size, 1, ip.IPPayloadLength());
      benchmark::DoNotOptimize(udp.parse());
      benchmark::DoNotOptimize(udp.Checksum() == udp.CalculatedChecksum(ip.PseudoHeader()));
      tDNSParser dns(f, udp.NextAnchor().Offset, size, 1, ip.IPPayloadLength() - udp.LayerSize());
      dns.setParentAnchor({htUDP, udp.FrameOffset()});
      if (!dns.checkIsPlausible()) return;
      benchmark::DoNotOptimize(dns.parse());
      benchmark::DoNotOptimize(dns.AnswerRecordSet().size());
    });
  });
}
BENCHMARK(BM_EthernetIPv4UDPDNS)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vvd

// Parsing the IPv4 and TCP headers of Ethernet frames, as the parse master does for every TCP
// frame: the IPv4 header at 14, then the TCP header at its next anchor with the IP payload
// length as section. 4,096 frames of 64 to 1,514 bytes, a quarter with IP options (router
// alert) and most with TCP options (timestamps; MSS, SACK-permitted and window scale on
// SYNs); the time per frame is in the "per_frame" column. A second run adds what the parse
// master does next: the IPv4 header checksum and the TCP checksum over the whole segment.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "bench_support.h"
#include "parse_loops.h"
#include "parser/ip_parsers.h"
#include "parser/tcp_parser.h"

namespace vvd {
namespace {

using bench::Frame;
using bench::ParseEachFrame;
using bench::ParseOneFrameRepeatedly;
using bench::Set16;
using bench::Set32;

const std::vector<Frame>& Frames() {
  static const std::vector<Frame> frames = bench::MakeFrames([](std::size_t i) {
    Frame f;
    const bool ipOptions = i % 4 == 0;
    const bool syn = i % 16 == 1;
    const std::size_t ihl = ipOptions ? 24 : 20;
    const std::size_t tcpHeader = syn ? 40 : (i % 8 == 3 ? 20 : 32);
    const std::size_t minimum = 14 + ihl + tcpHeader;
    const std::size_t size = std::max<std::size_t>(64 + (i * 97) % (1514 - 64), minimum);
    f.assign(size, 0);
    bench::SetEthernetAddresses(f, i);
    Set16(f, 12, 0x0800);
    // IPv4
    const std::size_t ip = 14;
    f[ip] = static_cast<std::uint8_t>(0x40 | ihl / 4);
    Set16(f, ip + 2, static_cast<std::uint32_t>(size - 14));
    Set16(f, ip + 4, static_cast<std::uint32_t>(i));
    Set16(f, ip + 6, 0x4000);
    f[ip + 8] = 64;
    f[ip + 9] = 6;
    Set32(f, ip + 12, 0x0A000000u + static_cast<std::uint32_t>(i));
    Set32(f, ip + 16, 0xC0A80001u);
    if (ipOptions) Set32(f, ip + 20, 0x94040000u);
    Set16(f, ip + 10, IPv4HeaderChecksum(std::span<const std::uint8_t>(f).subspan(ip, ihl)));
    // TCP
    const std::size_t tcp = ip + ihl;
    Set16(f, tcp, 49152 + static_cast<std::uint32_t>(i % 1000));
    Set16(f, tcp + 2, 443);
    Set32(f, tcp + 4, static_cast<std::uint32_t>(i * 1460));
    Set32(f, tcp + 8, 0x01020304u);
    Set16(f, tcp + 12, static_cast<std::uint32_t>(tcpHeader / 4) << 12 | (syn ? 0x002u : 0x018u));
    Set16(f, tcp + 14, 65535);
    std::size_t o = tcp + 20;
    if (syn) {
      Set32(f, o, 0x020405B4u);  // MSS 1460
      Set16(f, o + 4, 0x0402);   // SACK permitted
      Set16(f, o + 6, 0x080A);   // timestamps
      Set32(f, o + 8, static_cast<std::uint32_t>(i));
      Set32(f, o + 12, 0);
      Set32(f, o + 16, 0x01030307u);  // NOP, window scale 7
    } else if (tcpHeader == 32) {
      Set32(f, o, 0x0101080Au);  // NOP, NOP, timestamps
      Set32(f, o + 4, static_cast<std::uint32_t>(i));
      Set32(f, o + 8, static_cast<std::uint32_t>(i - 1));
    }
    for (std::size_t b = tcp + tcpHeader; b < size; ++b) f[b] = static_cast<std::uint8_t>(b * 7);
    return f;
  });
  return frames;
}

// The IPv4 header at 14, then the TCP header at its next anchor with the IP payload length as
// section; then(ip, tcp) looks at the result.
template <class Then>
void ParseIPv4AndTCP(const Frame& f, std::size_t i, Then&& then) {
  const auto size = static_cast<std::uint32_t>(f.size());
  tIPv4Parser ip(f, 14, size, i);
  benchmark::DoNotOptimize(ip.checkIsPlausible());
  benchmark::DoNotOptimize(ip.parse());
  tTCPParser tcp(f, ip.NextAnchor().Offset, size, i, ip.IPPayloadLength());
  benchmark::DoNotOptimize(tcp.parse());
  then(ip, tcp);
}

void ParseIPv4Header(const Frame& f, std::size_t i) {
  tIPv4Parser ip(f, 14, static_cast<std::uint32_t>(f.size()), i);
  benchmark::DoNotOptimize(ip.checkIsPlausible());
  benchmark::DoNotOptimize(ip.parse());
  benchmark::DoNotOptimize(ip.Destination());
}

void BM_IPv4AndTCPHeaders(benchmark::State& state) {
  ParseEachFrame(state, Frames(), [](const Frame& f, std::size_t i) {
    ParseIPv4AndTCP(f, i, [](const tIPv4Parser& ip, const tTCPParser& tcp) {
      benchmark::DoNotOptimize(ip.Source());
      benchmark::DoNotOptimize(tcp.PortPair());
    });
  });
}
BENCHMARK(BM_IPv4AndTCPHeaders)->Unit(benchmark::kMicrosecond);

void BM_IPv4AndTCPHeadersWithChecksums(benchmark::State& state) {
  ParseEachFrame(state, Frames(), [](const Frame& f, std::size_t i) {
    ParseIPv4AndTCP(f, i, [](const tIPv4Parser& ip, const tTCPParser& tcp) {
      benchmark::DoNotOptimize(ip.CalculatedChecksum() == ip.Checksum());
      benchmark::DoNotOptimize(tcp.CalculatedChecksum(ip.PseudoHeader()) == tcp.Checksum());
    });
  });
}
BENCHMARK(BM_IPv4AndTCPHeadersWithChecksums)->Unit(benchmark::kMicrosecond);

// The IPv4 header alone, on the same frames.
void BM_IPv4Header(benchmark::State& state) { ParseEachFrame(state, Frames(), ParseIPv4Header); }
BENCHMARK(BM_IPv4Header)->Unit(benchmark::kMicrosecond);

// The same on one frame over and over.
void BM_IPv4AndTCPHeadersOneFrame(benchmark::State& state) {
  ParseOneFrameRepeatedly(state, Frames()[5], [](const Frame& f, std::size_t i) {
    ParseIPv4AndTCP(f, i, [](const tIPv4Parser&, const tTCPParser& tcp) { benchmark::DoNotOptimize(tcp.PortPair()); });
  });
}
BENCHMARK(BM_IPv4AndTCPHeadersOneFrame)->Unit(benchmark::kMicrosecond);

void BM_IPv4HeaderOneFrame(benchmark::State& state) { ParseOneFrameRepeatedly(state, Frames()[5], ParseIPv4Header); }
BENCHMARK(BM_IPv4HeaderOneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vvd

// Parsing the link layer of Ethernet frames with one VLAN tag (Ethernet, then the tag at the
// Ethernet header's next anchor), as the parse master does for every frame. 4,096 frames of
// varied sizes per run; the time per frame is in the "per_frame" column.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "parse_loops.h"
#include "parser/link_layer_parsers.h"

namespace vvd {
namespace {

using bench::Frame;
using bench::ParseEachFrame;
using bench::ParseOneFrameRepeatedly;

// Ethernet / 802.1Q / IPv4 / UDP frames of 64 to 1,518 bytes with different addresses and ids.
const std::vector<Frame>& Frames() {
  static const std::vector<Frame> frames = bench::MakeFrames([](std::size_t i) {
    Frame f(64 + (i * 97) % (1518 - 64), 0);
    bench::SetEthernetAddresses(f, i);
    f[12] = 0x81;
    f[13] = 0x00;
    f[14] = static_cast<std::uint8_t>(0x20 | ((i >> 8) & 0x0F));
    f[15] = static_cast<std::uint8_t>(i);
    f[16] = 0x08;
    f[17] = 0x00;
    f[18] = 0x45;
    return f;
  });
  return frames;
}

void BM_EthernetAndVLAN(benchmark::State& state) {
  ParseEachFrame(state, Frames(), [](const Frame& f, std::size_t) {
    const auto size = static_cast<std::uint32_t>(f.size());
    tEthernetParser ethernet(f, 0, size, 1);
    benchmark::DoNotOptimize(ethernet.checkIsPlausible());
    benchmark::DoNotOptimize(ethernet.parse());
    t802dot1qParser vlan(f, ethernet.NextAnchor().Offset, size, 1);
    benchmark::DoNotOptimize(vlan.checkIsPlausible());
    benchmark::DoNotOptimize(vlan.parse());
    benchmark::DoNotOptimize(vlan.VLANID());
    benchmark::DoNotOptimize(ethernet.SourceAddress());
  });
}
BENCHMARK(BM_EthernetAndVLAN)->Unit(benchmark::kMicrosecond);

// The same on one frame over and over.
void BM_EthernetAndVLANOneFrame(benchmark::State& state) {
  ParseOneFrameRepeatedly(state, Frames()[7], [](const Frame& f, std::size_t i) {
    const auto size = static_cast<std::uint32_t>(f.size());
    tEthernetParser ethernet(f, 0, size, i);
    benchmark::DoNotOptimize(ethernet.parse());
    t802dot1qParser vlan(f, ethernet.NextAnchor().Offset, size, i);
    benchmark::DoNotOptimize(vlan.parse());
    benchmark::DoNotOptimize(vlan.VLANID());
  });
}
BENCHMARK(BM_EthernetAndVLANOneFrame)->Unit(benchmark::kMicrosecond);

void BM_EthernetOnly(benchmark::State& state) {
  ParseEachFrame(state, Frames(), [](const Frame& f, std::size_t) {
    tEthernetParser ethernet(f, 0, static_cast<std::uint32_t>(f.size()), 1);
    benchmark::DoNotOptimize(ethernet.parse());
    benchmark::DoNotOptimize(ethernet.NextAnchor());
  });
}
BENCHMARK(BM_EthernetOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vvd

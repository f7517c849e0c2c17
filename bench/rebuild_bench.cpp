// Rebuilding frames unchanged through the rebuild driver, in frames per second ("fps" column):
// the work the anonymisation and the edit stages add to every frame they rewrite.
//
// Input: the Ethernet/IPv4/TCP frames among the first 400,000 frames of the capture named by
// VVD_BENCH_CAPTURE (default /tmp/large/large.pcap, which ../shared/corpus/make-large.sh
// builds), held in memory.
//   BM_ParseOnly          the parse master alone, for comparison
//   BM_ParseAndRebuild    parse, then rebuild every layer (Ethernet, IPv4 and TCP through
//                         their assemblers, the rest copied) into the driver's buffer
//   BM_RebuildPrepared    the rebuild of frames parsed once, one master per frame
//   BM_RebuildNewAddress  the same with a new IPv4 source address: the IPv4 and TCP checksums
//                         computed (the TCP one over the whole segment), as an anonymisation
//                         rewrites frames
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "assembly/frame_rebuilder.h"
#include "assembly/ip_assemblers.h"
#include "assembly/tcp_assembler.h"
#include "capture_frames.h"
#include "parser/parse_master.h"

namespace vvd {
namespace {

using bench::SetFrameRates;

constexpr std::size_t kFramesScanned = 400'000;
constexpr std::size_t kMastersKept = 20'000;

bool IsEthernetIPv4TCP(const tParseMaster& master) {
  return master.ParserCount() >= 3 && master.getParserTypeByIndex(1) == htEthernet &&
         master.getParserTypeByIndex(2) == htIPv4 && master.getParserTypeByIndex(3) == htTCP;
}

const bench::HeldFrames& Frames() {
  static const bench::HeldFrames frames = [] {
    tParseMaster master;
    return bench::CopyFrames(kFramesScanned, [&](const tRawFrame& frame) {
      master.parseFrame(frame, ppmParseAll);
      return IsEthernetIPv4TCP(master);
    });
  }();
  return frames;
}

bool HaveFrames(benchmark::State& state) {
  return bench::HaveFrames(state, Frames(),
                           "no Ethernet/IPv4/TCP frames: set VVD_BENCH_CAPTURE or run ../shared/corpus/make-large.sh");
}

void BM_ParseOnly(benchmark::State& state) {
  if (!HaveFrames(state)) return;
  tParseMaster master;
  bench::VisitHeldFrames(state, Frames(), [&](const tRawFrame& frame) {
    master.parseFrame(frame, ppmParseAll);
    benchmark::DoNotOptimize(master.ParserCount());
  });
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_ParseAndRebuild(benchmark::State& state) {
  if (!HaveFrames(state)) return;
  tParseMaster master;
  tFrameRebuilder rebuilder;
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& frame : Frames()) {
      master.parseFrame(*frame, ppmParseAll);
      rebuilder.prepare(master);
      const auto rebuilt = rebuilder.build();
      benchmark::DoNotOptimize(rebuilt.data());
      bytes += static_cast<std::int64_t>(rebuilt.size());
    }
    count += static_cast<std::int64_t>(Frames().size());
  }
  SetFrameRates(state, count, bytes);
}
BENCHMARK(BM_ParseAndRebuild)->Unit(benchmark::kMillisecond);

// Per iteration, the first kMastersKept frames, parsed once beforehand, rebuilt; adjust(rebuilder)
// changes the prepared layers before each build.
template <class Adjust>
void RebuildPrepared(benchmark::State& state, Adjust&& adjust) {
  if (!HaveFrames(state)) return;
  const std::size_t kept = std::min(kMastersKept, Frames().size());
  std::vector<std::unique_ptr<tParseMaster>> masters;
  masters.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) masters.push_back(std::make_unique<tParseMaster>(*Frames()[i], ppmParseAll));
  tFrameRebuilder rebuilder;
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& master : masters) {
      rebuilder.prepare(*master);
      adjust(rebuilder);
      const auto rebuilt = rebuilder.build();
      benchmark::DoNotOptimize(rebuilt.data());
      bytes += static_cast<std::int64_t>(rebuilt.size());
    }
    count += static_cast<std::int64_t>(masters.size());
  }
  SetFrameRates(state, count, bytes);
}

void BM_RebuildPrepared(benchmark::State& state) {
  RebuildPrepared(state, [](tFrameRebuilder&) {});
}
BENCHMARK(BM_RebuildPrepared)->Unit(benchmark::kMillisecond);

void BM_RebuildNewAddress(benchmark::State& state) {
  tIPv4Address address;
  address.ValueAsLong = 0x0A000001;
  RebuildPrepared(state, [&](tFrameRebuilder& rebuilder) {
    for (tRebuildLayer& layer : rebuilder.Layers()) {
      if (layer.Assembler == nullptr) continue;
      if (layer.Kind == pkIPv4) AssemblerAs<pkIPv4>(*layer.Assembler).setSource(address);
      if (layer.Kind == pkTCP) AssemblerAs<pkTCP>(*layer.Assembler).setDoNotRecalculateCRC(false);
    }
  });
}
BENCHMARK(BM_RebuildNewAddress)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vvd

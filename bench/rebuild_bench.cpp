// Rebuilding frames unchanged through the rebuild driver, in frames per second ("fps" column):
// the work the anonymisation and the edit stages add to every frame they rewrite.
//
// Input: the Ethernet/IPv4/TCP frames among the first 400,000 frames of the capture named by
// VVD_BENCH_CAPTURE (default /tmp/large/large.pcap, which ../shared/corpus/make-large.sh
// builds), held in memory.
//   BM_ParseOnly          the parse master alone, for comparison
//   BM_ParseAndRebuild    parse, then rebuild every layer (Ethernet and IPv4 through their
//                         assemblers, the rest copied) into the driver's buffer
//   BM_RebuildPrepared    the rebuild of frames parsed once, one master per frame
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assembly/frame_rebuilder.h"
#include "loader/loader_factory.h"
#include "parser/parse_master.h"

namespace vvd {
namespace {

constexpr std::size_t kFramesScanned = 400'000;
constexpr std::size_t kMastersKept = 20'000;

std::string CapturePath() {
  const char* path = std::getenv("VVD_BENCH_CAPTURE");
  return path != nullptr ? path : "/tmp/large/large.pcap";
}

bool IsEthernetIPv4TCP(const tParseMaster& master) {
  return master.ParserCount() >= 3 && master.getParserTypeByIndex(1) == htEthernet &&
         master.getParserTypeByIndex(2) == htIPv4 && master.getParserTypeByIndex(3) == htTCP;
}

const std::vector<std::unique_ptr<tRawFrame>>& Frames() {
  static const std::vector<std::unique_ptr<tRawFrame>> frames = [] {
    std::vector<std::unique_ptr<tRawFrame>> list;
    const std::string path = CapturePath();
    if (!std::filesystem::is_regular_file(path)) return list;
    std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path, 1, cfUnknown);
    if (!loader || !loader->openFile()) return list;
    loader->readTraceFileheader();
    tParseMaster master;
    std::size_t scanned = 0;
    while (!loader->isEOF() && scanned < kFramesScanned) {
      loader->readBatchFromDisk();
      if (loader->FramesAvailable() == 0) break;
      for (std::int32_t i = 1; i <= loader->FramesAvailable() && scanned < kFramesScanned; ++i, ++scanned) {
        const tRawFrame* frame = loader->peekRawFrame(i);
        if (frame == nullptr) continue;
        master.parseFrame(*frame, ppmParseAll);
        if (IsEthernetIPv4TCP(master)) list.push_back(std::make_unique<tRawFrame>(*frame));
      }
    }
    return list;
  }();
  return frames;
}

bool HaveFrames(benchmark::State& state) {
  if (!Frames().empty()) return true;
  state.SkipWithError("no Ethernet/IPv4/TCP frames: set VVD_BENCH_CAPTURE or run ../shared/corpus/make-large.sh");
  return false;
}

void SetRates(benchmark::State& state, std::int64_t frames, std::int64_t bytes) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(frames);
  state.SetBytesProcessed(bytes);
}

void BM_ParseOnly(benchmark::State& state) {
  if (!HaveFrames(state)) return;
  tParseMaster master;
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& frame : Frames()) {
      master.parseFrame(*frame, ppmParseAll);
      benchmark::DoNotOptimize(master.ParserCount());
      bytes += frame->FrameSize();
    }
    count += static_cast<std::int64_t>(Frames().size());
  }
  SetRates(state, count, bytes);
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
  SetRates(state, count, bytes);
}
BENCHMARK(BM_ParseAndRebuild)->Unit(benchmark::kMillisecond);

void BM_RebuildPrepared(benchmark::State& state) {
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
      const auto rebuilt = rebuilder.build();
      benchmark::DoNotOptimize(rebuilt.data());
      bytes += static_cast<std::int64_t>(rebuilt.size());
    }
    count += static_cast<std::int64_t>(masters.size());
  }
  SetRates(state, count, bytes);
}
BENCHMARK(BM_RebuildPrepared)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vvd

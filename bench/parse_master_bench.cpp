// The full parse of real frames by the parse master, in frames per second ("fps" column).
//
// Input: the capture named by VVD_BENCH_CAPTURE (default /tmp/large/large.pcap, which
// ../shared/corpus/make-large.sh builds). bench/parse_vs_tshark.sh runs this program next to
// the independent reader on the same file.
//   BM_ParseFrames           one master parses the first 200,000 frames held in memory
//   BM_ParseFramesNewMaster  the same with a new master per frame
//   BM_ReadAndParseFile      the whole file read and parsed, frame by frame
//   BM_ReadFile              the whole file read only
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "loader/loader_factory.h"
#include "parser/parse_master.h"

namespace vvd {
namespace {

constexpr std::size_t kFramesInMemory = 200'000;

std::string CapturePath() {
  const char* path = std::getenv("VVD_BENCH_CAPTURE");
  return path != nullptr ? path : "/tmp/large/large.pcap";
}

// Calls onFrame for every frame of the capture until it answers false; false when the file
// cannot be read.
template <class OnFrame>
bool ForEachFrame(const std::string& path, OnFrame&& onFrame) {
  if (!std::filesystem::is_regular_file(path)) return false;
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path, 1, cfUnknown);
  if (!loader || !loader->openFile()) return false;
  loader->readTraceFileheader();
  while (!loader->isEOF()) {
    loader->readBatchFromDisk();
    if (loader->FramesAvailable() == 0) break;
    for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i)
      if (const tRawFrame* frame = loader->peekRawFrame(i); frame != nullptr && !onFrame(*frame)) return true;
  }
  return true;
}

const std::vector<std::unique_ptr<tRawFrame>>& FramesInMemory() {
  static const std::vector<std::unique_ptr<tRawFrame>> frames = [] {
    std::vector<std::unique_ptr<tRawFrame>> list;
    list.reserve(kFramesInMemory);
    ForEachFrame(CapturePath(), [&](const tRawFrame& frame) {
      list.push_back(std::make_unique<tRawFrame>(frame));
      return list.size() < kFramesInMemory;
    });
    return list;
  }();
  return frames;
}

void SetRates(benchmark::State& state, std::int64_t frames, std::int64_t bytes) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(frames);
  state.SetBytesProcessed(bytes);
}

void BM_ParseFrames(benchmark::State& state) {
  const auto& frames = FramesInMemory();
  if (frames.empty()) {
    state.SkipWithError("no capture: set VVD_BENCH_CAPTURE or run ../shared/corpus/make-large.sh");
    return;
  }
  tParseMaster master;
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& frame : frames) {
      master.parseFrame(*frame, ppmParseAll);
      benchmark::DoNotOptimize(master.ParsedProtocols());
      bytes += frame->FrameSize();
    }
    count += static_cast<std::int64_t>(frames.size());
  }
  SetRates(state, count, bytes);
}
BENCHMARK(BM_ParseFrames)->Unit(benchmark::kMillisecond);

void BM_ParseFramesNewMaster(benchmark::State& state) {
  const auto& frames = FramesInMemory();
  if (frames.empty()) {
    state.SkipWithError("no capture: set VVD_BENCH_CAPTURE or run ../shared/corpus/make-large.sh");
    return;
  }
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& frame : frames) {
      const tParseMaster master(*frame, ppmParseAll);
      benchmark::DoNotOptimize(master.ParsedProtocols());
      bytes += frame->FrameSize();
    }
    count += static_cast<std::int64_t>(frames.size());
  }
  SetRates(state, count, bytes);
}
BENCHMARK(BM_ParseFramesNewMaster)->Unit(benchmark::kMillisecond);

void BM_ReadAndParseFile(benchmark::State& state) {
  tParseMaster master;
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const bool read = ForEachFrame(CapturePath(), [&](const tRawFrame& frame) {
      master.parseFrame(frame, ppmParseAll);
      benchmark::DoNotOptimize(master.ParsedProtocols());
      ++count;
      bytes += frame.FrameSize();
      return true;
    });
    if (!read) {
      state.SkipWithError("no capture: set VVD_BENCH_CAPTURE or run ../shared/corpus/make-large.sh");
      return;
    }
  }
  SetRates(state, count, bytes);
}
BENCHMARK(BM_ReadAndParseFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// The reading alone, to tell the two parts apart.
void BM_ReadFile(benchmark::State& state) {
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const bool read = ForEachFrame(CapturePath(), [&](const tRawFrame& frame) {
      benchmark::DoNotOptimize(frame.Data());
      ++count;
      bytes += frame.FrameSize();
      return true;
    });
    if (!read) {
      state.SkipWithError("no capture: set VVD_BENCH_CAPTURE or run ../shared/corpus/make-large.sh");
      return;
    }
  }
  SetRates(state, count, bytes);
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vvd

// The scanner's hot path: frames read, parsed and filed by the conversation storage, in frames
// per second ("fps" column), with the number of records the storage ends with.
//
// Input: the capture named by VVD_BENCH_CAPTURE (default /tmp/large/large.pcap, which
// ../shared/corpus/make-large.sh builds). bench/storage_scan.sh runs BM_ScanFile under
// /usr/bin/time for the peak memory.
//   BM_ScanFile             the whole file read, parsed and added, once
//   BM_ReadAndParseFile     the same without the storage (what the storage adds is the gap)
//   BM_ParseFramesInMemory  the first 400,000 frames held in memory, parsed only
//   BM_AddFramesInMemory    the same frames parsed and added to a new storage each run
//   BM_AddFramesKnown       their second half added to a storage that holds the records of
//                           the first half: the steady state of a long scan (per frame,
//                           compare with BM_ParseFramesInMemory for what the storage costs)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "loader/loader_factory.h"
#include "parser/parse_master.h"
#include "storage/conversation_storage.h"

namespace vvd {
namespace {

constexpr std::size_t kFramesInMemory = 400'000;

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

// Kilobytes of a line of /proc/self/status ("RssAnon:", "VmHWM:"); 0 when not there.
double StatusKilobytes(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = name;
  while (std::getline(status, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::strtod(line.c_str() + prefix.size(), nullptr);
  return 0;
}

std::size_t RecordCount(const tConversationStorage& storage) {
  return storage.MACEndpoints().size() + storage.MACConversations().size() + storage.IPv4Endpoints().size() +
         storage.IPv4Conversations().size() + storage.IPv6Endpoints().size() + storage.IPv6Conversations().size() +
         storage.TCPConversations().size() + storage.UDPConversations().size() + storage.NameResolutions().size();
}

void SetRates(benchmark::State& state, std::int64_t frames, std::int64_t bytes) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(frames);
  state.SetBytesProcessed(bytes);
}

void BM_ScanFile(benchmark::State& state) {
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  std::size_t records = 0;
  for (auto _ : state) {
    tConversationStorage storage(CapturePath());
    storage.setCurrentFileIndex(1);
    const bool read = ForEachFrame(CapturePath(), [&](const tRawFrame& frame) {
      storage.AddFrame(frame);
      ++count;
      bytes += frame.FrameSize();
      return true;
    });
    if (!read) {
      state.SkipWithError("no capture: set VVD_BENCH_CAPTURE or run ../shared/corpus/make-large.sh");
      return;
    }
    records = RecordCount(storage);
    // Anonymous memory while the storage is full: what the scan holds beyond the mapped file
    // (whose pages the resident size counts too).
    state.counters["anon_MB"] = StatusKilobytes("RssAnon:") / 1024;
  }
  SetRates(state, count, bytes);
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ScanFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
BENCHMARK(BM_ReadAndParseFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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

void BM_AddFramesInMemory(benchmark::State& state) {
  const auto& frames = FramesInMemory();
  if (frames.empty()) {
    state.SkipWithError("no capture: set VVD_BENCH_CAPTURE or run ../shared/corpus/make-large.sh");
    return;
  }
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    tConversationStorage storage;
    for (const auto& frame : frames) {
      storage.AddFrame(*frame);
      bytes += frame->FrameSize();
    }
    count += static_cast<std::int64_t>(frames.size());
    benchmark::DoNotOptimize(storage.HasRecords());
  }
  SetRates(state, count, bytes);
}
BENCHMARK(BM_AddFramesInMemory)->Unit(benchmark::kMillisecond);

void BM_ParseFramesInMemory(benchmark::State& state) {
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
BENCHMARK(BM_ParseFramesInMemory)->Unit(benchmark::kMillisecond);

void BM_AddFramesKnown(benchmark::State& state) {
  const auto& frames = FramesInMemory();
  if (frames.size() < 2) {
    state.SkipWithError("no capture: set VVD_BENCH_CAPTURE or run ../shared/corpus/make-large.sh");
    return;
  }
  // The first half makes the records (not timed); the second half, later in the capture, is
  // what a long scan mostly does: frames of flows already known, in order.
  const std::size_t half = frames.size() / 2;
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto storage = std::make_unique<tConversationStorage>();
    for (std::size_t i = 0; i < half; ++i) storage->AddFrame(*frames[i]);
    state.ResumeTiming();
    for (std::size_t i = half; i < frames.size(); ++i) {
      storage->AddFrame(*frames[i]);
      bytes += frames[i]->FrameSize();
    }
    count += static_cast<std::int64_t>(frames.size() - half);
    state.PauseTiming();
    storage.reset();
    state.ResumeTiming();
  }
  SetRates(state, count, bytes);
}
BENCHMARK(BM_AddFramesKnown)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vvd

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
#include <fstream>
#include <memory>
#include <string>

#include "capture_frames.h"
#include "parser/parse_master.h"
#include "storage/conversation_storage.h"

namespace vvd {
namespace {

using bench::CapturePath;
using bench::HaveFrames;
using bench::SetFrameRates;

const bench::HeldFrames& Frames() { return bench::FramesInMemory<400'000>(); }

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

void BM_ScanFile(benchmark::State& state) {
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  std::size_t records = 0;
  for (auto _ : state) {
    tConversationStorage storage(CapturePath());
    storage.setCurrentFileIndex(1);
    const bool read = ForEachCaptureFrame(bench::CapturePath(), [&](const tRawFrame& frame) {
      storage.AddFrame(frame);
      ++count;
      bytes += frame.FrameSize();
      return true;
    });
    if (!read) {
      state.SkipWithError(bench::kNoCapture);
      return;
    }
    records = RecordCount(storage);
    // Anonymous memory while the storage is full: what the scan holds beyond the mapped file
    // (whose pages the resident size counts too).
    state.counters["anon_MB"] = StatusKilobytes("RssAnon:") / 1024;
  }
  SetFrameRates(state, count, bytes);
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ScanFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ReadAndParseFile(benchmark::State& state) { bench::ReadAndParseCapture(state); }
BENCHMARK(BM_ReadAndParseFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_AddFramesInMemory(benchmark::State& state) {
  const auto& frames = Frames();
  if (!HaveFrames(state, frames)) return;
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
  SetFrameRates(state, count, bytes);
}
BENCHMARK(BM_AddFramesInMemory)->Unit(benchmark::kMillisecond);

void BM_ParseFramesInMemory(benchmark::State& state) { bench::ParseHeldFrames(state, Frames()); }
BENCHMARK(BM_ParseFramesInMemory)->Unit(benchmark::kMillisecond);

void BM_AddFramesKnown(benchmark::State& state) {
  const auto& frames = Frames();
  if (frames.size() < 2) {
    state.SkipWithError(bench::kNoCapture);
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
  SetFrameRates(state, count, bytes);
}
BENCHMARK(BM_AddFramesKnown)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vvd

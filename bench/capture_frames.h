#pragma once
// Pieces of the benchmarks over a real capture: the capture named by VVD_BENCH_CAPTURE (default
// /tmp/large/large.pcap, which ../shared/corpus/make-large.sh builds), its frames read from disk
// or copies of them held in memory, the frame rate columns, and the full parse of its frames.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "loader/capture_frame_walk.h"
#include "loader/loader_factory.h"
#include "parser/parse_master.h"

namespace vvd::bench {

inline constexpr const char* kNoCapture = "no capture: set VVD_BENCH_CAPTURE or run ../shared/corpus/make-large.sh";

using HeldFrames = std::vector<std::unique_ptr<tRawFrame>>;

inline std::string CapturePath() {
  const char* path = std::getenv("VVD_BENCH_CAPTURE");
  return path != nullptr ? path : "/tmp/large/large.pcap";
}

// Copies of the frames among the capture's first `scanned` that keep(frame) accepts; empty
// without a capture.
template <class Keep>
HeldFrames CopyFrames(std::size_t scanned, Keep&& keep) {
  HeldFrames list;
  std::size_t seen = 0;
  ForEachCaptureFrame(CapturePath(), [&](const tRawFrame& frame) {
    if (keep(frame)) list.push_back(std::make_unique<tRawFrame>(frame));
    return ++seen < scanned;
  });
  return list;
}

// The capture's first Count frames, copied on first use and kept for the whole program.
template <std::size_t Count>
const HeldFrames& FramesInMemory() {
  static const HeldFrames frames = CopyFrames(Count, [](const tRawFrame&) { return true; });
  return frames;
}

// False, with the run skipped and the message shown, when there are no frames.
inline bool HaveFrames(benchmark::State& state, const HeldFrames& frames, const char* message = kNoCapture) {
  if (!frames.empty()) return true;
  state.SkipWithError(message);
  return false;
}

// Frames per second ("fps"), the frame count and bytes per second.
inline void SetFrameRates(benchmark::State& state, std::int64_t frames, std::int64_t bytes) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(frames);
  state.SetBytesProcessed(bytes);
}

// Per iteration, visit(frame) for every frame of the capture read from disk; the rates of
// SetFrameRates. The run is skipped without a capture.
template <class Visit>
void VisitCaptureFrames(benchmark::State& state, Visit&& visit) {
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const bool read = ForEachCaptureFrame(CapturePath(), [&](const tRawFrame& frame) {
      visit(frame);
      ++count;
      bytes += frame.FrameSize();
      return true;
    });
    if (!read) {
      state.SkipWithError(kNoCapture);
      return;
    }
  }
  SetFrameRates(state, count, bytes);
}

// Per iteration, visit(frame) for every held frame; the rates of SetFrameRates.
template <class Visit>
void VisitHeldFrames(benchmark::State& state, const HeldFrames& frames, Visit&& visit) {
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& frame : frames) {
      visit(*frame);
      bytes += frame->FrameSize();
    }
    count += static_cast<std::int64_t>(frames.size());
  }
  SetFrameRates(state, count, bytes);
}

// Per iteration, every held frame fully parsed by one parse master.
inline void ParseHeldFrames(benchmark::State& state, const HeldFrames& frames) {
  if (!HaveFrames(state, frames)) return;
  tParseMaster master;
  VisitHeldFrames(state, frames, [&](const tRawFrame& frame) {
    master.parseFrame(frame, ppmParseAll);
    benchmark::DoNotOptimize(master.ParsedProtocols());
  });
}

// Per iteration, every frame of the capture read from disk and fully parsed by one parse master.
inline void ReadAndParseCapture(benchmark::State& state) {
  tParseMaster master;
  VisitCaptureFrames(state, [&](const tRawFrame& frame) {
    master.parseFrame(frame, ppmParseAll);
    benchmark::DoNotOptimize(master.ParsedProtocols());
  });
}

}  // namespace vvd::bench

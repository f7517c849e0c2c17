#pragma once
// The made frames and the timing loops of the parse benchmarks: kFrameCount frames per run, the
// time per frame in the "per_frame" column.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"

namespace vvd::bench {

using Frame = std::vector<std::uint8_t>;

// kFrameCount frames, frame i made by make(i), made once per program.
template <class Make>
std::vector<Frame> MakeFrames(Make&& make) {
  std::vector<Frame> frames;
  frames.reserve(kFrameCount);
  for (std::size_t i = 0; i < kFrameCount; ++i) frames.push_back(make(i));
  return frames;
}

// The frame's Ethernet addresses (its first 12 bytes), different for each i.
inline void SetEthernetAddresses(Frame& f, std::size_t i) {
  for (std::size_t b = 0; b < 12; ++b) f[b] = static_cast<std::uint8_t>(i * 31 + b);
}

// Per iteration, parseOne(frame, index) for every one of the kFrameCount frames.
template <class Frames, class ParseOne>
void ParseEachFrame(benchmark::State& state, const Frames& frames, ParseOne&& parseOne) {
  for (auto _ : state)
    for (std::size_t i = 0; i < frames.size(); ++i) parseOne(frames[i], i);
  SetPerFrame(state);
}

// Per iteration, parseOne(frame, index) kFrameCount times on the same frame: the parsing alone,
// without fetching frame bytes from memory.
template <class Frame, class ParseOne>
void ParseOneFrameRepeatedly(benchmark::State& state, const Frame& frame, ParseOne&& parseOne) {
  for (auto _ : state)
    for (std::size_t i = 0; i < kFrameCount; ++i) parseOne(frame, i);
  SetPerFrame(state);
}

}  // namespace vvd::bench

#pragma once
// The timing loops of the parse benchmarks: kFrameCount frames per run, the time per frame in
// the "per_frame" column.
#include <cstddef>

#include <benchmark/benchmark.h>

#include "bench_support.h"

namespace vvd::bench {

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

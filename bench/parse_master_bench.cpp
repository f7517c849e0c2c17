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

#include "capture_frames.h"
#include "parser/parse_master.h"

namespace vvd {
namespace {

using bench::HaveFrames;
using bench::VisitCaptureFrames;
using bench::VisitHeldFrames;

const bench::HeldFrames& Frames() { return bench::FramesInMemory<200'000>(); }

void BM_ParseFrames(benchmark::State& state) { bench::ParseHeldFrames(state, Frames()); }
BENCHMARK(BM_ParseFrames)->Unit(benchmark::kMillisecond);

void BM_ParseFramesNewMaster(benchmark::State& state) {
  if (!HaveFrames(state, Frames())) return;
  VisitHeldFrames(state, Frames(), [](const tRawFrame& frame) {
    const tParseMaster master(frame, ppmParseAll);
    benchmark::DoNotOptimize(master.ParsedProtocols());
  });
}
BENCHMARK(BM_ParseFramesNewMaster)->Unit(benchmark::kMillisecond);

void BM_ReadAndParseFile(benchmark::State& state) { bench::ReadAndParseCapture(state); }
BENCHMARK(BM_ReadAndParseFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// The reading alone, to tell the two parts apart.
void BM_ReadFile(benchmark::State& state) {
  VisitCaptureFrames(state, [](const tRawFrame& frame) { benchmark::DoNotOptimize(frame.Data()); });
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vvd

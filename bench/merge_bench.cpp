// The merge task on whole files, for timing against mergecap (bench/merge_vs_mergecap.sh).
//
//   merge_bench --merge concat|time OUTPUT INPUT...
//       merges the inputs into OUTPUT (interfaces merged by equality) and exits.
//   merge_bench [benchmark flags]
//       two made files of 20,000 frames each merged by time into a temporary folder.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "file_set_scan.h"
#include "fileset/tracefile_list.h"
#include "frameprocessors/interface_mapper.h"
#include "loader/pcapng_writer.h"
#include "tasks/task_processor_merge.h"

namespace {

using namespace vvd;

// Merges the inputs into output. Fails (saying why on stderr) when an input is no capture or
// the merge wrote no frame: such a run did not do the work being timed.
bool Merge(tMergeMode mode, const std::string& output, const std::vector<std::string>& inputs) {
  tTracefileList list;
  for (const std::string& input : inputs) list.addFile(bench::CaptureEntry(input));
  if (const std::optional<std::string> problem = bench::UnreadableInput(list)) {
    std::cerr << "no frames read: " << *problem << "\n";
    return false;
  }
  tInterfaceMapper mapper(list, immMerge);
  mapper.doAutoMapping();
  tMergeParameters params;
  params.MergeMode = mode;
  params.MergeTargetFilename = output;
  params.InterfaceMapper = &mapper;
  tTaskProcessorMerge merge(params);
  const tTaskErrorCode result = merge.Execute();
  if (result != ecSuccess) {
    std::cerr << "the merge failed (error code " << static_cast<int>(result) << ")\n";
    return false;
  }
  if (merge.FramesWritten() == 0) {
    std::cerr << "the merge wrote no frame: no figure\n";
    return false;
  }
  return true;
}

// A PCAPng file of Frames Ethernet frames of 100 bytes, times Offset + 2 i microseconds.
void MakeFile(const std::string& path, std::int64_t frames, std::int64_t offset) {
  tPCAPngWriter writer(path, true);
  if (!writer.Open()) throw std::runtime_error("cannot create " + path);
  writer.WriteGenericHeader(1);
  const Guid link = writer.InterfaceList().Items(0)->PacketLinkID;
  std::vector<std::uint8_t> bytes(100, 0x11);
  for (std::int64_t i = 0; i < frames; ++i) {
    tTimingDetails timing{};
    timing.AbsoluteTime = DateTime{1'700'000'000};
    timing.TraceTicks = offset + 2 * i;
    tWireDetails wire{};
    wire.CaptureSize = wire.WireSize = 100;
    wire.LinkID = link;
    tFileFrameLocation location;
    location.initialize(0, i + 1, 0);
    auto frame = tRawFrame::Create(timing, wire, location, bytes);
    writer.addFrameToList(std::move(frame));
  }
  writer.Flush();
  writer.Close();
}

void BM_MergeByTime(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "merge_bench";
  std::filesystem::create_directories(dir);
  const std::string a = (dir / "a.pcapng").string();
  const std::string b = (dir / "b.pcapng").string();
  MakeFile(a, 20'000, 0);
  MakeFile(b, 20'000, 1);
  for (auto _ : state)
    if (!Merge(mmMergeByTimestamp, (dir / "out.pcapng").string(), {a, b})) state.SkipWithError("no frames merged");
  state.SetItemsProcessed(state.iterations() * 40'000);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MergeByTime)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const bool merge = argc >= 2 && std::strcmp(argv[1], "--merge") == 0;
  return bench::RunOnceOrBenchmarks(argc, argv, merge, [&] {
    if (argc < 5 || (std::strcmp(argv[2], "concat") != 0 && std::strcmp(argv[2], "time") != 0)) {
      std::cerr << "usage: " << argv[0] << " --merge concat|time OUTPUT INPUT...\n";
      return 2;
    }
    const std::vector<std::string> inputs(argv + 4, argv + argc);
    return Merge(std::strcmp(argv[2], "concat") == 0 ? mmConcatenate : mmMergeByTimestamp, argv[3], inputs) ? 0 : 1;
  });
}

// Whole extraction runs on one large capture, for timing against tshark and a plain
// conversion (bench/extract_vs_tshark.sh). The file is scanned into the file set's storage
// first (as the programs do before an extraction); only the extraction is timed.
//
//   extract_bench --one INPUT OUTDIR     the busiest IPv4 TCP session into OUTDIR/one.pcapng;
//                                        prints its display filter and the seconds taken
//   extract_bench --split INPUT OUTDIR   one file per IP conversation below OUTDIR; prints
//                                        the seconds taken and the files written
//   extract_bench                        (no arguments) nothing to measure per frame here
//
// Both runs also print the frames handed to the extraction's chain (frames_in_scope), --split
// the frames it wrote (frames_written). A run that read or wrote no frame (an input that is no
// capture, the arguments swapped, an output that exists already) prints no figure: it says why
// on stderr and exits with status 1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "bench_support.h"
#include "file_set_scan.h"
#include "filters/filter_set.h"
#include "storage/conversation_storage.h"
#include "tasks/task_processor_extract.h"

namespace {

using namespace vvd;

int Run(bool one, const std::string& input, const std::string& outDir) {
  tTracefileList list;
  list.addFile(bench::CaptureEntry(input));
  tConversationStorage storage;
  {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t scanned = bench::ScanFileSet(list, storage);
    if (!bench::ScannedSetUsable(list, scanned)) return 1;
    std::cout << "scan_seconds "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << "\n";
  }

  tFilterSet filters;
  tExtractionParameters extraction;
  extraction.TraceFileList = &list;
  extraction.FilterList = &filters;
  if (one) {
    const std::optional<bench::BusiestSession> busiest = bench::BusiestIPv4TcpSession(storage);
    if (!busiest) {
      std::cerr << "no IPv4 TCP session\n";
      return 1;
    }
    tFrameFilter filter = busiest->Filter;
    storage.UpdateFilterHelpers(filter);
    filters.AddFilter(filter);
    const tIPv4SocketPair& pair = busiest->Pair;
    const std::string a = pair.Source.IPAddress.ValueAsString();
    const std::string b = pair.Destination.IPAddress.ValueAsString();
    std::cout << "filter ip.addr==" << a << " && ip.addr==" << b << " && tcp.port==" << pair.Source.Port
              << " && tcp.port==" << pair.Destination.Port << "\n";
    std::cout << "frames " << busiest->Frames << "\n";
    extraction.ExtractionMode = xmSingleFile;
    extraction.OutputSchema = outDir + "/one.pcapng";
  } else {
    extraction.ExtractionMode = xmFilePerConversation;
    extraction.OutputSchema = outDir + "/<sourceip>_<destinationip>.pcapng";
    extraction.MatchAllOnEmptyList = true;
  }
  const auto start = std::chrono::steady_clock::now();
  tTaskProcessorExtract task(&storage, extraction);
  task.execute();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A task that read or kept nothing finished without doing the work being timed.
  if (task.TotalFrameReadCount() == 0 || task.FramesInScope() == 0 || task.OutputFiles().empty() ||
      (!one && task.MultiWriteStatistics().FramesWritten == 0)) {
    std::cerr << "the extraction read " << task.TotalFrameReadCount() << " frames, handed on "
              << task.FramesInScope() << " and wrote " << task.OutputFiles().size() << " files: no figure\n";
    if (!task.LastErrorText().empty()) std::cerr << task.LastErrorText() << "\n";
    return 1;
  }
  std::cout << "extract_seconds " << seconds << "\n";
  std::cout << "files " << task.OutputFiles().size() << "\n";
  std::cout << "frames_in_scope " << task.FramesInScope() << "\n";
  if (!one) std::cout << "frames_written " << task.MultiWriteStatistics().FramesWritten << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool oneShot = argc == 4 && (std::strcmp(argv[1], "--one") == 0 || std::strcmp(argv[1], "--split") == 0);
  return bench::RunOnceOrBenchmarks(argc, argv, oneShot,
                                    [&] { return Run(std::strcmp(argv[1], "--one") == 0, argv[2], argv[3]); });
}

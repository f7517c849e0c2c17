// The anonymisation task on whole files, for timing against tcprewrite
// (bench/anonymize_vs_tcprewrite.sh), and on a small generated capture.
//
//   anonymize_bench --run INPUT OUTPUT [--log FILE]
//       anonymises INPUT into OUTPUT (PCAPng) as the anonymisation task does: one run of one
//       replacement manager (database in memory), the default settings with MAC, IPv4 and IPv6
//       addresses randomised and every checksum computed anew; prints the seconds taken and
//       the frames read, written and failed
//   anonymize_bench                       the Google Benchmark of a small capture
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "anonymization/replacement_manager.h"
#include "anonymize_bench_settings.h"
#include "bench_support.h"
#include "base/log.h"
#include "fileset/tracefile_entry.h"
#include "tasks/task_processor_anonymize.h"

namespace {

using namespace vvd;
namespace fs = std::filesystem;

struct Result {
  tTaskErrorCode code = ecFailure;
  std::int64_t read = 0;
  std::int64_t written = 0;
  std::int64_t errors = 0;
};

Result Anonymize(const std::string& input, const std::string& output) {
  const tAnonymizeParameters params = bench::AnonymizeBenchSettings();
  const fs::path target = fs::absolute(output);
  tReplacementManager manager((fs::temp_directory_path() / "anonymize_bench.rdb").string(), params,
                              std::make_unique<tRandomGenerator>(42));
  tIntelDBParameters db;
  db.DoNotUseIntelDB = true;
  tTracefileEntry entry(input, db, 0);
  tOutputlocation location;
  location.initialize(ltAbsoluteDirectory, input, target.parent_path().string(), target.stem().string());
  tTaskProcessorAnonymize task(&entry, location, manager, params);
  Result result;
  result.code = task.Execute();
  result.read = task.FramesRead();
  result.written = task.FramesWritten();
  result.errors = task.ErrorCount();
  manager.Close();
  return result;
}

int Run(const std::string& input, const std::string& output) {
  const auto start = std::chrono::steady_clock::now();
  const Result result = Anonymize(input, output);
  std::cout << "anonymize_seconds " << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
            << "\n";
  std::cout << "frames_read " << result.read << "\nframes_written " << result.written << "\nframe_errors "
            << result.errors << "\n";
  return result.code == ecSuccess ? 0 : 1;
}

// A capture of 4,096 UDP frames between 64 hosts.
std::string SmallCapture(const fs::path& folder) {
  const fs::path path = folder / "small.pcap";
  std::ofstream out(path, std::ios::binary);
  const auto put32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  for (const std::uint32_t word : {0xA1B2C3D4u, 0x00040002u, 0u, 0u, 65535u, 1u}) put32(word);
  for (std::uint32_t i = 0; i < 4096; ++i) {
    unsigned char frame[60] = {0x00, 0x11, 0x22, 0x33, 0x44, static_cast<unsigned char>(i % 64), 0x00, 0x66, 0x77,
                               0x88, 0x99, static_cast<unsigned char>(i % 61), 0x08, 0x00, 0x45, 0x00, 0x00, 46,
                               0x12, 0x34, 0x00, 0x00, 64, 17, 0x00, 0x00, 10, 1, 0, static_cast<unsigned char>(i % 64),
                               10, 2, 0, static_cast<unsigned char>(i % 61), 0x9C, 0x40, 0x00, 0x35, 0x00, 26};
    put32(1'700'000'000 + i);
    put32(0);
    put32(sizeof frame);
    put32(sizeof frame);
    out.write(reinterpret_cast<const char*>(frame), sizeof frame);
  }
  return path.string();
}

void BM_AnonymizeSmallCapture(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / "anonymize_bench";
  fs::create_directories(folder);
  const std::string input = SmallCapture(folder);
  for (auto _ : state) {
    const Result result = Anonymize(input, (folder / "small_anon.pcapng").string());
    benchmark::DoNotOptimize(result.written);
  }
  state.SetItemsProcessed(state.iterations() * 4096);
  fs::remove_all(folder);
}
BENCHMARK(BM_AnonymizeSmallCapture)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const bool oneShot = (argc == 4 || argc == 6) && std::strcmp(argv[1], "--run") == 0;
  if (oneShot && argc == 6 && std::strcmp(argv[4], "--log") == 0) log::Enable(argv[5]);
  return bench::RunOnceOrBenchmarks(argc, argv, oneShot, [&] { return Run(argv[2], argv[3]); });
}

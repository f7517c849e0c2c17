// Filter imports: a CSV filter file of socket pairs read into a filter set, and a beacon capture
// turned into filters.
//
//   filter_import_bench                      BM_CSVSocketPairs/100000: 100,000 distinct socket-pair
//                                            lines read from a file into a filter set (goal: under
//                                            1 s); BM_BeaconImport: the capture named by
//                                            VVD_BENCH_CAPTURE (default /tmp/large/large.pcap)
//   filter_import_bench --beacon CAPTURE     one beacon import of CAPTURE (SYN and ICMP frames
//                                            kept); prints beacon_seconds, frames and filters
//                                            (bench/beacon_vs_sondrel.sh times it against a scan)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench_support.h"
#include "filters/beacon_file.h"
#include "filters/csv_filter_file.h"

namespace {

using namespace vvd;

// $TMPDIR/vvd-bench/socket-pairs-<lines>.csv: distinct IPv4 socket pairs, one a line.
std::string SocketPairFile(std::int64_t lines) {
  namespace fs = std::filesystem;
  const char* temp = std::getenv("TMPDIR");
  const fs::path dir = fs::path(temp && *temp ? temp : "/tmp") / "vvd-bench";
  std::error_code error;
  fs::create_directories(dir, error);
  const fs::path path = dir / ("socket-pairs-" + std::to_string(lines) + ".csv");
  if (fs::exists(path, error)) return path.string();
  std::ofstream out(path, std::ios::binary);
  out << "IPAddress1,Port,IPAddress2,Port\r\n";
  for (std::int64_t i = 0; i < lines; ++i)
    out << "10." << (i >> 16 & 255) << '.' << (i >> 8 & 255) << '.' << (i & 255) << ',' << 1024 + i % 60000
        << ",192.168." << (i >> 8 & 255) << '.' << (i * 7 & 255) << ',' << (i % 3 == 0 ? 443 : 80) << "\r\n";
  return out ? path.string() : std::string();
}

void BM_CSVSocketPairs(benchmark::State& state) {
  const std::string file = SocketPairFile(state.range(0));
  if (!bench::HaveFile(state, file, "cannot write the CSV file")) return;
  std::int64_t filters = 0;
  for (auto _ : state) {
    tCSVFilterFile reader(file, cpmSocketPair, ",");
    const tCSVReadResult result = reader.execute();
    filters = reader.FilterList().count();
    benchmark::DoNotOptimize(result.Filters);
  }
  state.counters["filters"] = static_cast<double>(filters);
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CSVSocketPairs)->Arg(100'000)->Unit(benchmark::kMillisecond);

std::string CapturePath() {
  const char* path = std::getenv("VVD_BENCH_CAPTURE");
  return path != nullptr ? path : "/tmp/large/large.pcap";
}

void BM_BeaconImport(benchmark::State& state) {
  const std::string file = CapturePath();
  if (!std::filesystem::is_regular_file(file)) {
    state.SkipWithError("no capture (VVD_BENCH_CAPTURE)");
    return;
  }
  std::int64_t frames = 0;
  for (auto _ : state) {
    tBeaconFile beacon(file);
    beacon.setIgnoreSYN(false);
    frames += beacon.DetermineFilterList().Frames;
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BeaconImport)->Unit(benchmark::kSecond)->Iterations(1);

int BeaconOnce(const std::string& capture) {
  const auto start = std::chrono::steady_clock::now();
  tBeaconFile beacon(capture);
  beacon.setIgnoreSYN(false);
  const tBeaconReadResult result = beacon.DetermineFilterList();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "beacon_seconds " << seconds << "\nframes " << result.Frames << "\nfilters "
            << beacon.FilterList().count() << "\n";
  if (!result.ErrorText.empty()) std::cerr << result.ErrorText << "\n";
  return result.IsCaptureFile ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool once = argc == 3 && std::strcmp(argv[1], "--beacon") == 0;
  return bench::RunOnceOrBenchmarks(argc, argv, once, [&] { return BeaconOnce(argv[2]); });
}

#pragma once
// Pieces the benchmarks share.
//
// Parse benchmarks: a fixed number of frames per run, big-endian field writers for building
// them, and the "per_frame" column.
//
// Read benchmarks: a large capture file named on the command line, by an environment variable,
// or built on first use in $TMPDIR/vvd-bench/ ($VVD_LARGE_MB megabytes, default 1024) from the
// corpus's intact Ethernet PCAP files (microsecond, little-endian); plain sequential reads of
// it and the loader's batches over it. The corpus is $CORPUS_DIR, else ../shared/corpus beside
// this source tree.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

namespace vvd {
class tTraceLoader;
}

namespace vvd::bench {

// --- parse benchmarks --------------------------------------------------------------------------

constexpr std::size_t kFrameCount = 4096;

// The value's low 16 or all 32 bits, most significant byte first, written at at.
inline void Set16(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t value) {
  f[at] = static_cast<std::uint8_t>(value >> 8);
  f[at + 1] = static_cast<std::uint8_t>(value);
}
inline void Set32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t value) {
  Set16(f, at, value >> 16);
  Set16(f, at + 2, value & 0xFFFFu);
}

// The value, most significant byte first, appended.
inline void Append16(std::vector<std::uint8_t>& f, std::uint16_t value) {
  f.push_back(static_cast<std::uint8_t>(value >> 8));
  f.push_back(static_cast<std::uint8_t>(value));
}
inline void Append32(std::vector<std::uint8_t>& f, std::uint32_t value) {
  Append16(f, static_cast<std::uint16_t>(value >> 16));
  Append16(f, static_cast<std::uint16_t>(value));
}

// The time per frame of a run over kFrameCount frames.
inline void SetPerFrame(benchmark::State& state) {
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(kFrameCount),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// --- read benchmarks ---------------------------------------------------------------------------

inline std::filesystem::path CorpusRoot() {
  if (const char* root = std::getenv("CORPUS_DIR"); root && *root) return root;
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "corpus";
}

// Calls visit(bytes) with the whole contents of every Ethernet microsecond little-endian PCAP
// file of the corpus (below formats/ and protocols/), in path order.
inline void ForEachCorpusEthernetPcap(const std::function<void(const std::string&)>& visit) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const char* group : {"formats", "protocols"}) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(CorpusRoot() / group, error); it != fs::recursive_directory_iterator();
         it.increment(error))
      if (it->is_regular_file()) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() <= 24 || bytes.compare(0, 4, "\xd4\xc3\xb2\xa1") != 0 || bytes[20] != 1 || bytes[21] != 0 ||
        bytes[22] != 0 || bytes[23] != 0)
      continue;
    visit(bytes);
  }
}

// $TMPDIR/vvd-bench/<fileName>: kept when it holds $VVD_LARGE_MB megabytes (default 1024)
// already, else written as header followed by makeBody() over and over up to that size. Empty
// when the body is empty or the file cannot be written.
inline std::string BuildLargeFile(const char* fileName, std::string_view header,
                                  const std::function<std::string()>& makeBody) {
  namespace fs = std::filesystem;
  const char* temp = std::getenv("TMPDIR");
  const fs::path dir = fs::path(temp && *temp ? temp : "/tmp") / "vvd-bench";
  const fs::path path = dir / fileName;
  const char* megabytes = std::getenv("VVD_LARGE_MB");
  const std::uint64_t wanted = (megabytes ? std::strtoull(megabytes, nullptr, 10) : 1024) << 20;
  std::error_code error;
  if (fs::exists(path, error) && fs::file_size(path, error) >= wanted) return path.string();
  fs::create_directories(dir, error);
  const std::string body = makeBody();
  if (body.empty()) return {};
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  for (std::uint64_t written = header.size(); written < wanted; written += body.size())
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
  return out ? path.string() : std::string();
}

// False, with the run skipped and the message shown, when there is no file.
inline bool HaveFile(benchmark::State& state, const std::string& file, const char* message) {
  if (!file.empty()) return true;
  state.SkipWithError(message);
  return false;
}

// The file read start to end in 128 KiB reads per iteration (what `cat file > /dev/null` does).
inline void ReadSequentially(benchmark::State& state, const std::string& file) {
  std::vector<char> buffer(128 * 1024);
  std::uint64_t total = 0;
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) {
      state.SkipWithError("cannot open the file");
      break;
    }
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::uint64_t>(n);
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

// The whole file through a loader's batches per iteration, every frame's bytes touched; bytes
// and frames per second.
template <class Loader>
void ReadAllBatches(benchmark::State& state, const std::string& file,
                    const std::function<void(vvd::tTraceLoader&)>& configure = {}) {
  std::uint64_t bytes = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    Loader loader(file, 1);
    if (configure) configure(loader);
    if (!loader.openFile()) {
      state.SkipWithError("cannot open the file");
      break;
    }
    loader.readTraceFileheader();
    while (!loader.isEOF()) {
      loader.readBatchFromDisk();
      for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) {
        auto frame = loader.getRawFrame(i);
        benchmark::DoNotOptimize(frame->Data());
        ++frames;
      }
    }
    bytes += static_cast<std::uint64_t>(loader.Filesize());
    loader.closeFile();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// The main of a read benchmark: the first plain argument names the file, else the environment
// variable, else build() makes one; the other arguments go to the benchmark library.
inline int RunReadBenchmarks(int argc, char** argv, std::string& file, const char* environmentName,
                             const std::function<std::string()>& build) {
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && argv[i][0] != '-' && file.empty())
      file = argv[i];
    else
      arguments.push_back(argv[i]);
  }
  if (file.empty())
    if (const char* named = std::getenv(environmentName); named && *named) file = named;
  if (file.empty()) file = build();
  if (!file.empty()) std::cerr << "file: " << file << "\n";
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// --- programs with a one-shot mode --------------------------------------------------------------

// A benchmark program that, when oneShot, does a single run (run() gives the exit code; an
// exception is printed and gives 1) in place of the benchmarks; an argument the benchmark
// library does not know gives 1.
template <class OneShot>
int RunOnceOrBenchmarks(int argc, char** argv, bool oneShot, OneShot run) {
  if (oneShot) {
    try {
      return run();
    } catch (const std::exception& error) {
      std::cerr << error.what() << "\n";
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace vvd::bench

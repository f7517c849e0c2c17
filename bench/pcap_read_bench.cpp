// Reading a large PCAP through the loader's batches, in MB/s, next to plain sequential reads
// of the same file (what `cat file > /dev/null` does).
//
// The file: the first argument that is not a benchmark flag, else $VVD_LARGE_PCAP, else one
// built on first use in $TMPDIR/vvd-bench/large.pcap ($VVD_LARGE_MB megabytes, default 1024)
// from the corpus's intact Ethernet PCAP files (microsecond, little-endian), appended over and
// over. The corpus is $CORPUS_DIR, else ../shared/corpus beside this source tree.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "loader/pcap_loader.h"

namespace {

namespace fs = std::filesystem;

std::string gFile;

fs::path CorpusRoot() {
  if (const char* root = std::getenv("CORPUS_DIR"); root && *root) return root;
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "corpus";
}

// The records of every intact Ethernet microsecond little-endian PCAP file of the corpus.
std::string CorpusRecords() {
  std::string records;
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
    // Whole records only, so that the joined file stays intact.
    std::size_t offset = 24;
    while (bytes.size() - offset >= 16) {
      std::uint32_t captured = 0;
      std::memcpy(&captured, bytes.data() + offset + 8, 4);
      if (bytes.size() - offset - 16 < captured) break;
      offset += 16 + captured;
    }
    records.append(bytes, 24, offset - 24);
  }
  return records;
}

std::string BuildLargeFile() {
  const char* temp = std::getenv("TMPDIR");
  const fs::path dir = fs::path(temp && *temp ? temp : "/tmp") / "vvd-bench";
  const fs::path path = dir / "large.pcap";
  const char* megabytes = std::getenv("VVD_LARGE_MB");
  const std::uint64_t wanted = (megabytes ? std::strtoull(megabytes, nullptr, 10) : 1024) << 20;
  std::error_code error;
  if (fs::exists(path, error) && fs::file_size(path, error) >= wanted) return path.string();
  fs::create_directories(dir, error);
  const std::string records = CorpusRecords();
  if (records.empty()) return {};
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const unsigned char header[24] = {0xd4, 0xc3, 0xb2, 0xa1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 1, 0, 0, 0};
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  for (std::uint64_t written = 24; written < wanted; written += records.size())
    out.write(records.data(), static_cast<std::streamsize>(records.size()));
  return out ? path.string() : std::string();
}

void SetFileOrSkip(benchmark::State& state) {
  if (gFile.empty()) state.SkipWithError("no large PCAP: give a path, set VVD_LARGE_PCAP or CORPUS_DIR");
}

void BM_SequentialRead(benchmark::State& state) {
  SetFileOrSkip(state);
  std::vector<char> buffer(128 * 1024);
  std::uint64_t total = 0;
  for (auto _ : state) {
    const int fd = ::open(gFile.c_str(), O_RDONLY);
    if (fd < 0) {
      state.SkipWithError("cannot open the file");
      break;
    }
    ssize_t n = 0;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) total += static_cast<std::uint64_t>(n);
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
}
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PcapLoaderBatches(benchmark::State& state) {
  SetFileOrSkip(state);
  std::uint64_t bytes = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    vvd::tPCAPLoader loader(gFile, 1);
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
BENCHMARK(BM_PcapLoaderBatches)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // A plain argument names the file; the rest go to the benchmark library.
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && argv[i][0] != '-' && gFile.empty())
      gFile = argv[i];
    else
      arguments.push_back(argv[i]);
  }
  if (gFile.empty())
    if (const char* file = std::getenv("VVD_LARGE_PCAP"); file && *file) gFile = file;
  if (gFile.empty()) gFile = BuildLargeFile();
  if (!gFile.empty()) std::cerr << "file: " << gFile << "\n";
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Reading a large PCAPng file through the loader's batches, in MB/s, next to plain sequential
// reads of the same file (what `cat file > /dev/null` does).
//
// The file: the first argument that is not a benchmark flag, else $VVD_LARGE_PCAPNG, else one
// built on first use in $TMPDIR/vvd-bench/large.pcapng ($VVD_LARGE_MB megabytes, default
// 1024): one section and one Ethernet interface, then the frames of the corpus's intact
// Ethernet PCAP files (microsecond, little-endian) as enhanced packet blocks, over and over.
// The corpus is $CORPUS_DIR, else ../shared/corpus beside this source tree.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "loader/pcapng_loader.h"

namespace {

namespace fs = std::filesystem;

std::string gFile;

fs::path CorpusFolder() {
  if (const char* root = std::getenv("CORPUS_DIR"); root && *root) return root;
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "corpus";
}

void PutU16(std::string& out, std::uint16_t value) { out.append(reinterpret_cast<const char*>(&value), 2); }
void PutU32(std::string& out, std::uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }

// Enhanced packet blocks for the records of every intact Ethernet microsecond little-endian
// PCAP file of the corpus.
std::string CorpusBlocks() {
  std::vector<fs::path> files;
  for (const char* group : {"formats", "protocols"}) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(CorpusFolder() / group, error);
         it != fs::recursive_directory_iterator(); it.increment(error))
      if (it->is_regular_file()) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::string blocks;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() <= 24 || bytes.compare(0, 4, "\xd4\xc3\xb2\xa1") != 0) continue;
    std::uint32_t linkType = 0;
    std::memcpy(&linkType, bytes.data() + 20, 4);
    if (linkType != 1) continue;
    for (std::size_t offset = 24; bytes.size() - offset >= 16;) {
      std::uint32_t seconds = 0, micros = 0, captured = 0, wire = 0;
      std::memcpy(&seconds, bytes.data() + offset, 4);
      std::memcpy(&micros, bytes.data() + offset + 4, 4);
      std::memcpy(&captured, bytes.data() + offset + 8, 4);
      std::memcpy(&wire, bytes.data() + offset + 12, 4);
      if (bytes.size() - offset - 16 < captured || captured > 65'535) break;
      const std::uint64_t stamp = std::uint64_t{seconds} * 1'000'000 + micros;
      const std::uint32_t padded = (captured + 3) & ~3u;
      const std::uint32_t total = 32 + padded;
      PutU32(blocks, 6);
      PutU32(blocks, total);
      PutU32(blocks, 0);
      PutU32(blocks, static_cast<std::uint32_t>(stamp >> 32));
      PutU32(blocks, static_cast<std::uint32_t>(stamp));
      PutU32(blocks, captured);
      PutU32(blocks, wire);
      blocks.append(bytes, offset + 16, captured);
      blocks.append(padded - captured, '\0');
      PutU32(blocks, total);
      offset += 16 + captured;
    }
  }
  return blocks;
}

std::string BuildLargeFile() {
  const char* temp = std::getenv("TMPDIR");
  const fs::path dir = fs::path(temp && *temp ? temp : "/tmp") / "vvd-bench";
  const fs::path path = dir / "large.pcapng";
  const char* megabytes = std::getenv("VVD_LARGE_MB");
  const std::uint64_t wanted = (megabytes ? std::strtoull(megabytes, nullptr, 10) : 1024) << 20;
  std::error_code error;
  if (fs::exists(path, error) && fs::file_size(path, error) >= wanted) return path.string();
  fs::create_directories(dir, error);
  const std::string blocks = CorpusBlocks();
  if (blocks.empty()) return {};
  std::string header;
  PutU32(header, 0x0A0D0D0A);
  PutU32(header, 28);
  PutU32(header, 0x1A2B3C4D);
  PutU16(header, 1);
  PutU16(header, 0);
  PutU32(header, 0xFFFFFFFF);
  PutU32(header, 0xFFFFFFFF);
  PutU32(header, 28);
  PutU32(header, 1);  // interface description: Ethernet, snap length 262,144
  PutU32(header, 20);
  PutU16(header, 1);
  PutU16(header, 0);
  PutU32(header, 262'144);
  PutU32(header, 20);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  for (std::uint64_t written = header.size(); written < wanted; written += blocks.size())
    out.write(blocks.data(), static_cast<std::streamsize>(blocks.size()));
  return out ? path.string() : std::string();
}

bool HaveFile(benchmark::State& state) {
  if (!gFile.empty()) return true;
  state.SkipWithError("no large PCAPng: give a path, set VVD_LARGE_PCAPNG or CORPUS_DIR");
  return false;
}

void BM_SequentialRead(benchmark::State& state) {
  if (!HaveFile(state)) return;
  std::vector<char> buffer(128 * 1024);
  std::uint64_t total = 0;
  for (auto _ : state) {
    const int fd = ::open(gFile.c_str(), O_RDONLY);
    if (fd < 0) {
      state.SkipWithError("cannot open the file");
      break;
    }
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::uint64_t>(n);
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
}
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PcapngLoaderBatches(benchmark::State& state) {
  if (!HaveFile(state)) return;
  std::uint64_t bytes = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    vvd::tPCAPNGLoader loader(gFile, 1);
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
BENCHMARK(BM_PcapngLoaderBatches)->Unit(benchmark::kMillisecond)->UseRealTime();

// The structure scan alone (every block visited, no frame made).
void BM_PcapngBlockChain(benchmark::State& state) {
  if (!HaveFile(state)) return;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    vvd::tPCAPNGLoader loader(gFile, 1);
    if (!loader.openFile()) {
      state.SkipWithError("cannot open the file");
      break;
    }
    loader.readTraceFileheader();
    auto chain = loader.GetBlockChain();
    benchmark::DoNotOptimize(chain.data());
    bytes += static_cast<std::uint64_t>(loader.Filesize());
    loader.closeFile();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_PcapngBlockChain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // A plain argument names the file; the rest go to the benchmark library.
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && argv[i][0] != '-' && gFile.empty()) gFile = argv[i];
    else arguments.push_back(argv[i]);
  }
  if (gFile.empty())
    if (const char* file = std::getenv("VVD_LARGE_PCAPNG"); file && *file) gFile = file;
  if (gFile.empty()) gFile = BuildLargeFile();
  if (!gFile.empty()) std::cerr << "file: " << gFile << "\n";
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

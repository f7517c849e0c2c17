// Reading a large PCAPng file through the loader's batches, in MB/s, next to plain sequential
// reads of the same file (what `cat file > /dev/null` does).
//
// The file: the first argument that is not a benchmark flag, else $VVD_LARGE_PCAPNG, else one
// built on first use in $TMPDIR/vvd-bench/large.pcapng ($VVD_LARGE_MB megabytes, default
// 1024): one section and one Ethernet interface, then the frames of the corpus's intact
// Ethernet PCAP files (microsecond, little-endian) as enhanced packet blocks, over and over.
// The corpus is $CORPUS_DIR, else ../shared/corpus beside this source tree.
#include <cstdint>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "loader/pcapng_loader.h"

namespace {

std::string gFile;

void PutU16(std::string& out, std::uint16_t value) { out.append(reinterpret_cast<const char*>(&value), 2); }
void PutU32(std::string& out, std::uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }

// Enhanced packet blocks for the records of every intact Ethernet microsecond little-endian
// PCAP file of the corpus.
std::string CorpusBlocks() {
  std::string blocks;
  vvd::bench::ForEachCorpusEthernetPcap([&](const std::string& bytes) {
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
  });
  return blocks;
}

std::string BuildLargeFile() {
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
  return vvd::bench::BuildLargeFile("large.pcapng", header, CorpusBlocks);
}

bool HaveFile(benchmark::State& state) {
  return vvd::bench::HaveFile(state, gFile, "no large PCAPng: give a path, set VVD_LARGE_PCAPNG or CORPUS_DIR");
}

void BM_SequentialRead(benchmark::State& state) {
  if (!HaveFile(state)) return;
  vvd::bench::ReadSequentially(state, gFile);
}
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PcapngLoaderBatches(benchmark::State& state) {
  if (!HaveFile(state)) return;
  vvd::bench::ReadAllBatches<vvd::tPCAPNGLoader>(state, gFile);
}
BENCHMARK(BM_PcapngLoaderBatches)->Unit(benchmark::kMillisecond)->UseRealTime();

// Batches of about 1 MiB with the next stretch of the file read ahead and frames that borrow
// their bytes from it, as the converter reads.
void BM_PcapngLoaderBatchesOf1MiB(benchmark::State& state) {
  if (!HaveFile(state)) return;
  vvd::bench::ReadAllBatches<vvd::tPCAPNGLoader>(state, gFile, [](vvd::tTraceLoader& loader) {
    loader.setMaxBatchBytes(std::int64_t{1} << 20);
    loader.setReadAhead(true);
    loader.setBorrowFrameBytes(true);
  });
}
BENCHMARK(BM_PcapngLoaderBatchesOf1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  return vvd::bench::RunReadBenchmarks(argc, argv, gFile, "VVD_LARGE_PCAPNG", BuildLargeFile);
}

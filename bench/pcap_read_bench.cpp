// Reading a large PCAP through the loader's batches, in MB/s, next to plain sequential reads
// of the same file (what `cat file > /dev/null` does).
//
// The file: the first argument that is not a benchmark flag, else $VVD_LARGE_PCAP, else one
// built on first use in $TMPDIR/vvd-bench/large.pcap ($VVD_LARGE_MB megabytes, default 1024)
// from the corpus's intact Ethernet PCAP files (microsecond, little-endian), appended over and
// over. The corpus is $CORPUS_DIR, else ../shared/corpus beside this source tree.
#include <cstdint>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "loader/pcap_loader.h"

namespace {

std::string gFile;

// The records of every intact Ethernet microsecond little-endian PCAP file of the corpus.
std::string CorpusRecords() {
  std::string records;
  vvd::bench::ForEachCorpusEthernetPcap([&](const std::string& bytes) {
    // Whole records only, so that the joined file stays intact.
    std::size_t offset = 24;
    while (bytes.size() - offset >= 16) {
      std::uint32_t captured = 0;
      std::memcpy(&captured, bytes.data() + offset + 8, 4);
      if (bytes.size() - offset - 16 < captured) break;
      offset += 16 + captured;
    }
    records.append(bytes, 24, offset - 24);
  });
  return records;
}

std::string BuildLargeFile() {
  const unsigned char header[24] = {0xd4, 0xc3, 0xb2, 0xa1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 1, 0, 0, 0};
  return vvd::bench::BuildLargeFile("large.pcap", std::string_view(reinterpret_cast<const char*>(header), sizeof header),
                                    CorpusRecords);
}

bool HaveFile(benchmark::State& state) {
  return vvd::bench::HaveFile(state, gFile, "no large PCAP: give a path, set VVD_LARGE_PCAP or CORPUS_DIR");
}

void BM_SequentialRead(benchmark::State& state) {
  if (!HaveFile(state)) return;
  vvd::bench::ReadSequentially(state, gFile);
}
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PcapLoaderBatches(benchmark::State& state) {
  if (!HaveFile(state)) return;
  vvd::bench::ReadAllBatches<vvd::tPCAPLoader>(state, gFile);
}
BENCHMARK(BM_PcapLoaderBatches)->Unit(benchmark::kMillisecond)->UseRealTime();

// Batches of about 1 MiB with the next stretch of the file read ahead and frames that borrow
// their bytes from it, as the converter reads.
void BM_PcapLoaderBatchesOf1MiB(benchmark::State& state) {
  if (!HaveFile(state)) return;
  vvd::bench::ReadAllBatches<vvd::tPCAPLoader>(state, gFile, [](vvd::tTraceLoader& loader) {
    loader.setMaxBatchBytes(std::int64_t{1} << 20);
    loader.setReadAhead(true);
    loader.setBorrowFrameBytes(true);
  });
}
BENCHMARK(BM_PcapLoaderBatchesOf1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return vvd::bench::RunReadBenchmarks(argc, argv, gFile, "VVD_LARGE_PCAP", BuildLargeFile);
}

// Internet checksums and CRC-32 over frame-sized blocks; read the bytes_per_second column.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/checksums.h"
#include "base/random.h"

namespace {

// Measures the throughput of the one's complement sum, the IPv4 TCP checksum and CRC-32. Each
// benchmark fills a buffer of its registered size before the timed loop, then runs one routine
// over the same bytes in every iteration, with DoNotOptimize keeping the unused result from being
// dropped. The generator is seeded again for each buffer, so the contents do not depend on which
// benchmarks ran before.
std::vector<std::uint8_t> RandomBytes(std::size_t count) {
  vvd::SeedRandom(42);
  std::vector<std::uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(vvd::RandomInRange(0, 255));
  return bytes;
}

void BM_InternetChecksum(benchmark::State& state) {
  const auto bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vvd::OnesComplementSum(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_InternetChecksum)->Arg(1500);

void BM_TCPChecksumIPv4(benchmark::State& state) {
  const auto bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
  // The last field repeats the buffer length in 16 bits, so an Arg above 65535 would wrap; 6 is
  // the IP protocol number of TCP.
  const vvd::tIPv4PseudoHeader pseudo{0xC0A80001, 0xC0A80002, 6, static_cast<std::uint16_t>(state.range(0))};
  for (auto _ : state) benchmark::DoNotOptimize(vvd::TCPChecksumIPv4(pseudo, bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TCPChecksumIPv4)->Arg(1500);

void BM_TCPChecksumIPv4WordList(benchmark::State& state) {
  const auto bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
  const vvd::tIPv4PseudoHeader pseudo{0xC0A80001, 0xC0A80002, 6, static_cast<std::uint16_t>(state.range(0))};
  for (auto _ : state) {
    // The conversion sits inside the timed loop, so the gap to BM_TCPChecksumIPv4 includes
    // building the words on each pass.
    const auto words = vvd::BytesToBufferWords(bytes);
    benchmark::DoNotOptimize(vvd::TCPChecksumIPv4(pseudo, words));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TCPChecksumIPv4WordList)->Arg(1500);

void BM_CRC32(benchmark::State& state) {
  const auto bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vvd::CalcCRC32(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CRC32)->Arg(64)->Arg(1500);

}  // namespace

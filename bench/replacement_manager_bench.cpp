// Replacements per second of the replacement manager, as the frame sanitising asks for them.
//
// BM_Known...: addresses that already have their answer (randomised and stored, or kept as
// they are), asked again in a random order: cache hits that must not touch the database. The
// argument is how many distinct addresses the run knows.
//
// BM_KnownFQDN: host names seen before.
//
// BM_Stream: IPv4, IPv6 and MAC addresses in turn, of which one in ten is new (randomised and
// stored: a few database rows each) and the rest are known; argument 1 for a kept disk database,
// 0 for one in memory. "items_per_second" counts lookups.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "anonymization/replacement_manager.h"

namespace vvd {
namespace {

std::string BenchFile() {
  const auto folder = std::filesystem::temp_directory_path() / "vvd-bench";
  std::filesystem::create_directories(folder);
  return (folder / "replacement_manager_bench.rdb").string();
}

tAnonymizeParameters Parameters(bool disk) {
  tAnonymizeParameters p;
  p.ReplacementDBUseDiskFile = disk;
  p.ReplacementDBKeepDiskFile = disk;
  p.ReplacementDBWipeOnStart = true;
  return p;
}

std::unique_ptr<tReplacementManager> MakeManager(bool disk) {
  return std::make_unique<tReplacementManager>(BenchFile(), Parameters(disk), std::make_unique<tRandomGenerator>(1));
}

// Addresses as traffic has them: public and private IPv4 hosts, IPv6 hosts in a thousand
// networks, MAC addresses of a few vendors.
struct Addresses {
  std::vector<tIPv4Address> ipv4;
  std::vector<tIPv6Address> ipv6;
  std::vector<tMACAddress> mac;

  explicit Addresses(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t bits = random();
      const auto value = static_cast<std::uint32_t>(bits);
      ipv4.push_back(tIPv4Address{i % 4 == 0 ? 0x0A000000u | (value & 0x00FFFFFFu) : 0x50000000u | (value & 0x0FFFFFFFu), 32});
      tIPv6Address v6;
      v6.ValueAsWordStruct = {0x2a00, 0x1450, static_cast<std::uint16_t>(bits >> 32 & 0x3FF), 0,
                              static_cast<std::uint16_t>(bits >> 16), static_cast<std::uint16_t>(bits >> 48),
                              static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(value | 1)};
      ipv6.push_back(v6);
      tMACAddress m;
      m.RangeBytes = {0x00, static_cast<std::uint8_t>(0x10 + (bits >> 60)), 0x22, static_cast<std::uint8_t>(bits >> 8),
                      static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
      mac.push_back(m);
    }
  }
};

template <class Address>
void Known(benchmark::State& state, const std::vector<Address> Addresses::*member) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const Addresses addresses(count, 11);
  const std::vector<Address>& known = addresses.*member;
  auto manager = MakeManager(false);
  for (const Address& address : known) manager->getReplacementForAddress(address);
  // A random order, so that lookups do not walk the table in the order it was filled.
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937_64(5));
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager->getReplacementForAddress(known[order[at]]));
    if (++at == count) at = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_KnownIPv4(benchmark::State& state) { Known(state, &Addresses::ipv4); }
void BM_KnownIPv6(benchmark::State& state) { Known(state, &Addresses::ipv6); }
void BM_KnownMAC(benchmark::State& state) { Known(state, &Addresses::mac); }
BENCHMARK(BM_KnownIPv4)->Arg(1'000)->Arg(100'000)->Arg(1'000'000);
BENCHMARK(BM_KnownIPv6)->Arg(1'000)->Arg(100'000)->Arg(1'000'000);
BENCHMARK(BM_KnownMAC)->Arg(1'000)->Arg(100'000)->Arg(1'000'000);

// Host names asked again (DNS answers repeat the same names): answered from memory.
void BM_KnownFQDN(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  auto manager = MakeManager(false);
  std::vector<tFQDN> names(count);
  std::mt19937_64 random(3);
  for (std::size_t i = 0; i < count; ++i) {
    names[i].setFQDN("host" + std::to_string(random() % 1'000'000) + ".site" + std::to_string(i % 50) + ".example.com");
    manager->getReplacementForFQDN(names[i]);
  }
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager->getReplacementForFQDN(names[at]));
    if (++at == count) at = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_KnownFQDN)->Arg(10'000);

void BM_Stream(benchmark::State& state) {
  const bool disk = state.range(0) != 0;
  constexpr std::size_t kKnown = 100'000;   // per kind, before the stream
  constexpr std::size_t kLookups = 600'000;  // in the stream, all kinds
  const Addresses known(kKnown, 21);
  const Addresses fresh(kLookups / 10 / 3 + 1, 22);
  std::mt19937_64 pick(7);
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = MakeManager(disk);
    for (std::size_t i = 0; i < kKnown; ++i) {
      manager->getReplacementForAddress(known.ipv4[i]);
      manager->getReplacementForAddress(known.ipv6[i]);
      manager->getReplacementForAddress(known.mac[i]);
    }
    manager->Commit();
    std::size_t next = 0;
    state.ResumeTiming();
    for (std::size_t i = 0; i < kLookups; i += 3) {
      const bool isNew = i % 30 == 0;  // one lookup in ten
      const std::size_t k = isNew ? next++ : static_cast<std::size_t>(pick() % kKnown);
      const Addresses& from = isNew ? fresh : known;
      benchmark::DoNotOptimize(manager->getReplacementForAddress(from.ipv4[k]));
      benchmark::DoNotOptimize(manager->getReplacementForAddress(from.ipv6[k]));
      benchmark::DoNotOptimize(manager->getReplacementForAddress(from.mac[k]));
    }
    manager->Close();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLookups));
}
BENCHMARK(BM_Stream)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vvd

// Making dictionary keys of addresses: 1 M IPv4 and IPv6 addresses per run, time per key in
// the "per_key" column.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/random.h"

namespace vvd {
namespace {

// Compares two ways of making address keys, a new string per address and appending to one reused
// buffer, for IPv4 and IPv6, and adds the IPv6 text form and a mixed list. The address lists are
// built once from fixed seeds and shared, so both ways work on the same data. Each benchmark
// fetches its list before its timed loop, which keeps the generation out of the figures. SetPerKey
// holds only while one iteration handles exactly kAddressCount addresses.
constexpr std::size_t kAddressCount = 1'000'000;

const std::vector<tIPv4Address>& IPv4Addresses() {
  static const std::vector<tIPv4Address> addresses = [] {
    // Seeding right before filling makes the list independent of which benchmarks ran earlier or
    // were filtered out.
    SeedRandom(1);
    std::vector<tIPv4Address> list(kAddressCount);
    for (auto& a : list) a.initialize(true, iprsAll);
    return list;
  }();
  return addresses;
}

// Random addresses, half of them with zero runs as real traffic has (link-local, ::1-like).
const std::vector<tIPv6Address>& IPv6Addresses() {
  static const std::vector<tIPv6Address> addresses = [] {
    SeedRandom(2);
    std::vector<tIPv6Address> list(kAddressCount);
    for (std::size_t i = 0; i < list.size(); ++i) {
      list[i].initialize(true, iprsAll);
      // Even indexes get FE80, 0, 0, 0 as their first four words and keep the other words as
      // initialized.
      if (i % 2 == 0) {
        list[i].ValueAsWordStruct[0] = 0xFE80;
        for (std::size_t w = 1; w < 4; ++w) list[i].ValueAsWordStruct[w] = 0;
      }
    }
    return list;
  }();
  return addresses;
}

void SetPerKey(benchmark::State& state) {
  // The invariant rate is keys per second over all iterations, and kInvert turns it into seconds
  // per key: an iteration of 50 ms shows as 50 ns.
  state.counters["per_key"] = benchmark::Counter(static_cast<double>(kAddressCount),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// Per iteration, the dictionary key of every address, each a new string.
template <class Address>
void MakeKeys(benchmark::State& state, const std::vector<Address>& addresses) {
  for (auto _ : state)
    for (const auto& a : addresses) benchmark::DoNotOptimize(a.DictionaryKey());
  SetPerKey(state);
}

// Per iteration, the dictionary key of every address written into one reused buffer.
template <class Address>
void AppendKeysToReusedBuffer(benchmark::State& state, const std::vector<Address>& addresses) {
  std::string key;
  // Reserved before timing, so keys of up to 64 characters cause no allocation in the loop.
  key.reserve(64);
  for (auto _ : state)
    for (const auto& a : addresses) {
      // The key is appended, so without this each one would land behind all earlier ones.
      key.clear();
      a.appendDictionaryKey(key);
      benchmark::DoNotOptimize(key.data());
    }
  SetPerKey(state);
}

void BM_IPv4DictionaryKey(benchmark::State& state) { MakeKeys(state, IPv4Addresses()); }
BENCHMARK(BM_IPv4DictionaryKey)->Unit(benchmark::kMillisecond);

void BM_IPv4AppendKeyReusedBuffer(benchmark::State& state) { AppendKeysToReusedBuffer(state, IPv4Addresses()); }
BENCHMARK(BM_IPv4AppendKeyReusedBuffer)->Unit(benchmark::kMillisecond);

void BM_IPv6DictionaryKey(benchmark::State& state) { MakeKeys(state, IPv6Addresses()); }
BENCHMARK(BM_IPv6DictionaryKey)->Unit(benchmark::kMillisecond);

void BM_IPv6AppendKeyReusedBuffer(benchmark::State& state) { AppendKeysToReusedBuffer(state, IPv6Addresses()); }
BENCHMARK(BM_IPv6AppendKeyReusedBuffer)->Unit(benchmark::kMillisecond);

void BM_IPv6CompressedText(benchmark::State& state) {
  const auto& addresses = IPv6Addresses();
  for (auto _ : state)
    for (const auto& a : addresses) benchmark::DoNotOptimize(a.ValueAsString());
  SetPerKey(state);
}
BENCHMARK(BM_IPv6CompressedText)->Unit(benchmark::kMillisecond);

void BM_IPAddressMixedDictionaryKey(benchmark::State& state) {
  const auto& v4 = IPv4Addresses();
  const auto& v6 = IPv6Addresses();
  std::vector<tIPAddress> addresses(kAddressCount);
  // Even indexes hold IPv4 and odd ones IPv6, so the IPv6 half here has none of the FE80
  // addresses, which sit at even indexes.
  for (std::size_t i = 0; i < kAddressCount; ++i) {
    if (i % 2 == 0)
      addresses[i].initialize(v4[i]);
    else
      addresses[i].initialize(v6[i]);
  }
  MakeKeys(state, addresses);
}
BENCHMARK(BM_IPAddressMixedDictionaryKey)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vvd

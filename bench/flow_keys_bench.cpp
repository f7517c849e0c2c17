// Building the keys of flows: socket pairs (the conversation key) and 5-tuples (the filter
// key), as the conversation storage and the filters make them for every frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/sockets.h"

namespace {

// Every benchmark here makes this many inputs before its timed loop and then walks them with i++ %
// kCount, so iteration 65,536 is back at index 0 and the index stays in range for any iteration
// count.
constexpr std::size_t kCount = 1 << 16;

// The fixed seed gives the same pairs on every call, so runs can be compared. Each field keeps the
// low bits of its own draw, so reordering the assignments changes the data.
std::vector<vvd::tIPv4SocketPair> MakeIPv4Pairs() {
  std::mt19937_64 random(1);
  std::vector<vvd::tIPv4SocketPair> pairs(kCount);
  for (auto& pair : pairs) {
    pair.Source.IPAddress.ValueAsLong = static_cast<std::uint32_t>(random());
    pair.Source.Port = static_cast<std::uint16_t>(random());
    pair.Destination.IPAddress.ValueAsLong = static_cast<std::uint32_t>(random());
    pair.Destination.Port = static_cast<std::uint16_t>(random());
  }
  return pairs;
}

std::vector<vvd::tIPv6SocketPair> MakeIPv6Pairs() {
  std::mt19937_64 random(2);
  std::vector<vvd::tIPv6SocketPair> pairs(kCount);
  for (auto& pair : pairs) {
    for (auto& word : pair.Source.IPAddress.ValueAsWordStruct) word = static_cast<std::uint16_t>(random());
    for (auto& word : pair.Destination.IPAddress.ValueAsWordStruct) word = static_cast<std::uint16_t>(random());
    // Typical addresses hold zero words.
    pair.Source.IPAddress.ValueAsWordStruct[2] = 0;
    // Words 2 and 3 are overwritten after the fill, which puts two adjacent zero words in every
    // source address. The destination keeps its drawn words.
    pair.Source.IPAddress.ValueAsWordStruct[3] = 0;
    pair.Source.Port = static_cast<std::uint16_t>(random());
    pair.Destination.Port = static_cast<std::uint16_t>(random());
  }
  return pairs;
}

// Wraps the pairs of the family-specific makers, index by index, so these keys are built from the
// same addresses and ports as in the IPv4 and IPv6 benchmarks.
std::vector<vvd::tIPSocketPair> MakeIPPairs(bool v6) {
  std::vector<vvd::tIPSocketPair> pairs(kCount);
  if (v6) {
    const auto source = MakeIPv6Pairs();
    for (std::size_t i = 0; i < kCount; ++i) pairs[i].initialize(source[i]);
  } else {
    const auto source = MakeIPv4Pairs();
    for (std::size_t i = 0; i < kCount; ++i) pairs[i].initialize(source[i]);
  }
  return pairs;
}

void BM_IPv4SocketPairKey(benchmark::State& state) {
  const auto pairs = MakeIPv4Pairs();
  std::size_t i = 0;
  for (auto _ : state) {
    // The string is created and destroyed inside the loop, so its cost is part of the time.
    std::string key = pairs[i++ % kCount].DictionaryKey();
    benchmark::DoNotOptimize(key);
  }
  // One key per iteration, so the items rate reads as keys per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IPv4SocketPairKey);

void BM_IPv6SocketPairKey(benchmark::State& state) {
  const auto pairs = MakeIPv6Pairs();
  std::size_t i = 0;
  for (auto _ : state) {
    std::string key = pairs[i++ % kCount].DictionaryKey();
    benchmark::DoNotOptimize(key);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IPv6SocketPairKey);

// The conversation key: appended into one reused string, as a per-frame lookup would.
void BM_IPSocketPairKeyReused(benchmark::State& state) {
  // The argument is 4 or 6 from the registration; any value but 6 would select IPv4.
  const auto pairs = MakeIPPairs(state.range(0) == 6);
  std::size_t i = 0;
  std::string key;
  for (auto _ : state) {
    // Without this the key would grow with each iteration, since the next call appends.
    key.clear();
    pairs[i++ % kCount].appendDictionaryKey(key);
    benchmark::DoNotOptimize(key.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IPSocketPairKeyReused)->Arg(4)->Arg(6);

// Same pairs as the reused-string benchmark but a new string per key, so the gap between the two
// shows what reuse saves.
void BM_IPSocketPairKey(benchmark::State& state) {
  const auto pairs = MakeIPPairs(state.range(0) == 6);
  std::size_t i = 0;
  for (auto _ : state) {
    std::string key = pairs[i++ % kCount].DictionaryKey();
    benchmark::DoNotOptimize(key);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IPSocketPairKey)->Arg(4)->Arg(6);

void BM_5TupleKey(benchmark::State& state) {
  std::vector<vvd::t5Tuple> tuples(kCount);
  if (state.range(0) == 6) {
    const auto pairs = MakeIPv6Pairs();
    // The IPv6 run uses TCP and the IPv4 run UDP, so the two differ in protocol as well as in
    // address family.
    for (std::size_t i = 0; i < kCount; ++i) tuples[i].initialize(pairs[i], vvd::l4TCP);
  } else {
    const auto pairs = MakeIPv4Pairs();
    for (std::size_t i = 0; i < kCount; ++i) tuples[i].initialize(pairs[i], vvd::l4UDP);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    std::string key = tuples[i++ % kCount].DictionaryKey();
    benchmark::DoNotOptimize(key);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_5TupleKey)->Arg(4)->Arg(6);

}  // namespace

#include "base/random.h"

#include <atomic>
#include <chrono>

namespace vvd {
namespace {

// The clock, and a count of the seeds made, so that two generators made in one clock tick
// still differ.
std::uint64_t ClockSeed() {
  static std::atomic<std::uint64_t> made{0};
  return (made.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull) ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
         static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

}  // namespace

std::mt19937_64& RandomGenerator() {
  // Per thread rather than locked: a draw stays a few instructions, and no thread sees another
  // one's state half written.
  thread_local std::mt19937_64 generator(ClockSeed());
  return generator;
}

void SeedRandom(std::uint64_t seed) { RandomGenerator().seed(seed); }

std::uint64_t RandomInRange(std::uint64_t low, std::uint64_t high) {
  std::uniform_int_distribution<std::uint64_t> distribution(low, high);
  return distribution(RandomGenerator());
}

tRandomGenerator::tRandomGenerator() : engine_(ClockSeed()) {}

}  // namespace vvd

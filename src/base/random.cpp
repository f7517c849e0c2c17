#include "base/random.h"

#include <chrono>

namespace vvd {

std::mt19937_64& RandomGenerator() {
  static std::mt19937_64 generator(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  return generator;
}

void SeedRandom(std::uint64_t seed) { RandomGenerator().seed(seed); }

std::uint64_t RandomInRange(std::uint64_t low, std::uint64_t high) {
  std::uniform_int_distribution<std::uint64_t> distribution(low, high);
  return distribution(RandomGenerator());
}

}  // namespace vvd

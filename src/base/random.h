#pragma once
// The one process-wide random generator. Seeded from the clock on first use;
// tests call SeedRandom to make draws repeatable.
#include <cstdint>
#include <random>

namespace vvd {

std::mt19937_64& RandomGenerator();
void SeedRandom(std::uint64_t seed);

// A uniformly drawn integer in [low, high].
std::uint64_t RandomInRange(std::uint64_t low, std::uint64_t high);

}  // namespace vvd

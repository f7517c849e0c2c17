#pragma once
// Random numbers.
//
// The shared generator serves code that has no generator of its own. There is one per thread,
// seeded from the clock (and a count of the seeds made) when the thread first draws, so that
// code running on reader threads and on the window's thread at once never shares a generator's
// state; tests call SeedRandom to make the draws of their own thread repeatable.
//
// A task that must be repeatable as a whole (the anonymisation: one generator per run, seeded
// once, never reseeded per call) owns a tRandomSource instead and hands it to what it uses.
// Tests pass a seeded tRandomGenerator or a stub of their own.
#include <cstdint>
#include <random>

namespace vvd {

// The calling thread's generator.
std::mt19937_64& RandomGenerator();
// Seeds the calling thread's generator.
void SeedRandom(std::uint64_t seed);

// A uniformly drawn integer in [low, high].
std::uint64_t RandomInRange(std::uint64_t low, std::uint64_t high);

// A source of uniform random bits.
class tRandomSource {
public:
  virtual ~tRandomSource() = default;

  // 64 uniformly distributed bits.
  virtual std::uint64_t NextBits() = 0;

  // 0 to n - 1 (0 when n is 0), from the top 32 bits of one draw by multiplication: never
  // more than one draw, so a stub that always answers the same gives the same value each time.
  std::uint32_t Random(std::uint32_t n) {
    return static_cast<std::uint32_t>(((NextBits() >> 32) * n) >> 32);
  }
};

// The generator of a task: a 64-bit Mersenne twister, seeded from the clock or with a seed.
class tRandomGenerator final : public tRandomSource {
public:
  tRandomGenerator();
  explicit tRandomGenerator(std::uint64_t seed) : engine_(seed) {}

  std::uint64_t NextBits() override { return engine_(); }

private:
  std::mt19937_64 engine_;
};

}  // namespace vvd

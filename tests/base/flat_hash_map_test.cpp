/*
 * Runs the flat hash map side by side with std::unordered_map on the same random keys, once with a
 * mixing hash and once with a constant one, and checks that both agree after every insert and at
 * the end. Further tests cover changing a value through the returned slot and the ranges and
 * seeding of the random generator.
 */
#include "base/flat_hash_map.h"

#include <cstdint>
#include <unordered_map>

#include <gtest/gtest.h>

#include "base/random.h"

namespace vvd {
namespace {

// The key with all bits set marks an empty slot, so it can't be stored as a key. Empty and IsEmpty
// must agree on it.
struct Traits {
  static std::size_t Hash(std::uint64_t key) noexcept { return static_cast<std::size_t>(MixBits(key)); }
  static std::uint64_t Empty() noexcept { return ~std::uint64_t{0}; }
  static bool IsEmpty(std::uint64_t key) noexcept { return key == ~std::uint64_t{0}; }
};

// A hash that puts every key into one slot: probing and growth must still find each.
struct CollidingTraits : Traits {
  static std::size_t Hash(std::uint64_t) noexcept { return 7; }
};

template <class T>
void AgreesWithAStandardMap(std::size_t count) {
  tFlatHashMap<std::uint64_t, std::uint32_t, T> map(4);
  std::unordered_map<std::uint64_t, std::uint32_t> expected;
  tRandomGenerator random(3);
  for (std::size_t i = 0; i < count; ++i) {
    // With 20000 rounds the keys lie in 0 to 39999. A repeated key must report made as false and
    // keep its first value, as emplace does.
    const std::uint64_t key = random.NextBits() % (count * 2);  // repeats too
    const auto value = static_cast<std::uint32_t>(i);
    const auto [slot, made] = map.insert(key, value);
    const bool expectedMade = expected.emplace(key, value).second;
    EXPECT_EQ(made, expectedMade);
    EXPECT_EQ(*slot, expected[key]);
  }
  EXPECT_EQ(map.size(), expected.size());
  for (const auto& [key, value] : expected) {
    const std::uint32_t* found = map.find(key);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, value);
  }
  // Drawn keys stay below count * 2, so neither this key nor the next was inserted. With colliding
  // keys the search must still come to an end.
  EXPECT_EQ(map.find(count * 2 + 1), nullptr);
  EXPECT_EQ(map.find(0xFFFFFFFFFFull), nullptr);
}

TEST(FlatHashMap, AgreesWithAStandardMapThroughGrowth) { AgreesWithAStandardMap<Traits>(20000); }

TEST(FlatHashMap, KeysOfOneHashAreAllFound) { AgreesWithAStandardMap<CollidingTraits>(300); }

TEST(FlatHashMap, ValuesCanBeChangedInPlace) {
  tFlatHashMap<std::uint64_t, std::uint32_t, Traits> map;
  *map.insert(5, 1).first = 9;
  EXPECT_EQ(*map.find(5), 9u);
  EXPECT_FALSE(map.insert(5, 2).second);
  EXPECT_EQ(*map.find(5), 9u);
}

TEST(RandomSource, DrawsStayInRangeAndRepeatWithTheSeed) {
  tRandomGenerator a(42);
  tRandomGenerator b(42);
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t x = a.Random(10);
    EXPECT_LT(x, 10u);
    EXPECT_EQ(x, b.Random(10));
  }
  // No number is below 0, so a bound of 0 is defined to give 0.
  EXPECT_EQ(a.Random(0), 0u);
  EXPECT_EQ(a.Random(1), 0u);
  // Two generators seeded from the clock at once still differ.
  tRandomGenerator c;
  tRandomGenerator d;
  EXPECT_NE(c.NextBits(), d.NextBits());
}

}  // namespace
}  // namespace vvd

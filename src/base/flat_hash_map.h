#pragma once
// A hash map of small binary keys and values, stored inline in one array with linear probing:
// a lookup costs one hash and, mostly, one cache line, and nothing is allocated per entry.
// Made for caches of the per-frame path that only grow (nothing is ever removed).
//
// Traits says how keys hash and which key marks an empty slot:
//   struct Traits {
//     static std::size_t Hash(const Key&) noexcept;   // well mixed in every bit
//     static Key Empty() noexcept;                     // never used as a real key
//     static bool IsEmpty(const Key&) noexcept;        // key == Empty(), made cheap
//   };
// Keys compare with ==. Pointers to values stay valid until the next insert.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vvd {

// The finaliser of splitmix64: spreads every input bit over the whole word.
constexpr std::uint64_t MixBits(std::uint64_t x) noexcept {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

template <class Key, class Value, class Traits>
class tFlatHashMap {
public:
  // Room for at least `room` entries before the first growth.
  explicit tFlatHashMap(std::size_t room = 0) { Rebuild(CapacityFor(room)); }

  std::size_t size() const noexcept { return size_; }

  const Value* find(const Key& key) const noexcept {
    assert(!Traits::IsEmpty(key));
    for (std::size_t i = Traits::Hash(key) & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.key == key) return &slot.value;
      if (Traits::IsEmpty(slot.key)) return nullptr;
    }
  }
  Value* find(const Key& key) noexcept {
    return const_cast<Value*>(static_cast<const tFlatHashMap&>(*this).find(key));
  }

  // The entry of key, made with value when missing; second tells whether it was made.
  std::pair<Value*, bool> insert(const Key& key, const Value& value) {
    assert(!Traits::IsEmpty(key));
    if (size_ + 1 > limit_) Rebuild(slots_.size() * 2);
    std::size_t i = Traits::Hash(key) & mask_;
    for (;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.key == key) return {&slot.value, false};
      if (Traits::IsEmpty(slot.key)) break;
    }
    slots_[i].key = key;
    slots_[i].value = value;
    ++size_;
    return {&slots_[i].value, true};
  }

private:
  struct Slot {
    Key key = Traits::Empty();
    Value value{};
  };

  // A power of two that keeps the load at or below 7/10.
  static std::size_t CapacityFor(std::size_t room) noexcept {
    std::size_t capacity = 16;
    while (capacity * 7 / 10 < room) capacity *= 2;
    return capacity;
  }

  void Rebuild(std::size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    mask_ = capacity - 1;
    limit_ = capacity * 7 / 10;
    for (const Slot& slot : old) {
      if (Traits::IsEmpty(slot.key)) continue;
      std::size_t i = Traits::Hash(slot.key) & mask_;
      while (!Traits::IsEmpty(slots_[i].key)) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  std::size_t limit_ = 0;
};

}  // namespace vvd

#pragma once
// A dictionary of records that remembers the order in which they were created.
//
// The conversation storage holds millions of records and looks one up several times per frame,
// so lookups are by a binary key in an open-addressing hash table, and records live by value
// in one array in creation order (the dictionary order every list and the database see).
// Looking up an existing record allocates nothing and the record is updated in place.
//
// Keys are either a fixed array of bytes (tBinaryKey<N>, hashed and compared as bytes) or a
// text (std::string, for the few dictionaries keyed by what they show, such as names).
// Records are never removed one by one; clear() empties the dictionary.
//
// A reference or pointer to a record stays valid until the next insert or clear.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vvd {

// A key of N bytes; unused bytes stay zero so that equal keys are equal byte for byte.
template <std::size_t N>
struct tBinaryKey {
  static_assert(N % 8 == 0, "binary keys are whole 64-bit words");
  std::array<std::uint8_t, N> bytes{};

  // Word by word: inlined, where a byte compare of this size becomes a library call.
  friend bool operator==(const tBinaryKey& a, const tBinaryKey& b) noexcept {
    std::uint64_t difference = 0;
    for (std::size_t i = 0; i < N; i += 8) {
      std::uint64_t x;
      std::uint64_t y;
      std::memcpy(&x, a.bytes.data() + i, 8);
      std::memcpy(&y, b.bytes.data() + i, 8);
      difference |= x ^ y;
    }
    return difference == 0;
  }
};

namespace dictionary_detail {

__extension__ typedef unsigned __int128 UInt128;

// The 128-bit product of two words folded to 64 bits: one multiplication mixes every bit of
// both into every bit of the result (the mixing step of wyhash).
inline std::uint64_t Fold(std::uint64_t a, std::uint64_t b) noexcept {
  const UInt128 product = static_cast<UInt128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

inline constexpr std::uint64_t kSeed0 = 0xA0761D6478BD642Full;
inline constexpr std::uint64_t kSeed1 = 0xE7037ED1A0B428DBull;

template <std::size_t N>
inline std::uint64_t HashKey(const tBinaryKey<N>& key) noexcept {
  std::uint64_t h = N;
  for (std::size_t i = 0; i < N; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, key.bytes.data() + i, 8);
    h = Fold(h ^ word ^ kSeed0, kSeed1);
  }
  return h;
}

inline std::uint64_t HashKey(const std::string& key) noexcept {
  std::uint64_t h = key.size();
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, key.data() + i, 8);
    h = Fold(h ^ word ^ kSeed0, kSeed1);
  }
  std::uint64_t rest = 0;
  std::memcpy(&rest, key.data() + i, key.size() - i);
  return Fold(h ^ rest ^ kSeed0, kSeed1);
}

}  // namespace dictionary_detail

template <class Key, class Record>
class tRecordDictionary {
  // A key beside its record: a lookup that finds the key has the record's first bytes in the
  // same cache line.
  struct tEntry {
    Key key;
    Record record;
  };

  template <class Entry, class Value>
  class tIterator {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Record;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;

    tIterator() = default;
    explicit tIterator(Entry* entry) noexcept : entry_(entry) {}
    reference operator*() const noexcept { return entry_->record; }
    pointer operator->() const noexcept { return &entry_->record; }
    tIterator& operator++() noexcept {
      ++entry_;
      return *this;
    }
    tIterator operator++(int) noexcept { return tIterator(entry_++); }
    friend bool operator==(const tIterator&, const tIterator&) = default;
    // The key of the record the iterator stands on.
    const Key& key() const noexcept { return entry_->key; }

  private:
    Entry* entry_ = nullptr;
  };

public:
  using key_type = Key;
  using record_type = Record;
  using iterator = tIterator<tEntry, Record>;
  using const_iterator = tIterator<const tEntry, const Record>;

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }

  // The record filed under key, or null.
  Record* find(const Key& key) noexcept {
    const std::size_t index = indexOf(key, dictionary_detail::HashKey(key));
    return index == kNone ? nullptr : &entries_[index].record;
  }
  const Record* find(const Key& key) const noexcept {
    const std::size_t index = indexOf(key, dictionary_detail::HashKey(key));
    return index == kNone ? nullptr : &entries_[index].record;
  }

  // Files a new record under a key that is not yet present (the caller looked it up) and
  // returns it.
  template <class R>
  Record& insert(const Key& key, R&& record) {
    const std::uint64_t hash = dictionary_detail::HashKey(key);
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    entries_.push_back(tEntry{key, std::forward<R>(record)});
    place(hash, entries_.size() - 1);
    return entries_.back().record;
  }

  // Records and keys in creation order, from 0.
  Record& at(std::size_t index) noexcept { return entries_[index].record; }
  const Record& at(std::size_t index) const noexcept { return entries_[index].record; }
  const Key& keyAt(std::size_t index) const noexcept { return entries_[index].key; }
  iterator begin() noexcept { return iterator(entries_.data()); }
  iterator end() noexcept { return iterator(entries_.data() + entries_.size()); }
  const_iterator begin() const noexcept { return const_iterator(entries_.data()); }
  const_iterator end() const noexcept { return const_iterator(entries_.data() + entries_.size()); }

  // Empties the dictionary and gives its memory back.
  void clear() noexcept {
    entries_ = {};
    slots_ = {};
  }

private:
  static constexpr std::size_t kNone = ~std::size_t{0};
  static constexpr std::size_t kInitialSlots = 16;

  // A slot holds the upper 32 bits of the key's hash and the entry's index + 1 (0 = empty),
  // so that most probes that miss never touch an entry.
  static constexpr std::uint64_t slotOf(std::uint64_t hash, std::size_t index) noexcept {
    return (hash & 0xFFFFFFFF00000000ull) | (static_cast<std::uint64_t>(index) + 1);
  }

  std::size_t indexOf(const Key& key, std::uint64_t hash) const noexcept {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) return kNone;
      if ((slot & 0xFFFFFFFF00000000ull) == tag) {
        const std::size_t index = static_cast<std::size_t>((slot & 0xFFFFFFFFull) - 1);
        if (entries_[index].key == key) return index;
      }
    }
  }

  void place(std::uint64_t hash, std::size_t index) noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(hash) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slotOf(hash, index);
  }

  // Doubles the table (at most half full afterwards) and files every key again.
  void grow() {
    const std::size_t size = slots_.empty() ? kInitialSlots : slots_.size() * 2;
    slots_.assign(size, 0);
    for (std::size_t index = 0; index < entries_.size(); ++index)
      place(dictionary_detail::HashKey(entries_[index].key), index);
  }

  std::vector<tEntry> entries_;
  std::vector<std::uint64_t> slots_;
};

}  // namespace vvd

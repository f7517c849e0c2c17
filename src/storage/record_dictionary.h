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

  friend bool operator==(const tBinaryKey&, const tBinaryKey&) = default;
};

namespace dictionary_detail {

// A 64-bit finaliser (from MurmurHash3): every input bit reaches every output bit.
constexpr std::uint64_t Mix64(std::uint64_t h) noexcept {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

template <std::size_t N>
inline std::uint64_t HashKey(const tBinaryKey<N>& key) noexcept {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ N;
  for (std::size_t i = 0; i < N; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, key.bytes.data() + i, 8);
    h = std::rotl(h ^ Mix64(word + i), 29) * 0x9E3779B97F4A7C15ull;
  }
  return Mix64(h);
}

inline std::uint64_t HashKey(const std::string& key) noexcept {
  // FNV-1a over the bytes, finalised: names are short and few per frame.
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (const char c : key) h = (h ^ static_cast<std::uint8_t>(c)) * 0x100000001B3ull;
  return Mix64(h);
}

}  // namespace dictionary_detail

template <class Key, class Record>
class tRecordDictionary {
public:
  using key_type = Key;
  using record_type = Record;

  std::size_t size() const noexcept { return records_.size(); }
  bool empty() const noexcept { return records_.empty(); }

  // The record filed under key, or null.
  Record* find(const Key& key) noexcept {
    const std::size_t index = indexOf(key, dictionary_detail::HashKey(key));
    return index == kNone ? nullptr : &records_[index];
  }
  const Record* find(const Key& key) const noexcept {
    const std::size_t index = indexOf(key, dictionary_detail::HashKey(key));
    return index == kNone ? nullptr : &records_[index];
  }

  // Files a new record under a key that is not yet present (the caller looked it up) and
  // returns it.
  template <class R>
  Record& insert(const Key& key, R&& record) {
    const std::uint64_t hash = dictionary_detail::HashKey(key);
    if ((records_.size() + 1) * 2 > slots_.size()) grow();
    keys_.push_back(key);
    records_.push_back(std::forward<R>(record));
    place(hash, records_.size() - 1);
    return records_.back();
  }

  // Records and keys in creation order, from 0.
  Record& at(std::size_t index) noexcept { return records_[index]; }
  const Record& at(std::size_t index) const noexcept { return records_[index]; }
  const Key& keyAt(std::size_t index) const noexcept { return keys_[index]; }
  auto begin() noexcept { return records_.begin(); }
  auto end() noexcept { return records_.end(); }
  auto begin() const noexcept { return records_.begin(); }
  auto end() const noexcept { return records_.end(); }
  const std::vector<Record>& records() const noexcept { return records_; }

  // Empties the dictionary and gives its memory back.
  void clear() noexcept {
    records_ = {};
    keys_ = {};
    slots_ = {};
  }

private:
  static constexpr std::size_t kNone = ~std::size_t{0};
  static constexpr std::size_t kInitialSlots = 16;

  // A slot holds the upper 32 bits of the key's hash and the record's index + 1 (0 = empty),
  // so that most probes that miss never touch the key array.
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
        if (keys_[index] == key) return index;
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
    for (std::size_t index = 0; index < keys_.size(); ++index)
      place(dictionary_detail::HashKey(keys_[index]), index);
  }

  std::vector<Record> records_;
  std::vector<Key> keys_;
  std::vector<std::uint64_t> slots_;
};

}  // namespace vvd

#pragma once
// One replacement list as plain values: a vector of rows and, for the MAC, IPv4 and IPv6
// address lists, a hash index of their originals, so that each address is listed once. The
// address is compared by value without its prefix length: the run ignores the prefix of an
// address pair, so two rows that differ only there would be the same rule twice.
//
// Every change goes through this class so that the index never drifts from the rows. The list
// model (replacement_list_model.h) wraps one and tells its views.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <unordered_map>
#include <vector>

#include "desktop/forms/anonymize/replacement_rows.h"

namespace vvd::desktop::anon {

// The original's address bytes, zero-padded.
using tOriginalKey = std::array<std::uint8_t, 16>;

inline tOriginalKey OriginalKey(const tMACReplacementNode& row) noexcept {
  tOriginalKey key{};
  std::memcpy(key.data(), row.Original.RangeBytes.data(), row.Original.RangeBytes.size());
  return key;
}
inline tOriginalKey OriginalKey(const tIPv4ReplacementNode& row) noexcept {
  tOriginalKey key{};
  std::memcpy(key.data(), &row.Original.ValueAsLong, sizeof(row.Original.ValueAsLong));
  return key;
}
inline tOriginalKey OriginalKey(const tIPv6ReplacementNode& row) noexcept {
  tOriginalKey key{};
  const tIPv6AddressByteStruct bytes = row.Original.ValueAsByteStruct();
  std::memcpy(key.data(), bytes.data(), key.size());
  return key;
}

template <typename Row>
concept KeyedByOriginal = requires(const Row& row) {
  { OriginalKey(row) } -> std::same_as<tOriginalKey>;
};

struct tOriginalKeyHash {
  std::size_t operator()(const tOriginalKey& key) const noexcept {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, key.data(), 8);
    std::memcpy(&high, key.data() + 8, 8);
    return static_cast<std::size_t>((low * 0x9E3779B97F4A7C15ull) ^ (high + 0x632BE59BD9B4E019ull + (low >> 7)));
  }
};

template <typename Row>
class tReplacementList {
public:
  const std::vector<Row>& Rows() const noexcept { return rows_; }
  std::size_t size() const noexcept { return rows_.size(); }
  bool empty() const noexcept { return rows_.empty(); }
  const Row& operator[](std::size_t index) const { return rows_[index]; }

  // Whether some row has the row's original (always false for lists without the rule).
  bool HasOriginal(const Row& row) const {
    if constexpr (KeyedByOriginal<Row>) return originals_.contains(OriginalKey(row));
    return false;
  }
  // Whether row may replace the row at index without repeating another row's original.
  bool CanReplace(std::size_t index, const Row& row) const {
    if constexpr (KeyedByOriginal<Row>) {
      const auto found = originals_.find(OriginalKey(row));
      if (found == originals_.end()) return true;
      return found->second == 1 && OriginalKey(rows_[index]) == OriginalKey(row);
    }
    return true;
  }

  void Append(const Row& row) {
    rows_.push_back(row);
    Count(row, +1);
  }
  // Appends the rows whose originals are not yet listed (nor listed earlier in rows); returns
  // how many were appended.
  std::size_t AppendSkippingRepeats(std::span<const Row> rows) {
    const std::size_t before = rows_.size();
    rows_.reserve(before + rows.size());
    for (const Row& row : rows) {
      if (HasOriginal(row)) continue;
      Append(row);
    }
    return rows_.size() - before;
  }
  // How many of rows AppendSkippingRepeats would append.
  std::size_t CountNewOriginals(std::span<const Row> rows) const {
    if constexpr (KeyedByOriginal<Row>) {
      std::unordered_map<tOriginalKey, int, tOriginalKeyHash> seen;
      std::size_t count = 0;
      for (const Row& row : rows) {
        const tOriginalKey key = OriginalKey(row);
        if (originals_.contains(key) || !seen.emplace(key, 1).second) continue;
        ++count;
      }
      return count;
    }
    return rows.size();
  }
  void Replace(std::size_t index, const Row& row) {
    Count(rows_[index], -1);
    rows_[index] = row;
    Count(row, +1);
  }
  // Removes rows [first, first + count).
  void RemoveRange(std::size_t first, std::size_t count) {
    for (std::size_t i = first; i < first + count; ++i) Count(rows_[i], -1);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(first),
                rows_.begin() + static_cast<std::ptrdiff_t>(first + count));
  }
  // All rows as given (a task file's rows: repeats are kept as the file holds them).
  void Assign(std::vector<Row> rows) {
    rows_ = std::move(rows);
    originals_.clear();
    for (const Row& row : rows_) Count(row, +1);
  }
  void Clear() {
    rows_.clear();
    originals_.clear();
  }
  // Direct access for changes that leave the original as it is (flags, replacement).
  Row& MutableRowKeepingOriginal(std::size_t index) { return rows_[index]; }

private:
  void Count(const Row& row, int delta) {
    if constexpr (KeyedByOriginal<Row>) {
      auto& count = originals_[OriginalKey(row)];
      count += delta;
      if (count <= 0) originals_.erase(OriginalKey(row));
    }
  }

  std::vector<Row> rows_;
  std::unordered_map<tOriginalKey, int, tOriginalKeyHash> originals_;
};

// Contiguous ranges (first, count) of sorted, distinct row indexes, last range first, so that
// removing them in this order keeps the earlier indexes valid.
std::vector<std::pair<std::size_t, std::size_t>> RemovalRanges(std::vector<std::size_t> indexes);

}  // namespace vvd::desktop::anon

#pragma once
// A list of records that keeps its first N entries inside the object and moves to the heap
// only when more arrive. Parsers keep the repeated items of a header (extensions, options,
// labels, addresses) in one, so decoding an ordinary frame allocates nothing, while an unusual
// one with many items is still decoded completely; endpoint and conversation records keep
// their interface lists in one, so that the usual record of one file costs no heap block. Entries are contiguous and indexed from 0.
// Records are default-constructible and copyable; the N inline slots always exist (clear()
// only forgets them), so keep N small for large records.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <vector>

namespace vvd {

template <class T, std::size_t N>
class tInlineList {
  static_assert(N > 0, "tInlineList needs room for at least one entry");
  static_assert(std::is_default_constructible_v<T> && std::is_copy_assignable_v<T>,
                "tInlineList holds default-constructible, copyable records");

public:
  static constexpr std::size_t kInlineCapacity = N;
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;

  tInlineList() = default;
  tInlineList(std::initializer_list<T> values) {
    reserve(values.size());
    for (const T& value : values) push_back(value);
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // True once the entries have moved to the heap (more than N were added since the last clear).
  bool spilled() const noexcept { return !heap_.empty(); }

  const T* data() const noexcept { return heap_.empty() ? inline_.data() : heap_.data(); }
  T* data() noexcept { return heap_.empty() ? inline_.data() : heap_.data(); }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + size_; }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + size_; }
  std::span<const T> items() const noexcept { return {data(), size_}; }

  // Index from 0; the caller keeps it below size().
  const T& operator[](std::size_t index) const noexcept { return data()[index]; }
  T& operator[](std::size_t index) noexcept { return data()[index]; }

  const T& front() const noexcept { return data()[0]; }
  T& front() noexcept { return data()[0]; }
  const T& back() const noexcept { return data()[size_ - 1]; }
  T& back() noexcept { return data()[size_ - 1]; }

  void push_back(const T& value) {
    if (heap_.empty() && size_ < N) {
      inline_[size_++] = value;
      return;
    }
    spill();
    heap_.push_back(value);
    ++size_;
  }
  // Appends a default record and returns it for filling in.
  T& emplace_back() {
    push_back(T{});
    return back();
  }

  // Room for count entries without a further heap block (none while count fits inline).
  void reserve(std::size_t count) {
    if (count <= N && heap_.empty()) return;
    spill();
    heap_.reserve(count);
  }

  // Empties the list; heap room already taken is kept for reuse.
  void clear() noexcept {
    heap_.clear();
    size_ = 0;
  }

  friend bool operator==(const tInlineList& a, const tInlineList& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i)
      if (!(a[i] == b[i])) return false;
    return true;
  }

private:
  void spill() {
    if (!heap_.empty()) return;
    heap_.reserve(2 * N);
    heap_.assign(inline_.begin(), inline_.begin() + static_cast<std::ptrdiff_t>(size_));
  }

  std::array<T, N> inline_{};
  std::vector<T> heap_;
  std::size_t size_ = 0;
};

}  // namespace vvd

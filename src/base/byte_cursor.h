#pragma once
// The one way to read file or frame bytes: a cursor over a span that refuses to read past its
// end. A read that does not fit returns 0 (or an empty span), reads nothing and sets the sticky
// failure mark, so a decoder can read a group of fields and check ok() once. Positions and
// lengths are 64-bit.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace vvd {

class ByteCursor {
public:
  ByteCursor() = default;
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  ByteCursor(const void* data, std::uint64_t size)
      : bytes_(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)) {}

  bool ok() const { return !failed_; }
  void clearFailure() { failed_ = false; }
  std::uint64_t size() const { return bytes_.size(); }
  std::uint64_t position() const { return position_; }
  std::uint64_t remaining() const { return bytes_.size() - position_; }
  bool atEnd() const { return position_ == bytes_.size(); }
  bool has(std::uint64_t count) const { return count <= remaining(); }
  std::span<const std::uint8_t> all() const { return bytes_; }

  // Moves to an absolute position; a position past the end fails and leaves the cursor as is.
  bool seek(std::uint64_t position) {
    if (position > bytes_.size()) return fail();
    position_ = position;
    return true;
  }
  bool skip(std::uint64_t count) {
    if (!has(count)) return fail();
    position_ += count;
    return true;
  }

  // The next count bytes as a span (empty and failed when they are not all there).
  std::span<const std::uint8_t> bytes(std::uint64_t count) {
    if (!has(count)) {
      fail();
      return {};
    }
    auto result = bytes_.subspan(static_cast<std::size_t>(position_), static_cast<std::size_t>(count));
    position_ += count;
    return result;
  }
  // A cursor over the next count bytes; this cursor moves past them.
  ByteCursor sub(std::uint64_t count) {
    auto span = bytes(count);
    ByteCursor inner(span);
    if (!ok()) inner.failed_ = true;
    return inner;
  }
  bool copyTo(void* target, std::uint64_t count) {
    auto span = bytes(count);
    if (span.size() != count) return false;
    if (count) std::memcpy(target, span.data(), span.size());
    return true;
  }

  std::uint8_t u8() {
    if (!has(1)) return fail(), std::uint8_t{0};
    return bytes_[static_cast<std::size_t>(position_++)];
  }
  std::uint16_t u16be() { return readWord<std::uint16_t>(true); }
  std::uint16_t u16le() { return readWord<std::uint16_t>(false); }
  std::uint32_t u24be() { return static_cast<std::uint32_t>(readBE(3)); }
  std::uint32_t u32be() { return readWord<std::uint32_t>(true); }
  std::uint32_t u32le() { return readWord<std::uint32_t>(false); }
  std::uint64_t u64be() { return readWord<std::uint64_t>(true); }
  std::uint64_t u64le() { return readWord<std::uint64_t>(false); }
  std::uint16_t u16(bool bigEndian) { return readWord<std::uint16_t>(bigEndian); }
  std::uint32_t u32(bool bigEndian) { return readWord<std::uint32_t>(bigEndian); }
  std::uint64_t u64(bool bigEndian) { return readWord<std::uint64_t>(bigEndian); }

  // Reads at an offset from the current position without moving; 0 and failed when outside.
  std::uint8_t peekU8(std::uint64_t offset = 0) const {
    return offset < remaining() ? bytes_[static_cast<std::size_t>(position_ + offset)] : 0;
  }
  std::uint16_t peekU16BE(std::uint64_t offset = 0) const {
    return offset < remaining() && remaining() - offset >= 2
               ? static_cast<std::uint16_t>(bytes_[static_cast<std::size_t>(position_ + offset)] << 8 |
                                            bytes_[static_cast<std::size_t>(position_ + offset + 1)])
               : 0;
  }

private:
  bool fail() {
    failed_ = true;
    return false;
  }
  // A 2-, 4- or 8-byte word in either byte order: one load and at most one byte swap, small
  // enough to be inlined into the record walks that read several per frame.
  template <typename Word>
  Word readWord(bool bigEndian) {
    if (!has(sizeof(Word))) return fail(), Word{0};
    Word value;
    std::memcpy(&value, bytes_.data() + position_, sizeof(Word));
    position_ += sizeof(Word);
    if (bigEndian != (std::endian::native == std::endian::big)) value = SwapBytes(value);
    return value;
  }
  static std::uint16_t SwapBytes(std::uint16_t value) { return __builtin_bswap16(value); }
  static std::uint32_t SwapBytes(std::uint32_t value) { return __builtin_bswap32(value); }
  static std::uint64_t SwapBytes(std::uint64_t value) { return __builtin_bswap64(value); }
  std::uint64_t readBE(unsigned count) {
    if (!has(count)) return fail(), std::uint64_t{0};
    std::uint64_t value = 0;
    const std::uint8_t* p = bytes_.data() + position_;
    for (unsigned i = 0; i < count; ++i) value = value << 8 | p[i];
    position_ += count;
    return value;
  }
  std::uint64_t readLE(unsigned count) {
    if (!has(count)) return fail(), std::uint64_t{0};
    std::uint64_t value = 0;
    const std::uint8_t* p = bytes_.data() + position_;
    for (unsigned i = count; i-- > 0;) value = value << 8 | p[i];
    position_ += count;
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
  bool failed_ = false;
};

}  // namespace vvd

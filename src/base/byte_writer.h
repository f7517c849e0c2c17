#pragma once
// The mirror of ByteCursor: writes big- or little-endian values into a span and refuses to write
// past its end. A write that does not fit writes nothing and sets the sticky failure mark, so a
// writer of a header can write a group of fields and check ok() and position() once at the end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vvd {

class ByteWriter {
public:
  ByteWriter() = default;
  explicit ByteWriter(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return !failed_; }
  std::uint64_t size() const { return bytes_.size(); }
  std::uint64_t position() const { return position_; }
  std::uint64_t remaining() const { return bytes_.size() - position_; }
  bool has(std::uint64_t count) const { return count <= remaining(); }
  std::span<std::uint8_t> all() const { return bytes_; }

  // Moves to an absolute position; a position past the end fails and leaves the writer as is.
  bool seek(std::uint64_t position) {
    if (position > bytes_.size()) return fail();
    position_ = position;
    return true;
  }
  // Moves on without writing (the bytes keep what they hold).
  bool skip(std::uint64_t count) {
    if (!has(count)) return fail();
    position_ += count;
    return true;
  }
  // count zero bytes.
  bool zeros(std::uint64_t count) {
    if (!has(count)) return fail();
    if (count) std::memset(bytes_.data() + position_, 0, static_cast<std::size_t>(count));
    position_ += count;
    return true;
  }
  bool bytes(std::span<const std::uint8_t> values) {
    if (!has(values.size())) return fail();
    if (!values.empty()) std::memcpy(bytes_.data() + position_, values.data(), values.size());
    position_ += values.size();
    return true;
  }
  // A writer over the next count bytes; this writer moves past them.
  ByteWriter sub(std::uint64_t count) {
    if (!has(count)) {
      fail();
      ByteWriter inner;
      inner.failed_ = true;
      return inner;
    }
    ByteWriter inner(bytes_.subspan(static_cast<std::size_t>(position_), static_cast<std::size_t>(count)));
    position_ += count;
    return inner;
  }

  bool u8(std::uint8_t value) { return writeBE(value, 1); }
  bool u16be(std::uint16_t value) { return writeBE(value, 2); }
  bool u16le(std::uint16_t value) { return writeLE(value, 2); }
  bool u24be(std::uint32_t value) { return writeBE(value, 3); }
  bool u32be(std::uint32_t value) { return writeBE(value, 4); }
  bool u32le(std::uint32_t value) { return writeLE(value, 4); }
  bool u64be(std::uint64_t value) { return writeBE(value, 8); }
  bool u64le(std::uint64_t value) { return writeLE(value, 8); }

private:
  bool fail() {
    failed_ = true;
    return false;
  }
  bool writeBE(std::uint64_t value, unsigned count) {
    if (!has(count)) return fail();
    std::uint8_t* p = bytes_.data() + position_;
    for (unsigned i = count; i-- > 0;) {
      p[i] = static_cast<std::uint8_t>(value);
      value >>= 8;
    }
    position_ += count;
    return true;
  }
  bool writeLE(std::uint64_t value, unsigned count) {
    if (!has(count)) return fail();
    std::uint8_t* p = bytes_.data() + position_;
    for (unsigned i = 0; i < count; ++i) {
      p[i] = static_cast<std::uint8_t>(value);
      value >>= 8;
    }
    position_ += count;
    return true;
  }

  std::span<std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
  bool failed_ = false;
};

}  // namespace vvd

#pragma once
// Test-side maker of PCAPng bytes: blocks with their options, in either byte order, appended in
// the order called. Each block call returns the block's offset so that a test can patch or cut
// the bytes afterwards (patchU32, truncate) to build a damaged file. The byte order may change
// between sections (setBigEndian before the next section()).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vvd::test {

class PcapngBuilder {
public:
  // One option: code and value bytes. Numbers are kept as numbers and written in the byte order
  // of the block they are put into.
  struct Option {
    std::uint16_t code = 0;
    std::string value;         // raw value (Text, Bytes)
    unsigned numberWidth = 0;  // 1, 2, 4 or 8 for numbers; 0 for raw values
    std::uint64_t number = 0;
    int lengthOverride = -1;   // written as the length instead of the real one (damaged files)
  };
  using Options = std::vector<Option>;

  static Option Text(std::uint16_t code, std::string_view text) { return {code, std::string(text), 0, 0, -1}; }
  static Option Bytes(std::uint16_t code, std::string_view bytes) { return Text(code, bytes); }
  static Option U8(std::uint16_t code, std::uint8_t value) { return {code, {}, 1, value, -1}; }
  static Option U16(std::uint16_t code, std::uint16_t value) { return {code, {}, 2, value, -1}; }
  static Option U32(std::uint16_t code, std::uint32_t value) { return {code, {}, 4, value, -1}; }
  static Option U64(std::uint16_t code, std::uint64_t value) { return {code, {}, 8, value, -1}; }
  // An option whose length field says `length` whatever its value holds.
  static Option WithLength(Option option, std::uint16_t length) {
    option.lengthOverride = length;
    return option;
  }

  // One name-resolution record: type (1 IPv4, 2 IPv6, others free) and its value bytes.
  struct NameRecord {
    std::uint16_t type = 0;
    std::string value;
  };
  static NameRecord IPv4Name(std::initializer_list<std::uint8_t> address, std::initializer_list<std::string_view> names) {
    NameRecord record{1, {}};
    for (auto byte : address) record.value.push_back(static_cast<char>(byte));
    for (auto name : names) {
      record.value.append(name);
      record.value.push_back('\0');
    }
    return record;
  }
  static NameRecord IPv6Name(const std::string& address16, std::initializer_list<std::string_view> names) {
    NameRecord record{2, address16};
    for (auto name : names) {
      record.value.append(name);
      record.value.push_back('\0');
    }
    return record;
  }

  explicit PcapngBuilder(bool bigEndian = false) : bigEndian_(bigEndian) {}

  bool bigEndian() const { return bigEndian_; }
  void setBigEndian(bool bigEndian) { bigEndian_ = bigEndian; }

  // Section header block (version major.minor, section length -1 = not given).
  std::size_t section(const Options& options = {}, std::uint16_t major = 1, std::uint16_t minor = 0,
                      std::int64_t sectionLength = -1) {
    std::string body;
    putU32(body, 0x1A2B3C4D);
    putU16(body, major);
    putU16(body, minor);
    putU64(body, static_cast<std::uint64_t>(sectionLength));
    putOptions(body, options);
    return block(0x0A0D0D0A, body);
  }

  // Interface description block.
  std::size_t interface(std::uint16_t linkType, std::uint32_t snapLength = 65535, const Options& options = {}) {
    std::string body;
    putU16(body, linkType);
    putU16(body, 0);
    putU32(body, snapLength);
    putOptions(body, options);
    return block(1, body);
  }

  // Enhanced packet block; wireLength 0 = the data's length.
  std::size_t enhanced(std::uint32_t interfaceId, std::uint64_t timestamp, std::string_view data,
                       std::uint32_t wireLength = 0, const Options& options = {}) {
    std::string body;
    putU32(body, interfaceId);
    putU32(body, static_cast<std::uint32_t>(timestamp >> 32));
    putU32(body, static_cast<std::uint32_t>(timestamp));
    putU32(body, static_cast<std::uint32_t>(data.size()));
    putU32(body, wireLength ? wireLength : static_cast<std::uint32_t>(data.size()));
    putPadded(body, data);
    putOptions(body, options);
    return block(6, body);
  }

  // Simple packet block: the original length and the (possibly sliced) data.
  std::size_t simple(std::string_view data, std::uint32_t wireLength = 0) {
    std::string body;
    putU32(body, wireLength ? wireLength : static_cast<std::uint32_t>(data.size()));
    putPadded(body, data);
    return block(3, body);
  }

  // Obsolete packet block.
  std::size_t packet(std::uint16_t interfaceId, std::uint16_t drops, std::uint64_t timestamp, std::string_view data,
                     std::uint32_t wireLength = 0, const Options& options = {}) {
    std::string body;
    putU16(body, interfaceId);
    putU16(body, drops);
    putU32(body, static_cast<std::uint32_t>(timestamp >> 32));
    putU32(body, static_cast<std::uint32_t>(timestamp));
    putU32(body, static_cast<std::uint32_t>(data.size()));
    putU32(body, wireLength ? wireLength : static_cast<std::uint32_t>(data.size()));
    putPadded(body, data);
    putOptions(body, options);
    return block(2, body);
  }

  // Name resolution block: records, the end record, then options.
  std::size_t nameResolution(const std::vector<NameRecord>& records, const Options& options = {}) {
    std::string body;
    for (const auto& record : records) {
      putU16(body, record.type);
      putU16(body, static_cast<std::uint16_t>(record.value.size()));
      putPadded(body, record.value);
    }
    putU32(body, 0);  // end record
    putOptions(body, options);
    return block(4, body);
  }

  // Interface statistics block.
  std::size_t statistics(std::uint32_t interfaceId, std::uint64_t timestamp, const Options& options = {}) {
    std::string body;
    putU32(body, interfaceId);
    putU32(body, static_cast<std::uint32_t>(timestamp >> 32));
    putU32(body, static_cast<std::uint32_t>(timestamp));
    putOptions(body, options);
    return block(5, body);
  }

  // Custom block (0xBAD copiable, 0x40000BAD not) with its private enterprise number.
  std::size_t custom(std::uint32_t type, std::uint32_t enterprise, std::string_view data, const Options& options = {}) {
    std::string body;
    putU32(body, enterprise);
    putPadded(body, data);
    putOptions(body, options);
    return block(type, body);
  }

  // Decryption secrets block (type 0x0A).
  std::size_t secrets(std::uint32_t secretsType, std::string_view data) {
    std::string body;
    putU32(body, secretsType);
    putU32(body, static_cast<std::uint32_t>(data.size()));
    putPadded(body, data);
    return block(0x0A, body);
  }

  // Any block: type, total length, the body padded to 4, total length.
  std::size_t block(std::uint32_t type, std::string_view body) {
    const std::size_t offset = bytes_.size();
    const auto total = static_cast<std::uint32_t>(12 + pad4(body.size()));
    putU32(bytes_, type);
    putU32(bytes_, total);
    putPadded(bytes_, body);
    putU32(bytes_, total);
    blocks_.push_back(offset);
    return offset;
  }

  // Raw bytes appended as they are.
  void append(std::string_view raw) { bytes_.append(raw); }
  // Overwrites 4 bytes at offset with a value in the current byte order.
  void patchU32(std::size_t offset, std::uint32_t value) {
    std::string word;
    putU32(word, value);
    bytes_.replace(offset, 4, word);
  }
  void patchU16(std::size_t offset, std::uint16_t value) {
    std::string word;
    putU16(word, value);
    bytes_.replace(offset, 2, word);
  }
  void truncate(std::size_t size) { bytes_.resize(size); }

  const std::string& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  // Offsets of the blocks in the order written.
  const std::vector<std::size_t>& blockOffsets() const { return blocks_; }

  // Frame bytes of a given length with a recognisable pattern.
  static std::string Payload(std::size_t length, std::uint8_t seed = 0) {
    std::string data(length, '\0');
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<char>(static_cast<std::uint8_t>(seed + i * 7));
    return data;
  }
  static std::size_t pad4(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

  void putU16(std::string& out, std::uint16_t value) const { putNumber(out, value, 2); }
  void putU32(std::string& out, std::uint32_t value) const { putNumber(out, value, 4); }
  void putU64(std::string& out, std::uint64_t value) const { putNumber(out, value, 8); }

private:
  void putNumber(std::string& out, std::uint64_t value, unsigned width) const {
    for (unsigned i = 0; i < width; ++i) {
      const unsigned shift = bigEndian_ ? (width - 1 - i) * 8 : i * 8;
      out.push_back(static_cast<char>(static_cast<std::uint8_t>(value >> shift)));
    }
  }
  static void putPadded(std::string& out, std::string_view data) {
    out.append(data);
    out.append(pad4(data.size()) - data.size(), '\0');
  }
  void putOptions(std::string& out, const Options& options) const {
    if (options.empty()) return;
    for (const auto& option : options) {
      std::string value = option.value;
      if (option.numberWidth) putNumber(value, option.number, option.numberWidth);
      putU16(out, option.code);
      putU16(out, static_cast<std::uint16_t>(option.lengthOverride >= 0 ? option.lengthOverride
                                                                           : static_cast<int>(value.size())));
      putPadded(out, value);
    }
    putU32(out, 0);  // end of options
  }

  bool bigEndian_;
  std::string bytes_;
  std::vector<std::size_t> blocks_;
};

}  // namespace vvd::test

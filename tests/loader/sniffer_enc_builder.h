#pragma once
// Test-side maker of DOS Sniffer ENC bytes: the signature, a version record, then frame and
// other records in the order added and (unless left out) an end record. Header fields default
// to an uncompressed Ethernet capture with the 0.838096-microsecond tick; frames name their
// time in ticks of the file's unit.
#include <cstdint>
#include <optional>
#include <string>

namespace vvd::test {

struct EncVersion {
  std::uint16_t dataLength = 18;  // bytes of the version record's data
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = (2017 - 1980) << 9 | 3 << 5 | 30;  // 2017-03-30
  std::uint8_t network = 1;  // 1 Ethernet, 0 Token Ring
  std::uint8_t timeUnit = 1;
  std::uint8_t compressionVersion = 0;
  std::uint8_t compressionLevel = 0;
};

struct EncFrame {
  std::uint64_t ticks = 0;  // 40 bits: time high, middle and low
  std::uint8_t days = 0;
  std::string bytes;
  std::uint16_t trueLength = 0;  // 0: not sliced
  std::uint8_t status = 0;
  std::optional<std::uint16_t> capturedLength;  // written instead of bytes.size() (damaged files)
  std::optional<std::uint16_t> recordLength;    // written instead of 14 + bytes.size()
};

class SnifferEncBuilder {
public:
  explicit SnifferEncBuilder(const EncVersion& version = {}) {
    out_.assign("TRSNIFF data    \x1A", 17);
    std::string data;
    put(data, 4, 2);  // major version
    put(data, 0, 2);  // minor version
    put(data, version.dosTime, 2);
    put(data, version.dosDate, 2);
    put(data, 4, 1);  // type
    put(data, version.network, 1);
    put(data, 1, 1);  // format
    put(data, version.timeUnit, 1);
    put(data, version.compressionVersion, 1);
    put(data, version.compressionLevel, 1);
    data.resize(version.dataLength, '\0');
    addRecord(1, data);
  }

  // Appends a record of any type with its data; returns the record's offset.
  std::size_t addRecord(std::uint16_t type, const std::string& data, std::optional<std::uint16_t> length = {}) {
    const std::size_t offset = out_.size();
    put(out_, type, 2);
    put(out_, length.value_or(static_cast<std::uint16_t>(data.size())), 2);
    put(out_, 0, 2);
    out_ += data;
    return offset;
  }
  std::size_t addFrame(const EncFrame& frame) {
    std::string data;
    put(data, frame.ticks & 0xFFFF, 2);
    put(data, (frame.ticks >> 16) & 0xFFFF, 2);
    put(data, (frame.ticks >> 32) & 0xFF, 1);
    put(data, frame.days, 1);
    put(data, frame.capturedLength.value_or(static_cast<std::uint16_t>(frame.bytes.size())), 2);
    put(data, frame.status, 1);
    put(data, 0, 1);
    put(data, frame.trueLength, 2);
    put(data, 0, 2);
    data += frame.bytes;
    return addRecord(4, data, frame.recordLength);
  }
  void addEnd() { addRecord(3, std::string(12, '\0')); }

  const std::string& bytes() const { return out_; }
  std::size_t size() const { return out_.size(); }

  static std::string Frame(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((seed * 13 + i * 5) & 0xFF);
    return out;
  }

private:
  static void put(std::string& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  }

  std::string out_;
};

}  // namespace vvd::test

#pragma once
// Test-side maker of Sniffer CAP (version 2) bytes: a 128-byte header and 40-byte records with
// their captured bytes. Header fields default to an NDIS Ethernet capture with a microsecond
// clock; the frame count defaults to the number of records. ringBytes lays the records out
// as a wrapped ring buffer. Offsets returned by add() let a test patch or cut the bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vvd::test {

struct CapHeader {
  std::string version = "002.001";  // 8 bytes at offset 4, padded with zeros
  std::uint32_t startSeconds = 1'700'000'000;
  std::optional<std::uint32_t> frameCount;        // default: the records added
  std::optional<std::uint32_t> firstRecordOffset;  // default: 128 (ringBytes sets its own)
  std::uint8_t network = 0;
  std::uint8_t enhancement = 0;
  std::uint8_t timeUnit = 0;
  std::uint64_t startTimeStamp = 0;
  std::uint32_t lineSpeed = 0;
  std::uint8_t captureType = 0;  // 0 NDIS, 2 GigPod, 3 OtherPod, 5 OtherPod2, 6 GE10/GE20
  std::uint8_t channelCount = 0;  // blade count for GE10/GE20
  std::uint8_t bladeNumber = 0;
};

struct CapRecord {
  std::uint64_t timestamp = 0;  // ticks of the file's clock since the capture start
  std::string bytes;
  std::optional<std::uint16_t> originalLength;  // default: bytes.size()
  std::optional<std::uint16_t> capturedLength;  // written instead of bytes.size() (damaged files)
  std::uint8_t channel = 0;
  std::uint8_t blade = 0;
  std::uint16_t realLength = 0;
  std::uint8_t local = 0;
};

class SnifferCapBuilder {
public:
  explicit SnifferCapBuilder(CapHeader header = {}) : header_(std::move(header)) {}

  CapHeader& header() { return header_; }
  void add(CapRecord record) { records_.push_back(std::move(record)); }

  // Header and records in the order added.
  std::string bytes() const {
    std::string out = headerBytes(header_.firstRecordOffset.value_or(128));
    for (const auto& record : records_) out += recordBytes(record);
    return out;
  }
  // A wrapped ring buffer: the records from position wrapAfter on (the newest) lie right
  // after the header, the first wrapAfter (the oldest) behind them, and the header's first
  // record offset points at the oldest.
  std::string ringBytes(std::size_t wrapAfter) const {
    std::string newest;
    std::string oldest;
    for (std::size_t i = 0; i < records_.size(); ++i) (i < wrapAfter ? oldest : newest) += recordBytes(records_[i]);
    return headerBytes(static_cast<std::uint32_t>(128 + newest.size())) + newest + oldest;
  }

  // A frame of size bytes whose content depends on seed.
  static std::string Frame(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((seed * 31 + i * 7) & 0xFF);
    return out;
  }
  static void PatchU8(std::string& bytes, std::size_t offset, std::uint8_t value) { bytes[offset] = static_cast<char>(value); }
  static void PatchU16(std::string& bytes, std::size_t offset, std::uint16_t value) {
    for (int i = 0; i < 2; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  }
  static void PatchU32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  }

private:
  static void put(std::string& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  }

  std::string headerBytes(std::uint32_t firstRecordOffset) const {
    std::string out("XCP\0", 4);
    std::string version = header_.version;
    version.resize(8, '\0');
    out += version;
    put(out, header_.startSeconds, 4);                                                    // 12
    put(out, header_.frameCount.value_or(static_cast<std::uint32_t>(records_.size())), 4);  // 16
    put(out, 0, 4);                                                                       // 20
    put(out, firstRecordOffset, 4);                                                       // 24
    out.resize(44, '\0');
    put(out, header_.network, 1);
    put(out, header_.enhancement, 1);
    out.resize(48, '\0');
    put(out, header_.timeUnit, 1);
    out.resize(52, '\0');
    put(out, header_.startTimeStamp, 8);
    put(out, header_.lineSpeed, 4);  // 60
    out.resize(84, '\0');
    put(out, header_.captureType, 1);
    put(out, 0, 1);
    put(out, header_.channelCount, 1);  // 86
    put(out, 0, 1);
    put(out, header_.bladeNumber, 1);  // 88
    out.resize(128, '\0');
    return out;
  }

  static std::string recordBytes(const CapRecord& record) {
    std::string out;
    const auto size = static_cast<std::uint16_t>(record.bytes.size());
    put(out, record.timestamp, 8);
    put(out, record.originalLength.value_or(size), 2);
    put(out, record.capturedLength.value_or(size), 2);
    out.resize(23, '\0');
    put(out, record.local, 1);
    put(out, record.channel, 1);
    put(out, record.blade, 1);
    put(out, 0, 2);
    put(out, record.realLength, 2);
    out.resize(40, '\0');
    return out + record.bytes;
  }

  CapHeader header_;
  std::vector<CapRecord> records_;
};

}  // namespace vvd::test

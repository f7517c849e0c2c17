#pragma once
// Test-side maker of PCAP bytes in any of the six variants (standard, modified and nanosecond
// headers, each in both byte orders) from one list of records. Record calls return the
// record's offset so that a test can patch fields (patchU32 writes in the file's byte order)
// or cut the bytes (truncate) to build a damaged file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vvd::test {

enum class PcapVariant { Standard, StandardSwapped, Modified, ModifiedSwapped, Nanosecond, NanosecondSwapped };

inline constexpr PcapVariant kAllPcapVariants[] = {PcapVariant::Standard,   PcapVariant::StandardSwapped,
                                                   PcapVariant::Modified,   PcapVariant::ModifiedSwapped,
                                                   PcapVariant::Nanosecond, PcapVariant::NanosecondSwapped};

inline const char* PcapVariantName(PcapVariant variant) {
  switch (variant) {
    case PcapVariant::Standard: return "Standard";
    case PcapVariant::StandardSwapped: return "StandardSwapped";
    case PcapVariant::Modified: return "Modified";
    case PcapVariant::ModifiedSwapped: return "ModifiedSwapped";
    case PcapVariant::Nanosecond: return "Nanosecond";
    case PcapVariant::NanosecondSwapped: return "NanosecondSwapped";
  }
  return "?";
}

// One record as a test describes it. Times are UTC; nanosecond parts are cut to
// microseconds in the microsecond variants.
struct PcapRecord {
  std::uint32_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  std::string bytes;
  std::optional<std::uint32_t> wireLength;      // default: bytes.size()
  std::optional<std::uint32_t> capturedLength;  // written instead of bytes.size() (damaged files)
};

class PcapBuilder {
public:
  explicit PcapBuilder(PcapVariant variant = PcapVariant::Standard, std::uint32_t linkType = 1,
                       std::uint16_t majorVersion = 2, std::uint16_t minorVersion = 4, std::uint32_t snapLength = 65'535)
      : variant_(variant) {
    putU32(magic());
    putU16(majorVersion);
    putU16(minorVersion);
    putU32(0);  // time-zone offset
    putU32(0);  // significant figures
    putU32(snapLength);
    putU32(linkType);
  }

  bool swapped() const {
    return variant_ == PcapVariant::StandardSwapped || variant_ == PcapVariant::ModifiedSwapped ||
           variant_ == PcapVariant::NanosecondSwapped;
  }
  bool modified() const { return variant_ == PcapVariant::Modified || variant_ == PcapVariant::ModifiedSwapped; }
  bool nanosecond() const {
    return variant_ == PcapVariant::Nanosecond || variant_ == PcapVariant::NanosecondSwapped;
  }
  std::size_t recordHeaderSize() const { return modified() ? 24 : 16; }

  std::size_t add(const PcapRecord& record) {
    const std::size_t offset = bytes_.size();
    putU32(record.seconds);
    putU32(nanosecond() ? record.nanoseconds : record.nanoseconds / 1'000);
    putU32(record.capturedLength.value_or(static_cast<std::uint32_t>(record.bytes.size())));
    putU32(record.wireLength.value_or(static_cast<std::uint32_t>(record.bytes.size())));
    if (modified()) {
      putU32(2);  // interface index
      putU16(0x0800);
      bytes_.push_back('\0');  // packet type
      bytes_.push_back('\0');
    }
    bytes_ += record.bytes;
    return offset;
  }
  std::size_t add(std::uint32_t seconds, std::uint32_t nanoseconds, std::string_view frame) {
    return add(PcapRecord{seconds, nanoseconds, std::string(frame), {}, {}});
  }
  void addAll(const std::vector<PcapRecord>& records) {
    for (const auto& record : records) add(record);
  }

  // Writes a 32-bit value at offset in the file's byte order.
  void patchU32(std::size_t offset, std::uint32_t value) {
    std::string saved;
    saved.swap(bytes_);
    putU32(value);
    saved.replace(offset, 4, bytes_);
    bytes_.swap(saved);
  }
  void truncate(std::size_t size) { bytes_.resize(size); }
  void appendRaw(std::string_view raw) { bytes_ += raw; }

  const std::string& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

  // A frame of size bytes whose content depends on seed.
  static std::string Frame(std::size_t size, unsigned seed) {
    std::string frame(size, '\0');
    for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<char>((i * 7 + seed * 31) & 0xFF);
    return frame;
  }

private:
  std::uint32_t magic() const {
    switch (variant_) {
      case PcapVariant::Standard:
      case PcapVariant::StandardSwapped: return 0xA1B2C3D4u;
      case PcapVariant::Modified:
      case PcapVariant::ModifiedSwapped: return 0xA1B2CD34u;
      case PcapVariant::Nanosecond:
      case PcapVariant::NanosecondSwapped: return 0xA1B23C4Du;
    }
    return 0;
  }
  void putU16(std::uint16_t value) {
    const char lo = static_cast<char>(value & 0xFF);
    const char hi = static_cast<char>(value >> 8);
    if (swapped()) {
      bytes_ += hi;
      bytes_ += lo;
    } else {
      bytes_ += lo;
      bytes_ += hi;
    }
  }
  void putU32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      const int shift = swapped() ? 24 - 8 * i : 8 * i;
      bytes_ += static_cast<char>((value >> shift) & 0xFF);
    }
  }

  PcapVariant variant_;
  std::string bytes_;
};

}  // namespace vvd::test

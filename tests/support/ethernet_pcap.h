#pragma once
// A classic capture file of Ethernet frames that a test collects (from many captures) and writes
// whole at the end, so that tshark reads them all in one run; frame k of the file is the k-th
// added, its time k seconds after 1970.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>

namespace vvd::test {

class EthernetPcapFile {
public:
  // A frame of the bytes captured, of the wire length given (the captured length by default).
  void add(std::span<const std::uint8_t> frame, std::optional<std::uint32_t> wire = {}) {
    const auto length = static_cast<std::uint32_t>(frame.size());
    const std::uint32_t record[4] = {static_cast<std::uint32_t>(frames_++), 0, length, wire.value_or(length)};
    bytes_.append(reinterpret_cast<const char*>(record), sizeof record);
    bytes_.append(reinterpret_cast<const char*>(frame.data()), frame.size());
  }
  void write(const std::filesystem::path& path) const {
    const std::uint32_t header[6] = {0xA1B2C3D4u, 0x00040002u, 0, 0, 262144, 1};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out << bytes_;
  }
  std::size_t frames() const { return frames_; }

private:
  std::string bytes_;
  std::size_t frames_ = 0;
};

}  // namespace vvd::test

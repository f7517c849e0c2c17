#pragma once

// Shared harness of the parser tests: frames in exact-size heap blocks, byte-list helpers and a
// walk over the frames of a PCAP file of the corpus.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame_builder.h"
#include "base/mac_address.h"
#include "parser/frame_parser.h"
#include "support/test_support.h"

namespace vvd::test {

// A frame in an exact-size heap block, so that AddressSanitizer reports any read past it.
class HeapFrame {
public:
  explicit HeapFrame(const Bytes& bytes) : size_(bytes.size()), data_(std::make_unique<std::uint8_t[]>(bytes.size())) {
    std::copy(bytes.begin(), bytes.end(), data_.get());
  }
  std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }

private:
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> data_;
};

// Parses bytes with parser P at offset, as layer Layer of the frame; the parser reads from an
// exact-size heap copy. The plausibility check runs first, as the parse master does.
template <class P, std::uint32_t Layer>
struct ParsedAt {
  explicit ParsedAt(const Bytes& bytes, std::uint32_t offset = 0)
      : frame(bytes), parser(frame.span(), offset, static_cast<std::uint32_t>(bytes.size()), Layer) {
    plausible = parser.checkIsPlausible();
    result = parser.parse();
  }
  HeapFrame frame;
  P parser;
  bool plausible = false;
  tParseResult result = prNotParsed;
};

inline Bytes Hex(std::initializer_list<int> values) {
  Bytes out;
  for (int value : values) out.push_back(static_cast<std::uint8_t>(value));
  return out;
}

// Bytes from a text of hex digit pairs ("0a1B..."); a last odd digit is ignored.
inline Bytes FromHex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

inline Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline tMACAddress Mac(std::initializer_list<int> values) {
  tMACAddress address;
  std::size_t i = 0;
  for (int value : values) address.RangeBytes[i++] = static_cast<std::uint8_t>(value);
  return address;
}

// The frames of a PCAP file (standard or nanosecond magic, either byte order); false when the
// file is of another kind. onFrame gets the captured bytes and the wire length.
template <class OnFrame>
bool ForEachPcapFrame(const std::string& file, std::uint32_t& linkType, OnFrame onFrame) {
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  if (bytes.size() < 24) return false;
  const auto le32 = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
  };
  const std::uint32_t magic = le32(0);
  bool swapped = false;
  if (magic == 0xA1B2C3D4u || magic == 0xA1B23C4Du) {
    swapped = false;
  } else if (magic == 0xD4C3B2A1u || magic == 0x4D3CB2A1u) {
    swapped = true;
  } else {
    return false;
  }
  const auto read32 = [&](std::size_t at) {
    const std::uint32_t v = le32(at);
    return swapped ? ((v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24)) : v;
  };
  linkType = read32(20);
  for (std::size_t at = 24; bytes.size() - at >= 16;) {
    const std::uint32_t captured = read32(at + 8);
    const std::uint32_t wire = read32(at + 12);
    if (captured > bytes.size() - at - 16) break;
    onFrame(bytes.subspan(at + 16, captured), wire);
    at += 16 + std::size_t{captured};
  }
  return true;
}

// The lines of a text file without their line ends; none when the file does not exist.
inline std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  if (!std::filesystem::exists(path)) return lines;
  const std::string text = ReadFileBytes(path);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace vvd::test
